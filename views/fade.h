// FADE changes the alpha of one drawable element on its own object linearly with time: from
// `start` at a reset towards `end`, reached `duration` seconds later. The fade has no end: the
// alpha keeps moving at the same rate until the next Reset, and is stored unclamped (drawing
// clamps it). Red, green and blue are never touched.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"

// DEBUG and TEXT may be macros in a port's build (engine/core/macro_names.h).
#pragma push_macro("TEXT")
#undef TEXT

namespace engine {
class UiText;
}

class FADE : public engine::Component {
  public:
    enum class FADABLECOMPONENT : std::int32_t {
        UNDFINED = 0,
        SPRITERENDERER = 1,
        IMAGE = 2,
        TEXT = 3,
    };

    FADABLECOMPONENT kind = FADABLECOMPONENT::UNDFINED;
    float start = 1;
    float end = 1;
    float duration = 1;  // seconds

    // Replace, or add to, the alpha of the element `kind` names. A kind that names no element
    // of this object logs "ERROR! Not set!" and changes nothing.
    void SetAlpha(float alpha);
    void AddAlpha(float alpha);
    void Reset();

    void Start() override;
    void Update() override;

    // The explanation banner's message: `banner` and its first child both show `text`, and the
    // FADE on each restarts from its start alpha with the given duration. The two screens with a
    // banner share this.
    static void SetBannerText(engine::UiText& banner, const std::string& text, float duration);

  private:
    // The faded element's colour, or nullptr when `kind` does not name one on this object.
    engine::Color* ElementColor() const;
    void UpdateDelta();

    float delta = 0;  // alpha per second
};

#pragma pop_macro("TEXT")
