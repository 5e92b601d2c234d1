// The play screen's controller on a small layout of its own: hide timer, swipe and scroll, the
// situational buttons, the texts, toggles and sliders, and the tool bar it builds.
#include "views/world_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content/layouts/world_layout.h"
#include "content/tools.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "online/server.h"
#include "support/useful.h"
#include "testsupport/temp_folder.h"
#include "views/fade.h"
#include "views/tool_ui.h"
#include "world/assets.h"
#include "world/features.h"
#include "world/game_rules.h"
#include "world/material.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

using engine::Button;
using engine::Ref;
using engine::Vec2;

// Headless frames: the screen starts in the first one, at 1/60 s.
constexpr double kFrame = 1.0 / 60;

// Kept at file level because RecordSwipe is subscribed as a plain function and has no object to
// store into. The values outlive a test, so each test that records clears them first.
std::vector<float> swipes;
void RecordSwipe(float deltaX) {
    swipes.push_back(deltaX);
}

// Stands in for a remote bomb: it goes off (and away) when GameRules::Explode is raised.
class StandInRemoteBomb : public engine::Component {
  public:
    // The bomb listens only once it has started, so a test must run a frame between creating it
    // and raising Explode.
    void Start() override { GameRules::Explode.Subscribe(this, &StandInRemoteBomb::OnExplode); }
    void OnExplode() {
        // This runs while Explode is being raised. The handler is taken off before the object is
        // given up, so the event keeps no entry for a bomb that is gone, and the other bombs must
        // still get their call.
        GameRules::Explode.Unsubscribe(this, &StandInRemoteBomb::OnExplode);
        engine::Destroy(&object());
    }
};

class WorldViewTest : public ::testing::Test {
  protected:
    // Everything is created and assigned here without running a frame. WorldView starts in the
    // first Frame() of the test body, so a test can still change settings, the chosen tool or the
    // assets before the screen reads them.
    WorldViewTest() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        // Input state is static, so a pointer position or press left by an earlier test would
        // otherwise carry over into this one.
        engine::Input::SetState({});
        engine::Object* cameraObject = runtime.CreateObject("Main Camera");
        cameraObject->tag = "MainCamera";
        camera = cameraObject->AddComponent<engine::Camera>();
        // Half the height of the view in world units: the full screen height covers 10 units,
        // which the swipe test uses to turn pixels into world distance.
        camera->orthographicSize = 5;

        engine::Object* viewObject = runtime.CreateObject("WorldView");
        view = viewObject->AddComponent<WorldView>();
        for (auto [field, name] : ButtonFields())
            view->*field = runtime.CreateObject(name)->AddComponent<Button>();
        view->explosionFactorSlider = Slider("ExplosionFactorSlider", 0.1f, 10);
        view->gravityFactorSlider = Slider("GravityFactorSlider", 0, 5);
        view->scoreText = Text("ScoreText");
        view->bucksCounterText = Text("BucksCounterText");
        view->leaderboardText = Text("LeaderboardText");
        view->debugText = Text("DebugText");
        engine::UiText* banner = Text("Banner");
        banner->object().AddComponent<FADE>()->kind = FADE::FADABLECOMPONENT::TEXT;
        view->explanationText = banner;
        view->toolHightlight = runtime.CreateObject("Highlight")->AddComponent<engine::UiImage>();
        view->toolHightlight->enabled = false;
        toolCanvas = runtime.CreateObject("ToolCanvas");
        // At this scale 200 canvas units are 2 world units, so positions on the canvas and in the
        // world must not be mixed up in the tool bar tests.
        toolCanvas->transform().SetLocalScale({0.01f, 0.01f});
        view->toolCanvas = toolCanvas;
    }

    // Pairs each button member with the name of its object. The constructor, the wiring test and
    // the teardown test all walk this one list, so a button missing here is neither created nor
    // checked.
    static std::vector<std::pair<Ref<Button> WorldView::*, const char*>> ButtonFields() {
        return {{&WorldView::menuButton, "Menu"},
                {&WorldView::settingsButton, "Settings"},
                {&WorldView::nextSceneButton, "NextScene"},
                {&WorldView::reloadSceneButton, "ReloadScene"},
                {&WorldView::sceneEditorButton, "SceneEditor"},
                {&WorldView::exitButton, "Exit"},
                {&WorldView::muteButton, "Mute"},
                {&WorldView::cameraShakeButton, "CameraShake"},
                {&WorldView::premiumButton, "Premium"},
                {&WorldView::creditsButton, "Credits"},
                {&WorldView::otherAppsButton, "OtherApps"},
                {&WorldView::showBucksButton, "ShowBucks"},
                {&WorldView::leaderBoardButton, "LeaderBoard"},
                {&WorldView::premiumSettingsButton, "PremiumSettings"},
                {&WorldView::explosionEventButton, "ExplosionEvent"},
                {&WorldView::remoteBombButton, "RemoteBomb"}};
    }
    // Six of the sixteen buttons are left out: menu, settings, credits and premium settings stay
    // up when the rest hide, and the explosion event and remote bomb buttons follow the state of
    // the game instead of the hide timer.
    std::vector<Button*> Hideable() const {
        return {view->nextSceneButton.Get(),   view->reloadSceneButton.Get(),
                view->sceneEditorButton.Get(), view->exitButton.Get(),
                view->muteButton.Get(),        view->cameraShakeButton.Get(),
                view->premiumButton.Get(),     view->otherAppsButton.Get(),
                view->showBucksButton.Get(),   view->leaderBoardButton.Get()};
    }
    // Whether all ten hideable buttons are shown (true), all hidden (false); fails on a mix.
    bool Shown() const {
        int active = 0;
        for (Button* b : Hideable()) active += b->object().ActiveSelf() ? 1 : 0;
        // A mix records a failure but does not stop the test; the function then returns false, as
        // if all were hidden.
        EXPECT_TRUE(active == 0 || active == 10) << active << " of 10 shown";
        return active == 10;
    }
    // The label is a child object because Label() looks for the text among the slider's children.
    // The slider begins inactive, as the premium settings button is what opens it, and its label
    // is read while it is still hidden.
    engine::Slider* Slider(const char* name, float min, float max) {
        engine::Object* object = runtime.CreateObject(name);
        auto* slider = object->AddComponent<engine::Slider>();
        slider->minValue = min;
        slider->maxValue = max;
        runtime.CreateObject("Label", object)->AddComponent<engine::UiText>();
        object->SetActive(false);
        return slider;
    }
    engine::UiText* Text(const char* name) {
        return runtime.CreateObject(name)->AddComponent<engine::UiText>();
    }
    static std::string Label(engine::Slider* slider) {
        return slider->object().GetComponentInChildren<engine::UiText>()->text;
    }

    void Frame() { runtime.Frame(kFrame); }
    // Frames until the game time reaches `seconds` (the first frame ends at kFrame).
    void RunUntil(double seconds) {
        while (engine::Time::time() < seconds - engine::Time::timeEpsilon) Frame();
    }
    // Sets the pointer, runs exactly one frame with it and then clears the press and release
    // flags, which must last a single frame. Position and held stay as they are, so later plain
    // frames still see a held pointer until the next call changes it.
    void Pointer(Vec2 at, bool down, bool held, bool up) {
        engine::Input::State& s = engine::Input::MutableState();
        s.pointerPosition = at;
        s.pointerDown = down;
        s.pointerHeld = held;
        s.pointerUp = up;
        Frame();
        s.pointerDown = s.pointerUp = false;
    }

    // Members are destroyed in reverse order, so the runtime and its objects go before the folder
    // that holds the settings file.
    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::Camera* camera = nullptr;
    WorldView* view = nullptr;
    engine::Object* toolCanvas = nullptr;
};

TEST_F(WorldViewTest, StartGreetsWiresAndBecomesMe) {
    // Checked before any frame has run: `me` is set as soon as the component is added, not when
    // the screen starts.
    EXPECT_EQ(WorldView::me, view);
    Frame();
    EXPECT_EQ(view->explanationText->text, "GRAB a TOOL and DESTROY the building!");
    EXPECT_EQ(view->explanationText->object().GetComponent<FADE>()->duration, 10.0f);
    EXPECT_GE(WorldView::Swipe.CountOf(&WorldView::EventCatcher), 1u);
    // Exactly one listener each, so a click cannot act twice. OtherApps is the exception and has
    // none.
    for (auto [field, name] : ButtonFields())
        EXPECT_EQ((view->*field)->onClick.ListenerCount(),
                  field == &WorldView::otherAppsButton ? 0u : 1u)
            << name;
    EXPECT_TRUE(view->IsInvoking("ToggleUI"));
}

// The first frame ends at 1/60 s and the timer runs from there, so it is due at 10 + 1/60 s.
// RunUntil(10) stops one frame short of that, and the next frame must hide the buttons.
TEST_F(WorldViewTest, TheButtonsHideTenSecondsAfterTheStart) {
    Frame();
    RunUntil(10);  // the screen started at the end of the first frame
    EXPECT_TRUE(Shown());
    Frame();
    EXPECT_FALSE(Shown());
    EXPECT_TRUE(view->IsHidden());
    for (Button* stays : {view->menuButton.Get(), view->settingsButton.Get(),
                          view->creditsButton.Get(), view->premiumSettingsButton.Get()})
        EXPECT_TRUE(stays->object().ActiveSelf()) << stays->object().name;
}

// Every scene button and toggle keeps the buttons up for ten more seconds after its use.
TEST_F(WorldViewTest, EachUseRestartsTheTenSeconds) {
    Frame();
    for (auto button : {&WorldView::nextSceneButton, &WorldView::reloadSceneButton,
                        &WorldView::muteButton, &WorldView::cameraShakeButton}) {
        SCOPED_TRACE((view->*button)->object().name);
        // Nine seconds in, the old timer has one second left. If the click did not restart it, the
        // buttons would be gone long before the check just under ten seconds after the click.
        RunUntil(engine::Time::time() + 9);
        (view->*button)->Click();
        const double clicked = engine::Time::time();
        RunUntil(clicked + 10 - kFrame);
        EXPECT_TRUE(Shown());
        Frame();
        EXPECT_FALSE(Shown());
        view->menuButton->Click();  // up again for the next case
        ASSERT_TRUE(Shown());
    }
}

TEST_F(WorldViewTest, MenuHidesWithNothingPendingAndShowsWithANewTimer) {
    Frame();
    view->menuButton->Click();
    EXPECT_FALSE(Shown());
    EXPECT_FALSE(view->IsInvoking("ToggleUI"));
    // Far beyond the 10 s at which the first timer was due. A timer that survived the click on the
    // menu button would have acted by now.
    RunUntil(30);
    EXPECT_FALSE(Shown());

    view->settingsButton->Click();
    EXPECT_TRUE(Shown());
    EXPECT_TRUE(view->IsInvoking("ToggleUI"));
    // The settings button was clicked at 30 s, so the new timer is due at 40 s and this is the
    // last frame before it.
    RunUntil(40 - kFrame);
    EXPECT_TRUE(Shown());
    Frame();
    EXPECT_FALSE(Shown());
}

// Restarting the hide timer cancels only the timer: another call the screen has scheduled (a
// poll of an online answer) still comes.
TEST_F(WorldViewTest, TheTimerRestartLeavesOtherScheduledCallsAlone) {
    Frame();
    bool polled = false;
    // Due about 5 s after the first frame, under a name of its own. The clicks that follow restart
    // the hide timer, cancel it by hiding, set it again by showing and restart it once more, and
    // none may drop this call.
    view->Invoke("SetLeaderboardText", 5, [&] { polled = true; });
    view->muteButton->Click();
    view->menuButton->Click();
    view->menuButton->Click();
    view->cameraShakeButton->Click();
    EXPECT_TRUE(view->IsInvoking("SetLeaderboardText"));
    RunUntil(6);
    EXPECT_TRUE(polled);
}

TEST_F(WorldViewTest, ToggledSettingsAreShownAndSaved) {
    Frame();
    view->muteButton->Click();
    EXPECT_TRUE(GameRules::isMuted);
    EXPECT_EQ(view->explanationText->text, "Sound: off");
    EXPECT_EQ(view->explanationText->object().GetComponent<FADE>()->duration, 2.5f);
    // The flag is stored as the text True or False, with a capital, and records muting, so it is
    // True when the banner says that the sound is off.
    EXPECT_EQ(engine::Settings::Instance().GetString("ISMUTED"), "True");
    view->muteButton->Click();
    EXPECT_EQ(view->explanationText->text, "Sound: on");
    EXPECT_EQ(engine::Settings::Instance().GetString("ISMUTED"), "False");

    view->cameraShakeButton->Click();
    EXPECT_TRUE(GameRules::isCameraShakeOff);
    EXPECT_EQ(view->explanationText->text, "Shaking: off");
    EXPECT_EQ(engine::Settings::Instance().GetString("ISCAMERASHAKEOFF"), "True");
    view->cameraShakeButton->Click();
    EXPECT_EQ(view->explanationText->text, "Shaking: on");
}

// The press that counts is the last one inside the area; one that starts below it and is
// dragged in is measured from there.
TEST_F(WorldViewTest, ASwipeIsMeasuredFromTheLastPressInsideTheArea) {
    // The press at (600, 500) is at 0.46 of the height, below the area, so x 900 stays the
    // reference and the move to x 1000 counts as 100 pixels, or 0.926 units. The speed goes
    // halfway there in one frame, 0.463; the swipe is raised with 1.3 times that, 0.602, and only
    // then does the speed lose 5 percent, leaving 0.440.
    Frame();
    WorldView::Swipe.Subscribe(&RecordSwipe);
    swipes.clear();
    Pointer({900, 1000}, true, true, false);  // inside: x 0.47, y 0.93 of the screen
    Pointer({900, 1000}, false, false, true);
    EXPECT_TRUE(swipes.empty());
    Pointer({600, 500}, true, true, false);  // below the area
    Pointer({1000, 1000}, false, true, false);
    const float perPixel = 2 * camera->orthographicSize / 1080;
    const float speed = 100 * perPixel;  // from x 900, not from x 600
    ASSERT_EQ(swipes.size(), 1u);
    EXPECT_NEAR(swipes[0], speed * 0.5f * 1.3f, 1e-4f);
    EXPECT_NEAR(view->Speed(), speed * 0.5f * 0.95f, 1e-4f);
}

TEST_F(WorldViewTest, APressThatTravelsAcrossTheBarIsADrag) {
    Frame();
    const float slop = WorldView::dragSlop * 1080;
    Pointer({900, 1000}, true, true, false);
    Pointer({900 + slop * 0.5f, 1000}, false, true, false);
    EXPECT_FALSE(view->BarDragged());
    // The pointer ends only 0.1 slop from where it was pressed, but it has travelled 0.5 out and
    // 0.6 back, 1.1 in total. Measuring the distance from the press alone would miss this drag.
    Pointer({900 - slop * 0.1f, 1000}, false, true, false);  // back and forth adds up
    EXPECT_TRUE(view->BarDragged());
    Pointer({900, 1000}, false, false, true);
    EXPECT_TRUE(view->BarDragged());          // the release still reads as the end of a drag
    Pointer({1200, 300}, true, true, false);  // any new press starts afresh
    EXPECT_FALSE(view->BarDragged());
}

struct AreaCase {
    Vec2 point;
    bool inside;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// AreaCase; it makes failure messages show the point instead of raw bytes.
void PrintTo(const AreaCase& c, std::ostream* out) {
    *out << "(" << c.point.x << ", " << c.point.y << ")" << (c.inside ? " inside" : " outside");
}

class SwipeArea : public WorldViewTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(SwipeArea, StrictBounds) {
    Frame();
    Pointer({960, 1000}, true, true, false);
    // Each point is at least 240 pixels to the side of the press at x 960, so inside the area the
    // speed cannot be zero. A zero therefore means that the point was rejected, and points exactly
    // on a bound count as outside.
    Pointer(GetParam().point, false, true, false);
    EXPECT_EQ(view->Speed() != 0, GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(WorldView, SwipeArea,
                         ::testing::Values(AreaCase{{1200, 1000}, true},
                                           AreaCase{{576, 1000}, false},   // x exactly 0.3
                                           AreaCase{{1344, 1000}, false},  // x exactly 0.7
                                           AreaCase{{1200, 864}, false},   // y exactly 0.8
                                           AreaCase{{1200, 865}, true}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names and they must be unique, hence a form such as At1200x864. A
                             // negative coordinate or a repeated point would break this.
                             return "At" + std::to_string(int(info.param.point.x)) + "x" +
                                    std::to_string(int(info.param.point.y));
                         });

TEST_F(WorldViewTest, AScrollOfFourDecaysAndStops) {
    Frame();
    WorldView::Swipe.Subscribe(&RecordSwipe);
    swipes.clear();
    // With no pointer held the speed is halved each frame, raised times 1.3 and then cut by 5
    // percent. From 4 that gives 2 and a swipe of 2.6, then 1.9 halved to 0.95 and 1.235, then
    // 0.451 and 0.587.
    view->SetSpeed(4);
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_EQ(swipes.size(), 3u);
    EXPECT_NEAR(swipes[0], 2.6f, 1e-4f);
    EXPECT_NEAR(swipes[1], 1.235f, 1e-4f);
    EXPECT_NEAR(swipes[2], 0.587f, 1e-3f);
    for (int i = 0; i < 200; ++i) Frame();
    const std::size_t raised = swipes.size();
    EXPECT_LE(std::fabs(view->Speed()), 0.01f);
    // The limit applies to the halved speed. The eighth swipe comes from 0.0109 and is about
    // 0.0142; in the ninth frame the speed is only about 0.005, so nothing is raised.
    EXPECT_GT(swipes.back(), 0.01f * 1.3f);  // the last raise came from a speed above 0.01
    Frame();
    EXPECT_EQ(swipes.size(), raised);
}

TEST_F(WorldViewTest, TheDetonatorShowsWhileARemoteBombLies) {
    Frame();
    EXPECT_FALSE(view->remoteBombButton->object().ActiveSelf());
    for (int i = 0; i < 2; ++i)
        runtime.CreateObject("RemoteBombTool(Clone)")->AddComponent<StandInRemoteBomb>();
    // Both bombs start in this frame and subscribe to Explode. Clicking earlier would reach
    // neither, and the button would stay up.
    Frame();
    EXPECT_TRUE(view->remoteBombButton->object().ActiveSelf());
    view->remoteBombButton->Click();
    Frame();  // the bombs go at the end of this frame
    Frame();
    EXPECT_FALSE(view->remoteBombButton->object().ActiveSelf());
    EXPECT_EQ(engine::Find("RemoteBombTool(Clone)"), nullptr);
}

// Each call builds a complete new list with this single feature and hands it over as const, so a
// factor is changed by publishing another list and not by editing the one in use.
void PublishExplosionFactor(double factor) {
    FeatureRegistry::SetFeatures(
        std::make_shared<const FeatureRegistry::FeatureList>(FeatureRegistry::FeatureList{
            FeatureRegistry::FEATURE("ExplosionFactor", cloud::Variant(factor),
                                     FeatureRegistry::FEATURE::SEVERITY::CRITICAL)}));
}

TEST_F(WorldViewTest, ThePowerEventShowsOnlyAboveFactorOne) {
    Frame();
    // The limit is strict: a factor of exactly 1 keeps the button hidden. 2.5 comes last because
    // the click below needs that factor in force for its text.
    for (auto [factor, shown] : {std::pair{1.0, false}, {0.5, false}, {2.5, true}}) {
        PublishExplosionFactor(factor);
        Frame();
        EXPECT_EQ(view->explosionEventButton->object().ActiveSelf(), shown) << factor;
    }
    view->explosionEventButton->Click();
    EXPECT_EQ(view->explanationText->text, "Explosion power : x2.5");
}

TEST_F(WorldViewTest, TheScoreRoundsUp) {
    Frame();
    EXPECT_EQ(view->scoreText->text, "Destruction: 0");
    engine::Object* block = runtime.CreateObject("Crate(Clone)");
    block->tag = "Material";
    block->AddComponent<Material>();
    // The block starts in this frame, at the origin, and that becomes the place its movement is
    // measured from. Moved any earlier, it would count as undamaged at 0.2; moved afterwards, its
    // 0.2 is rounded up to 1.
    Frame();
    EXPECT_EQ(view->scoreText->text, "Destruction: 0");
    block->transform().SetPosition({0, 0.2f, 0});  // 0.2 above where it started
    Frame();
    EXPECT_EQ(view->scoreText->text, "Destruction: 1");
}

// Banked bucks count up to their full count within the roll's time; the button tells the count
// at once.
TEST_F(WorldViewTest, TheBucksCountUpToTheirFullCount) {
    Frame();
    // Too large for 32 bits, and a float near this size steps by about a million, so the final 123
    // survives only if the full count is never squeezed through either.
    GameRules::bucksCount = 9'000'000'000'123;
    Frame();
    EXPECT_NE(view->bucksCounterText->text, "9000000000123 Bucks");
    RunUntil(engine::Time::time() + WorldView::bucksRollSeconds);
    EXPECT_EQ(view->bucksCounterText->text, "9000000000123 Bucks");
    view->showBucksButton->Click();
    EXPECT_EQ(view->explanationText->text, "You have 9000000000123 bucks! ");
}

TEST_F(WorldViewTest, TheSlidersShowTheFactors) {
    // Saved before the first frame because the screen takes the stored factor when it starts.
    USEFUL::SaveValue("gravityFactor", 1.5f);
    Frame();
    engine::Slider* gravity = view->gravityFactorSlider.Get();
    engine::Slider* explosion = view->explosionFactorSlider.Get();
    EXPECT_EQ(Label(gravity), "Gravity Factor: x1.5");
    EXPECT_EQ(gravity->Value(), 1.5f);
    EXPECT_EQ(Label(explosion), "Explosion Factor: x1");

    // The label cuts after two decimals instead of rounding, so 0.999 reads x0.99 and not x1,
    // while the factor itself keeps the full value.
    gravity->SetValue(0.999f);
    EXPECT_EQ(Label(gravity), "Gravity Factor: x0.99");
    EXPECT_EQ(GameRules::gravityFactor, 0.999f);
    explosion->SetValue(3.25f);
    EXPECT_EQ(Label(explosion), "Explosion Factor: x3.25");
    EXPECT_EQ(GameRules::explosionFactor(), 1.0f);  // the remote value rules the blasts

    // Opening the sliders hides the ten buttons, and closing them brings the buttons back.
    view->premiumSettingsButton->Click();
    EXPECT_TRUE(gravity->object().ActiveSelf());
    EXPECT_TRUE(explosion->object().ActiveSelf());
    EXPECT_FALSE(Shown());
    view->premiumSettingsButton->Click();
    EXPECT_FALSE(gravity->object().ActiveSelf());
    EXPECT_TRUE(Shown());
}

TEST_F(WorldViewTest, TheScreenLetsGoOfItsButtons) {
    Frame();
    // The pointers are collected first because the screen's fields cannot be read once it is
    // destroyed. The buttons are objects of their own and live on, so a listener left on one would
    // call into a screen that no longer exists.
    std::vector<Button*> buttons;
    for (auto [field, name] : ButtonFields()) buttons.push_back((view->*field).Get());
    runtime.Destroy(&view->object());
    Frame();
    EXPECT_EQ(WorldView::me, nullptr);
    for (Button* button : buttons)
        EXPECT_EQ(button->onClick.ListenerCount(), 0u) << button->object().name;
}

class ToolBarTest : public WorldViewTest {
  protected:
    // The base constructor has already made the screen and the tool canvas, but no frame has run.
    // Assets therefore has both prefabs by the time the screen starts and builds its bar.
    ToolBarTest() {
        engine::Object* object = runtime.CreateObject("Assets");
        runtime.BeginBuild();
        Assets* assets = object->AddComponent<Assets>();
        assets->toolPrefabs = content::RegisterToolTemplates();
        assets->toolUIPrefab = content::RegisterToolUITemplate();
        runtime.EndBuild();
    }
    std::vector<engine::Object*> Entries() const { return toolCanvas->transform().Children(); }
};

// Nine entries 200 canvas units apart centred on the canvas, their row at canvas y 400.
TEST_F(ToolBarTest, EntriesLineUpOnTheToolCanvas) {
    Frame();
    Frame();  // the entries start (and take their names) the frame after they are made
    std::vector<engine::Object*> entries = Entries();
    ASSERT_EQ(entries.size(), 9u);
    std::vector<float> xs;
    for (engine::Object* entry : entries) {
        const engine::Vec3 local = entry->transform().LocalPosition();
        xs.push_back(local.x);
        EXPECT_NEAR(local.y, 400, 1e-3f);
        EXPECT_EQ(entry->transform().LocalScale(), Vec2(1, 1));
        EXPECT_NE(entry->name.find(" UI"), std::string::npos);
    }
    // Sorted so that the test does not depend on the order of the children. The nine positions run
    // from -800 to 800 in steps of 200, with the fifth at 0.
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], i * 200.0f - 800, 1e-3f);
}

TEST_F(ToolBarTest, AToolStillChosenOpensTheBarOnIt) {
    // Chosen before the first frame, so the screen finds it while opening. The bar must then shift
    // until this entry is at world x 0 and switch on the highlight, which the fixture left off.
    GameRules::tool = engine::Templates::Find("NukeTool");
    Frame();
    Frame();  // the entries start (and take their names) the frame after they are made
    engine::Object* nuke = engine::Find("Nuke UI");
    ASSERT_NE(nuke, nullptr);
    EXPECT_NEAR(nuke->transform().Position().x, 0, 1e-5f);
    EXPECT_TRUE(view->toolHightlight->enabled);
}

}  // namespace
