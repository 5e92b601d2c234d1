/*
 * Builds, each time the callback runs, a JSON snapshot of the scene editor from live objects. The
 * callback captures nothing: it starts from the view singletons, searches the running scene for
 * blocks and palette entries, and reads the transfer states from static members of EditorView.
 * Without an editor or a runtime the whole field is null; otherwise missing parts turn into null,
 * false or a skipped entry.
 */
#include "content/layouts/editor_report.h"

#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider2d.h"
#include "engine/platform/run_report.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/ui_rect.h"
#include "views/editor_view.h"
#include "views/material_ui.h"
#include "views/scene_editor_view.h"

namespace content {

namespace {

using Json = nlohmann::json;

// Yields a JSON object, not an array, so a caller can add keys to it, as the palette does with
// "template".
Json ScreenPoint(engine::Vec2 p) {
    return {{"x", p.x}, {"y", p.y}};
}

// The template a block was made from: its name without the "(Clone)" of an instance.
std::string TemplateOf(const engine::Object& block) {
    const std::string suffix = "(Clone)";
    const std::string& name = block.name;
    // The length test comes first because the subtraction is unsigned and would wrap on a short
    // name. "Box(Clone)" has 10 characters and the suffix 7, so the comparison starts at 3 and
    // "Box" remains. One suffix is removed at most.
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return name.substr(0, name.size() - suffix.size());
    return name;
}

Json Blocks() {
    // Made an array explicitly, so a scene without blocks reports [] rather than null.
    Json blocks = Json::array();
    for (engine::Object* block : engine::FindObjectsWithTag("Material")) {
        if (block->IsBeingDestroyed()) continue;
        // Starts true and is ANDed over the colliders, so a single solid one makes it false.
        // anyCollider keeps a block without colliders from reporting true.
        bool trigger = true;
        bool anyCollider = false;
        for (engine::Collider2D* collider : block->GetComponents<engine::Collider2D>()) {
            anyCollider = true;
            trigger = trigger && collider->isTrigger;
        }
        const engine::Vec3 at = block->transform().Position();
        blocks.push_back({{"template", TemplateOf(*block)},
                          {"x", at.x},
                          {"y", at.y},
                          {"z", at.z},
                          {"angle", block->transform().Rotation()},
                          {"trigger", anyCollider && trigger}});
    }
    return blocks;
}

Json Transfer(EditorView::TRANSFER state, int percent) {
    return {{"state", EditorView::TransferName(state)}, {"percent", percent}};
}

}  // namespace

void AddEditorReportFields() {
    engine::Report::AddField("editor", []() -> Json {
        EditorView* editor = EditorView::me;
        // Must precede the calls below, which dereference the editor and use the current runtime.
        if (!editor || !engine::Runtime::Exists()) return nullptr;
        const bool editorShown = editor->object().ActiveInHierarchy();
        SceneEditorView* view = SceneEditorView::me;
        const bool browserShown = view && view->browser && view->browser->ActiveInHierarchy();
        Json palette = Json::array();
        for (MaterialUI* entry : engine::Runtime::Current().FindObjectsOfType<MaterialUI>()) {
            auto* rect = entry->object().GetComponent<engine::UiRect>();
            // Both pointers are dereferenced below, so an entry lacking either is left out.
            if (!rect || !entry->materialPrefab) continue;
            Json point = ScreenPoint(rect->ScreenRect().Center());
            point["template"] = entry->materialPrefab->name;
            palette.push_back(point);
        }
        // The can stands in the world, unlike the palette's UI rects, so its screen point needs
        // the main camera; without one it stays null.
        Json trashCan = nullptr;
        engine::Camera* camera = engine::Camera::main();
        if (editor->trashCan && camera)
            trashCan = ScreenPoint(
                camera->WorldToScreenPoint(editor->trashCan->transform().Position()).xy());
        // If both panels are active, "browser" wins. Json(nullptr) gives both branches of a
        // conditional the same type.
        return {
            {"panel", browserShown ? "browser" : (editorShown ? "editor" : "none")},
            {"counterText",
             editor->materialCounterText ? Json(editor->materialCounterText->text) : Json(nullptr)},
            {"rotation", editor->rotation},
            {"dragging", editor->isMaterialSelected},
            {"uploadButton",
             editor->uploadButton && editor->uploadButton->object().ActiveInHierarchy()},
            {"voteButtons",
             editor->likeSceneButton && editor->likeSceneButton->ActiveInHierarchy()},
            {"voteScene",
             EditorView::voteScene.empty() ? Json(nullptr) : Json(EditorView::voteScene)},
            {"blocks", Blocks()},
            {"palette", palette},
            {"trashCan", trashCan},
            {"upload", Transfer(EditorView::uploadState, EditorView::UploadPercent())},
            {"download", Transfer(EditorView::downloadState, EditorView::DownloadPercent())},
        };
    });
}

}  // namespace content
