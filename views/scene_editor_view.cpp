/*
 * Runs the editor screen: Start loads the player's building, sets the zoom and wires the buttons
 * from the control table. OnToggleBrowser swaps the editor panel with the browser panel, and
 * OnPlay saves the building and leaves for the world screen. The zoom lives both in the camera and
 * in GameRules, so Start and the panel switch write the two together. Banner messages go through
 * the static `me`, so callers need no instance.
 */
#include "views/scene_editor_view.h"

#include <memory>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/log.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "online/advertisement.h"
#include "online/scene_browser.h"
#include "views/browser_view.h"
#include "views/editor_view.h"
#include "views/fade.h"
#include "world/game_rules.h"
#include "world/sounds.h"
#include "world/user_made_scene.h"

namespace {

using C = SceneEditorView;
// Offsets count from this corner, so negative values lead into the screen: a button 290 wide
// centred at -185 spans -330 to -40.
constexpr engine::Vec2 kTopRight{1, 1};
// clang-format off
const SceneEditorView::Control kControls[] = {
    {"PlayButton", &C::playButton, &C::OnPlay, "PLAY", ControlTone::GREEN, kTopRight,
     {C::cornerButtonX, -80}, {C::cornerButtonWidth, 100}},
    {"ToggleBrowserButton", &C::toggleBrowserButton, &C::OnToggleBrowser, C::browserClosedLabel,
     ControlTone::TEAL, kTopRight, {C::cornerButtonX, -200}, {C::cornerButtonWidth, 96}},
};
// clang-format on

}  // namespace

std::span<const SceneEditorView::Control> SceneEditorView::Controls() {
    return kControls;
}

void SceneEditorView::Awake() {
    me = this;
}

void SceneEditorView::OnDestroy() {
    // Another instance may have registered itself since; its pointer must stay.
    if (me == this) me = nullptr;
}

SceneEditorView::~SceneEditorView() {
    if (me == this) me = nullptr;
}

void SceneEditorView::SetExplanationText(const std::string& text, float duration) {
    engine::UiText* banner = me ? me->explanationText.Get() : nullptr;
    if (!banner) {
        engine::Log::Debug("No scene editor banner for the message \"" + text + "\"");
        return;
    }
    FADE::SetBannerText(*banner, text, duration);
}

void SceneEditorView::LoadBuilding() {
    // A copy of the pointer: giving `scene` another building below leaves GameRules::currentScene
    // as it was.
    std::shared_ptr<DestructionScene> scene = GameRules::currentScene;
    if (!scene || !scene->isUserMade) {
        // The player comes back from a built-in scene: their own building is still theirs.
        const auto file =
            engine::DataDirectory::Resolve(std::string(EditorView::selfMadeSceneName) + ".txt");
        // The overload with an error code reports a failed lookup as "not there" instead of
        // throwing.
        std::error_code error;
        if (!file || !std::filesystem::exists(*file, error)) return;
        scene = std::make_shared<UserMadeScene>(EditorView::selfMadeSceneName);
    }
    scene->Load();
    // Runs after Load, because it works on the tagged blocks that are in the world by then.
    for (engine::Object* block : engine::FindObjectsWithTag("Material"))
        EditorView::MakeEditable(*block);
}

void SceneEditorView::Start() {
    LoadBuilding();
    if (engine::Camera* camera = engine::Camera::main())
        camera->orthographicSize = EditorView::editorZoom;
    GameRules::cameraZoom = EditorView::editorZoom;
    GameRules::isZoomAllowed = true;
    SetExplanationText(greeting, greetingSeconds);
    // Field and handler come from the same row, so a new button needs only its row in the table; a
    // button the layout did not set is skipped.
    for (const Control& c : kControls)
        if (engine::Button* button = (this->*c.field).Get()) button->AddListener(this, c.handler);
}

void SceneEditorView::OnToggleBrowser() {
    SceneBrowser::Init();
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    // Without a browser panel the press ends here, before any panel, zoom or label has changed.
    if (!browser) {
        SetExplanationText(sharingLater, greetingSeconds);
        return;
    }
    // Each panel flips its own state, so the two take turns only if they start out opposite, the
    // browser hidden and the editor shown.
    browser->SetActive(!browser->ActiveSelf());
    if (editor) editor->SetActive(!editor->ActiveSelf());
    if (engine::Camera* camera = engine::Camera::main())
        camera->orthographicSize = EditorView::editorZoom;
    GameRules::cameraZoom = EditorView::editorZoom;
    // Read after the flip: zooming is allowed while the editor shows, and not over the browser or
    // without an editor panel.
    GameRules::isZoomAllowed = editor && editor->ActiveSelf();
    if (toggleBrowserButton)
        if (auto* label = toggleBrowserButton->object().GetComponentInChildren<engine::UiText>())
            label->text = browser->ActiveSelf() ? browserOpenLabel : browserClosedLabel;
    // The bin is a world object beside the editor's controls; it goes and comes with them.
    if (EditorView::me && EditorView::me->trashCan)
        EditorView::me->trashCan->SetActive(!browser->ActiveSelf());
    // The greeting is the editor's; over the browser's header it would only be in the way.
    if (browser->ActiveSelf()) SetExplanationText("", 0.1f);
    // Comes last, when the panels are already switched. The redraw destroys the browser's rows, so
    // a row that called this method must not touch its own members afterwards.
    if (BrowserView::me) BrowserView::me->DrawUIs();
}

void SceneEditorView::Toggle() {
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    object().SetActive(!object().ActiveSelf());
}

void SceneEditorView::OnPlay() {
    Sounds::PlaySound(Sounds::SOUND::OPTION, 1);
    engine::Result<std::shared_ptr<UserMadeScene>> saved =
        DestructionScene::SaveCurrent(EditorView::selfMadeSceneName);
    // Returns before the current scene or the screen changes, so the player can simply press
    // again.
    if (!saved) {
        SetExplanationText(saveFailed, greetingSeconds);
        return;
    }
    GameRules::currentScene = saved.Value();
    // The world screen frames the island itself; the editor's close zoom would leave the
    // building's foot below its view.
    GameRules::cameraZoom = 0;
    engine::Screens::Load("World");
    ADVERTISEMENT::ShowInterstitial();
}
