/*
 * Start records the natural size of each picture and, for direct children, the offset; Update
 * compares the growth that camera and screen now call for with the one applied, and lets Apply
 * rewrite the parts. Apply works from the recorded values and not from the current ones, so
 * repeated calls do not compound.
 */
#include "views/readable_size.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"

namespace {

engine::Vec2 NaturalSize(const engine::SpriteRenderer& look) {
    if (look.drawSize) return *look.drawSize;
    return look.sprite ? look.sprite->WorldSize() : engine::Vec2{};
}

}  // namespace

float ReadableSize::ScaleFor(float worldSize, float screenShare, float orthographicSize,
                             engine::Vec2 screen) {
    // Phrased as a negated test so that a NaN also ends in scale 1.
    if (!(worldSize > 0 && orthographicSize > 0 && screen.y > 0)) return 1;
    // The orthographic size is half the view height: 1000 px at size 5 gives 100 px per unit, so a
    // 0.6 tool covers 60 px, and a wanted 90 px means a growth of 1.5.
    const float pixelsPerUnit = screen.y / (2 * orthographicSize);
    const float wanted = screenShare * std::min(screen.x, screen.y);
    return std::max(1.0f, wanted / (worldSize * pixelsPerUnit));
}

void ReadableSize::Start() {
    if (auto* look = object().GetComponent<engine::SpriteRenderer>())
        parts.push_back({look, NaturalSize(*look), {}, false});
    for (engine::Object* child : object().transform().Children())
        if (auto* look = child->GetComponent<engine::SpriteRenderer>())
            parts.push_back(
                {look, NaturalSize(*look), child->transform().LocalPosition().xy(), true});
    Update();
}

void ReadableSize::Update() {
    const engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    const float scale =
        ScaleFor(worldSize, screenShare, camera->orthographicSize, engine::Input::ScreenSize());
    if (std::fabs(scale - applied) > 1e-3f) Apply(scale);
}

void ReadableSize::Apply(float scale) {
    applied = scale;
    for (const Part& part : parts) {
        engine::SpriteRenderer* look = part.look.Get();
        if (!look) continue;
        look->drawSize = part.size * scale;
        if (part.child) {
            engine::Transform& pose = look->object().transform();
            const engine::Vec3 at = pose.LocalPosition();
            pose.SetLocalPosition({part.offset.x * scale, part.offset.y * scale, at.z});
        }
    }
}
