// The world screen's online steps against an in-process server: the rank request at start and
// after a scene change, the poll that shows the rank, the play counter, the usage events and the
// shared-scene list fetched ahead of the browser.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "content/game_content.h"
#include "content/layouts/world_layout.h"
#include "engine/core/screen_registry.h"
#include "engine/physics/physics_world.h"
#include "engine/render/ui_system.h"
#include "online/leaderboard.h"
#include "online/scene_browser.h"
#include "online/server.h"
#include "services_test_support.h"
#include "views/world_view.h"
#include "world/features.h"
#include "world/game_rules.h"

namespace {

class WorldViewOnlineTest : public online_test::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        physics = std::make_unique<engine::PhysicsWorld>(runtime);
        runtime.AddSystem(&ui);
        StartServices();
        content::RegisterGameContent();
    }
    void TearDown() override {
        runtime.RemoveSystem(&ui);
        ServicesTest::TearDown();
    }
    void OpenWorld() {
        engine::Screens::Load(content::kWorldScreen);
        runtime.Frame(1.0 / 60);
        ASSERT_NE(WorldView::me, nullptr);
    }
    // Frames until `done` holds, with time for the server to answer; false when a generous
    // bound passed first.
    bool FramesUntil(const std::function<bool()>& done) {
        return online_test::PumpUntil([&] {
            runtime.Frame(1.0 / 60);
            return done();
        });
    }
    std::string RankText() const { return WorldView::me->leaderboardText->text; }
    cloud::Reference Entry(const std::string& user) {
        return SERVER::rootDatabase.Child(LEADERBOARD::kRoot).Child("Destruction").Child(user);
    }
    // The score stored for the player (none when absent).
    cloud::Variant Stored(const std::string& user) { return Get(Entry(user)); }

    std::unique_ptr<engine::PhysicsWorld> physics;
    engine::UiSystem ui;
};

TEST_F(WorldViewOnlineTest, TheButtonSubmitsTheLargerScoreAndShowsOnlyTheRank) {
    LEADERBOARD::Submit("Destruction", "ahead-1", 9000);
    LEADERBOARD::Submit("Destruction", "ahead-2", 6000);
    LEADERBOARD::Submit("Destruction", "behind", 1000);
    OpenWorld();
    const std::string me = USER::userID();
    ASSERT_TRUE(FramesUntil([&] { return RankText() == "4"; })) << RankText();

    // The total carried over from earlier scenes beats this scene's destruction.
    GameRules::totalDestruction = 5000;
    WorldView::me->OnLeaderBoard();
    ASSERT_TRUE(FramesUntil([&] { return RankText() == "3"; })) << RankText();
    EXPECT_EQ(Stored(me).AsDouble(), 5000.0);
    EXPECT_EQ(WorldView::me->ShownRank(), std::optional<std::int32_t>(3));
}

TEST_F(WorldViewOnlineTest, AFreshPlayerSubmitsTheSceneNotTheBuildingsHeight) {
    OpenWorld();
    const std::string me = USER::userID();
    ASSERT_TRUE(FramesUntil([&] { return RankText() == "1"; })) << RankText();
    EXPECT_EQ(Stored(me).AsDouble(), 0.0);
}

TEST_F(WorldViewOnlineTest, NextSceneAsksForTheRankAndReloadDoesNot) {
    LEADERBOARD::Submit("Destruction", "ahead", 9000);
    LEADERBOARD::Submit("Destruction", "behind", 1000);
    OpenWorld();
    const std::string me = USER::userID();
    ASSERT_TRUE(FramesUntil([&] { return RankText() == "3"; })) << RankText();

    // A score that would move the player up, if anything asked.
    GameRules::totalDestruction = 5000;
    WorldView::me->OnReloadScene();
    online_test::PumpFor(std::chrono::milliseconds(300));
    for (int i = 0; i < 30; ++i) runtime.Frame(1.0 / 60);
    EXPECT_EQ(Stored(me).AsDouble(), 0.0);
    EXPECT_EQ(RankText(), "3");

    WorldView::me->OnNextScene();
    // The timer restart that follows the press leaves the poll running, so the rank comes.
    ASSERT_TRUE(FramesUntil([&] { return RankText() == "2"; })) << RankText();
    EXPECT_GE(Stored(me).AsDouble(), 5000.0);
}

TEST_F(WorldViewOnlineTest, EveryPressCountsAPlayAndPostsItsEvent) {
    OpenWorld();
    const std::string me = USER::userID();
    const int before = USER::timesPlayed();
    WorldView::me->OnNextScene();
    WorldView::me->OnReloadScene();
    WorldView::me->OnReloadScene();
    EXPECT_EQ(USER::timesPlayed(), before + 3);
    runtime.Frame(1.0 / 60);

    EXPECT_EQ(Events("Next Scene").size(), 1u);
    const nlohmann::json reloads = Events("Reload Scene");
    ASSERT_EQ(reloads.size(), 2u);
    EXPECT_EQ(reloads[0]["userId"], me);
}

TEST_F(WorldViewOnlineTest, TheDisabledEditorStaysClosedButIsCounted) {
    OpenWorld();
    FeatureRegistry::SetFeatures(std::make_shared<const FeatureRegistry::FeatureList>(
        FeatureRegistry::FeatureList{FeatureRegistry::FEATURE(
            "SceneEditorDisabled", "true", FeatureRegistry::FEATURE::SEVERITY::CRITICAL)}));
    WorldView::me->OnSceneEditor();
    runtime.Frame(1.0 / 60);
    EXPECT_NE(WorldView::me, nullptr);  // still on the world screen
    EXPECT_EQ(Events("Enter SceneEditor").size(), 1u);
}

// The list ordered by likes is fetched as the screen starts, so the browser has it when the
// player opens the editor.
TEST_F(WorldViewOnlineTest, StartFetchesTheSharedScenesByLikes) {
    const char* liked = "0f0f0f0f-0000-4000-8000-000000000001";
    const char* other = "0f0f0f0f-0000-4000-8000-000000000002";
    Put(Direct("game").Root().Child("scene").Child(liked), cloud::Variant::Map{{"Likes", 8}});
    Put(Direct("game").Root().Child("scene").Child(other),
        cloud::Variant::Map{{"Likes", 2}, {"Downloads", 50}});
    OpenWorld();
    ASSERT_TRUE(FramesUntil([] { return SceneBrowser::isReady(); }));
    EXPECT_EQ(SceneBrowser::currentFilter(), SceneBrowser::FILTER::LIKES);
    EXPECT_EQ(SceneBrowser::sceneStorageReference.FullPath(), "/scenes");
    ASSERT_NE(SceneBrowser::GetScene(0), nullptr);
    EXPECT_EQ(SceneBrowser::GetScene(0)->name, liked);
    EXPECT_EQ(SceneBrowser::GetScene(1)->name, other);
}

}  // namespace
