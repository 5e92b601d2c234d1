// The play screen's layout: every part the controller needs is there, the tool bar stays at the
// top of the view at every zoom and screen shape, and its entries answer taps.
#include "content/screens/world_screen.h"

#include <gtest/gtest.h>

#include <cmath>

#include "content/game_content.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screens.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "engine/render/ui_rect.h"
#include "engine/render/ui_system.h"
#include "screens/camera_script.h"
#include "screens/fade.h"
#include "screens/tool_ui.h"
#include "screens/world_view.h"
#include "tests/engine/platform/temp_folder.h"
#include "world/camera_shake_script.h"
#include "world/game_rules.h"

namespace {

using engine::Vec2;
using engine::Vec3;

// Loads the play screen but runs no frame, so a test can still change the input state, such as the
// screen size, before the first frame sees it.
class WorldScreenTest : public ::testing::Test {
  protected:
    WorldScreenTest() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        // Input state is static, so it is reset here to keep a pointer held in an earlier test
        // from leaking into this one.
        engine::Input::SetState({});
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
        engine::Screens::Load(content::kWorldScreen);
    }
    // The runtime was given the address of ui, which is destroyed before runtime, so it has to be
    // removed first.
    ~WorldScreenTest() override { runtime.RemoveSystem(&ui); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    // The screen point at the middle of a UI object.
    static Vec2 ScreenCentre(const engine::Object& object) {
        // Bounds are worked out from the current screen size and layout, so ask again after
        // anything has moved. A rect at x 100 with width 40 gives 120.
        const engine::Rect r =
            engine::ui::FrameOf(object, engine::Input::ScreenSize()).ScreenBounds();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    // A press and a release, one frame apart at the same point. The down and up flags last a
    // single frame, as a real click's would; the up flag is cleared last without a frame, so the
    // next frame a test runs starts with the pointer idle.
    void Tap(Vec2 at) {
        engine::Input::State& s = engine::Input::MutableState();
        s.pointerPosition = at;
        s.pointerDown = s.pointerHeld = true;
        Frames(1);
        s.pointerDown = s.pointerHeld = false;
        s.pointerUp = true;
        Frames(1);
        s.pointerUp = false;
    }

    engine::testing::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
};

TEST_F(WorldScreenTest, BuildsEveryPartTheControllerNeeds) {
    Frames(3);
    WorldView* view = WorldView::me;
    ASSERT_NE(view, nullptr);
    for (bool set : {bool(view->toolCanvas),
                     bool(view->menuButton),
                     bool(view->settingsButton),
                     bool(view->nextSceneButton),
                     bool(view->reloadSceneButton),
                     bool(view->sceneEditorButton),
                     bool(view->exitButton),
                     bool(view->muteButton),
                     bool(view->cameraShakeButton),
                     bool(view->premiumButton),
                     bool(view->creditsButton),
                     bool(view->otherAppsButton),
                     bool(view->showBucksButton),
                     bool(view->leaderBoardButton),
                     bool(view->premiumSettingsButton),
                     bool(view->explosionEventButton),
                     bool(view->remoteBombButton),
                     bool(view->explosionFactorSlider),
                     bool(view->gravityFactorSlider),
                     bool(view->scoreText),
                     bool(view->bucksCounterText),
                     bool(view->leaderboardText),
                     bool(view->explanationText),
                     bool(view->debugText),
                     bool(view->toolHightlight),
                     bool(view->toolHolder),
                     bool(view->particleHolder)})
        EXPECT_TRUE(set);

    // The banner's second layer, the sliders with their labels, what starts hidden.
    const auto& layers = view->explanationText->object().transform().Children();
    // Stops the test here if the banner has no child, since the next lines index the first one.
    ASSERT_FALSE(layers.empty());
    EXPECT_NE(layers[0]->GetComponent<engine::UiText>(), nullptr);
    EXPECT_NE(layers[0]->GetComponent<FADE>(), nullptr);
    EXPECT_NE(view->gravityFactorSlider->object().GetComponentInChildren<engine::UiText>(),
              nullptr);
    EXPECT_FALSE(view->gravityFactorSlider->object().ActiveSelf());
    EXPECT_FALSE(view->explosionFactorSlider->object().ActiveSelf());
    EXPECT_FALSE(view->remoteBombButton->object().ActiveSelf());
    EXPECT_FALSE(view->explosionEventButton->object().ActiveSelf());
    // The highlight is hidden through its component's enabled flag, not by deactivating its object
    // as with the four controls above.
    EXPECT_FALSE(view->toolHightlight->enabled);

    engine::Camera* camera = engine::Camera::main();
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(camera->object().GetComponent<Camera_Script>(), nullptr);
    EXPECT_NE(camera->object().GetComponent<CameraShake_Script>(), nullptr);
    // Being a child of the camera makes the bar follow it wherever it moves.
    EXPECT_EQ(view->toolCanvas->transform().Parent(), &camera->object());
    EXPECT_EQ(view->toolCanvas->transform().Children().size(), 2u + 9u);  // band, frame, tools
    EXPECT_NE(GameRules::currentScene, nullptr);
}

TEST_F(WorldScreenTest, TappingAnEntryChoosesItsToolAndCentresIt) {
    Frames(3);
    engine::Object* bomb = engine::Find("Bomb UI");
    ASSERT_NE(bomb, nullptr);
    Tap(ScreenCentre(*bomb));
    EXPECT_EQ(GameRules::tool, engine::Templates::Find("BombTool"));
    EXPECT_TRUE(WorldView::me->toolHightlight->enabled);
    engine::Camera* camera = engine::Camera::main();
    // The position is read after the tap, once the bar has scrolled; viewport x runs from 0 to 1,
    // so 0.5 is the middle of the view.
    EXPECT_NEAR(camera->WorldToViewportPoint(bomb->transform().Position()).x, 0.5f, 1e-4f);
    // The highlight frames it.
    const Vec2 frame = ScreenCentre(WorldView::me->toolHightlight->object());
    // Both centres are in pixels, so a difference of one pixel is allowed.
    EXPECT_NEAR(frame.x, ScreenCentre(*bomb).x, 1);
}

// A swipe that starts and ends on an entry scrolls the bar and chooses nothing.
TEST_F(WorldScreenTest, ASwipeAcrossTheBarIsNotATap) {
    Frames(3);
    engine::Object* entry = nullptr;  // the one in the middle, where the bar is swiped
    // The canvas also holds the band and the frame, so children without a ToolUI are skipped;
    // among the rest the smallest distance from world x 0 wins.
    for (engine::Object* e : WorldView::me->toolCanvas->transform().Children())
        if (e->GetComponent<ToolUI>() && (!entry || std::fabs(e->transform().Position().x) <
                                                        std::fabs(entry->transform().Position().x)))
            entry = e;
    ASSERT_NE(entry, nullptr);
    const float before = entry->transform().Position().x;
    engine::Input::State& s = engine::Input::MutableState();
    Vec2 at = ScreenCentre(*entry);
    s.pointerPosition = at;
    s.pointerDown = s.pointerHeld = true;
    Frames(1);
    // Down is cleared but held stays set, which makes the following frames a drag and not a series
    // of new presses.
    s.pointerDown = false;
    // Six steps of 8 pixels carry the pointer 48 pixels to the right, spread over frames so the
    // bar can follow.
    for (int i = 0; i < 6; ++i) {
        at.x += 8;
        s.pointerPosition = at;
        Frames(1);
    }
    s.pointerHeld = false;
    s.pointerUp = true;
    s.pointerPosition = ScreenCentre(*entry);  // the finger lets go over the entry it dragged
    Frames(1);
    s.pointerUp = false;
    // A fresh screen starts with no tool, so null here means the release over the entry did not
    // count as a choice.
    EXPECT_EQ(GameRules::tool, nullptr);
    // Shows that the swipe did scroll the bar, and in the finger's direction; without this a bar
    // that ignored all input would pass.
    EXPECT_GT(entry->transform().Position().x, before);
}

// A screen size in pixels and the camera's orthographic size to zoom to.
struct BarCase {
    Vec2 screen;
    float size;
};
// GoogleTest finds this by argument lookup and prints it for a failing case instead of the
// struct's raw bytes.
void PrintTo(const BarCase& c, std::ostream* out) {
    *out << c.screen.x << "x" << c.screen.y << " at zoom " << c.size;
}

// Reuses the loaded screen and adds the parameter, which the plain WorldScreenTest cases do not
// need.
class ToolBarPlacement : public WorldScreenTest, public ::testing::WithParamInterface<BarCase> {};

// The row sits at the top of the view, centred, and an entry keeps its place on the screen when
// the camera zooms.
TEST_P(ToolBarPlacement, TheRowStaysAtTheTopAtEveryZoom) {
    // Set before the first frame, so the bar is laid out for this shape from the start.
    engine::Input::MutableState().screenSize = GetParam().screen;
    Frames(3);
    engine::Camera* camera = engine::Camera::main();
    engine::Object* canvas = WorldView::me->toolCanvas.Get();
    // Takes a point in the canvas's own units through world space to the viewport, so positions
    // can be compared across zooms.
    auto viewport = [&](Vec2 local) {
        const Vec2 world = canvas->transform().TransformPoint(local);
        return camera->WorldToViewportPoint(Vec3(world)).xy();
    };
    // Sampled at the starting zoom, before the camera changes, as the reference for the last
    // comparison.
    const Vec2 before = viewport({200, content::ToolBarCanvas::rowY});
    camera->orthographicSize = GetParam().size;
    // Camera and game rules are given the same zoom so they agree in the single frame the bar gets
    // to adapt.
    GameRules::cameraZoom = GetParam().size;
    Frames(1);
    const Vec2 middle = viewport({0, content::ToolBarCanvas::rowY});
    EXPECT_NEAR(middle.x, 0.5f, 1e-4f);
    EXPECT_NEAR(middle.y, content::ToolBarCanvas::rowViewportY, 1e-4f);
    const Vec2 after = viewport({200, content::ToolBarCanvas::rowY});
    // An orthographic view shrinks as its size grows: a canvas that kept its scale while the size
    // doubled would bring a point at 0.6 in to 0.55. Equal values mean the canvas scales along
    // with the zoom.
    EXPECT_NEAR(after.x, before.x, 1e-4f);
    // On a screen 1920 wide this puts the point more than 96 pixels right of the middle.
    EXPECT_GT(after.x, 0.55f);  // the neighbour is still near enough to be seen
}

INSTANTIATE_TEST_SUITE_P(WorldScreen, ToolBarPlacement,
                         ::testing::Values(BarCase{{1920, 1080}, 4}, BarCase{{1920, 1080}, 40},
                                           BarCase{{1280, 720}, 11}, BarCase{{720, 1280}, 25},
                                           BarCase{{2400, 1080}, 60}),
                         [](const auto& info) {
                             // Test names must be unique and may not contain spaces or
                             // punctuation, so the zoom is included to tell the two 1920x1080
                             // cases apart, as in 1920x1080Zoom4 and 1920x1080Zoom40.
                             return std::to_string(int(info.param.screen.x)) + "x" +
                                    std::to_string(int(info.param.screen.y)) + "Zoom" +
                                    std::to_string(int(info.param.size));
                         });

}  // namespace
