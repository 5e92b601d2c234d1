#include "app/smashwick/tap_target.h"

#include "engine/core/runtime.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_rect.h"
#include "views/tool_ui.h"

namespace smashwick {

std::optional<engine::Vec2> LocateTapTarget(const std::string& name) {
    engine::Object* o = engine::Find(name);
    if (!o) return std::nullopt;
    // A tool bar entry faded out at the side takes no taps; the script scrolls it into view
    // first, as a player would.
    if (auto* entry = o->GetComponent<ToolUI>()) entry->BringIntoView();
    if (auto* rect = o->GetComponent<engine::UiRect>()) return rect->ScreenRect().Center();
    if (o->GetComponent<engine::SpriteRenderer>() || o->GetComponent<engine::Collider2D>()) {
        engine::Camera* camera = engine::Camera::main();
        if (!camera) return std::nullopt;
        return camera->WorldToScreenPoint(o->transform().Position()).xy();
    }
    return std::nullopt;
}

}  // namespace smashwick
