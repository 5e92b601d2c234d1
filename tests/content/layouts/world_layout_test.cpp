// The play screen's layout: every part the controller needs is there, the tool bar stays at the
// top of the view at every zoom and screen shape, and its entries answer taps.
#include "content/layouts/world_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/game_content.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "engine/render/ui_system.h"
#include "engine/render/ui_tree.h"
#include "testsupport/temp_folder.h"
#include "tools/tool.h"
#include "views/building_framing.h"
#include "views/camera_script.h"
#include "views/fade.h"
#include "views/score_popups.h"
#include "views/tool_ui.h"
#include "views/world_view.h"
#include "world/assets.h"
#include "world/camera_shake_script.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"

namespace {

using engine::Vec2;
using engine::Vec3;

class WorldScreenTest : public ::testing::Test {
  protected:
    WorldScreenTest() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
        engine::Screens::Load(content::kWorldScreen);
    }
    ~WorldScreenTest() override { runtime.RemoveSystem(&ui); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    // The screen point at the middle of a UI object.
    static Vec2 ScreenCentre(const engine::Object& object) {
        const engine::Rect r =
            engine::ui::FrameOf(object, engine::Input::ScreenSize()).ScreenBounds();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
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

    testsupport::TempFolder folder;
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
    ASSERT_FALSE(layers.empty());
    EXPECT_NE(layers[0]->GetComponent<engine::UiText>(), nullptr);
    EXPECT_NE(layers[0]->GetComponent<FADE>(), nullptr);
    EXPECT_NE(view->gravityFactorSlider->object().GetComponentInChildren<engine::UiText>(),
              nullptr);
    EXPECT_FALSE(view->gravityFactorSlider->object().ActiveSelf());
    EXPECT_FALSE(view->explosionFactorSlider->object().ActiveSelf());
    EXPECT_FALSE(view->remoteBombButton->object().ActiveSelf());
    EXPECT_FALSE(view->explosionEventButton->object().ActiveSelf());
    EXPECT_FALSE(view->toolHightlight->enabled);

    engine::Camera* camera = engine::Camera::main();
    ASSERT_NE(camera, nullptr);
    EXPECT_NE(camera->object().GetComponent<Camera_Script>(), nullptr);
    EXPECT_NE(camera->object().GetComponent<CameraShake_Script>(), nullptr);
    EXPECT_EQ(view->toolCanvas->transform().Parent(), &camera->object());
    EXPECT_EQ(view->toolCanvas->transform().Children().size(), 2u + 9u);  // band, frame, tools
    EXPECT_NE(GameRules::currentScene, nullptr);
}

// The builder and the controller read one table: each row's button is on the screen under the
// row's name, where the row puts it, shown or hidden as it says, and the controller hides the
// rows that go with the HUD.
TEST_F(WorldScreenTest, EveryButtonIsBuiltFromItsRowOfTheTable) {
    Frames(3);
    WorldView* view = WorldView::me;
    ASSERT_NE(view, nullptr);
    std::set<std::string> names;
    for (const WorldView::Control& c : WorldView::Controls()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(names.insert(c.name).second) << "two rows of one name";
        engine::Button* button = (view->*c.field).Get();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->object().name, c.name);
        const engine::Object* parent = button->object().transform().Parent();
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->name, c.onCanvas ? "Canvas" : "HUD");
        EXPECT_EQ(button->object().ActiveSelf(), !c.situational);
        // The wide power-event button is placed under the banner with the texts.
        const auto* rect = button->object().GetComponent<engine::UiRect>();
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->anchorMin, c.anchor);
        if (c.kind != WorldView::Control::KIND::WIDE) {
            EXPECT_EQ(rect->anchoredPosition, c.at);
        }
    }
    view->ToggleUI();
    for (const WorldView::Control& c : WorldView::Controls()) {
        if (!c.situational) {
            EXPECT_EQ((view->*c.field)->object().ActiveSelf(), !c.hidesWithHud) << c.name;
        }
    }
}

// The bar's order is random; the entry nearest the middle is always in full view.
engine::Object* MiddleEntry() {
    engine::Object* entry = nullptr;
    for (engine::Object* e : WorldView::me->toolCanvas->transform().Children())
        if (e->GetComponent<ToolUI>() && (!entry || std::fabs(e->transform().Position().x) <
                                                        std::fabs(entry->transform().Position().x)))
            entry = e;
    return entry;
}

TEST_F(WorldScreenTest, TappingAnEntryChoosesItsToolAndCentresIt) {
    Frames(3);
    engine::Object* bomb = MiddleEntry();
    ASSERT_NE(bomb, nullptr);
    Tap(ScreenCentre(*bomb));
    EXPECT_EQ(GameRules::tool, bomb->GetComponent<ToolUI>()->toolPrefab);
    EXPECT_TRUE(WorldView::me->toolHightlight->enabled);
    engine::Camera* camera = engine::Camera::main();
    EXPECT_NEAR(camera->WorldToViewportPoint(bomb->transform().Position()).x, 0.5f, 1e-4f);
    // The highlight frames it.
    const Vec2 frame = ScreenCentre(WorldView::me->toolHightlight->object());
    EXPECT_NEAR(frame.x, ScreenCentre(*bomb).x, 1);
}

// A swipe that starts and ends on an entry scrolls the bar and chooses nothing.
TEST_F(WorldScreenTest, ASwipeAcrossTheBarIsNotATap) {
    Frames(3);
    engine::Object* entry = nullptr;  // the one in the middle, where the bar is swiped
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
    s.pointerDown = false;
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
    EXPECT_EQ(GameRules::tool, nullptr);
    EXPECT_GT(entry->transform().Position().x, before);
}

// Entries faded out toward the sides of the bar take no taps: a player tapping the dark band
// beside the chosen tool keeps it (whichever entries the random order put there).
TEST_F(WorldScreenTest, FadedEntriesTakeNoTaps) {
    Frames(3);
    engine::Object* chosen = MiddleEntry();
    ASSERT_NE(chosen, nullptr);
    Tap(ScreenCentre(*chosen));
    const engine::Template* tool = chosen->GetComponent<ToolUI>()->toolPrefab;
    ASSERT_EQ(GameRules::tool, tool);
    for (Vec2 at :
         {Vec2{150, 950}, Vec2{300, 900}, Vec2{1770, 950}, Vec2{1620, 900}, Vec2{60, 1000}}) {
        Tap(at);
        EXPECT_EQ(GameRules::tool, tool) << at.x << ", " << at.y;
    }
    // The neighbours, well visible, still do.
    engine::Object* neighbour = nullptr;
    for (engine::Object* e : WorldView::me->toolCanvas->transform().Children())
        if (e->GetComponent<ToolUI>() && std::fabs(ScreenCentre(*e).x - 960 - 200) < 1)
            neighbour = e;
    ASSERT_NE(neighbour, nullptr);
    Tap(ScreenCentre(*neighbour));
    EXPECT_EQ(GameRules::tool, neighbour->GetComponent<ToolUI>()->toolPrefab);
}

struct BarCase {
    Vec2 screen;
    float size;
};
void PrintTo(const BarCase& c, std::ostream* out) {
    *out << c.screen.x << "x" << c.screen.y << " at zoom " << c.size;
}

class ToolBarPlacement : public WorldScreenTest, public ::testing::WithParamInterface<BarCase> {};

// The row sits at the top of the view, centred, and an entry keeps its place on the screen when
// the camera zooms.
TEST_P(ToolBarPlacement, TheRowStaysAtTheTopAtEveryZoom) {
    engine::Input::MutableState().screenSize = GetParam().screen;
    Frames(3);
    engine::Camera* camera = engine::Camera::main();
    engine::Object* canvas = WorldView::me->toolCanvas.Get();
    auto viewport = [&](Vec2 local) {
        const Vec2 world = canvas->transform().TransformPoint(local);
        return camera->WorldToViewportPoint(Vec3(world)).xy();
    };
    const Vec2 before = viewport({200, content::ToolBarCanvas::rowY});
    camera->orthographicSize = GetParam().size;
    GameRules::cameraZoom = GetParam().size;
    Frames(1);
    const Vec2 middle = viewport({0, content::ToolBarCanvas::rowY});
    EXPECT_NEAR(middle.x, 0.5f, 1e-4f);
    EXPECT_NEAR(middle.y, content::ToolBarCanvas::rowViewportY, 1e-4f);
    const Vec2 after = viewport({200, content::ToolBarCanvas::rowY});
    EXPECT_NEAR(after.x, before.x, 1e-4f);
    EXPECT_GT(after.x, 0.55f);  // the neighbour is still near enough to be seen
}

INSTANTIATE_TEST_SUITE_P(WorldScreen, ToolBarPlacement,
                         ::testing::Values(BarCase{{1920, 1080}, 4}, BarCase{{1920, 1080}, 40},
                                           BarCase{{1280, 720}, 11}, BarCase{{720, 1280}, 25},
                                           BarCase{{2400, 1080}, 60}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.screen.x)) + "x" +
                                    std::to_string(int(info.param.screen.y)) + "Zoom" +
                                    std::to_string(int(info.param.size));
                         });

// Every built-in building is framed where nothing else is: on the screen, below the band where
// presses belong to the tool bar, clear of every button and line of the HUD, and still big. A
// screen that turns (or starts turned) frames it anew.
struct FramingCase {
    const char* scene;
    Vec2 start;
    Vec2 end;  // the screen after a turn; the start again for none
};
void PrintTo(const FramingCase& c, std::ostream* out) {
    *out << c.scene << " " << c.start.x << "x" << c.start.y << " then " << c.end.x << "x"
         << c.end.y;
}

// Turned both ways, in the window's and the phone's shapes.
std::vector<FramingCase> TurnedCases() {
    return {{"Arch", {1920, 1080}, {1080, 1920}},
            {"Bridge", {1920, 1080}, {720, 1280}},
            {"Castle", {720, 1280}, {1280, 720}},
            {"Tower", {1080, 1920}, {1920, 1080}},
            {"Wall", {720, 1280}, {1920, 1080}}};
}

std::vector<FramingCase> FramingCases() {
    std::vector<FramingCase> cases;
    for (const char* scene :
         {"Arch", "Bridge", "Castle", "Concrete Skyscraper", "Crate Stack", "Fortress",
          "Lighthouse", "Log Cabin", "Pyramid", "Stone Circle", "Temple", "Tower", "Wall"})
        for (Vec2 size : {Vec2{1920, 1080}, Vec2{720, 1280}}) cases.push_back({scene, size, size});
    for (const FramingCase& turned : TurnedCases()) cases.push_back(turned);
    return cases;
}

class BuildingFramingTest : public ::testing::TestWithParam<FramingCase> {
  protected:
    BuildingFramingTest() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        engine::Input::MutableState().screenSize = GetParam().start;
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
        DestructionSceneManager::requestedScene = GetParam().scene;
        engine::Screens::Load(content::kWorldScreen);
    }
    ~BuildingFramingTest() override {
        runtime.RemoveSystem(&ui);
        DestructionSceneManager::requestedScene.clear();
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
};

TEST_P(BuildingFramingTest, TheBuildingStandsInTheFreeArea) {
    for (int i = 0; i < 3; ++i) runtime.Frame(1.0 / 60);
    engine::Input::MutableState().screenSize = GetParam().end;
    for (int i = 0; i < 2; ++i) runtime.Frame(1.0 / 60);
    const Vec2 screen = GetParam().end;
    ASSERT_EQ(GameRules::currentScene->name, GetParam().scene);
    // The detonator comes with the first remote bomb; it is laid out with the rest.
    WorldView::me->remoteBombButton->object().SetActive(true);

    const std::optional<engine::Rect> world = BuildingFraming::BuildingBounds();
    ASSERT_TRUE(world);
    engine::Camera* camera = engine::Camera::main();
    const Vec2 lo = camera->WorldToScreenPoint(Vec3(world->Min())).xy();
    const Vec2 hi = camera->WorldToScreenPoint(Vec3(world->Max())).xy();
    const engine::Rect building{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    const std::string where = std::to_string(int(lo.x)) + ", " + std::to_string(int(lo.y)) +
                              " to " + std::to_string(int(hi.x)) + ", " + std::to_string(int(hi.y));

    EXPECT_GE(lo.x, 0) << where;
    EXPECT_LE(hi.x, screen.x) << where;
    EXPECT_GE(lo.y, 0) << where;
    EXPECT_LT(hi.y, 0.8f * screen.y) << where;  // presses up there are the tool bar's

    const std::vector<std::string> lines = {"ScoreText", "BestText", "ExplanationText",
                                            "BucksCounterText", "LeaderboardText"};
    int checked = 0;
    engine::ui::ForEachUiObject(screen, [&](engine::Object& o, const engine::UiFrame& f) {
        if (!f.canvas || f.canvas->renderMode != engine::Canvas::RenderMode::SCREEN_SPACE) return;
        const bool line = std::find(lines.begin(), lines.end(), o.name) != lines.end();
        const bool button = o.GetComponent<engine::Button>() && o.name != "ExplosionEventButton";
        if (!line && !button) return;
        ++checked;
        const engine::Rect r = f.ScreenBounds();
        const bool clear = r.x + r.width <= building.x || building.x + building.width <= r.x ||
                           r.y + r.height <= building.y || building.y + building.height <= r.y;
        EXPECT_TRUE(clear) << o.name << " over the building at " << where;
    });
    EXPECT_GE(checked, 18);

    // Framed, not lost: it spans a good part of the screen one way or the other.
    EXPECT_TRUE(building.width > 0.3f * screen.x || building.height > 0.3f * screen.y) << where;
}

// A screen turned from one shape to the other lays its HUD out as one that started in the new
// shape: the texts, the banner, the counter and the sliders stand where a fresh start puts them.
class TurnedFramingTest : public BuildingFramingTest {};

TEST_P(TurnedFramingTest, TheHudTakesTheLayoutOfTheNewShape) {
    for (int i = 0; i < 3; ++i) runtime.Frame(1.0 / 60);
    engine::Input::MutableState().screenSize = GetParam().end;
    for (int i = 0; i < 2; ++i) runtime.Frame(1.0 / 60);
    auto places = [&] {
        std::vector<engine::Rect> rects;
        WorldView& v = *WorldView::me;
        for (engine::Object* o :
             {&v.scoreText->object(), &v.bestText->object(), &v.explanationText->object(),
              &v.bucksCounterText->object(), &v.explosionEventButton->object(),
              &v.explosionFactorSlider->object(), &v.gravityFactorSlider->object()})
            rects.push_back(engine::ui::FrameOf(*o, GetParam().end).ScreenBounds());
        return rects;
    };
    const std::vector<engine::Rect> turned = places();
    const engine::Rect area =
        engine::Camera::main()->object().GetComponent<BuildingFraming>()->Area();

    engine::Screens::Load(content::kWorldScreen);
    for (int i = 0; i < 3; ++i) runtime.Frame(1.0 / 60);
    const std::vector<engine::Rect> fresh = places();
    ASSERT_EQ(turned.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_NEAR(turned[i].x, fresh[i].x, 0.5f) << i;
        EXPECT_NEAR(turned[i].y, fresh[i].y, 0.5f) << i;
        EXPECT_NEAR(turned[i].width, fresh[i].width, 0.5f) << i;
        EXPECT_NEAR(turned[i].height, fresh[i].height, 0.5f) << i;
    }
    // And the building is framed in as much room as a fresh start finds.
    const engine::Rect freshArea =
        engine::Camera::main()->object().GetComponent<BuildingFraming>()->Area();
    EXPECT_NEAR(area.width * area.height, freshArea.width * freshArea.height,
                0.01f * freshArea.width * freshArea.height);
}

std::string FramingName(const ::testing::TestParamInfo<FramingCase>& info) {
    std::string name = info.param.scene;
    std::erase(name, ' ');
    return name + std::to_string(int(info.param.start.x)) + "x" +
           std::to_string(int(info.param.start.y)) + "To" + std::to_string(int(info.param.end.x));
}

INSTANTIATE_TEST_SUITE_P(WorldScreen, BuildingFramingTest, ::testing::ValuesIn(FramingCases()),
                         FramingName);
INSTANTIATE_TEST_SUITE_P(WorldScreen, TurnedFramingTest, ::testing::ValuesIn(TurnedCases()),
                         FramingName);

// A bomb from the tool bar at the foot of a building: the "+N" texts over the falling pieces.
struct PopupFrame {
    long long frame;
    std::vector<ScorePopups::Shown> live;
};

std::vector<PopupFrame> BombRun(const char* scene, Vec2 screen) {
    testsupport::TempFolder folder;
    engine::DataDirectory::Set(folder.Path());
    engine::Settings::Open(folder / "settings.txt");
    engine::Device::Seed(1);
    engine::Input::SetState({});
    engine::Input::MutableState().screenSize = screen;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
    runtime.AddSystem(&ui);
    content::RegisterGameContent();
    DestructionSceneManager::requestedScene = scene;
    engine::Screens::Load(content::kWorldScreen);
    for (int i = 0; i < 30; ++i) runtime.Frame(1.0 / 60);

    for (const engine::Template* tool : Assets::me->toolPrefabs)
        if (tool->name == "BombTool") GameRules::tool = tool;
    const std::optional<engine::Rect> building = BuildingFraming::BuildingBounds();
    // Dropped from a little above the ground, where a press is not the ground's.
    const Vec2 foot{building->x + building->width / 2, building->y + 2.5f};
    engine::Input::State& s = engine::Input::MutableState();
    s.pointerPosition = engine::Camera::main()->WorldToScreenPoint(Vec3(foot)).xy();
    s.pointerDown = s.pointerHeld = true;
    runtime.Frame(1.0 / 60);
    s.pointerDown = s.pointerHeld = false;
    s.pointerUp = true;
    runtime.Frame(1.0 / 60);
    s.pointerUp = false;
    EXPECT_FALSE(engine::Runtime::Current().FindObjectsOfType<Tool>().empty());

    std::vector<PopupFrame> frames;
    for (int i = 0; i < 8 * 60; ++i) {
        runtime.Frame(1.0 / 60);
        frames.push_back({engine::Time::frameCount(), ScorePopups::Instance()->Live()});
    }
    runtime.RemoveSystem(&ui);
    DestructionSceneManager::requestedScene.clear();
    GameRules::tool = nullptr;
    return frames;
}

TEST(ScorePopupsOnScreen, ABombedBuildingShowsAFewRisingGainsOverItsPieces) {
    const Vec2 screen{1920, 1080};
    const std::vector<PopupFrame> frames = BombRun("Tower", screen);
    std::size_t most = 0;
    for (const PopupFrame& f : frames) {
        most = std::max(most, f.live.size());
        for (const ScorePopups::Shown& p : f.live) {
            ASSERT_EQ(p.text.rfind("+", 0), 0u) << p.text;
            EXPECT_GE(std::stoll(p.text.substr(1)), ScorePopups::popupGain) << p.text;
            EXPECT_GE(p.screen.x, 0);
            EXPECT_LE(p.screen.x, screen.x);
            EXPECT_GE(p.screen.y, 0);
            EXPECT_LE(p.screen.y, screen.y);
        }
    }
    EXPECT_GE(most, 1u) << "no pop-up in 8 s after the bomb";
    EXPECT_LE(most, static_cast<std::size_t>(ScorePopups::maxShown));
    // Each rises from where it appeared.
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].live.size() == frames[i - 1].live.size() && !frames[i].live.empty() &&
            frames[i].live.front().text == frames[i - 1].live.front().text)
            EXPECT_GE(frames[i].live.front().screen.y, frames[i - 1].live.front().screen.y - 3);
}

TEST(ScorePopupsOnScreen, TheSameSeedShowsTheSamePopups) {
    const std::vector<PopupFrame> first = BombRun("Tower", {720, 1280});
    const std::vector<PopupFrame> second = BombRun("Tower", {720, 1280});
    ASSERT_EQ(first.size(), second.size());
    bool any = false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].live.size(), second[i].live.size()) << "frame " << first[i].frame;
        for (std::size_t k = 0; k < first[i].live.size(); ++k) {
            any = true;
            EXPECT_EQ(first[i].live[k].text, second[i].live[k].text);
            EXPECT_EQ(first[i].live[k].screen, second[i].live[k].screen);
        }
    }
    EXPECT_TRUE(any);
}

}  // namespace
