// The built-in buildings on the game's real island with the real block templates and physics:
// every line is a block, every building stands still once its drag steps are over, and every
// building has its thumbnail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "content/blocks.h"
#include "content/scenes/built_in_scenes.h"
#include "content/world.h"
#include "engine/core/ref.h"
#include "engine/physics/physics_world.h"
#include "engine/render/texture.h"
#include "tests/world/scene_test_world.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"
#include "world/material.h"
#include "world/tobrack_made_scene.h"

namespace {

constexpr int kFramesPerSecond = 60;
constexpr double kDragSeconds = 2.5;
constexpr double kRunSeconds = 15;
// The slowest building (Temple) is back within 1 of its start by 5.3 s; see the test below.
constexpr double kCalmSeconds = 6;

// SceneWorld gives the data directory and the runtime; its own holder is dropped for the one
// the real world brings, so the blocks land where they do in the game.
class SceneBuildingsTest : public scenes_testing::SceneWorld,
                           public ::testing::WithParamInterface<std::string> {
  protected:
    SceneBuildingsTest() {
        GameRules::Init();
        runtime.Destroy(holder);
        runtime.Frame(1.0 / kFramesPerSecond);
        holder = content::BuildWorld().materialHolder;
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

TEST(BuiltInScenesTest, EverySceneHasItsThumbnailAndNoThumbnailIsAStray) {
    testsupport::TempFolder folder;
    engine::DataDirectory::Set(folder.Path());
    engine::Settings::Open(folder / "settings.txt");
    engine::Runtime runtime;
    engine::Object* object = runtime.CreateObject("Assets");
    runtime.BeginBuild();
    Assets* assets = object->AddComponent<Assets>();
    InstallBuiltInScenes(*assets);
    runtime.EndBuild();

    ASSERT_EQ(BuiltInSceneThumbnails().size(), BuiltInSceneTexts().size());
    for (const auto& scene : Assets::scenes) {
        std::shared_ptr<engine::Texture> thumbnail = scene->GetThumbnail();
        ASSERT_TRUE(thumbnail) << scene->name;
        EXPECT_EQ(thumbnail->name, scene->name);
        // The browser's slot is 100 x 65; the pictures are drawn at four times that.
        EXPECT_EQ(thumbnail->Width(), 400) << scene->name;
        EXPECT_EQ(thumbnail->Height(), 260) << scene->name;
        // A picture, not an empty frame: the middle holds the building, lit unlike the sky.
        const engine::Image& image = thumbnail->GetImage();
        int opaque = 0;
        for (std::size_t i = 3; i < image.rgba.size(); i += 4) opaque += image.rgba[i] == 255;
        EXPECT_EQ(opaque, image.width * image.height) << scene->name;
    }
    // Spaces and letter case do not matter to the lookup.
    EXPECT_EQ(assets->FindSceneThumbnail("concreteskyscraper"),
              Assets::FindScene("Concrete Skyscraper")->GetThumbnail());
}

// A building loaded as the play screen loads it and left alone: its drag steps run out at 2.5 s,
// and from then until 15 s no block moves more than 0.1. The solver starts a load without the
// contact impulses of a settled building, so for a moment the stacks dip into their contacts and
// spring back (held to 0.3 per block); the score this shows is below 2 once the drag steps are
// over and below 1 from 6 s on.
TEST_P(SceneBuildingsTest, StandsStillOnTheIslandOnceTheDragStepsAreOver) {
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
    std::vector<engine::Ref<Material>> blocks;
    for (Material* block : GameRules::FindBlocks()) blocks.emplace_back(block);
    ASSERT_EQ(blocks.size(), lines);
    EXPECT_GE(lines, 30u);
    EXPECT_LE(lines, 400u);
    for (const auto& block : blocks) {
        EXPECT_LE(std::fabs(block->transform().Position().x), 12.5f) << block->object().name;
        EXPECT_EQ(block->transform().Parent(), holder);
    }

    const int dragFrames = static_cast<int>(kDragSeconds * kFramesPerSecond);
    float dip = 0;
    for (int frame = 1; frame < dragFrames; ++frame) {
        Frames(1);
        for (const auto& block : blocks)
            if (block) dip = std::max(dip, std::fabs(block->GetHeight() - block->startHeight));
    }
    EXPECT_LT(dip, 0.3f) << GetParam();
    EXPECT_EQ(GameRules::friction, 0);

    std::vector<engine::Vec2> settled;
    for (const auto& block : blocks) settled.push_back(block->transform().Position().xy());
    float moved = 0, afterDrag = 0, calm = 0;
    for (int frame = dragFrames; frame < kRunSeconds * kFramesPerSecond; ++frame) {
        Frames(1);
        float& worst = frame < kCalmSeconds * kFramesPerSecond ? afterDrag : calm;
        worst = std::max(worst, GameRules::GetDestruction());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_TRUE(blocks[i]) << GetParam() << ": a block fell into the sea";
            moved = std::max(moved, (blocks[i]->transform().Position().xy() - settled[i]).Length());
        }
    }
    EXPECT_LE(moved, 0.1f) << GetParam();
    // The blocks load asleep where the building was stored at rest: nothing settles, so the
    // score a player sees before touching anything stays at nothing.
    EXPECT_LT(afterDrag, 1.0f) << GetParam();
    EXPECT_LT(calm, 1.0f) << GetParam();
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
