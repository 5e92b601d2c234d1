/*
 * Builds the tile grid once at start, then leaves the work to two timers: a single tint shortly
 * afterwards and a repeating star spawn. Both work from sky_parts, which Start fills before
 * scheduling them.
 */
#include "views/sky_script.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"

void Sky_Script::Start() {
    color = engine::Color::White();
    // Returning here leaves both timers unscheduled, so the template pointers that StarEffekt
    // dereferences are set whenever its timer runs.
    if (!sky || !star) {
        engine::Log::Error("Sky_Script on " + object().name + " lacks its sky or star template");
        return;
    }
    float z = transform().Position().z;
    for (int x = -114; x <= 102; x += 24) {
        for (int y = -36; y <= 48; y += 12) {
            engine::Object* tile = engine::Instantiate(
                *sky, {static_cast<float>(x), static_cast<float>(y), z}, 0, &object());
            if (auto* sprite = tile->GetComponent<engine::SpriteRenderer>()) sprite->color = color;
            sky_parts.emplace_back(tile);
            float mirror = engine::Device::RandomInt(1, 100) < 50 ? -2.0f : 2.0f;
            tile->transform().SetLocalScale({mirror, 2});
        }
    }
    Invoke("ChangeColor", 0.01, [this] { ChangeColor(); });
    InvokeRepeating("StarEffekt", 0, 0.5, [this] { StarEffekt(); });
}

void Sky_Script::ChangeColor() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    // Zooming out darkens the sky: an orthographic size of 4 gives 1.0, 20 gives 0.6, and 44
    // reaches 0.
    float v = camera->orthographicSize / -40 + 1.1f;
    for (auto& part : sky_parts) {
        // The list holds references, so a tile destroyed meanwhile is skipped.
        if (!part) continue;
        if (auto* sprite = part->GetComponent<engine::SpriteRenderer>())
            sprite->color = {v, v, v, 1};
    }
}

void Sky_Script::StarEffekt() {
    // With no tiles there is no index to pick.
    if (sky_parts.empty()) return;
    auto index =
        static_cast<std::size_t>(engine::Device::RandomInt(0, static_cast<int>(sky_parts.size())));
    engine::Object* tile = sky_parts[index].Get();
    if (!tile) return;
    engine::Instantiate(*star, tile->transform().Position(), 0, &object());
}
