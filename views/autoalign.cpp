/*
 * Pins an object to a screen spot: the offset, read by its unit, becomes a screen point that the
 * main camera turns into a world position.
 */
#include "views/autoalign.h"

#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"

engine::Vec2 AUTOALIGN::ScreenPoint(UNIT unit, engine::Vec2 p, engine::Vec2 size) {
    switch (unit) {
        case UNIT::PIXELS:
        case UNIT::DL:
            return p;
        case UNIT::PERCENT:
            return {p.x * size.x * 0.01f, p.y * size.y * 0.01f};
        case UNIT::DR:
            // Measured leftward from the right edge: x 100 on a screen 1920 wide gives 1820.
            return {size.x - p.x, p.y};
        case UNIT::UL:
            return {p.x, size.y - p.y};
        case UNIT::UR:
            return {size.x - p.x, size.y - p.y};
        default:
            return {};
    }
}

void AUTOALIGN::Align() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    engine::Vec2 screen = ScreenPoint(unit, position, engine::Input::ScreenSize());
    engine::Vec3 world = camera->ScreenToWorldPoint({screen.x, screen.y, 0});
    engine::Vec3 current = transform().Position();
    // An ignored axis keeps its current world value, and z always does, so aligning never changes
    // the object's depth.
    transform().SetPosition(
        {ignoreX ? current.x : world.x, ignoreY ? current.y : world.y, current.z});
}

void AUTOALIGN::Update() {
    if (test) Align();
}
