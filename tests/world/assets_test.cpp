/*
 * Builds Assets from short lists of named scene texts and checks what the static scene records
 * hold and how lookups by name behave. Each new Assets replaces the shared scene list, so a test
 * that calls MakeAssets twice sees only the second list. The lookups differ in strictness: some
 * ignore case, one also ignores spaces, and material names must match exactly.
 */
#include "world/assets.h"

#include <gtest/gtest.h>

#include "engine/audio/audio_clip.h"
#include "engine/render/texture.h"
#include "tests/world/scene_test_world.h"
#include "world/destruction_scene.h"
#include "world/tobrack_made_scene.h"

namespace {

using scenes_testing::SceneWorld;
using scenes_testing::Text;

class AssetsTest : public SceneWorld {};

TEST_F(AssetsTest, CreatingAssetsBuildsTheBuiltInScenesInOrderAndMarksThemPaid) {
    Assets* assets = MakeAssets({Text("Tower", ""), Text("Log Cabin", ""), Text("Arch", "")});
    EXPECT_EQ(Assets::me, assets);
    ASSERT_EQ(Assets::sceneCount(), 3);
    EXPECT_EQ(Assets::scenes[0]->name, "Tower");
    EXPECT_EQ(Assets::scenes[1]->name, "Log Cabin");
    EXPECT_EQ(Assets::scenes[2]->name, "Arch");
    for (const auto& scene : Assets::scenes) {
        EXPECT_FALSE(scene->isUserMade);
        EXPECT_TRUE(scene->isPaid()) << scene->name;
        EXPECT_EQ(engine::Settings::Instance().GetString(scene->name), "True");
    }

    // A new Assets object starts the records again, play counts included.
    Assets::scenes[0]->Load();
    // Holding the old record keeps its address in use, so the later inequality can't pass or fail
    // through reused memory.
    const auto before = Assets::scenes[0];
    MakeAssets({Text("Tower", "")});
    EXPECT_EQ(Assets::sceneCount(), 1);
    EXPECT_NE(Assets::scenes[0], before);
    EXPECT_EQ(Assets::scenes[0]->playCount, 0);
}

TEST_F(AssetsTest, MeIsClearedWithItsObject) {
    Assets* assets = MakeAssets();
    engine::Destroy(&assets->object());
    // Destruction takes effect when a frame runs, so the pointer is checked only after one.
    Frames(1);
    EXPECT_EQ(Assets::me, nullptr);
}

TEST_F(AssetsTest, LookupsMatchAsTheirKindExpects) {
    Assets* assets = MakeAssets({Text("Log Cabin", ""), Text("Tower", "")});
    // The thumbnails stand in the opposite order to the scenes, so pairing them by index instead
    // of by name would fail.
    assets->sceneThumbnails = {engine::Texture::Create(engine::Image{}, "Tower"),
                               engine::Texture::Create(engine::Image{}, "LOGCABIN")};
    assets->audioClips = {engine::AudioClip::Make("WoodenCrack", {})};

    ASSERT_TRUE(assets->FindSceneThumbnail("log cabin"));
    EXPECT_EQ(assets->FindSceneThumbnail("log cabin")->name, "LOGCABIN");
    EXPECT_EQ(assets->FindSceneThumbnail("Arch"), nullptr);
    EXPECT_EQ(Assets::scenes[1]->GetThumbnail(), assets->sceneThumbnails[0]);

    EXPECT_EQ(assets->FindMaterial("Rock"), engine::Templates::Find("Rock"));
    EXPECT_EQ(assets->FindMaterial("rock"), nullptr);  // template names match exactly

    EXPECT_EQ(Assets::FindScene("LOG CABIN"), Assets::scenes[0]);
    // Scene lookup ignores case but keeps spaces, unlike the thumbnail lookup above, where "log
    // cabin" finds "LOGCABIN".
    EXPECT_EQ(Assets::FindScene("LogCabin"), nullptr);

    EXPECT_TRUE(assets->FindAudioClip("WOODENCRACK"));
    ::testing::internal::CaptureStderr();
    // A failed clip lookup returns null and also logs the missing name, hence the captured stderr.
    EXPECT_EQ(assets->FindAudioClip("ROCK"), nullptr);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Can not find: ROCK"), std::string::npos) << log;

    EXPECT_EQ(assets->materialCount(), 4);
    EXPECT_EQ(assets->audioClipCount(), 1);
    EXPECT_EQ(assets->toolCount(), 0);
}

}  // namespace
