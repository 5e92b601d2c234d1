// SceneEditorView: the controller of the scene editor screen. It brings the player's building
// back when the editor opens, owns the explanation banner, the play button that saves the
// building and plays it on the world screen, and the switch to the browser of shared scenes.
// Its single instance is reached through `me` while the screen is loaded.
#pragma once

#include <span>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"
#include "views/control_look.h"

namespace engine {
class Button;
class Object;
}  // namespace engine

class SceneEditorView : public engine::Component {
  public:
    // The instance of the loaded scene editor; nullptr while no scene editor is loaded.
    static inline SceneEditorView* me = nullptr;

    static constexpr const char* greeting = "BUILD your own scene, or DOWNLOAD some !";
    static constexpr float greetingSeconds = 5;
    // Shown by the browser button on a screen without a browser of shared scenes.
    static constexpr const char* sharingLater = "SHARED scenes are coming soon !";
    // The browser button's label while the editor shows, and while the browser shows.
    static constexpr const char* browserClosedLabel = "DOWNLOAD";
    static constexpr const char* browserOpenLabel = "BUILD";
    static constexpr const char* saveFailed = "Your scene could not be saved, try again !";

    // One button of the screen's own, a wide one with a label, over both panels. The builder
    // (content/layouts/scene_editor_layout.cpp) makes each from its row of Controls() and the
    // controller wires the handler from the same row; the building surface's buttons are
    // EditorView::Controls(). Positions are reference pixels from the anchor (a fraction of
    // the canvas).
    struct Control {
        const char* name = "";  // the object's name, which scripts tap
        engine::Ref<engine::Button> SceneEditorView::*field = nullptr;
        void (SceneEditorView::*handler)() = nullptr;
        const char* label = "";
        ControlTone tone = ControlTone::DARK;
        engine::Vec2 anchor;
        engine::Vec2 at;
        engine::Vec2 size;
    };
    // Every button, in the order they are built.
    static std::span<const Control> Controls();

    // The buttons in the upper right corner (play, the panel switch and the upload button below
    // them): wide enough for "DOWNLOAD" in the label style, 40 from the edge, their centres
    // cornerButtonX from it.
    static constexpr float cornerButtonWidth = 290;
    static constexpr float cornerButtonX = -40 - cornerButtonWidth / 2;

    // The explanation banner: a UI text with a FADE whose first child holds a second text and
    // FADE.
    engine::Ref<engine::UiText> explanationText;
    engine::Ref<engine::Button> playButton;
    engine::Ref<engine::Button> toggleBrowserButton;
    // The browser panel of shared scenes, hidden while the editor panel shows.
    engine::Ref<engine::Object> browser;
    // The building surface with its controls (the EditorView's object).
    engine::Ref<engine::Object> editor;

    // Shows `text` on the banner, fading over `duration` seconds. Without a loaded scene editor
    // there is no banner, and the message is dropped.
    static void SetExplanationText(const std::string& text, float duration);

    // Builds the player's scene into the editor: the current scene when it is a player's one,
    // else the building kept in "SelfMadeScene", if any. Every block becomes editable.
    static void LoadBuilding();

    void OnToggleBrowser();
    // Plays OPTION and flips the active state of the controller's own object.
    void Toggle();
    // Saves the building as "SelfMadeScene", makes it the current scene and loads "World". A
    // failed save keeps the player in the editor with the building untouched.
    void OnPlay();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    ~SceneEditorView() override;
};
