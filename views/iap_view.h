// IAPView: the controller of the premium information screen "IAP". It writes its letter title
// and returns to "World" on cancel. This build has no store: the screen only tells what a
// premium version would bring and that nothing is sold here; it changes nothing about the player.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "views/control_look.h"

namespace engine {
class Button;
}

class IAPView : public engine::Component {
  public:
    static inline IAPView* me = nullptr;

    static constexpr const char* title = "Why you should purchase the premium version";
    static constexpr engine::Vec3 titleStart{-16, 10, 0};
    static constexpr float step = 0.8f;
    static constexpr float zAdded = 40;
    static constexpr engine::Vec2 letterScale{0.8f, 0.8f};
    static constexpr float letterFontSize = 90;
    // On a narrow screen the title breaks at spaces into lines of at most this many letters,
    // one under the other, each centred under the one-line title's middle.
    static constexpr std::size_t narrowLineLength = 15;
    static constexpr float lineStep = 1.5f;

    // Letters per line of the title; 0 writes it in one line from titleStart.
    std::size_t lineLength = 0;

    // One button of the premium screen, a wide one with a label. The builder
    // (content/layouts/iap_layout.cpp) makes each from its row of Controls() and the controller
    // wires the handler from the same row.
    struct Control {
        const char* name = "";  // the object's name, which scripts tap
        engine::Ref<engine::Button> IAPView::*field = nullptr;
        void (IAPView::*handler)() = nullptr;
        const char* label = "";
        ControlTone tone = ControlTone::DARK;
        // Reference pixels from the middle of the panel's lower edge, which moves with the
        // screen's shape.
        engine::Vec2 at;
        engine::Vec2 size;
    };
    static std::span<const Control> Controls();

    engine::Ref<engine::Button> cancelButton;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    ~IAPView() override;

    void OnCancel();
    // The title's lines for a line length (see lineLength), and the world x range their letters
    // take (first to last letter shown).
    static std::vector<std::string> TitleLines(std::size_t lineLength);
    static std::pair<float, float> TitleSpan(std::size_t lineLength);
    // Writes the title in lines of lineLength letters; returns every letter in writing order.
    std::vector<engine::Object*> CreateTitle();
    // Writes a title: step 0.8, z + 40, parented to this object at local scale (0.8, 0.8, 1),
    // font size 90.
    std::vector<engine::Object*> CreateStringInLetters(const std::string& input,
                                                       engine::Vec3 position);
};
