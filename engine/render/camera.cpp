/*
 * Keeps the list of live cameras and converts points between world, screen and viewport space.
 * Constructors and destructors maintain the list, and main() searches it. WorldToScreen builds the
 * single map from position, tilt and size; the world conversions and WorldBounds apply it or its
 * inverse, so they agree with each other. FitView only computes a view, and SetView writes one
 * into a camera.
 */
#include "engine/render/camera.h"

#include <algorithm>

#include "engine/core/object.h"
#include "engine/input/input.h"

namespace engine {

namespace {

std::vector<Camera*>& Registry() {
    static std::vector<Camera*> cameras;
    return cameras;
}

// A zero-sized screen (a minimised window) would divide by zero; one pixel keeps the maps finite.
Vec2 SafeScreen(Vec2 s) {
    return {std::max(s.x, 1.0f), std::max(s.y, 1.0f)};
}

}  // namespace

Camera::Camera() {
    Registry().push_back(this);
}

// Erasing keeps the order of the remaining cameras, which decides the fallback in main().
Camera::~Camera() {
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

const std::vector<Camera*>& Camera::All() {
    return Registry();
}

Camera* Camera::main() {
    Camera* first = nullptr;
    for (Camera* c : Registry()) {
        if (!c->IsActiveAndEnabled() || c->object().IsBeingDestroyed()) continue;
        // A tagged camera wins even when an untagged one was created earlier; that one is only
        // remembered as the fallback.
        if (c->object().tag == "MainCamera") return c;
        if (!first) first = c;
    }
    return first;
}

Vec2 Camera::Center() const {
    return transform().Position().xy();
}
float Camera::Tilt() const {
    return transform().Rotation();
}

float Camera::Aspect() const {
    Vec2 s = SafeScreen(Input::ScreenSize());
    return s.x / s.y;
}

Affine2 Camera::WorldToScreen(Vec2 screenSize) const {
    Vec2 s = SafeScreen(screenSize);
    float size = orthographicSize != 0 ? orthographicSize : 1e-6f;
    float pixelsPerUnit = s.y / (2 * size);
    // Applied right to left: move the camera's centre to the origin, undo the tilt, scale to
    // pixels, then shift to mid-screen. With size 5 on 1920 x 1080 a unit is 108 pixels, so a
    // point one unit right of an untilted camera lands at (1068, 540).
    return Affine2::Translation(s * 0.5f) * Affine2::Scale({pixelsPerUnit, pixelsPerUnit}) *
           Affine2::Rotation(-Tilt()) * Affine2::Translation(-Center());
}

Rect Camera::WorldBounds(Vec2 screenSize) const {
    Affine2 toWorld = WorldToScreen(screenSize).Inverse();
    Vec2 s = SafeScreen(screenSize);
    // A tilted view can have its extremes at any corner, so all four are mapped.
    Vec2 corners[4] = {toWorld.Apply({0, 0}), toWorld.Apply({s.x, 0}), toWorld.Apply({0, s.y}),
                       toWorld.Apply(s)};
    Vec2 lo = corners[0], hi = corners[0];
    for (Vec2 p : corners) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

OrthographicView Camera::FitView(Rect world, Rect area, Vec2 screenSize) {
    const Vec2 s = SafeScreen(screenSize);
    // Written as a negated test so that NaN sizes also give the default view.
    if (!(world.width > 0 && world.height > 0 && area.width > 0 && area.height > 0)) return {};
    const float pixelsPerUnit = std::min(area.width / world.width, area.height / world.height);
    const float areaCentreX = area.x + area.width / 2;
    // Inverts the untilted WorldToScreen. A 10 x 5 world at the origin filling a 1000 x 1000 area
    // and screen gets min(100, 200) = 100 pixels per unit, hence size 5 and centre (5, 5): world y
    // = 0 sits on the bottom edge.
    return {s.y / (2 * pixelsPerUnit),
            {world.x + world.width / 2 - (areaCentreX - s.x / 2) / pixelsPerUnit,
             world.y - (area.y - s.y / 2) / pixelsPerUnit}};
}

// The camera's rotation is left alone, while views from FitView assume no tilt.
void Camera::SetView(const OrthographicView& view) {
    orthographicSize = view.size;
    const float z = transform().Position().z;
    transform().SetPosition({view.centre.x, view.centre.y, z});
}

Vec3 Camera::WorldToScreenPoint(Vec3 world) const {
    return {WorldToScreen(Input::ScreenSize()).Apply(world.xy()), world.z};
}

Vec3 Camera::ScreenToWorldPoint(Vec3 screen) const {
    return {WorldToScreen(Input::ScreenSize()).Inverse().Apply(screen.xy()), screen.z};
}

Vec3 Camera::ScreenToViewportPoint(Vec3 screen) const {
    Vec2 s = SafeScreen(Input::ScreenSize());
    return {screen.x / s.x, screen.y / s.y, screen.z};
}

Vec3 Camera::ViewportToScreenPoint(Vec3 viewport) const {
    Vec2 s = SafeScreen(Input::ScreenSize());
    return {viewport.x * s.x, viewport.y * s.y, viewport.z};
}

Vec3 Camera::WorldToViewportPoint(Vec3 world) const {
    return ScreenToViewportPoint(WorldToScreenPoint(world));
}

Vec3 Camera::ViewportToWorldPoint(Vec3 viewport) const {
    return ScreenToWorldPoint(ViewportToScreenPoint(viewport));
}

}  // namespace engine
