// WorldView: the controller of the play screen. It wires the screen's buttons and sliders,
// builds the tool bar, turns a sideways swipe across the bar into the bar's scrolling, keeps the
// score and bucks lines current, shows the remote-bomb and explosion-event buttons only while
// they apply, hides the secondary buttons ten seconds after their last use and toggles the
// sound and camera-shake settings. Its single instance is reached through `me` while the screen
// is loaded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/render/button.h"
#include "engine/render/slider.h"
#include "engine/render/ui_graphic.h"
#include "views/control_look.h"
#include "views/rolling_count.h"

class WorldView : public engine::Component {
  public:
    // Scrolls the tool bar; the argument is the shift in world units.
    using SWIPE = engine::Event<float>;
    static inline SWIPE Swipe;

    // The instance of the loaded play screen; nullptr while no play screen is loaded.
    static inline WorldView* me = nullptr;

    // One button of the play screen. The builder (content/layouts/world_layout.cpp) makes each
    // from its row of Controls(), and the controller wires the handler, hides the button with
    // the HUD and frames the building clear of it from the same row: a new button is a row and
    // its handler. Positions are reference pixels from the anchor (a fraction of the canvas).
    struct Control {
        // A square icon button; the big round detonator with its label; a wide labelled button.
        enum class KIND { ICON, ROUND, WIDE };

        const char* name = "";  // the object's name, which scripts tap
        engine::Ref<engine::Button> WorldView::*field = nullptr;
        void (WorldView::*handler)() = nullptr;  // none: wired elsewhere
        KIND kind = KIND::ICON;
        ControlIcon icon = ControlIcon::CLOSE;
        ControlTone tone = ControlTone::DARK;
        const char* label = "";  // ROUND and WIDE buttons
        engine::Vec2 anchor;
        engine::Vec2 at;  // a WIDE button's place is then set by the HUD's layout
        engine::Vec2 size;
        // On the canvas itself, not in the HUD: it stays while the cross-promotion's list
        // hides the HUD.
        bool onCanvas = false;
        // Hidden with the secondary buttons (ToggleUI) a while after their last use.
        bool hidesWithHud = false;
        // Shown only while it applies (Update): built hidden.
        bool situational = false;
        // Up for a moment over the world: the building is not framed clear of it.
        bool overWorld = false;
        // The screen it opens; without that screen registered the button looks disabled.
        const char* leadsTo = nullptr;
    };
    // Every button, in the order they are built.
    static std::span<const Control> Controls();

    // The layout the controls hang from, in reference pixels: the tool bar takes the top fifth
    // (the HUD hangs below belowBar of the canvas), buttons of hudButton a side stand hudStep
    // apart, the corner ones hudEdge from the edges, the first row at hudFirstRow.
    static constexpr float belowBar = 0.8f;
    static constexpr float hudButton = 108;
    static constexpr float hudStep = 118;
    static constexpr float hudEdge = 84;
    static constexpr float hudFirstRow = -74;
    // The detonator's centre from the lower right corner, and its size.
    static constexpr engine::Vec2 detonatorAt{-350, 150};
    static constexpr float detonatorSize = 220;

    // Objects of the screen's layout.
    engine::Ref<engine::Object> toolCanvas;  // parent of the tool bar's entries
    engine::Ref<engine::Button> menuButton;
    engine::Ref<engine::Button> settingsButton;
    engine::Ref<engine::Button> nextSceneButton;
    engine::Ref<engine::Button> reloadSceneButton;
    engine::Ref<engine::Button> sceneEditorButton;
    engine::Ref<engine::Button> exitButton;
    engine::Ref<engine::Button> muteButton;
    engine::Ref<engine::Button> cameraShakeButton;
    engine::Ref<engine::Button> premiumButton;
    engine::Ref<engine::Button> creditsButton;
    engine::Ref<engine::Button> otherAppsButton;
    engine::Ref<engine::Button> showBucksButton;
    engine::Ref<engine::Button> leaderBoardButton;
    engine::Ref<engine::Button> premiumSettingsButton;
    engine::Ref<engine::Button> explosionEventButton;
    engine::Ref<engine::Button> remoteBombButton;
    // Each slider has a UI text among its children: its label.
    engine::Ref<engine::Slider> explosionFactorSlider;
    engine::Ref<engine::Slider> gravityFactorSlider;
    engine::Ref<engine::UiText> scoreText;
    // The scene's best destruction, under the score; empty until the scene has one.
    engine::Ref<engine::UiText> bestText;
    // The scene's own board: "Best on this scene: N (you: #r)" once its standing has come.
    engine::Ref<engine::UiText> sceneBoardText;
    engine::Ref<engine::UiText> bucksCounterText;
    engine::Ref<engine::UiText> leaderboardText;
    // The explanation banner: a UI text with a FADE whose first child holds a second text and
    // FADE.
    engine::Ref<engine::UiText> explanationText;
    engine::Ref<engine::UiText> debugText;
    // Shown while a tool is chosen; the chosen entry sits under it at world x = 0.
    engine::Ref<engine::UiImage> toolHightlight;
    // Parents of the tool objects and of the summoned effects made during play.
    engine::Ref<engine::Object> toolHolder;
    engine::Ref<engine::Object> particleHolder;

    // The secondary buttons hide this long after the screen starts or after their last use.
    static constexpr double hideDelay = 10;
    static constexpr float bannerSeconds = 2.5f;
    static constexpr float welcomeSeconds = 10;
    static constexpr const char* scorePrefix = "Destruction: ";
    static constexpr const char* bestPrefix = "Best: ";
    // How long the score and the bucks take to count up to a new value.
    static constexpr double scoreRollSeconds = 0.5;
    static constexpr double bucksRollSeconds = 1.2;
    // The leaderboard section the destruction score is kept in.
    static constexpr const char* leaderboardSection = "Destruction";
    // The swipe area: above this fraction of the screen height, strictly between the two
    // fractions of its width.
    static constexpr float swipeAreaBottom = 0.8f;
    static constexpr float swipeAreaLeft = 0.3f;
    static constexpr float swipeAreaRight = 0.7f;
    // The name an instance of the remote bomb's template carries.
    static constexpr const char* remoteBombName = "RemoteBombTool(Clone)";

    // Shows `text` on the banner, fading over `duration` seconds. Without a loaded play screen
    // there is no banner, and the message is dropped.
    static void SetExplanationText(const std::string& text, float duration);
    // The developer's lines on the play screen's debugText: append `text` and a line feed, or
    // replace the text. Without a loaded play screen (or its text) they do nothing.
    static void AddDebugLog(const std::string& text);
    static void SetDebugLog(const std::string& text);

    void Awake() override;
    // Wires the controls, builds the tool bar, greets the player, starts the hide timer, loads
    // the settings and shows the two factors on their sliders.
    void Start() override;
    // Score and bucks lines, the bar's swipe and scroll, the two situational buttons.
    void Update() override;
    void OnDestroy() override;
    ~WorldView() override;

    // Button handlers.
    void OnMenu();
    void OnSettings();
    void OnNextScene();
    void OnReloadScene();
    void OnSceneEditor();
    void OnExit();
    void OnMute();
    void OnCameraShake();
    void OnPremium();
    void OnCredits();
    void OnShowBucks();
    void OnLeaderBoard();
    // Handler of GameRules::SceneChanged: a new scene refreshes the rank.
    void OnSceneChanged();
    // Polls the leaderboard about once per frame until the requested rank has come, then shows
    // it. A request replaces the poll of the one before.
    void SetLeaderboardText();
    // The rank the rank text shows; nullopt until a rank has come.
    std::optional<std::int32_t> ShownRank() const { return shownRank; }
    void OnRemoteBomb();
    void OnPremiumTool();
    void OnExplosionEvent();
    // Slider handlers; the argument is the new value.
    void OnGravityFactorChanged(float value);
    void OnExplosionFactorChanged(float value);

    // Flips whether the secondary buttons are hidden; shown buttons hide again after hideDelay.
    void ToggleUI();
    // Layout helpers: hide or show the secondary buttons without touching the hidden state.
    void HideUI();
    void ShowUI();
    // Instantiates one bar entry per tool template, in a new random order each time.
    void DrawToolUIs();
    // Keeps Swipe from ever being empty; it refers to nothing, so it outlives the screen.
    static void EventCatcher(float deltaX);

    // Whether the press now held (or just released) has dragged the tool bar further than a
    // tap wobbles: the bar's entries then take its release for the end of a swipe, not a tap.
    bool BarDragged() const;
    // Pointer travel, as a fraction of the screen height, that makes a press a drag.
    static constexpr float dragSlop = 0.025f;

    // The settings key of a scene's best destruction, and the best stored for it (0 for none).
    static std::string BestKey(const std::string& scene);
    static std::int64_t StoredBest(const std::string& scene);
    // The best destruction of the scene in play, this play included.
    std::int64_t Best() const { return best; }

    bool IsHidden() const { return isHidden; }
    float Speed() const { return speed; }
    void SetSpeed(float value) { speed = value; }

    // The general number format with at most 7 significant digits and "." as decimal point.
    static std::string NumberText(float value);
    // "Gravity Factor: x1.5" and "Explosion Factor: x1.5": the value cut to two decimals.
    static std::string GravityLabel(float value);
    static std::string ExplosionLabel(float value);

  private:
    void SetHideableActive(bool active);
    // Keeps the buttons up for another hideDelay seconds. Only the hide timer is cancelled:
    // other calls this screen schedules (a later poll of an online service) survive.
    void RestartHideTimer();
    void ScheduleHide();
    void WireButtons();
    void UnwireButtons();
    static void SetSliderLabel(engine::Slider* slider, const std::string& label);
    static void LoadScreenIfThere(const std::string& screen);
    // Follows the scene in play and its best; a scene left behind has its best saved.
    void UpdateBest(std::int64_t destruction);
    void SaveBest();
    // Sends the player's best on the scene being left to the scene's own board.
    void SubmitSceneBest();
    // Whether `scene` has a board of its own: a built-in scene or a downloaded shared one (the
    // player's own unshared building has none).
    static bool HasSceneBoard(const std::string& scene);

    engine::Vec3 touch;
    float speed = 0;
    bool isHidden = false;
    float dragTravel = 0;  // screen pixels the pointer moved across the bar since its press
    float lastPointerX = 0;
    std::optional<std::int32_t> shownRank;
    bool subscribedToSceneChanged = false;
    RollingCount scoreRoll{scoreRollSeconds};
    RollingCount bucksRoll{bucksRollSeconds};
    std::string bestScene;
    std::int64_t best = 0;
    bool bestUnsaved = false;
};
