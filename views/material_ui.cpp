/*
 * Places a palette entry's block in the world: a press converts the entry's screen position to a
 * world point and passes it to EditorView with the template.
 */
#include "views/material_ui.h"

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/render/camera.h"
#include "engine/render/ui_rect.h"
#include "views/editor_view.h"

engine::Vec3 MaterialUI::WorldPosition() const {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return {};
    const engine::UiFrame frame = engine::ui::FrameOf(object(), engine::Input::ScreenSize());
    const engine::Vec2 screen = frame.toScreen.Apply({0, 0});
    engine::Vec3 world = camera->ScreenToWorldPoint({screen.x, screen.y, 0});
    // Drops the depth the camera conversion gives, so the block starts on the z = 0 plane.
    world.z = 0;
    return world;
}

void MaterialUI::OnPointerDown() {
    if (!materialPrefab) {
        engine::Log::Warning("Palette entry " + object().name + " offers no block");
        return;
    }
    EditorView::InstantiateMaterial(*materialPrefab, WorldPosition());
}

void MaterialUI::Update() {
    // The angle is set, not added, so the entry follows the editor exactly and lies at 0 without
    // one.
    const float degrees = EditorView::me ? static_cast<float>(EditorView::me->rotation) : 0;
    transform().SetLocalRotation(degrees);
}
