/*
 * Checks how scenes are chosen, loaded, scored and reported. A load clears the old blocks, builds
 * the new ones at once and raises the scene's play count, while the old blocks only disappear when
 * the frame ends, so tests that count blocks after a reload run a frame first. The current scene
 * and the scores are static in GameRules, and the manager component adds the work done at Start
 * and the timed fall of the friction.
 */
#include "world/destruction_scene_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/files.h"
#include "tests/world/scene_test_world.h"
#include "world/destruction_scene.h"
#include "world/game_rules.h"
#include "world/user_made_scene.h"

namespace {

using scenes_testing::SceneWorld;
using scenes_testing::Text;

class SceneManagerTest : public SceneWorld {
  protected:
    // GameRules keeps its values in statics, which outlive a test's objects, so Init runs before
    // each test.
    SceneManagerTest() { GameRules::Init(); }

    DestructionSceneManager* MakeManager() {
        return runtime.CreateObject("SceneManager")->AddComponent<DestructionSceneManager>();
    }
    std::string Current() const {
        // A missing scene becomes readable text, so a comparison fails with a message instead of
        // reading through null.
        return GameRules::currentScene ? GameRules::currentScene->name : "<none>";
    }
};

TEST_F(SceneManagerTest, TheNextSceneIsTheLeastPlayedOtherOneAndTiesGoToTheFirst) {
    const struct {
        const char* current;
        const char* next;
    } cases[] = {{"A", "B"}, {"B", "C"}, {"C", "B"}};
    for (const auto& c : cases) {
        // Fresh records for each case, because every load changes the play counts that the next
        // choice depends on.
        MakeAssets({Text("A", ""), Text("B", ""), Text("C", "")});
        Assets::scenes[0]->playCount = 2;
        Assets::scenes[1]->playCount = 1;
        Assets::scenes[2]->playCount = 1;
        // The current record may come from an earlier Assets: it is recognised by name.
        GameRules::currentScene = std::make_shared<UserMadeScene>(c.current);
        // With counts 2, 1, 1: from A, B and C tie at 1 and B comes first; from B, C's 1 beats A's
        // 2; from C, B's 1 beats A's 2.
        DestructionSceneManager::LoadRandomScene();
        EXPECT_EQ(Current(), c.next) << "after " << c.current;
        // The count rises from 1 to 2 on the built-in record, which is the one later choices read.
        EXPECT_EQ(Assets::FindScene(c.next)->playCount, 2);
    }
}

TEST_F(SceneManagerTest, WithoutACurrentSceneAnyBuiltInSceneIsTaken) {
    MakeAssets({Text("A", "Crate|1|0|1|1|0|0\n"), Text("B", "Crate|1|0|1|1|0|0\n")});
    DestructionSceneManager::LoadRandomScene();
    EXPECT_TRUE(Current() == "A" || Current() == "B") << Current();
    // No frame has run yet: the blocks exist as soon as the load returns.
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(SceneManagerTest, WithNoOtherSceneTheCurrentOneIsPlayedAgain) {
    MakeAssets({Text("Only", "Crate|1|0|1|1|0|0\n")});
    GameRules::currentScene = Assets::scenes[0];
    DestructionSceneManager::LoadRandomScene();
    EXPECT_EQ(Current(), "Only");
    Frames(1);  // the old blocks go at the end of the frame
    EXPECT_EQ(Blocks().size(), 1u);
    EXPECT_EQ(Assets::scenes[0]->playCount, 1);
}

TEST_F(SceneManagerTest, WithNoSceneAtAllTheWorldStaysEmpty) {
    MakeAssets();
    ::testing::internal::CaptureStderr();
    DestructionSceneManager::LoadRandomScene();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(GameRules::currentScene, nullptr);
    EXPECT_TRUE(Blocks().empty());
    EXPECT_NE(log.find("No built-in scenes"), std::string::npos) << log;
    EXPECT_EQ(GameRules::bucksCount, 0);
}

TEST_F(SceneManagerTest, TheDragStepsDownFromFiveToZeroAndStaysThere) {
    MakeAssets({Text("A", "Crate|1|0|1|1|0|0\n")});
    GameRules::currentScene = Assets::scenes[0];
    DestructionSceneManager* manager = MakeManager();
    Frames(1);  // Start loads the current scene
    EXPECT_EQ(GameRules::friction, 5);
    // 29 frames are about 0.483 s, just short of the first step, and the frame after them
    // completes the half second.
    Frames(29);
    EXPECT_EQ(GameRules::friction, 5);
    Frames(1);  // 0.5 s after the load
    EXPECT_EQ(GameRules::friction, 4);
    // 150 frames after the load make five steps of half a second, which take 5 down to 0.
    Frames(120);  // 2.5 s after the load
    EXPECT_EQ(GameRules::friction, 0);
    Frames(300);
    EXPECT_EQ(GameRules::friction, 0);
    // Reaching 0 must also cancel the repeating call, not merely hold the value there.
    EXPECT_FALSE(manager->IsInvoking("ReduceDrag"));
}

TEST_F(SceneManagerTest, StartLoadsTheCurrentSceneOrARandomOne) {
    MakeAssets({Text("A", "Crate|1|0|1|1|0|0\n")});
    // No scene is current, so Start falls back to a random one; with a single scene in the list
    // the outcome is certain.
    MakeManager();
    Frames(1);
    EXPECT_EQ(Current(), "A");
    EXPECT_EQ(Blocks().size(), 1u);
}

TEST_F(SceneManagerTest, ASceneChangeBanksOnlyWhatHappenedToTheSceneThatEnded) {
    // The sky scene's block stands 405 above the ground: counted with its full height at the
    // change, as the plain measure would, it would pay two bucks for nothing.
    MakeAssets({Text("Ground", "Crate|1|0|1|1|0|-4.498\n"), Text("Sky", "Crate|1|0|1|1|0|400\n")});
    GameRules::currentScene = Assets::FindScene("Ground");
    MakeManager();
    Frames(2);  // the manager starts and loads, then the block starts
    ASSERT_EQ(Blocks().size(), 1u);

    // The new sky block exists when the old scene is banked but has not started yet, which is the
    // moment its full height could be counted by mistake.
    DestructionSceneManager::LoadRandomScene();
    EXPECT_EQ(Current(), "Sky");
    EXPECT_EQ(GameRules::bucksCount, 0);
    EXPECT_EQ(GameRules::totalDestruction, 0);
    Frames(1);

    // Knock the sky block 450 down, then move on: 450 banked, two bucks.
    ASSERT_EQ(Blocks().size(), 1u);
    // From 400 to -50 is a drop of 450, measured from the height at which the block started.
    Blocks()[0]->transform().SetPosition({0, -50, 0});
    EXPECT_NEAR(GameRules::GetDestruction(), 450, 0.01);
    DestructionSceneManager::LoadRandomScene();
    EXPECT_EQ(Current(), "Ground");
    EXPECT_EQ(GameRules::bucksCount, 2);
    EXPECT_NEAR(GameRules::totalDestruction, 450, 0.01);
    EXPECT_FALSE(GameRules::sceneChangeDestruction);

    // Nothing happens to the next building: nothing more is earned.
    Frames(2);
    // This leaves the Ground scene, whose block hasn't been moved. The totals must stay at 2 and
    // 450, so the earlier drop isn't banked a second time.
    DestructionSceneManager::LoadRandomScene();
    Frames(2);
    EXPECT_EQ(GameRules::bucksCount, 2);
    EXPECT_NEAR(GameRules::totalDestruction, 450, 0.01);
}

TEST_F(SceneManagerTest, TwoLoadsInOneFrameLeaveOnlyTheSecondBuilding) {
    MakeAssets({Text("A", "Crate|1|0|1|1|0|0\n"), Text("B", "Rock|1|0|1|1|0|0\n")});
    DestructionSceneManager::LoadScene(Assets::FindScene("A"));
    // The second load must also clear the blocks the first has just made, though no frame has
    // passed between them.
    DestructionSceneManager::LoadScene(Assets::FindScene("B"));
    Frames(1);
    ASSERT_EQ(Blocks().size(), 1u);
    EXPECT_EQ(Blocks()[0]->name, "Rock(Clone)");
}

TEST_F(SceneManagerTest, ReloadPlaysTheCurrentSceneAgain) {
    MakeAssets({Text("A", "Crate|1|0|1|1|0|0\nCrate|1|0|1|1|2|0\n")});
    GameRules::currentScene = Assets::scenes[0];
    DestructionSceneManager::ReloadScene();
    Frames(1);
    // The frame before this removes nothing the test needs, but the one after it does: until then
    // the two old crates would be counted with the two new ones.
    DestructionSceneManager::ReloadScene();
    Frames(1);
    EXPECT_EQ(Blocks().size(), 2u);
    EXPECT_EQ(Assets::scenes[0]->playCount, 2);
}

TEST_F(SceneManagerTest, ASceneArgumentIsABuiltInNameOrASceneFile) {
    MakeAssets({Text("Log Cabin", "Crate|1|0|1|1|0|0\n")});
    auto builtIn = DestructionSceneManager::SceneFromArgument("log cabin");
    ASSERT_TRUE(builtIn);
    // The very record from the list is returned, not a copy, so plays through it count towards
    // later choices.
    EXPECT_EQ(builtIn.Value(), Assets::scenes[0]);

    ASSERT_TRUE(engine::WriteFileAtomic(folder / "My Tower.txt",
                                        "Crate|1|0|1|1|0|0\nCrate|1|0|1|1|0|1.002\n"));
    auto file = DestructionSceneManager::SceneFromArgument((folder / "My Tower.txt").string());
    ASSERT_TRUE(file) << file.ErrorMessage();
    // The scene takes its name from the file, without folder or extension.
    EXPECT_EQ(file.Value()->name, "My Tower");

    // Text that is neither a built-in name nor a scene file gives a failed result.
    EXPECT_FALSE(DestructionSceneManager::SceneFromArgument("Nowhere"));

    DestructionSceneManager::requestedScene = (folder / "My Tower.txt").string();
    MakeManager();
    Frames(1);
    EXPECT_EQ(Current(), "My Tower");
    // Start uses the request up, so a manager made later won't load the same scene again.
    EXPECT_TRUE(DestructionSceneManager::requestedScene.empty());

    const DestructionSceneManager::Report report = DestructionSceneManager::GetReport();
    EXPECT_EQ(report.scene, "My Tower");
    EXPECT_EQ(report.blocks, 2u);
    // The report is read right after the load, before either of the stacked crates has had time to
    // fall.
    EXPECT_EQ(report.destruction, 0);
    EXPECT_EQ(report.bucksCount, 0);
}

}  // namespace
