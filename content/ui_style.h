// The look every screen shares: the palette, the text styles, and the button, panel, frame and
// icon pictures, all drawn by code once per process and shared. The builders below put the
// common controls together (an icon button, a labelled slider, a styled text) so every screen's
// layout reads the same and stays readable on a phone.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"
#include "views/control_look.h"

namespace engine {
class Button;
class Object;
class Slider;
struct Sprite;
}  // namespace engine

namespace content::style {

// Palette.
inline constexpr engine::Color kWhite{1, 1, 1, 1};
inline constexpr engine::Color kAmber{1, 0.766f, 0.137f, 1};
inline constexpr engine::Color kInk{0.05f, 0.06f, 0.12f, 1};
inline constexpr engine::Color kShadow{0.02f, 0.03f, 0.08f, 0.85f};

// The fill colour of a button.
// The names of the tones and icons (views/control_look.h, so the screens' control tables can
// name them); the pictures are drawn here.
using Tone = ::ControlTone;
using Icon = ::ControlIcon;

// Pictures. Sizes are in pixels of the drawn texture; UI images stretch them over their rects.
std::shared_ptr<engine::Sprite> IconSprite(Icon icon);
// A rounded square button of `tone` with a darker lip below and a soft shine on top.
std::shared_ptr<engine::Sprite> ButtonSprite(Tone tone);
// A wide rounded button in the same look, drawn for the aspect of width x height.
std::shared_ptr<engine::Sprite> WideButtonSprite(Tone tone, int width, int height);
// A round, domed button (the big red one).
std::shared_ptr<engine::Sprite> RoundButtonSprite(Tone tone);
// A dark translucent rounded panel drawn for width x height, for groups of controls.
std::shared_ptr<engine::Sprite> PanelSprite(int width, int height);
// An amber glowing frame: the highlight of the chosen tool.
std::shared_ptr<engine::Sprite> HighlightSprite();
// A dark band fading out downward, behind the tool bar.
std::shared_ptr<engine::Sprite> BarSprite();

// Text styles. Sizes are reference pixels of a 1920 x 1080 canvas.
struct TextStyle {
    float fontSize = 36;
    engine::Color color = kWhite;
    bool bold = false;
    engine::UiText::Effect effect = engine::UiText::Effect::OUTLINE;
    engine::Color effectColor = kShadow;
    float effectDistance = 3;
};
TextStyle Score();     // the big score line
TextStyle Counter();   // the bucks counter
TextStyle Banner();    // the explanation banner's front layer
TextStyle Label();     // slider and button labels
TextStyle Small();     // fine print, debug lines
TextStyle ToolName();  // the names on the tool bar
void Apply(engine::UiText& text, const TextStyle& style);

// Builders. `anchor` is the point of the parent the control hangs from (0..1 each way),
// `position` the offset of the control's centre from it, sizes in reference pixels.
engine::UiText* AddText(engine::Object* parent, const std::string& name, const std::string& text,
                        const TextStyle& style, engine::Vec2 anchor, engine::Vec2 position,
                        engine::Vec2 size,
                        engine::TextAlignment alignment = engine::TextAlignment::MIDDLE_CENTER);
// The explanation banner on `back`, an object that already carries the banner's rect: a dark
// back text and, three pixels left and four up, the front text in the banner style, each with
// a FADE on its text. Returns the back text, the one the screen's view writes to.
engine::UiText* AddExplanationBanner(engine::Object* back, engine::TextAlignment alignment);
// A square button of `size` with an icon filling most of it.
engine::Button* AddIconButton(engine::Object* parent, const std::string& name, Icon icon, Tone tone,
                              engine::Vec2 anchor, engine::Vec2 position, float size);
// A wide button with a label.
engine::Button* AddTextButton(engine::Object* parent, const std::string& name,
                              const std::string& label, Tone tone, engine::Vec2 anchor,
                              engine::Vec2 position, engine::Vec2 size);
// A slider with its label above it as a child text.
engine::Slider* AddSlider(engine::Object* parent, const std::string& name, engine::Vec2 anchor,
                          engine::Vec2 position, float width, float minValue, float maxValue);

// Shows one of two pictures on its object's UI image, chosen every frame by `isOn`: a toggle
// button whose icon follows the setting it switches.
class ToggleIcon : public engine::Component {
  public:
    std::shared_ptr<engine::Sprite> onSprite;
    std::shared_ptr<engine::Sprite> offSprite;
    std::function<bool()> isOn;

    void Start() override;
    void Update() override;

  private:
    void Show();
};

}  // namespace content::style
