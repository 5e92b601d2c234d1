// A built-in building at rest costs nothing to step: once settled on the real island every block
// sleeps, the radial pull (applied without waking) leaves it asleep, and a push on one block
// wakes it and, through their contacts, the blocks it touches.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "content/blocks.h"
#include "content/scenes/built_in_scenes.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/core/runtime.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "testsupport/temp_folder.h"
#include "world/assets.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

class SleepTest : public ::testing::TestWithParam<const char*> {
  protected:
    SleepTest() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        GameRules::Init();
        content::BuildWorld();
        engine::Object* object = runtime.CreateObject("Assets");
        runtime.BeginBuild();
        Assets* assets = object->AddComponent<Assets>();
        assets->materialPrefabs = content::RegisterBlockTemplates();
        InstallBuiltInScenes(*assets);
        runtime.EndBuild();
        // Hard contacts of the push would summon sounds and debris the test has no use for.
        MaterialFeedback::playSound = [](const std::string&, float) {};
        MaterialFeedback::summonParticle = [](engine::Vec2, float, float) -> engine::Object* {
            return nullptr;
        };
        GameRules::currentScene = Assets::FindScene(GetParam());
        runtime.CreateObject("SceneManager")->AddComponent<DestructionSceneManager>();
    }

    void Run(double seconds) {
        for (int i = 0; i < seconds * 60; ++i) runtime.Frame(1.0 / 60);
    }

    std::size_t Awake() const {
        std::size_t awake = 0;
        for (const auto& block : blocks) awake += block && block->GetRigidbody()->IsAwake();
        return awake;
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
    std::vector<engine::Ref<Material>> blocks;
};

TEST_P(SleepTest, SettledBuildingSleepsStaysAsleepAndWakesWhereItIsPushed) {
    ASSERT_TRUE(GameRules::currentScene);
    Run(2.0 / 60);
    for (Material* block : GameRules::FindBlocks()) blocks.emplace_back(block);
    ASSERT_GE(blocks.size(), 30u);
    // A built-in building is stored at rest and loads asleep; should anything wake it, it
    // sleeps again well before 15 s.
    double sleptAt = 0;
    while (Awake() > 0 && sleptAt < 15) {
        Run(0.5);
        sleptAt += 0.5;
    }
    ASSERT_EQ(Awake(), 0u) << GetParam() << " still has awake blocks at " << sleptAt << " s";

    std::vector<engine::Vec3> rest;
    for (const auto& block : blocks) rest.push_back(block->transform().Position());
    Run(4);
    EXPECT_EQ(Awake(), 0u);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_TRUE(blocks[i]);
        EXPECT_EQ(blocks[i]->transform().Position(), rest[i]) << "block " << i;
    }

    // A sideways push on a block in the middle of the building, and its nearest neighbour.
    Material* pushed = blocks[blocks.size() / 2].Get();
    Material* neighbour = nullptr;
    float nearest = std::numeric_limits<float>::max();
    for (const auto& block : blocks) {
        if (block.Get() == pushed) continue;
        const float d = (block->transform().Position() - pushed->transform().Position()).Length();
        if (d < nearest) nearest = d, neighbour = block.Get();
    }
    ASSERT_TRUE(neighbour);
    ASSERT_LT(nearest, 1.5f);
    pushed->GetRigidbody()->AddForce({pushed->GetRigidbody()->mass * 3, 0},
                                     engine::ForceMode::IMPULSE);
    Run(0.1);
    EXPECT_TRUE(pushed->GetRigidbody()->IsAwake());
    EXPECT_TRUE(neighbour->GetRigidbody()->IsAwake());
    EXPECT_GT(Awake(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Buildings, SleepTest, ::testing::Values("Tower", "Wall"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
