// ToolUI: one entry of the tool bar across the top of the play screen. The entry stands for one
// tool template: it shows the tool's picture and name, chooses the tool on a tap (or puts it
// away when it is already chosen) and scrolls sideways with the whole bar through
// WorldView::Swipe, fading out toward the sides of the view so the bar reads as a carousel
// whose middle is the chosen tool.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {
class Button;
class UiText;
struct Template;
}  // namespace engine

class ToolUI : public engine::Component {
  public:
    engine::Ref<engine::UiText> nameText;
    engine::Ref<engine::Button> selectButton;
    // Set by the play screen right after it instantiates the entry.
    const engine::Template* toolPrefab = nullptr;

    // The colour of the name at full opacity: an amber.
    static constexpr float nameRed = 1, nameGreen = 0.766f, nameBlue = 0.137f;
    static constexpr float instructionSeconds = 2.5f;

    // Wires the button, takes name, title and picture from the template, joins the bar's
    // scrolling and colours itself.
    void Start() override;
    void OnDestroy() override;

    // Moves the entry by `deltaX` world units and recolours it.
    void OnSwipe(float deltaX);
    // Opacity 1 - 4 |v - 0.5| for the viewport x v of the entry: opaque in the middle of the
    // view, clear a quarter of the view's width from either edge. Not clamped. An entry faded
    // to tapAlpha or below takes no taps: the player sees the dark band there, not a tool.
    void SetColor();
    static constexpr float tapAlpha = 0.1f;
    // Chooses this entry's tool and brings the entry to world x = 0, or puts the tool away when
    // it is the chosen one.
    void OnClick();

    // Scrolls the bar until this entry sits in the middle, choosing nothing: what a player does
    // before tapping a tool faded out at the side. A script's tap on an entry by name does it.
    void BringIntoView();

    // The button's click: a tap chooses (OnClick); the release that ends a swipe across the bar
    // does not, though the finger is usually still on the entry it started on.
    void OnSelect();

    // "<template name with every "Tool" removed> UI".
    static std::string EntryName(const std::string& templateName);

  private:
    void Subscribe();
    void Unsubscribe();
    bool subscribed_ = false;
};
