// The orthographic camera. Its object's world position is the centre of the view and its world
// rotation tilts the view; orthographicSize is half the visible height in world units. Screen
// points are pixels with the origin at the lower-left corner and y growing upwards; viewport
// points run from (0, 0) at the lower-left to (1, 1) at the upper-right. The conversions use the
// current screen size, Input::ScreenSize(). A z passed in is carried through unchanged.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/affine.h"

namespace engine {

// An untilted orthographic view: the camera's half height in world units and its centre.
struct OrthographicView {
    float size = 5;
    Vec2 centre;
};

class Camera : public Component {
  public:
    float orthographicSize = 5;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 1};

    Camera();
    ~Camera() override;

    // The first active, enabled camera tagged "MainCamera", else the first active, enabled
    // camera, else nullptr.
    static Camera* main();
    // Every camera in creation order (active or not).
    static const std::vector<Camera*>& All();

    Vec3 WorldToScreenPoint(Vec3 world) const;
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    Vec3 WorldToViewportPoint(Vec3 world) const;
    Vec3 ViewportToWorldPoint(Vec3 viewport) const;
    Vec3 ScreenToViewportPoint(Vec3 screen) const;
    Vec3 ViewportToScreenPoint(Vec3 viewport) const;

    // Width over height of the screen.
    float Aspect() const;
    // The world-to-screen map for a screen of the given size (pixels, y up).
    Affine2 WorldToScreen(Vec2 screenSize) const;
    // A world rectangle that contains everything visible (the bounds of the tilted view).
    Rect WorldBounds(Vec2 screenSize) const;

    // The view that shows the world rectangle `world` as large as it fits inside the screen
    // rectangle `area` (pixels, y up) of a screen of `screenSize`: centred across the area and
    // standing on its bottom edge, so any room left over is above it. An empty world rectangle
    // or area gives the default view.
    static OrthographicView FitView(Rect world, Rect area, Vec2 screenSize);
    // Makes this camera show `view`, keeping its z.
    void SetView(const OrthographicView& view);

  private:
    Vec2 Center() const;
    float Tilt() const;
};

}  // namespace engine
