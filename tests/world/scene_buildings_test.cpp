// The built-in buildings with the real block templates and physics: every line is a block, and a
// freshly loaded building stands still on the island.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>

#include "content/blocks.h"
#include "content/scenes/built_in_scenes.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "tests/world/scene_test_world.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"
#include "world/tobrack_made_scene.h"

namespace {

class SceneBuildingsTest : public scenes_testing::SceneWorld,
                           public ::testing::WithParamInterface<std::string> {
  protected:
    SceneBuildingsTest() {
        GameRules::Init();
        engine::Object* ground = runtime.CreateObject("Ground");
        ground->transform().SetPosition({0, -250, 0});
        runtime.BeginBuild();
        ground->AddComponent<engine::Rigidbody2D>()->bodyType = engine::BodyType::STATIC;
        ground->AddComponent<engine::CircleCollider2D>()->radius = 245;
        runtime.EndBuild();

        engine::Object* object = runtime.CreateObject("Assets");
        runtime.BeginBuild();
        Assets* assets = object->AddComponent<Assets>();
        assets->materialPrefabs = content::RegisterBlockTemplates();
        InstallBuiltInScenes(*assets);
        runtime.EndBuild();
    }

    engine::PhysicsWorld physics{runtime};
};

TEST(BuiltInScenesTest, ThereAreAtLeastTwelveNamedAfterTheirFiles) {
    const auto& texts = BuiltInSceneTexts();
    EXPECT_GE(texts.size(), 12u);
    for (const auto& text : texts) {
        EXPECT_FALSE(text->name.empty());
        EXPECT_EQ(text->name.find(".txt"), std::string::npos) << text->name;
        EXPECT_EQ(text->text.back(), '\n') << text->name;
    }
    EXPECT_EQ(texts[0]->name, "Arch");  // file name order
}

TEST_P(SceneBuildingsTest, EveryLineIsABlockAndTheBuildingStandsStill) {
    std::shared_ptr<DestructionScene> scene = Assets::FindScene(GetParam());
    ASSERT_TRUE(scene);
    runtime.CreateObject("SceneManager")->AddComponent<DestructionSceneManager>();
    GameRules::currentScene = scene;
    ::testing::internal::CaptureStderr();
    Frames(2);  // the manager loads the scene, the blocks start
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("skipped"), std::string::npos) << log;

    const std::string& text = static_cast<TobrackMadeScene&>(*scene).Text().text;
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    ASSERT_EQ(Blocks().size(), lines);
    EXPECT_GE(lines, 30u);
    EXPECT_LE(lines, 400u);
    for (engine::Object* block : Blocks()) {
        EXPECT_LE(std::fabs(block->transform().Position().x), 12.5f) << block->name;
        EXPECT_EQ(block->transform().Parent(), holder);
    }

    // Three seconds: the drag is eased off, and the building must still stand. Tall stacks
    // settle a little into their contacts under the strong pull; nothing may fall.
    Frames(180);
    EXPECT_EQ(GameRules::friction, 0);
    float worst = 0;
    for (Material* block : GameRules::FindBlocks())
        worst = std::max(worst, std::fabs(block->GetHeight() - block->startHeight));
    EXPECT_LT(worst, 0.75f) << GetParam();
    EXPECT_LT(GameRules::GetDestruction(), 0.1f * static_cast<float>(lines)) << GetParam();
}

std::vector<std::string> SceneNames() {
    std::vector<std::string> names;
    for (const auto& text : BuiltInSceneTexts()) names.push_back(text->name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Buildings, SceneBuildingsTest, ::testing::ValuesIn(SceneNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
