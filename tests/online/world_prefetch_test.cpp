// The world screen fetches the shared-scene list, ordered by likes, as it starts, so the browser
// has it when the player opens the editor.
#include <gtest/gtest.h>

#include <memory>

#include "content/game_content.h"
#include "content/screens/world_screen.h"
#include "engine/core/screens.h"
#include "engine/physics/physics_world.h"
#include "engine/render/ui_system.h"
#include "online/scene_browser.h"
#include "screens/world_view.h"
#include "services_test_support.h"

namespace {

class WorldPrefetchTest : public online_test::ServicesTest {
  protected:
    void SetUp() override {
        ServicesTest::SetUp();
        physics = std::make_unique<engine::PhysicsWorld>(runtime);
        runtime.AddSystem(&ui);
        // Steps a first frame, so the interface system is already added by then.
        StartServices();
        content::RegisterGameContent();
    }
    void TearDown() override {
        // The interface system is destroyed before the runtime, a member of the base class, so it
        // has to be taken out first.
        runtime.RemoveSystem(&ui);
        ServicesTest::TearDown();
    }
    std::unique_ptr<engine::PhysicsWorld> physics;
    engine::UiSystem ui;
};

TEST_F(WorldPrefetchTest, TheWorldScreenStartsAQueryByLikes) {
    const char* liked = "0f0f0f0f-0000-4000-8000-000000000001";
    const char* other = "0f0f0f0f-0000-4000-8000-000000000002";
    // The scenes must be stored before the screen loads and sends its query. By likes the first
    // leads with 8 against 2; by downloads the second would lead, so the order tells the two
    // apart.
    Put(Direct("game").Root().Child("scene").Child(liked), cloud::Variant::Map{{"Likes", 8}});
    Put(Direct("game").Root().Child("scene").Child(other),
        cloud::Variant::Map{{"Likes", 2}, {"Downloads", 50}});
    engine::Screens::Load(content::kWorldScreen);
    runtime.Frame(1.0 / 60);
    ASSERT_NE(WorldView::me, nullptr);
    ASSERT_TRUE(online_test::PumpUntil([&] {
        // Answers reach the browser through the main-thread queue, so waiting without frames would
        // never end in success.
        runtime.Frame(1.0 / 60);
        return SceneBrowser::isReady();
    }));
    // The test never asks for the list itself; loading the screen must have done it.
    EXPECT_EQ(SceneBrowser::currentFilter(), SceneBrowser::FILTER::LIKES);
    EXPECT_EQ(SceneBrowser::sceneStorageReference.FullPath(), "/scenes");
    ASSERT_NE(SceneBrowser::GetScene(0), nullptr);
    EXPECT_EQ(SceneBrowser::GetScene(0)->name, liked);
    EXPECT_EQ(SceneBrowser::GetScene(1)->name, other);
}

}  // namespace
