/*
 * Runs the scene editor from one per-frame update: it writes a pending save, moves the held block,
 * tests it against the trash can and then refreshes the buttons and the can. A block becomes held
 * either when InstantiateMaterial makes it or when Movable's hook reports a press on it; both set
 * `materialGO` and `isMaterialSelected`, which belong together. Dropping a block saves the
 * building at once, whereas deleting blocks only sets `saveNextFrame`, because destroyed blocks
 * can still be found for a while.
 */
#include "screens/editor_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/log.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/ui_system.h"
#include "support/useful.h"
#include "world/destruction_scene.h"
#include "world/game_rules.h"
#include "world/movable.h"
#include "world/server.h"
#include "world/user_made_scene.h"

namespace {

// How far the lid swings up, in degrees, while a release would delete the dragged block.
constexpr float kLidOpenDegrees = 38;

// Falls back to 5 while no positive zoom is set, so the sizes derived from it never become zero or
// negative.
float CurrentZoom() {
    return GameRules::cameraZoom > 0 ? GameRules::cameraZoom : EditorView::editorZoom;
}

// How far above the pointer the dragged block rides, so the finger does not hide it: 0.3 of the
// zoom, but never more than the pointer's height above the lower edge of the view. Near that
// edge the block comes down to the pointer, so the row on the ground stays reachable.
float FingerOffset(float pointerY) {
    const float full = 0.3f * CurrentZoom();
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return full;
    const float bottom = camera->transform().Position().y - camera->orthographicSize;
    // At zoom 5 with the lower edge at -5, a pointer at 0 gets the full 1.5, one at -4.2 gets 0.8,
    // and one below the edge gets 0.
    return std::clamp(pointerY - bottom, 0.0f, full);
}

}  // namespace

void EditorView::Awake() {
    me = this;
}

void EditorView::OnDestroy() {
    if (me != this) return;
    me = nullptr;
    Movable::onSelected = nullptr;
}

// Repeats the cleanup of OnDestroy for an instance destroyed without it; after OnDestroy has run,
// `me` no longer matches and nothing happens.
EditorView::~EditorView() {
    if (me == this) {
        me = nullptr;
        Movable::onSelected = nullptr;
    }
}

void EditorView::Start() {
    // Blocks hang where they are put while the player builds; the settings' own value comes
    // back with the next GameRules::Load.
    GameRules::isGravityOff = true;
    if (clearButton) clearButton->AddListener(this, &EditorView::OnClear);
    if (rotateButton) rotateButton->AddListener(this, &EditorView::OnRotate);
    if (uploadButton) uploadButton->AddListener(this, &EditorView::OnUpload);
    // The hook goes through `me` instead of capturing `this`, so it holds no pointer to a
    // particular editor.
    Movable::onSelected = [](engine::Object& block) {
        if (me) me->Select(block);
    };
    PlaceTrashCan();
}

// The new block replaces whatever was held before. With no "MaterialHolder" in the scene it is
// left without that parent, and with no editor it is built at 0 degrees.
engine::Object* EditorView::InstantiateMaterial(const engine::Template& prefab,
                                                engine::Vec3 position) {
    engine::Runtime& runtime = engine::Runtime::Current();
    const float degrees = me ? static_cast<float>(me->rotation) : 0;
    engine::Object* holder = engine::Find("MaterialHolder");
    runtime.BeginBuild();
    engine::Object* block = runtime.Instantiate(prefab, position, degrees);
    if (holder) block->transform().SetParent(holder, true);
    if (auto* body = block->GetComponent<engine::Rigidbody2D>()) body->freezeRotation = true;
    MakeEditable(*block);
    runtime.EndBuild();
    if (me) {
        me->materialGO = block;
        me->isMaterialSelected = true;
    }
    return block;
}

void EditorView::MakeEditable(engine::Object& block) {
    for (engine::Collider2D* collider : block.GetComponents<engine::Collider2D>())
        collider->isTrigger = true;
    if (!block.GetComponent<Movable>()) block.AddComponent<Movable>();
}

int EditorView::GetMaterialCount() {
    if (!engine::Runtime::Exists()) return 0;
    int count = 0;
    // A destroyed block can still turn up in the search, so it is filtered out to keep the counter
    // right straight after a deletion.
    for (engine::Object* block : engine::FindObjectsWithTag("Material"))
        if (!block->IsBeingDestroyed()) ++count;
    return count;
}

// With a grid of 0.25, 1.30 becomes 5.2 steps, cut to 5, giving 1.25; -1.30 gives -1.25. Cutting
// toward zero makes everything between -0.25 and 0.25 land on 0.
engine::Vec3 EditorView::Snap(engine::Vec3 position) {
    const float perUnit = 1 / gridSize;
    return {std::trunc(position.x * perUnit) / perUnit, std::trunc(position.y * perUnit) / perUnit,
            position.z};
}

void EditorView::Snap(engine::Object& block) {
    block.transform().SetPosition(Snap(block.transform().Position()));
}

bool EditorView::ShouldShowUpload(int materialCount, bool uploadDisabled) {
    // Strictly more: 10 blocks are not enough, 11 are.
    return materialCount > uploadThreshold && !uploadDisabled;
}

float EditorView::TrashReach() {
    // At zoom 10 the reach is 2 x 10 / 5 = 4 units.
    return trashDistance * CurrentZoom() / editorZoom;
}

void EditorView::Select(engine::Object& block) {
    // A press on a control or on the palette belongs to the UI, even over a block.
    if (isMaterialSelected || engine::UiSystem::IsPointerOverUi()) return;
    materialGO = &block;
    isMaterialSelected = true;
}

// Update calls this after moving and snapping the block, so the distance is measured from the
// block's snapped position, not from the pointer. Depth is ignored, as the block and the can lie
// at different z.
void EditorView::Trash() {
    engine::Object* block = materialGO.Get();
    engine::Object* can = trashCan.Get();
    // Reset first, so the early return leaves the lid shut.
    isTrashOpen = false;
    if (!block || !can) return;
    const engine::Vec2 offset =
        block->transform().Position().xy() - can->transform().Position().xy();
    const bool inReach = std::hypot(offset.x, offset.y) < TrashReach();
    isTrashOpen = inReach;
    if (!inReach || !engine::Input::GetPointerUp()) return;
    engine::Destroy(block);
    // With the reference cleared, the release branch in Update is skipped and does not save while
    // this block is still being destroyed.
    materialGO = nullptr;
    isMaterialSelected = false;
    isTrashOpen = false;
    saveNextFrame = true;
}

void EditorView::SetTexts() {
    if (materialCounterText)
        materialCounterText->text = std::to_string(GetMaterialCount()) + counterSuffix;
}

void EditorView::OnRotate() {
    // Affects blocks made from now on; the held one keeps its turn.
    rotation += 90;
}

void EditorView::OnClear() {
    for (engine::Object* block : engine::FindObjectsWithTag("Material")) engine::Destroy(block);
    materialGO = nullptr;
    isMaterialSelected = false;
    saveNextFrame = true;
}

void EditorView::OnUpload() {
    engine::Log::Info("Sharing scenes is not available yet; the building stays on this device");
}

void EditorView::Toggle() {
    object().SetActive(!object().ActiveSelf());
}

void EditorView::SaveBuilding() {
    engine::Result<std::shared_ptr<UserMadeScene>> saved =
        DestructionScene::SaveCurrent(selfMadeSceneName);
    // A failed save is only logged, and the blocks in the scene stay as they are.
    if (!saved) engine::Log::Warning("The building was not kept: " + saved.ErrorMessage());
}

// Runs every frame so that the can follows the camera and the zoom. Its scale uses the same ratio
// as TrashReach, 2 at zoom 10, which keeps the picture and the reach in step.
void EditorView::PlaceTrashCan() {
    engine::Object* can = trashCan.Get();
    engine::Camera* camera = engine::Camera::main();
    if (!can || !camera) return;
    // Lower right of the view, the same size on the screen at every zoom.
    const engine::Vec2 screen = engine::Input::ScreenSize();
    engine::Vec3 at = camera->ScreenToWorldPoint({screen.x * 0.91f, screen.y * 0.2f, 0});
    at.z = -2;
    can->transform().SetPosition(at);
    const float scale = CurrentZoom() / editorZoom;
    can->transform().SetLocalScale({scale, scale});
    if (engine::Object* lid = can->FindChild("Lid"))
        lid->transform().SetLocalRotation(isTrashOpen ? kLidOpenDegrees : 0);
}

void EditorView::Update() {
    if (saveNextFrame) {
        // The file must not keep blocks that are on their way out.
        const std::vector<engine::Object*> blocks = engine::FindObjectsWithTag("Material");
        // While any block is still being destroyed the flag stays set, and the test is repeated
        // next frame.
        if (std::none_of(blocks.begin(), blocks.end(),
                         [](engine::Object* block) { return block->IsBeingDestroyed(); })) {
            saveNextFrame = false;
            SaveBuilding();
        }
    }
    SetTexts();
    // The held block may have been destroyed elsewhere; dropping the flag here keeps the code
    // below from using a null block.
    if (isMaterialSelected && !materialGO) isMaterialSelected = false;
    if (isMaterialSelected) {
        engine::Object* block = materialGO.Get();
        const engine::Vec3 pointer = USEFUL::GetMousePosition();
        block->transform().SetPosition({pointer.x, pointer.y + FingerOffset(pointer.y), -1});
        if (auto* body = block->GetComponent<engine::Rigidbody2D>()) {
            // Cleared every frame, so no speed builds up while the pointer sets the position.
            body->velocity = {};
            body->angularVelocity = 0;
        }
        Snap(*block);
        // Must come before the release test below: a release over the can deletes the block, and
        // only one outside its reach places and saves it.
        Trash();
        if (engine::Input::GetPointerUp() && materialGO) {
            MakeEditable(*materialGO);
            materialGO = nullptr;
            isMaterialSelected = false;
            SaveBuilding();
        }
    } else {
        isTrashOpen = false;
    }

    // Votes belong to downloaded scenes, which come with the scene browser.
    if (likeSceneButton) likeSceneButton->SetActive(false);
    if (dislikeSceneButton) dislikeSceneButton->SetActive(false);
    if (uploadButton) {
        const cloud::Variant disabled = SERVER::GetFeature("DisableSceneUpload");
        // A value that is not a boolean counts as not disabled.
        const bool show =
            ShouldShowUpload(GetMaterialCount(), disabled.IsBool() && disabled.AsBool());
        if (uploadButton->object().ActiveSelf() != show) uploadButton->object().SetActive(show);
    }
    // Comes last so that the lid shows the `isTrashOpen` settled in this frame.
    PlaceTrashCan();
}
