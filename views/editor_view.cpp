#include "views/editor_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/log.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/render/ui_system.h"
#include "online/scene_browser.h"
#include "support/toast.h"
#include "support/useful.h"
#include "views/browser_view.h"
#include "views/control_look.h"
#include "views/scene_editor_view.h"
#include "world/destruction_scene.h"
#include "world/features.h"
#include "world/game_rules.h"
#include "world/movable.h"
#include "world/scene_format.h"
#include "world/scene_format_overlaps.h"
#include "world/sounds.h"
#include "world/user_made_scene.h"

namespace {

// How far the lid swings up, in degrees, while a release would delete the dragged block.
constexpr float kLidOpenDegrees = 38;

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
    return std::clamp(pointerY - bottom, 0.0f, full);
}

// Which editor a transfer belongs to: every editor that wakes gets a new number, so a press
// made in one editor never acts on a later one (even one at the same address).
std::uint64_t editorGeneration = 0;

// The banner when the editor is there, else a toast (the player went on to play).
void Tell(const std::string& text, bool toastWithoutEditor) {
    if (SceneEditorView::me) {
        SceneEditorView::SetExplanationText(text, SceneEditorView::greetingSeconds);
    } else if (toastWithoutEditor) {
        TOAST::Show(text);
    }
}

std::string ProgressText(const char* prefix, int percent) {
    return prefix + std::to_string(percent) + EditorView::percentSuffix;
}

using C = EditorView;
using KIND = EditorView::Control::KIND;
constexpr engine::Vec2 kBottomLeft{0, 0};
constexpr engine::Vec2 kBottomMiddle{0.5f, 0};
constexpr engine::Vec2 kVote{220, 96};
constexpr float kBottomRow = 84;
// A row higher on a phone held upright.
constexpr float kRowUp = 126;

// clang-format off
const EditorView::Control kControls[] = {
    {.name = "RotateButton", .field = &C::rotateButton, .handler = &C::OnRotate,
     .icon = ControlIcon::RELOAD, .tone = ControlTone::BLUE, .anchor = kBottomLeft,
     .at = {C::paletteX + 170, kBottomRow}, .size = {108, 108}},
    {.name = "ClearButton", .field = &C::clearButton, .handler = &C::OnClear, .kind = KIND::WIDE,
     .tone = ControlTone::RED, .label = "CLEAR", .anchor = kBottomLeft,
     .at = {C::paletteX + 370, kBottomRow}, .size = {220, 96}},
    // Under the screen's play and panel buttons; shown once the building may be shared.
    {.name = "UploadButton", .field = &C::uploadButton, .handler = &C::OnUpload,
     .kind = KIND::WIDE, .tone = ControlTone::ORANGE, .label = "UPLOAD", .anchor = {1, 1},
     .at = {SceneEditorView::cornerButtonX, -320},
     .size = {SceneEditorView::cornerButtonWidth, 96}, .situational = true},
    {.name = "LikeButton", .field = &C::likeButton, .handler = &C::OnLikeScene,
     .kind = KIND::WIDE, .tone = ControlTone::GREEN, .label = "LIKE", .anchor = kBottomMiddle,
     .at = {-130, kBottomRow}, .size = kVote, .portraitRaise = kRowUp,
     .holder = "LikeSceneButton", .holderField = &C::likeSceneButton, .situational = true},
    {.name = "DislikeButton", .field = &C::dislikeButton, .handler = &C::OnDislikeScene,
     .kind = KIND::WIDE, .tone = ControlTone::RED, .label = "DISLIKE", .anchor = kBottomMiddle,
     .at = {130, kBottomRow}, .size = kVote, .portraitRaise = kRowUp,
     .holder = "DislikeSceneButton", .holderField = &C::dislikeSceneButton, .situational = true},
};
// clang-format on

}  // namespace

std::span<const EditorView::Control> EditorView::Controls() {
    return kControls;
}

void EditorView::Awake() {
    me = this;
    generation = ++editorGeneration;
}

const char* EditorView::TransferName(TRANSFER state) {
    switch (state) {
        case TRANSFER::IDLE:
            return "idle";
        case TRANSFER::RUNNING:
            return "running";
        case TRANSFER::DONE:
            return "done";
        case TRANSFER::FAILED:
            return "failed";
    }
    return "idle";
}

void EditorView::OnDestroy() {
    if (me != this) return;
    me = nullptr;
    Movable::onSelected = nullptr;
}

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
    for (const Control& c : kControls)
        if (engine::Button* button = (this->*c.field).Get()) button->AddListener(this, c.handler);
    Movable::onSelected = [](engine::Object& block) {
        if (me) me->Select(block);
    };
    PlaceTrashCan();
}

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
        me->pickedFromPalette_ = true;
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
    for (engine::Object* block : engine::FindObjectsWithTag("Material"))
        if (!block->IsBeingDestroyed()) ++count;
    return count;
}

engine::Vec3 EditorView::Snap(engine::Vec3 position) {
    const float perUnit = 1 / gridSize;
    return {std::trunc(position.x * perUnit) / perUnit, std::trunc(position.y * perUnit) / perUnit,
            position.z};
}

void EditorView::Snap(engine::Object& block) {
    block.transform().SetPosition(Snap(block.transform().Position()));
}

bool EditorView::ShouldShowUpload(int materialCount, bool uploadDisabled) {
    return materialCount > uploadThreshold && !uploadDisabled;
}

float EditorView::TrashReach() {
    return trashDistance * CurrentZoom() / editorZoom;
}

void EditorView::Select(engine::Object& block) {
    // A press on a control or on the palette belongs to the UI, even over a block.
    if (isMaterialSelected || engine::UiSystem::IsPointerOverUi()) return;
    materialGO = &block;
    isMaterialSelected = true;
    pickedFromPalette_ = false;
    pickedUpAt_ = block.transform().Position();
}

bool EditorView::OverlapsAnother(const engine::Object& block) {
    // Through the scene's own text, so the editor refuses exactly what loading the saved
    // building would refuse.
    engine::Result<SceneLine> placed =
        SceneFormat::ParseLine(DestructionScene::EncodeMaterial(block));
    if (!placed) return false;
    SceneOverlaps others;
    for (engine::Object* other : engine::FindObjectsWithTag("Material")) {
        if (other == &block || other->IsBeingDestroyed()) continue;
        engine::Result<SceneLine> line =
            SceneFormat::ParseLine(DestructionScene::EncodeMaterial(*other));
        if (line) others.Insert(line.Value(), 0);
    }
    return others.Find(placed.Value()).has_value();
}

void EditorView::Trash() {
    engine::Object* block = materialGO.Get();
    engine::Object* can = trashCan.Get();
    isTrashOpen = false;
    if (!block || !can) return;
    const engine::Vec2 offset =
        block->transform().Position().xy() - can->transform().Position().xy();
    const bool inReach = std::hypot(offset.x, offset.y) < TrashReach();
    isTrashOpen = inReach;
    if (!inReach || !engine::Input::GetPointerUp()) return;
    engine::Destroy(block);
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
    rotation += 90;
}

void EditorView::OnClear() {
    for (engine::Object* block : engine::FindObjectsWithTag("Material")) engine::Destroy(block);
    materialGO = nullptr;
    isMaterialSelected = false;
    saveNextFrame = true;
}

void EditorView::OnUpload() {
    Toggle();
    if (SceneEditorView::me) SceneEditorView::me->Toggle();
    // The controls are hidden first, so the thumbnail shows the building alone.
    Invoke("TakeScreenshot", screenshotDelay, [this] { TakeScreenshot(); });
}

void EditorView::TakeScreenshot() {
    engine::Image shot;
    if (engine::Renderer* renderer = engine::Renderer::Current()) shot = renderer->Capture();
    if (shot.Empty()) engine::Log::Warning("Upload: no screen to capture; the thumbnail is blank");
    std::shared_ptr<engine::Texture> captured = engine::Texture::Create(std::move(shot));
    std::shared_ptr<engine::Texture> icon = USEFUL::Resize(*captured, iconWidth, iconHeight);
    const engine::Status iconSaved = USEFUL::SaveTextureToFile(*icon, iconName);
    Toggle();
    if (SceneEditorView::me) SceneEditorView::me->Toggle();

    // Only the latest press may report: its generation stamps the progress and the ending.
    const std::uint64_t press = uploadProgress.Begin();
    uploadState = TRANSFER::RUNNING;
    uploadProgress.Publish(press, 0);
    auto fail = [press](const std::string& why) {
        engine::Log::Warning("Upload failed: " + why);
        if (!uploadProgress.IsLatest(press)) return;
        uploadState = TRANSFER::FAILED;
        Tell(uploadFailedText, true);
    };
    if (!iconSaved) {
        fail("the thumbnail was not saved: " + iconSaved.ErrorMessage());
        return;
    }
    const std::string name = SceneBrowser::NewSceneName();
    engine::Result<std::shared_ptr<UserMadeScene>> saved = DestructionScene::SaveCurrent(name);
    if (!saved) {
        fail("the scene was not saved: " + saved.ErrorMessage());
        return;
    }
    engine::Log::Info("Upload " + name);
    Tell(ProgressText(uploadingText, 0), false);
    saved.Value()->Upload(
        [press, name](bool ok) {
            engine::Log::Info(std::string("Upload ") + name + (ok ? " shared" : " failed"));
            if (!uploadProgress.IsLatest(press)) return;
            uploadState = ok ? TRANSFER::DONE : TRANSFER::FAILED;
            if (ok) uploadProgress.Publish(press, 100);
            Tell(ok ? uploadDoneText : uploadFailedText, true);
        },
        [press](int percent) { uploadProgress.Publish(press, percent); });
}

void EditorView::DownloadScene(const std::string& sceneName) {
    const std::uint64_t press = downloadProgress.Begin();
    const std::uint64_t editor = me ? me->generation : 0;
    downloadState = TRANSFER::RUNNING;
    downloadProgress.Publish(press, 0);
    Tell(ProgressText(downloadingText, 0), false);
    auto scene = std::make_shared<UserMadeScene>(sceneName);
    scene->DownloadData(
        UserMadeScene::DOWNLOADDONE([press, editor, scene](UserMadeScene::DOWNLOAD outcome) {
            // An older press, or one made in an editor that is gone (the player went to play,
            // or came back to a new editor), changes nothing.
            if (!downloadProgress.IsLatest(press)) {
                engine::Log::Info("Download " + scene->name + " superseded by a later press");
                return;
            }
            // A screen load already asked for (the play button) ends this editor too: the
            // world screen is to open on the player's own building.
            if (!me || me->generation != editor || !engine::Screens::Pending().empty()) {
                engine::Log::Info("Download " + scene->name + " ended after its editor closed");
                downloadState = TRANSFER::IDLE;
                return;
            }
            me->ShowDownloaded(scene, outcome);
        }),
        [press](int percent) { downloadProgress.Publish(press, percent); });
}

void EditorView::ShowDownloaded(const std::shared_ptr<UserMadeScene>& scene,
                                UserMadeScene::DOWNLOAD outcome) {
    if (outcome == UserMadeScene::DOWNLOAD::GONE) {
        // Its owner deleted it: trying again cannot help, so its row goes and the banner says
        // why, instead of blaming the connection.
        engine::Log::Warning("Download " + scene->name + ": no longer shared; its row is dropped");
        downloadState = TRANSFER::FAILED;
        BrowserView::ForgetScene(scene->name);
        Tell(goneText, false);
        return;
    }
    if (outcome != UserMadeScene::DOWNLOAD::ARRIVED) {
        // The blocks stay: the file never came, and the player's building is worth more than
        // an empty editor.
        engine::Log::Warning("Download " + scene->name + " failed; the editor keeps its blocks");
        downloadState = TRANSFER::FAILED;
        Tell(downloadFailedText, false);
        return;
    }
    for (engine::Object* block : engine::FindObjectsWithTag("Material")) engine::Destroy(block);
    materialGO = nullptr;
    isMaterialSelected = false;
    scene->Load();
    // Loaded blocks have solid colliders; in the editor without gravity they would shove each
    // other apart, so they become triggers like every block the editor holds.
    for (engine::Object* block : engine::FindObjectsWithTag("Material"))
        if (!block->IsBeingDestroyed()) MakeEditable(*block);
    BrowserView::hasDownloaded = true;
    voteScene = scene->name;
    engine::Log::Info("In the task this is!");
    GameRules::currentScene = scene;
    downloadState = TRANSFER::DONE;
    downloadProgress.Publish(downloadProgress.LatestGeneration(), 100);
    Tell(SceneEditorView::greeting, false);
}

void EditorView::Vote(std::int32_t vote, const char* toast) {
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    // The downloaded scene's name, kept since the download: after play and back the current
    // scene is the player's "SelfMadeScene", which has no votes.
    if (BrowserView::hasDownloaded && !voteScene.empty()) {
        UserMadeScene(voteScene).Vote(vote);
    } else {
        engine::Log::Info("Vote without a downloaded scene counts nothing");
    }
    BrowserView::hasDownloaded = false;
    voteScene.clear();
    TOAST::Show(toast);
}

void EditorView::OnLikeScene() {
    Vote(1, likedText);
}

void EditorView::OnDislikeScene() {
    Vote(-1, dislikedText);
}

void EditorView::Toggle() {
    object().SetActive(!object().ActiveSelf());
    // The bin is a world object beside the controls, not below them: hidden with them, or the
    // upload's thumbnail shows it.
    if (trashCan) trashCan->SetActive(object().ActiveSelf());
}

void EditorView::SaveBuilding() {
    engine::Result<std::shared_ptr<UserMadeScene>> saved =
        DestructionScene::SaveCurrent(selfMadeSceneName);
    if (!saved) engine::Log::Warning("The building was not kept: " + saved.ErrorMessage());
}

void EditorView::PlaceTrashCan() {
    engine::Object* can = trashCan.Get();
    engine::Camera* camera = engine::Camera::main();
    if (!can || !camera) return;
    // Lower right of the view, the same size on the screen at every zoom. On a narrow screen
    // the can takes a larger share of the width, so it moves in far enough to show whole.
    const engine::Vec2 screen = engine::Input::ScreenSize();
    const float scale = CurrentZoom() / editorZoom;
    float halfWidth = 0;
    if (auto* body = can->GetComponent<engine::SpriteRenderer>(); body && body->sprite) {
        const float pixelsPerUnit = screen.y / (2 * std::max(camera->orthographicSize, 0.01f));
        halfWidth = body->sprite->WorldSize().x * scale / 2 * pixelsPerUnit;
    }
    const float x = std::min(screen.x * 0.91f, screen.x - halfWidth - screen.x * 0.03f);
    engine::Vec3 at = camera->ScreenToWorldPoint({x, screen.y * 0.2f, 0});
    at.z = -2;
    can->transform().SetPosition(at);
    can->transform().SetLocalScale({scale, scale});
    if (engine::Object* lid = can->FindChild("Lid"))
        lid->transform().SetLocalRotation(isTrashOpen ? kLidOpenDegrees : 0);
}

void EditorView::ShowProgress() {
    // The banner follows the running transfers, one line per change of the percent.
    if (uploadState == TRANSFER::RUNNING && UploadPercent() != shownUploadPercent) {
        shownUploadPercent = UploadPercent();
        Tell(ProgressText(uploadingText, shownUploadPercent), false);
    }
    if (uploadState != TRANSFER::RUNNING) shownUploadPercent = 0;
    if (downloadState == TRANSFER::RUNNING && DownloadPercent() != shownDownloadPercent) {
        shownDownloadPercent = DownloadPercent();
        Tell(ProgressText(downloadingText, shownDownloadPercent), false);
    }
    if (downloadState != TRANSFER::RUNNING) shownDownloadPercent = 0;
}

void EditorView::Update() {
    if (saveNextFrame) {
        // The file must not keep blocks that are on their way out.
        const std::vector<engine::Object*> blocks = engine::FindObjectsWithTag("Material");
        if (std::none_of(blocks.begin(), blocks.end(),
                         [](engine::Object* block) { return block->IsBeingDestroyed(); })) {
            saveNextFrame = false;
            SaveBuilding();
        }
    }
    SetTexts();
    if (isMaterialSelected && !materialGO) isMaterialSelected = false;
    if (isMaterialSelected) {
        engine::Object* block = materialGO.Get();
        const engine::Vec3 pointer = USEFUL::GetMousePosition();
        block->transform().SetPosition({pointer.x, pointer.y + FingerOffset(pointer.y), -1});
        if (auto* body = block->GetComponent<engine::Rigidbody2D>()) {
            body->velocity = {};
            body->angularVelocity = 0;
        }
        Snap(*block);
        Trash();
        if (engine::Input::GetPointerUp() && materialGO) {
            engine::Object* released = materialGO.Get();
            if (OverlapsAnother(*released)) {
                // Blocks inside one another would be refused when the building loads; the block
                // goes back where it came from instead of being placed there.
                Tell(overlapText, false);
                if (pickedFromPalette_) {
                    engine::Destroy(released);
                    saveNextFrame = true;
                } else {
                    released->transform().SetPosition(pickedUpAt_);
                }
            }
            if (!released->IsBeingDestroyed()) MakeEditable(*released);
            materialGO = nullptr;
            isMaterialSelected = false;
            if (!saveNextFrame) SaveBuilding();
        }
    } else {
        isTrashOpen = false;
    }

    const bool canVote = BrowserView::hasDownloaded && !voteScene.empty();
    if (likeSceneButton && likeSceneButton->ActiveSelf() != canVote)
        likeSceneButton->SetActive(canVote);
    if (dislikeSceneButton && dislikeSceneButton->ActiveSelf() != canVote)
        dislikeSceneButton->SetActive(canVote);
    ShowProgress();
    if (uploadButton) {
        const cloud::Variant disabled = FeatureRegistry::GetFeature("DisableSceneUpload");
        const bool show =
            ShouldShowUpload(GetMaterialCount(), disabled.IsBool() && disabled.AsBool());
        if (uploadButton->object().ActiveSelf() != show) uploadButton->object().SetActive(show);
    }
    PlaceTrashCan();
}
