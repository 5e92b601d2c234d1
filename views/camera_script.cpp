/*
 * Turns wheel or pinch input into a new orthographic size for the main camera. Each frame reads
 * the size from the camera, applies the input to the shared zoom and writes it back, then shades
 * the background to match.
 */
#include "views/camera_script.h"

#include <algorithm>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "world/game_rules.h"

void Camera_Script::Awake() {
    GameRules::isZoomAllowed = true;
}

void Camera_Script::Start() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    // Zero means no zoom was handed over, so the camera keeps its own size.
    if (GameRules::cameraZoom != 0) camera->orthographicSize = GameRules::cameraZoom;
    GameRules::cameraZoom = camera->orthographicSize;
}

void Camera_Script::Update() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;

    GameRules::cameraZoom = camera->orthographicSize;
    scroll = engine::Input::WheelDelta();

    const auto& touches = engine::Input::Touches();
    if (touches.size() == 2) {
        const engine::Touch& t0 = touches[0];
        const engine::Touch& t1 = touches[1];
        float previous =
            engine::Vec2::Distance(t0.position - t0.deltaPosition, t1.position - t1.deltaPosition);
        float current = engine::Vec2::Distance(t0.position, t1.position);
        // Replaces the wheel value; fingers spreading from 100 to 200 pixels give 0.3, which takes
        // size 10 to 8.8.
        scroll = (previous - current) * -0.003f;
    }

    if (scroll != 0 && GameRules::isZoomAllowed) {
        float zoom = GameRules::cameraZoom + scroll * -4 * camera->orthographicSize * 0.1f;
        GameRules::cameraZoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    }
    camera->orthographicSize = GameRules::cameraZoom;

    if (auto* background = camera->object().GetComponentInChildren<engine::SpriteRenderer>()) {
        float b = 1.1f - camera->orthographicSize / 40;
        background->color = {b, b, b, 1};
    }
}
