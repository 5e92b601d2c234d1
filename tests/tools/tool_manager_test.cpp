#include "tools/tool_manager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/core/time.h"
#include "tests/tools/tool_test_world.h"
#include "tools/tool_templates.h"

namespace {

using engine::Vec2;
using tools_testing::thrown;

class ToolManagerTest : public tools_testing::ToolWorld {};

// These live as long as the process and are not emptied between tests, so the exact counts below
// hold because one test alone records into them.
std::vector<Vec2> updates, places;
void RecordUpdate(Vec2 p) {
    updates.push_back(p);
}
void RecordPlace(Vec2 p) {
    places.push_back(p);
}
// Set back to 0 before each case, so a case counts its own changes only.
int toolChanges = 0;
void CountToolChange() {
    ++toolChanges;
}

TEST_F(ToolManagerTest, PressAndReleaseInConsecutiveStepsThrowsStandingStill) {
    Press({0, 100});
    Release({0, 100});
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_EQ(thrown[0], Vec2(0, 0));
}

// The throw takes the pointer's velocity over the last 80 ms of the press, capped at length
// 100: a flick keeps its speed through a frame in which the pointer held still (the README's
// example moves once and releases two frames later), a pointer that stopped before lifting
// throws nothing. Frames of 1/60 s.
struct FlickCase {
    const char* name;
    std::vector<Vec2> held;  // after the press at (0, 100), one per frame
    Vec2 release;
    Vec2 speed;
};
void PrintTo(const FlickCase& c, std::ostream* out) {
    *out << c.name;
}

class Flicks : public ToolManagerTest, public ::testing::WithParamInterface<FlickCase> {};

TEST_P(Flicks, ThrowWithTheVelocityOfTheLastMoments) {
    constexpr double frame = 1.0 / 60;
    Press({0, 100}, 0, frame);
    for (Vec2 at : GetParam().held) Hold(at, 0, frame);
    Release(GetParam().release, 0, frame);
    ASSERT_EQ(thrown.size(), 1u);
    EXPECT_NEAR(thrown[0].x, GetParam().speed.x, 1e-3f);
    EXPECT_NEAR(thrown[0].y, GetParam().speed.y, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    ToolManager, Flicks,
    ::testing::Values(
        // 4 units between the frames 80 ms apart: 48 units a second, though the last frame
        // before the release held still.
        FlickCase{"PauseBeforeTheRelease",
                  {{0, 100}, {0, 100}, {0, 100}, {4, 100}, {4, 100}},
                  {4, 100},
                  {48, 0}},
        FlickCase{"Steady", {{1, 99}, {2, 98}, {3, 97}, {4, 96}, {5, 95}}, {6, 94}, {60, -60}},
        FlickCase{
            "MovesWithTheRelease", {{0, 100}, {0, 100}, {0, 100}, {0, 100}}, {2, 100}, {24, 0}},
        FlickCase{"StoppedBeforeTheRelease",
                  {{5, 100}, {5, 100}, {5, 100}, {5, 100}, {5, 100}, {5, 100}, {5, 100}},
                  {5, 100},
                  {0, 0}},
        FlickCase{"CappedAt100", {{30, 140}}, {30, 140}, {60, 80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolManagerTest, TheLastHeldFrameIsStillKeptAsTheSwipe) {
    Press({0, 100}, 0, 0.001);
    Hold({3, 104}, 0, 0.001);
    Release({3, 104}, 0, 0.001);
    EXPECT_EQ(ToolManager::swipe, Vec2(3, 4));
}

// A release in the physics step of its press throws nothing; the throwable keeps following the
// pointer, and the next release throws it together with every other throwable made meanwhile.
TEST_F(ToolManagerTest, AReleaseInsideThePressStepThrowsNothingUntilTheNextOne) {
    GameRules::tool = Template("BasketballTool");
    // Three frames of 4 ms make 12 ms, too short to reach the next physics step, so press and
    // release read the same physics time.
    Press({0, 100}, 0, 0.004);
    Hold({2, 101}, 0, 0.004);
    Release({2, 101}, 0, 0.004);
    EXPECT_TRUE(thrown.empty());
    Idle({5, 110}, 0.02);
    ASSERT_EQ(Tools().size(), 1u);
    EXPECT_EQ(Tools()[0]->transform().Position(), engine::Vec3(5, 110, 0));

    Press({20, 100});
    Hold({21, 101});
    Hold({22, 102});
    Release({22, 102});
    ASSERT_EQ(thrown.size(), 1u);
    // The first ball is still waiting and the second is new; one Throw must free both.
    ASSERT_EQ(Tools().size(), 2u);
    runtime.Frame(0.02);  // the velocity set by the throw reaches the bodies in the next step
    for (engine::Object* ball : Tools()) {
        SCOPED_TRACE(ball->Id());
        auto* body = ball->GetComponent<engine::Rigidbody2D>();
        EXPECT_NEAR(body->velocity.x, thrown[0].x, 1);
        EXPECT_NEAR(body->velocity.y, thrown[0].y, 1);
    }
    // Thrown means free: the pointer no longer moves them.
    const engine::Vec3 at = Tools()[0]->transform().Position();
    // The pointer jumps more than 300 units away, so a ball still following it would far exceed
    // the 2 units allowed for its own flight in one frame.
    Idle({-300, 200});
    EXPECT_LT((Tools()[0]->transform().Position() - at).Length(), 2);
}

// Which presses instantiate the chosen tool. The camera maps screen pixels to world units 1:1,
// with the world point (0, -4) exactly 246 from the ground's centre.
TEST_F(ToolManagerTest, PressesOnTheBarTheGroundOrWithTwoFingersInstantiateNothing) {
    struct Case {
        const char* what;
        Vec2 screen;
        int touches;
        bool made;
    } cases[] = {
        {"just below the bar", {960, 863}, 0, true},
        {"exactly at 0.8 of the height", {960, 864}, 0, false},
        {"in the bar", {960, 1000}, 0, false},
        {"exactly 246 from the centre", {960, 536}, 0, false},
        {"just beyond 246", {960, 537}, 0, true},
        {"one finger", {960, 700}, 1, true},
        {"two fingers", {960, 700}, 2, false},
    };
    GameRules::tool = Template("DynamiteTool");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = Tools().size();
        // The screen centre (960, 540) is the world origin here, so pixel (960, 536) becomes (0,
        // -4). Of 1080 pixels in height, 0.8 is 864, and that limit itself already counts as the
        // bar.
        Press(c.screen - Vec2{960, 540}, c.touches);
        Release(c.screen - Vec2{960, 540}, c.touches);
        EXPECT_EQ(Tools().size(), before + (c.made ? 1 : 0));
        // Clears the dynamite before the next case; otherwise its fuse could run out during a
        // later one and upset the count.
        GameRules::RemoveTool.Raise();
        Idle(1);
    }
}

TEST_F(ToolManagerTest, TheKindDecidesWhatAPressDoes) {
    engine::Templates::Register({"Odd", [](engine::Object& root) { root.tag = "Tool"; }});
    engine::Templates::Register({"Plain", [](engine::Object& root) { root.tag = "Tool"; }});
    // A kind value of 7 must be refused just like UNDEFINED: no tool, no sound and no tool change.
    ToolTemplates::Describe(*Template("Odd"),
                            {static_cast<Tool::Kind>(7), "Odd", "", false, nullptr});
    ToolTemplates::Describe(*Template("Plain"),
                            {Tool::Kind::UNDEFINED, "Plain", "", false, nullptr});
    struct Case {
        const char* tool;
        bool made;
        bool throwSound;
    } cases[] = {{"Plain", false, false},  {"Odd", false, false},
                 {"BombTool", true, true}, {"DynamiteTool", true, false},
                 {"UfoTool", true, false}, {"MeteorTool", true, false}};
    GameRules::ToolChanged.Subscribe(&CountToolChange);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        toolChanges = 0;
        GameRules::tool = Template(c.tool);
        Press({0, 100});
        bool sound = false;
        // Sounds are told apart by place: only one at the pressed point, at depth 0, counts as the
        // throw sound.
        for (engine::Object* s : engine::FindObjectsWithTag("SoundPrefab"))
            sound = sound || s->transform().Position() == engine::Vec3(0, 100, 0);
        EXPECT_EQ(sound, c.throwSound);
        const auto made = Tools();
        EXPECT_EQ(made.size(), c.made ? 1u : 0u);
        EXPECT_EQ(toolChanges, c.made ? 1 : 0);
        if (c.made) {
            EXPECT_EQ(made[0]->name, std::string(c.tool) + "(Clone)");
        }
        Release({0, 100});
        GameRules::RemoveTool.Raise();
        // RemoveTool does not cover sounds. The bomb's sound, left at (0, 100, 0), would be taken
        // for the dynamite's in the next case. The tools must go as well, because the UFO is made
        // only when none is left.
        for (engine::Object* s : engine::FindObjectsWithTag("SoundPrefab")) engine::Destroy(s);
        Idle(1);
    }
}

TEST_F(ToolManagerTest, ANewToolStandsElevenUnitsInFrontOfTheCamera) {
    GameRules::tool = Template("NukeTool");
    Press({30, 200});
    ASSERT_EQ(Tools().size(), 1u);
    // The nuke is never placed, so it keeps the depth it was made at; a placeable or movable would
    // be put at -1.
    EXPECT_EQ(Tools()[0]->transform().Position(), engine::Vec3(30, 200, 1));
}

TEST_F(ToolManagerTest, WithoutAToolPressesStillRecordAndReleasesStillThrow) {
    GameRules::tool = nullptr;
    // Lets physics time run on first, so that startTime is not merely compared with its initial
    // value.
    Idle(3);
    Press({10, 120});
    EXPECT_EQ(manager->pos, engine::Vec3(10, 120, 0));
    EXPECT_FLOAT_EQ(manager->startTime, static_cast<float>(engine::Time::fixedTime()));
    Hold({14, 123});
    Release({14, 123});
    EXPECT_TRUE(Tools().empty());
    ASSERT_EQ(thrown.size(), 1u);
}

TEST_F(ToolManagerTest, TwoFingersStopTheFeedAndTheThrowButNotPlace) {
    ToolManager::UpdatePosition.Subscribe(&RecordUpdate);
    ToolManager::Place.Subscribe(&RecordPlace);
    GameRules::tool = Template("BasketballTool");
    Press({0, 100}, 2);
    Hold({5, 100}, 2);
    Release({5, 100}, 2);
    EXPECT_TRUE(Tools().empty());
    EXPECT_TRUE(updates.empty());
    EXPECT_TRUE(thrown.empty());
    // Press, Hold and Release are one frame each, and Place is raised in all three despite the two
    // fingers.
    EXPECT_EQ(places.size(), 3u);
    EXPECT_EQ(places.back(), Vec2(5, 100));
    Idle({7, 100});
    // The single entry shows that the feed resumes as soon as the fingers are gone, without a new
    // press.
    EXPECT_EQ(updates, std::vector<Vec2>{Vec2(7, 100)});
}

TEST_F(ToolManagerTest, AMovableWaitsUntilNoToolIsLeft) {
    GameRules::tool = Template("DynamiteTool");
    Press({0, 100});
    Release({0, 100});
    GameRules::tool = Template("UfoTool");
    Press({0, 120});
    Release({0, 120});
    ASSERT_EQ(Tools().size(), 1u);
    EXPECT_EQ(Tools()[0]->name, "DynamiteTool(Clone)");
    // Three seconds exceed the longest fuse of 2.5 s, so the dynamite no longer blocks the UFO.
    Seconds(3);  // the dynamite's fuse runs out
    Press({0, 120});
    Release({0, 120});
    // The UFO now counts as a tool that is left, so this press must not make a second one.
    Press({40, 120});
    Release({40, 120});
    ASSERT_EQ(Tools().size(), 1u);
    EXPECT_EQ(Tools()[0]->name, "UfoTool(Clone)");
}

TEST_F(ToolManagerTest, EveryControllerStartLeavesOneCatcherOnEachEvent) {
    Idle(1);
    // The events are static and outlast a controller, so a start that simply added its catcher
    // could pile them up; exactly one may be there.
    for (auto* e : {&ToolManager::Throw, &ToolManager::Place, &ToolManager::UpdatePosition})
        EXPECT_EQ(e->CountOf(&ToolManager::DelegateCatcher), 1u);
    engine::Destroy(&manager->object());
    Idle(1);
    ToolManager::Throw.Raise({1, 1});  // a catcher outlives its controller harmlessly
    EXPECT_EQ(ToolManager::Throw.CountOf(&ToolManager::DelegateCatcher), 1u);
}

}  // namespace
