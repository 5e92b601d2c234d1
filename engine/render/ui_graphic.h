// Drawable UI elements. Each sits on an object below a Canvas and fills that object's UiRect.
// Colours carry alpha; values outside 0..1 are drawn clamped (a fade may run past its end) and
// the stored colour is never changed by drawing.
#pragma once

#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace engine {

class UiGraphic : public Component {
  public:
    Color color = Color::White();
    // Whether the element catches the pointer (and so hides what is under it from the game).
    bool raycastTarget = true;

    // A tint multiplied into the colour while drawing; buttons and sliders use it for their
    // pressed and disabled looks.
    Color stateTint = Color::White();
    Color DrawColor() const {
        return {color.r * stateTint.r, color.g * stateTint.g, color.b * stateTint.b,
                color.a * stateTint.a};
    }
};

// A sprite stretched over the rect, or a plain colour when there is no sprite.
class UiImage : public UiGraphic {
  public:
    std::shared_ptr<Sprite> sprite;
    // Keep the sprite's aspect ratio: draw it as large as fits, centred in the rect.
    bool preserveAspect = false;
};

enum class TextAlignment {
    UPPER_LEFT,
    UPPER_CENTER,
    UPPER_RIGHT,
    MIDDLE_LEFT,
    MIDDLE_CENTER,
    MIDDLE_RIGHT,
    LOWER_LEFT,
    LOWER_CENTER,
    LOWER_RIGHT,
};

// Text in the embedded sans-serif font. Lines break at "\n" and, with wrap, at spaces where a
// line would be wider than the rect. Text that does not fit vertically still draws (it overflows
// the rect about its alignment). Not a raycast target by default, so labels and banners do not
// swallow presses meant for the world.
class UiText : public UiGraphic {
  public:
    enum class Effect { NONE, SHADOW, OUTLINE };

    std::string text;
    float fontSize = 36;  // reference pixels (the font's point size at scale 1)
    TextAlignment alignment = TextAlignment::MIDDLE_CENTER;
    bool bold = false;
    bool wrap = true;
    // A dark edge or drop shadow that keeps text readable over a bright sky. effectDistance is
    // in reference pixels; the effect takes the text's alpha times its own.
    Effect effect = Effect::NONE;
    Color effectColor{0, 0, 0, 0.6f};
    float effectDistance = 2;

    UiText() {
        raycastTarget = false;
        color = {0.12f, 0.12f, 0.12f, 1};
    }
};

}  // namespace engine
