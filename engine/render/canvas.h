// The root of a UI tree. Every UI element (an object with a UiRect, UiImage, UiText, Button or
// Slider) is a descendant of an object carrying a Canvas. A screen-space canvas covers the
// screen and is laid out in reference pixels: the reference resolution (1920 x 1080) is scaled
// to the screen by a factor that matches the screen's height, its width, or a blend of the two.
// A world-space canvas sits in the world at its object's pose (one reference pixel = one local
// unit of the canvas object, so its scale sets the size) and is seen through the main camera.
// Canvases are drawn after the world: world-space ones first, then screen-space ones, each group
// by sortingOrder and then by creation.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Camera;

class Canvas : public Component {
  public:
    enum class RenderMode { SCREEN_SPACE, WORLD_SPACE };
    // matchWidthOrHeight below 0: match the height on a landscape screen and the width on a
    // portrait one, so the reference layout always fits.
    static constexpr float kMatchAuto = -1;

    RenderMode renderMode = RenderMode::SCREEN_SPACE;
    Vec2 referenceResolution{1920, 1080};
    // 0 matches the width, 1 the height, values between blend them (logarithmically).
    float matchWidthOrHeight = kMatchAuto;
    int sortingOrder = 0;

    Canvas();
    ~Canvas() override;

    // Screen pixels per reference pixel of a screen-space canvas on a screen of this size.
    float ScaleFactor(Vec2 screenSize) const {
        return ScaleFactorFor(referenceResolution, matchWidthOrHeight, screenSize);
    }
    static float ScaleFactorFor(Vec2 reference, float match, Vec2 screenSize);

    std::uint64_t Serial() const { return serial_; }
    static const std::vector<Canvas*>& All();

  private:
    std::uint64_t serial_;
};

}  // namespace engine
