/*
 * Runs the play screen: presses, drags and sliders become changes to the rules, the scene and the
 * tool bar, and scores, ranks and messages come back as texts. One table of controls drives the
 * wiring, unwiring and hiding of the buttons. Each frame Update rolls the counters, tracks the
 * scene's best score and turns a drag in the top strip into Swipe, the event that moves the tool
 * entries. The static pointer me leads outside code to the live view and is null without one, so
 * the static functions test it first.
 */
#include "views/world_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "online/advertisement.h"
#include "online/analytics.h"
#include "online/leaderboard.h"
#include "online/scene_browser.h"
#include "online/scene_scores.h"
#include "online/user.h"
#include "support/useful.h"
#include "tools/tool.h"
#include "views/fade.h"
#include "views/tool_ui.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/features.h"
#include "world/game_rules.h"
#include "world/scene_format.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

// The score rounded up to a whole number, saturating instead of overflowing on absurd values.
std::int64_t CeilToWhole(float value) {
    // NaN and both infinities become 0 here; the comparisons below would let NaN through to the
    // cast, which is undefined for it.
    if (!std::isfinite(value)) return 0;
    const double up = std::ceil(static_cast<double>(value));
    // The largest 64-bit integer has no exact double and becomes 2^63, one too many. That is why
    // the next test uses >= : a value of exactly 2^63 must not reach the cast.
    constexpr double top = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    if (up >= top) return std::numeric_limits<std::int64_t>::max();
    if (up <= -top) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(up);
}

// The limits are fractions of the screen size, so the strip scales with the resolution. It has no
// upper limit: whatever lies above its bottom edge and between its sides belongs to it.
bool InSwipeArea(engine::Vec2 point) {
    const engine::Vec2 screen = engine::Input::ScreenSize();
    return point.y > WorldView::swipeAreaBottom * screen.y &&
           point.x > WorldView::swipeAreaLeft * screen.x &&
           point.x < WorldView::swipeAreaRight * screen.x;
}

void SetButtonActive(engine::Button* button, bool active) {
    if (button) button->object().SetActive(active);
}

}  // namespace

void WorldView::Awake() {
    me = this;
    // The effects and the tools sit below the screens and find the holders through these.
    Effects::playScreenParticleHolder = [] { return me ? me->particleHolder.Get() : nullptr; };
    // Both lambdas read me when they are called and capture no view, so after this screen has gone
    // they return null and not a holder of a dead view.
    Tool::playScreenToolHolder = [] { return me ? me->toolHolder.Get() : nullptr; };
}

WorldView::~WorldView() {
    // Covers a view that is deleted without OnDestroy having run. The comparison keeps an old view
    // from clearing the pointer that a newer one has set in its Awake.
    if (me == this) me = nullptr;
}

void WorldView::OnDestroy() {
    // Closing the screen does not pass through the scene change in UpdateBest, so the last scene's
    // best is submitted and saved here; otherwise a new best would be lost with the view.
    SubmitSceneBest();
    SaveBest();
    UnwireButtons();
    // The flag is set in Start, so a view destroyed before its Start does not try to remove a
    // handler it never added.
    if (subscribedToSceneChanged) {
        GameRules::SceneChanged.Unsubscribe(this, &WorldView::OnSceneChanged);
        subscribedToSceneChanged = false;
    }
    if (me == this) me = nullptr;
}

void WorldView::SetExplanationText(const std::string& text, float duration) {
    engine::UiText* banner = me ? me->explanationText.Get() : nullptr;
    if (!banner) {
        engine::Log::Debug("No play screen banner for the message \"" + text + "\"");
        return;
    }
    FADE::SetBannerText(*banner, text, duration);
}

void WorldView::AddDebugLog(const std::string& text) {
    if (engine::UiText* debug = me ? me->debugText.Get() : nullptr) debug->text += text + "\n";
}

void WorldView::SetDebugLog(const std::string& text) {
    if (engine::UiText* debug = me ? me->debugText.Get() : nullptr) debug->text = text;
}

std::string WorldView::NumberText(float value) {
    return SceneFormat::FormatNumber(value);
}

std::string WorldView::GravityLabel(float value) {
    return "Gravity Factor: x" + NumberText(USEFUL::Round(value, 2));
}

std::string WorldView::ExplosionLabel(float value) {
    return "Explosion Factor: x" + NumberText(USEFUL::Round(value, 2));
}

void WorldView::Start() {
    // Coming back to the screen shows the counts as they are, with nothing to roll.
    scoreRoll.Set(CeilToWhole(GameRules::GetDestruction()));
    bucksRoll.Set(GameRules::bucksCount);
    WireButtons();
    DrawToolUIs();
    SetExplanationText("GRAB a TOOL and DESTROY the building!", welcomeSeconds);
    Swipe.Subscribe(&WorldView::EventCatcher);
    ScheduleHide();
    // Comes before the slider lines below, which copy the factors out of GameRules; a factor
    // changed by a later load would not show on them.
    GameRules::Load();

    SetSliderLabel(gravityFactorSlider.Get(), GravityLabel(GameRules::gravityFactor));
    if (gravityFactorSlider) gravityFactorSlider->SetValue(GameRules::gravityFactor);
    const float explosion = GameRules::explosionFactor();
    SetSliderLabel(explosionFactorSlider.Get(), ExplosionLabel(explosion));
    if (explosionFactorSlider) explosionFactorSlider->SetValue(explosion);

    // A scene change refreshes the rank; the subscription goes with the screen (OnDestroy).
    GameRules::SceneChanged.Subscribe(this, &WorldView::OnSceneChanged);
    subscribedToSceneChanged = true;
    // The shared scenes are fetched now, so the browser has a list when the player opens it.
    SceneBrowser::Init();
    SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::LIKES);
    OnLeaderBoard();
}

namespace {

using Icon = ControlIcon;
using Tone = ControlTone;
using KIND = WorldView::Control::KIND;
using engine::Vec2;

constexpr Vec2 kTopLeft{0, WorldView::belowBar};
constexpr Vec2 kTopRight{1, WorldView::belowBar};
constexpr Vec2 kBottomLeft{0, 0};
constexpr Vec2 kBottomRight{1, 0};
constexpr Vec2 kSquare{WorldView::hudButton, WorldView::hudButton};
constexpr float kEdge = WorldView::hudEdge;
constexpr float kStep = WorldView::hudStep;

// The two columns of buttons down the sides, row 0 the first under the tool bar.
constexpr Vec2 Left(int row) {
    // Row 0 sits at hudFirstRow and each further row one kStep lower, so row 2 is two steps down.
    // Right uses the same heights with a negative x, as it counts inward from the right edge.
    return {kEdge, WorldView::hudFirstRow - kStep * row};
}
constexpr Vec2 Right(int row) {
    return {-kEdge, WorldView::hudFirstRow - kStep * row};
}

using C = WorldView;
// A button added to the screen needs a row here to be wired, unwired and hidden with the rest. The
// field and handler entries are pointers to members, so the table belongs to no particular view
// and is applied to one through this. Flags left out of a row keep their defaults from Control.
const WorldView::Control kControls[] = {
    {.name = "MenuButton", .field = &C::menuButton, .handler = &C::OnMenu, .icon = Icon::MENU,
     .tone = Tone::DARK, .anchor = kTopLeft, .at = Left(0), .size = kSquare},
    {.name = "PremiumSettingsButton", .field = &C::premiumSettingsButton,
     .handler = &C::OnPremiumTool, .icon = Icon::SLIDERS, .tone = Tone::DARK, .anchor = kTopLeft,
     .at = Left(0) + Vec2{kStep, 0}, .size = kSquare},
    {.name = "NextSceneButton", .field = &C::nextSceneButton, .handler = &C::OnNextScene,
     .icon = Icon::NEXT, .tone = Tone::GREEN, .anchor = kTopLeft, .at = Left(1), .size = kSquare,
     .hidesWithHud = true},
    {.name = "ReloadSceneButton", .field = &C::reloadSceneButton, .handler = &C::OnReloadScene,
     .icon = Icon::RELOAD, .tone = Tone::BLUE, .anchor = kTopLeft, .at = Left(2), .size = kSquare,
     .hidesWithHud = true},
    {.name = "SceneEditorButton", .field = &C::sceneEditorButton, .handler = &C::OnSceneEditor,
     .icon = Icon::EDIT, .tone = Tone::PURPLE, .anchor = kTopLeft, .at = Left(3),
     .size = kSquare, .hidesWithHud = true, .leadsTo = "SceneEditor"},
    {.name = "ExitButton", .field = &C::exitButton, .handler = &C::OnExit, .icon = Icon::HOME,
     .tone = Tone::DARK, .anchor = kTopLeft, .at = Left(4), .size = kSquare,
     .hidesWithHud = true, .leadsTo = "Intro"},
    {.name = "SettingsButton", .field = &C::settingsButton, .handler = &C::OnSettings,
     .icon = Icon::GEAR, .tone = Tone::DARK, .anchor = kTopRight, .at = Right(0),
     .size = kSquare},
    {.name = "MuteButton", .field = &C::muteButton, .handler = &C::OnMute,
     .icon = Icon::SOUND_ON, .tone = Tone::BLUE, .anchor = kTopRight, .at = Right(1),
     .size = kSquare, .hidesWithHud = true},
    {.name = "CameraShakeButton", .field = &C::cameraShakeButton, .handler = &C::OnCameraShake,
     .icon = Icon::SHAKE_ON, .tone = Tone::BLUE, .anchor = kTopRight, .at = Right(2),
     .size = kSquare, .hidesWithHud = true},
    {.name = "PremiumButton", .field = &C::premiumButton, .handler = &C::OnPremium,
     .icon = Icon::STAR, .tone = Tone::ORANGE, .anchor = kTopRight, .at = Right(3),
     .size = kSquare, .hidesWithHud = true, .leadsTo = "IAP"},
    // The cross-promotion wires this one: it opens the list of other apps.
    {.name = "OtherAppsButton", .field = &C::otherAppsButton, .icon = Icon::APPS,
     .tone = Tone::TEAL, .anchor = kTopRight, .at = Right(4), .size = kSquare, .onCanvas = true,
     .hidesWithHud = true},
    {.name = "ShowBucksButton", .field = &C::showBucksButton, .handler = &C::OnShowBucks,
     .icon = Icon::COIN, .tone = Tone::GREEN, .anchor = kBottomLeft, .at = {kEdge, kEdge},
     .size = kSquare, .hidesWithHud = true},
    {.name = "LeaderBoardButton", .field = &C::leaderBoardButton, .handler = &C::OnLeaderBoard,
     .icon = Icon::TROPHY, .tone = Tone::PURPLE, .anchor = kBottomRight,
     .at = {-kEdge - kStep * 0.8f, kEdge}, .size = kSquare, .hidesWithHud = true},
    {.name = "CreditsButton", .field = &C::creditsButton, .handler = &C::OnCredits,
     .icon = Icon::INFO, .tone = Tone::DARK, .anchor = kBottomRight,
     .at = {-kEdge + 8, kEdge - 8}, .size = {84, 84}},
    // The big red detonator for the remote bombs, shown only while one lies in the world, under
    // the right thumb and clear of the building's foot.
    {.name = "RemoteBombButton", .field = &C::remoteBombButton, .handler = &C::OnRemoteBomb,
     .kind = KIND::ROUND, .icon = Icon::DETONATOR, .tone = Tone::RED, .label = "DETONATE",
     .anchor = kBottomRight, .at = WorldView::detonatorAt,
     .size = {WorldView::detonatorSize, WorldView::detonatorSize}, .situational = true},
    {.name = "ExplosionEventButton", .field = &C::explosionEventButton,
     .handler = &C::OnExplosionEvent, .kind = KIND::WIDE, .tone = Tone::ORANGE,
     .label = "POWER EVENT!", .anchor = {0.5f, WorldView::belowBar}, .at = {0, 0},
     .size = {380, 86}, .situational = true, .overWorld = true},
};

}  // namespace

// The table has static storage, so a caller may hold on to the span for as long as the program
// runs.
std::span<const WorldView::Control> WorldView::Controls() {
    return kControls;
}

void WorldView::WireButtons() {
    // Rows are skipped when the view has no such button or when the row names no handler, as
    // OtherAppsButton does; that one gets its listener elsewhere.
    for (const Control& c : kControls)
        if (engine::Button* button = (this->*c.field).Get(); button && c.handler)
            button->AddListener(this, c.handler);
    if (explosionFactorSlider)
        explosionFactorSlider->onValueChanged.AddListener(this,
                                                          &WorldView::OnExplosionFactorChanged);
    if (gravityFactorSlider)
        gravityFactorSlider->onValueChanged.AddListener(this, &WorldView::OnGravityFactorChanged);
}

// Has to mirror WireButtons, with the same conditions and the same handlers. A listener left
// behind would let a button or slider that outlives the view call into a destroyed object.
void WorldView::UnwireButtons() {
    for (const Control& c : kControls)
        if (engine::Button* button = (this->*c.field).Get(); button && c.handler)
            button->RemoveListener(this, c.handler);
    if (explosionFactorSlider)
        explosionFactorSlider->onValueChanged.RemoveListener(this,
                                                             &WorldView::OnExplosionFactorChanged);
    if (gravityFactorSlider)
        gravityFactorSlider->onValueChanged.RemoveListener(this,
                                                           &WorldView::OnGravityFactorChanged);
}

void WorldView::Update() {
    const double dt = engine::Time::deltaTime();
    const std::int64_t destruction = CeilToWhole(GameRules::GetDestruction());
    const std::int64_t shownScore = scoreRoll.Step(destruction, dt);
    if (scoreText) scoreText->text = scorePrefix + std::to_string(shownScore);
    const std::int64_t shownBucks = bucksRoll.Step(GameRules::bucksCount, dt);
    if (bucksCounterText) bucksCounterText->text = std::to_string(shownBucks) + " Bucks";
    // Gets the measured score and not the rolling one on display, so a new best counts at once
    // instead of waiting for the counter to catch up.
    UpdateBest(destruction);

    const engine::Vec2 pointer = engine::Input::PointerPosition();
    // Cleared by a press anywhere on the screen, not only in the strip, so that a tap never
    // inherits the travel of an earlier swipe.
    if (engine::Input::GetPointerDown()) dragTravel = 0;
    if (InSwipeArea(pointer)) {
        // Moving touch to the press point first makes speed 0 on this frame; otherwise the bar
        // would jump by the distance between the last drag's end and the new press.
        if (engine::Input::GetPointerDown()) touch = USEFUL::GetMousePosition();
        if (engine::Input::GetPointer()) {
            const engine::Vec3 world = USEFUL::GetMousePosition();
            speed = world.x - touch.x;
            touch = world;
            // Travel is summed in screen units and without sign, so a drag out and back counts in
            // full and is not taken for a tap. The frame of the press is left out, because
            // lastPointerX still holds the place from before it.
            if (!engine::Input::GetPointerDown()) dragTravel += std::fabs(pointer.x - lastPointerX);
        }
    }
    // Kept up to date outside the strip as well, so a finger that slides into it adds one frame's
    // movement and not the whole way from its last place inside.
    lastPointerX = pointer.x;

    // After release this coasts the bar to a stop. A speed of 1 is first halved to 0.5, raises
    // 0.65 and decays to 0.475; the next frame raises 0.6175, and so on until the speed falls to
    // 0.01 and the raises end. During a drag in the strip, speed is measured afresh each frame, so
    // the decay has no lasting effect.
    if (std::fabs(speed) > 0.5f) speed *= 0.5f;
    if (std::fabs(speed) > 0.01f) Swipe.Raise(speed * 1.3f);
    speed *= 0.95f;

    // These two follow the state of the game and are set again each frame. Their rows lack
    // hidesWithHud, so hiding the controls does not compete with these lines.
    SetButtonActive(remoteBombButton.Get(), engine::Find(remoteBombName) != nullptr);
    SetButtonActive(explosionEventButton.Get(), GameRules::explosionFactor() > 1);
}

void WorldView::SetHideableActive(bool active) {
    for (const Control& c : kControls)
        if (c.hidesWithHud) SetButtonActive((this->*c.field).Get(), active);
}

void WorldView::ScheduleHide() {
    Invoke("ToggleUI", hideDelay, [this] { ToggleUI(); });
}

// The pending call has to go first. ToggleUI flips the state rather than hiding, so a second call
// left in the queue would hide the controls too early or bring them back unasked.
void WorldView::RestartHideTimer() {
    CancelInvoke("ToggleUI");
    ScheduleHide();
}

// Serves both the timer and the menu and settings buttons. The pending call is dropped after each
// flip, and a new one is made only when the controls are showing, so hidden controls do not
// reappear by themselves.
void WorldView::ToggleUI() {
    isHidden = !isHidden;
    SetHideableActive(!isHidden);
    CancelInvoke("ToggleUI");
    if (!isHidden) ScheduleHide();
}

// The credits button is named separately because its row lacks hidesWithHud: ToggleUI leaves it on
// screen, while this takes it away too.
void WorldView::HideUI() {
    SetHideableActive(false);
    SetButtonActive(creditsButton.Get(), false);
}

void WorldView::ShowUI() {
    // The leaderboard's button is left as it is.
    for (const Control& c : kControls)
        if (c.hidesWithHud && c.field != &WorldView::leaderBoardButton)
            SetButtonActive((this->*c.field).Get(), true);
    SetButtonActive(creditsButton.Get(), true);
}

void WorldView::OnMenu() {
    ToggleUI();
}
void WorldView::OnSettings() {
    ToggleUI();
}

namespace {

// After a new or reloaded scene: one more play in the profile and the usage event.
void CountPlay(const std::string& eventName) {
    USER::timesPlayed(USER::timesPlayed() + 1);
    ANALYTICS::PostEvent(eventName, USER::userID());
}

}  // namespace

void WorldView::OnNextScene() {
    // The ad policy decides whether an ad actually shows between two plays.
    ADVERTISEMENT::ShowInterstitial();
    DestructionSceneManager::LoadRandomScene();
    CountPlay("Next Scene");
    RestartHideTimer();
}

void WorldView::OnReloadScene() {
    ADVERTISEMENT::ShowInterstitial();
    DestructionSceneManager::ReloadScene();
    CountPlay("Reload Scene");
    RestartHideTimer();
}

// Asks the registry first, so a button for a screen the build lacks writes a log line and the
// player stays where they are.
void WorldView::LoadScreenIfThere(const std::string& screen) {
    if (engine::Screens::IsRegistered(screen))
        engine::Screens::Load(screen);
    else
        engine::Log::Info("The screen \"" + screen + "\" is not part of this build");
}

void WorldView::OnSceneEditor() {
    // Only a boolean true closes the editor. A value of another type leaves it open, and so does
    // the default of false passed for a feature that is not set.
    const cloud::Variant disabled = FeatureRegistry::GetFeature("SceneEditorDisabled", false);
    if (!(disabled.IsBool() && disabled.AsBool())) LoadScreenIfThere("SceneEditor");
    // Counted whether or not the editor opened: a disabled editor still shows the demand.
    ANALYTICS::PostEvent("Enter SceneEditor", USER::userID());
}

void WorldView::OnExit() {
    LoadScreenIfThere("Intro");
}
void WorldView::OnPremium() {
    LoadScreenIfThere("IAP");
}
void WorldView::OnCredits() {}
void WorldView::OnSceneChanged() {
    OnLeaderBoard();
}

void WorldView::OnLeaderBoard() {
    // During a scene change the blocks measured are already the new building's; the scene that
    // just ended is what the player earned, and the manager keeps its measure for the raise.
    const float current = GameRules::sceneChangeDestruction.value_or(GameRules::GetDestruction());
    // The larger figure is submitted: with 120 measured in the scene and a totalDestruction of
    // 300, 300 is sent.
    const float value = std::max(current, GameRules::totalDestruction);
    // Under the player's id once the sign-in has settled it.
    LEADERBOARD::SubmitForPlayer(leaderboardSection, value);
    // Only the latest request's rank counts; the poll of an earlier one would only repeat it.
    CancelInvoke("SetLeaderboardText");
    SetLeaderboardText();
}

void WorldView::SetLeaderboardText() {
    // Polls by scheduling itself again after about one frame until a result is there. The name
    // must match the one OnLeaderBoard cancels, or each new request would add another poll beside
    // the old one.
    if (!LEADERBOARD::hasResult()) {
        Invoke("SetLeaderboardText", engine::Time::deltaTime(), [this] { SetLeaderboardText(); });
        return;
    }
    // Holding the shared pointer keeps this map alive while found points into it, even if a newer
    // result takes its place meanwhile.
    const std::shared_ptr<const LEADERBOARD::RANKS> ranks = LEADERBOARD::ranks();
    const auto found = ranks->find(leaderboardSection);
    // With no rank for this section the text and shownRank keep their earlier values, and the
    // polling ends.
    if (found == ranks->end()) return;
    shownRank = found->second;
    const std::string rank = std::to_string(found->second);
    if (leaderboardText) leaderboardText->text = rank;
    engine::Log::Info("Global Rank: " + rank);
}

void WorldView::OnMute() {
    GameRules::isMuted = !GameRules::isMuted;
    SetExplanationText(GameRules::isMuted ? "Sound: off" : "Sound: on", bannerSeconds);
    GameRules::Save();
    RestartHideTimer();
}

void WorldView::OnCameraShake() {
    GameRules::isCameraShakeOff = !GameRules::isCameraShakeOff;
    SetExplanationText(GameRules::isCameraShakeOff ? "Shaking: off" : "Shaking: on", bannerSeconds);
    GameRules::Save();
    RestartHideTimer();
}

void WorldView::OnShowBucks() {
    SetExplanationText("You have " + std::to_string(GameRules::bucksCount) + " bucks! ",
                       bannerSeconds);
}

void WorldView::OnRemoteBomb() {
    GameRules::Explode.Raise();
}

void WorldView::OnPremiumTool() {
    ToggleUI();
    // Each slider flips its own state, and a missing one is skipped. The two move together only if
    // they start out alike: one shown and one hidden would simply swap.
    for (engine::Slider* slider : {explosionFactorSlider.Get(), gravityFactorSlider.Get()})
        if (slider) slider->object().SetActive(!slider->object().ActiveSelf());
}

void WorldView::OnExplosionEvent() {
    SetExplanationText("Explosion power : x" + NumberText(GameRules::explosionFactor()),
                       bannerSeconds);
}

void WorldView::SetSliderLabel(engine::Slider* slider, const std::string& label) {
    if (!slider) return;
    if (auto* text = slider->object().GetComponentInChildren<engine::UiText>()) text->text = label;
}

void WorldView::OnGravityFactorChanged(float value) {
    SetSliderLabel(gravityFactorSlider.Get(), GravityLabel(value));
    GameRules::gravityFactor = value;
}

void WorldView::OnExplosionFactorChanged(float value) {
    SetSliderLabel(explosionFactorSlider.Get(), ExplosionLabel(value));
    GameRules::explosionFactor(value);
}

void WorldView::EventCatcher(float) {}

// The scene's name is part of the storage key, so "Tower" is kept under "bestDestruction Tower".
// Changing the prefix, or renaming a scene, makes bests already stored unreachable.
std::string WorldView::BestKey(const std::string& scene) {
    return "bestDestruction " + scene;
}

// A scene without a stored value starts at 0, and a negative stored value is raised to 0, so the
// later comparison starts from a sensible floor.
std::int64_t WorldView::StoredBest(const std::string& scene) {
    return std::max<std::int64_t>(0, USEFUL::LoadLongValue(BestKey(scene), 0));
}

// Notices a scene change by comparing names on each frame. Reloading the same scene keeps its
// name, so the best carries on across the reload without being stored or read again.
void WorldView::UpdateBest(std::int64_t destruction) {
    const std::string scene = GameRules::currentScene ? GameRules::currentScene->name : "";
    if (scene != bestScene) {
        // Both calls read bestScene and best, so they must run before the assignments below;
        // afterwards the old score would be credited to the new scene.
        SubmitSceneBest();
        SaveBest();
        bestScene = scene;
        best = scene.empty() ? 0 : StoredBest(scene);
        if (sceneBoardText) sceneBoardText->text = "";
        if (HasSceneBoard(scene)) SCENESCORES::QueryStanding(scene);
        // The first frame of a new scene still measures nothing of it.
        destruction = 0;
    }
    // Only a strictly higher score marks the best as unsaved, so replaying a scene without beating
    // it causes no write.
    if (!scene.empty() && destruction > best) {
        best = destruction;
        bestUnsaved = true;
    }
    if (bestText) bestText->text = best > 0 ? bestPrefix + std::to_string(best) : "";
    // Asked again each frame because the standing queried at the scene change may arrive later;
    // until there is one, the text stays as it was.
    if (sceneBoardText && !scene.empty())
        if (auto standing = SCENESCORES::StandingOf(scene))
            sceneBoardText->text = SCENESCORES::PlayText(*standing);
}

void WorldView::SaveBest() {
    // Saved when the scene is left rather than as it rises: each save waits for the disk.
    if (!bestUnsaved || bestScene.empty()) return;
    USEFUL::SaveValue(BestKey(bestScene), static_cast<float>(best));
    // Cleared so that leaving the screen right after a scene change does not write the same value
    // again.
    bestUnsaved = false;
}

void WorldView::SubmitSceneBest() {
    // Every time a scene is left, not only after a new best: a submission that found no server
    // is made good by the next one.
    if (best > 0 && HasSceneBoard(bestScene))
        SCENESCORES::SubmitForPlayer(bestScene, static_cast<double>(best));
}

// A scene qualifies when the browser recognises its name as a shared one or when it matches a
// built-in scene. Empty slots among the built-in ones are passed over, and an unnamed scene has no
// board.
bool WorldView::HasSceneBoard(const std::string& scene) {
    if (scene.empty()) return false;
    if (SceneBrowser::IsSceneName(scene)) return true;
    for (const auto& builtIn : Assets::scenes)
        if (builtIn && builtIn->name == scene) return true;
    return false;
}

// The threshold grows with the screen's height, so it stays in proportion across resolutions.
// dragTravel is cleared by the next press and not by the release, so the answer still holds when
// ToolUI::OnSelect asks during the click that ends a swipe.
bool WorldView::BarDragged() const {
    return dragTravel > dragSlop * engine::Input::ScreenSize().y;
}

void WorldView::DrawToolUIs() {
    Assets* assets = Assets::me;
    if (!assets || !assets->toolUIPrefab || !toolCanvas) {
        engine::Log::Error("The play screen lacks its tool bar entry template or tool canvas");
        return;
    }
    // Shuffles the shared list itself, so a tool's index differs from visit to visit. The chosen
    // tool is therefore found again by its template pointer below, not by its place.
    USEFUL::ShuffleArray(assets->toolPrefabs);
    std::vector<engine::Object*> entries;
    engine::Object* chosen = nullptr;
    for (int i = 0; i < assets->toolCount(); ++i) {
        engine::Object* entry = engine::Instantiate(*assets->toolUIPrefab);
        auto* ui = entry->GetComponent<ToolUI>();
        // ToolUI::Start takes the name and picture from toolPrefab and gives up without it, so it
        // has to be set before that runs.
        if (ui) ui->toolPrefab = assets->toolPrefabs[i];
        // Entries stand 200 apart: index 0 at x = -800, index 4 at 0 and index 5 at 200.
        entry->transform().SetPosition({static_cast<float>(i * 200 - 800), 400, 10000});
        USEFUL::SetParentPosition(*entry, *toolCanvas);
        // Set after the parenting, so the entry ends at a local scale of 1 whatever that step did
        // to it.
        entry->transform().SetLocalScale({1, 1});
        entries.push_back(entry);
        if (ui && GameRules::tool && ui->toolPrefab == GameRules::tool) chosen = entry;
    }
    // Back on the play screen with a tool still chosen: the bar opens on that tool, under the
    // highlight, as it looked when the player left.
    if (chosen) {
        // Moves the entries directly instead of raising Swipe, because they subscribe only in
        // ToolUI::Start and a raise now could pass them by. A chosen entry at x = 400 gives a
        // shift of -400 for the whole bar.
        const float shift = -chosen->transform().Position().x;
        for (engine::Object* entry : entries) {
            engine::Vec3 at = entry->transform().Position();
            at.x += shift;
            entry->transform().SetPosition(at);
        }
        if (toolHightlight) toolHightlight->enabled = true;
    }
}
// clang-format on
