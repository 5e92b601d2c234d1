// Writing the world to a player's file and reading scenes back, built-in and player-made.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/platform/files.h"
#include "tests/world/scene_test_world.h"
#include "world/destruction_scene.h"
#include "world/scene_format.h"
#include "world/tobrack_made_scene.h"
#include "world/user_made_scene.h"

namespace {

using scenes_testing::SceneWorld;
using scenes_testing::Text;

// The fixture's Assets knows four block templates, Crate, Log, Plank and Rock, so a scene line
// naming anything else is refused.
class SceneLoadingTest : public SceneWorld {
  protected:
    SceneLoadingTest() { MakeAssets(); }

    std::string FileText(const std::string& name) {
        // A failed read gives a text no test expects, so a missing file is not mistaken for an
        // empty one.
        auto text = engine::ReadTextFile(folder / name);
        return text ? text.Value() : "<missing>";
    }
    void WriteFile(const std::string& name, const std::string& text) {
        // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(engine::WriteFileAtomic(folder / name, text));
    }
    // Loads a player's file holding `text` and returns the log it wrote.
    std::string LoadPlayerText(const std::string& text) {
        // Every call overwrites the same Mine.txt, but blocks from earlier loads stay in the
        // world, so counts add up unless the test destroys them.
        WriteFile("Mine.txt", text);
        ::testing::internal::CaptureStderr();
        UserMadeScene("Mine").Load();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(SceneLoadingTest, TheExampleBlockSurvivesSavingAndLoading) {
    engine::Object* rock = engine::Instantiate(*Assets::me->FindMaterial("Rock"));
    rock->transform().SetPosition({-3.5f, 2.25f, 0});
    rock->transform().SetLocalScale({2, 0.5f});
    rock->transform().SetParent(holder);
    Frames(1);

    auto saved = DestructionScene::SaveCurrent("Mine");
    ASSERT_TRUE(saved) << saved.ErrorMessage();
    EXPECT_EQ(saved.Value()->name, "Mine");
    EXPECT_TRUE(saved.Value()->isUserMade);
    // The fields are name, rotation w and z, scale x and y, position x and y. The object is called
    // "Rock(Clone)", and the suffix is written as one space, hence "Rock ".
    EXPECT_EQ(FileText("Mine.txt"), "Rock |1|0|2|0.5|-3.5|2.25\n");

    // The original has to be gone before the load, or Blocks() would find two rocks.
    engine::Destroy(rock);
    Frames(1);
    saved.Value()->Load();
    ASSERT_EQ(Blocks().size(), 1u);
    engine::Object* loaded = Blocks()[0];
    EXPECT_EQ(loaded->name, "Rock(Clone)");
    EXPECT_EQ(loaded->transform().Parent(), holder);
    EXPECT_FLOAT_EQ(loaded->transform().Position().x, -3.5f);
    EXPECT_FLOAT_EQ(loaded->transform().Position().y, 2.25f);
    EXPECT_EQ(loaded->transform().Position().z, 0);
    EXPECT_EQ(loaded->transform().LocalScale(), engine::Vec2(2, 0.5f));
    const engine::Quat rotation = loaded->transform().RotationQuaternion();
    EXPECT_FLOAT_EQ(rotation.w, 1);
    EXPECT_FLOAT_EQ(rotation.z, 0);
    EXPECT_EQ(saved.Value()->playCount, 1);
}

TEST_F(SceneLoadingTest, AQuarterTurnComesBackAsAQuarterTurn) {
    // A turn by an angle a is stored as w = cos(a/2) and z = sin(a/2), so for 90 degrees both are
    // 0.7071068.
    auto made = DestructionScene::ParseMaterial("Log|0.7071068|0.7071068|1|1|1|2");
    ASSERT_TRUE(made) << made.ErrorMessage();
    EXPECT_NEAR(made.Value()->transform().Rotation(), 90, 1e-3);
    EXPECT_EQ(DestructionScene::EncodeMaterial(*made.Value()), "Log |0.7071068|0.7071068|1|1|1|2");
}

TEST_F(SceneLoadingTest, ACloneOfACloneIsReadBackAsItsTemplate) {
    // Each "(Clone)" turns into one space, so two suffixes leave two spaces. Reading drops them
    // and adds a single suffix, so repeated saving and loading does not pile suffixes up.
    engine::Object* plank = runtime.CreateObject("Plank(Clone)(Clone)");
    EXPECT_EQ(DestructionScene::EncodeMaterial(*plank), "Plank  |1|0|1|1|0|0");
    auto made = DestructionScene::ParseMaterial(DestructionScene::EncodeMaterial(*plank));
    ASSERT_TRUE(made) << made.ErrorMessage();
    EXPECT_EQ(made.Value()->name, "Plank(Clone)");
}

TEST_F(SceneLoadingTest, AnEmptyWorldWritesAnEmptyFileThatLoadsNothing) {
    auto saved = DestructionScene::SaveCurrent("Empty");
    ASSERT_TRUE(saved);
    EXPECT_EQ(FileText("Empty.txt"), "");
    saved.Value()->Load();
    EXPECT_TRUE(Blocks().empty());
}

TEST_F(SceneLoadingTest, SemicolonsAreRemovedFromBuiltInTextsOnly) {
    TobrackMadeScene builtIn(Text("Semis", "Rock|1|0|1|1|0|0;\nCrate|1|0|1|1|2|0;\n"));
    builtIn.Load();
    EXPECT_EQ(Blocks().size(), 2u);

    // The player's line keeps its semicolon, so its last field is "0;" and the line is refused.
    // The count of 2 is still that of the built-in blocks above.
    const std::string log = LoadPlayerText("Rock|1|0|1|1|4|0;\n");
    EXPECT_EQ(Blocks().size(), 2u);
    EXPECT_NE(log.find("position y \"0;\" is not a number"), std::string::npos) << log;
}

TEST_F(SceneLoadingTest, ATrailingLineTerminatorMakesNoExtraBlock) {
    LoadPlayerText("Rock|1|0|1|1|0|0\nCrate|1|0|1|1|2|0\n");
    EXPECT_EQ(Blocks().size(), 2u);
    // Windows line ends read too: the "\r" is white space after the last number.
    LoadPlayerText("Rock|1|0|1|1|0|3\r\n\r\n");
    // Two blocks are left from the first load and one is new, at y 3, clear of both. The line
    // holding only "\r" makes none.
    EXPECT_EQ(Blocks().size(), 3u);
}

TEST_F(SceneLoadingTest, ABadLineIsSkippedWithItsSceneLineAndReasonAndTheRestLoads) {
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"Rock|1|0|1|1", "5 fields instead of 7"},
        {"Castle|1|0|1|1|0|0", "no block template named \"Castle\""},
        {"Rock|1|0|1|1|zero|0", "position x \"zero\" is not a number"},
        {"Rock|1|0|1|1|0|inf", "position y \"inf\" is not a number"},
        {"Rock|1|0|0|1|0|0", "scale 0 is outside"},
        {"Rock|1|0|1|1000|0|0", "scale 1000 is outside"},
        {"Rock|1|0|1|1|5000|0", "position (5000, 0) is outside the world"},
        {"Rock|1|0|1|1|0|0|extra", "8 fields instead of 7"},
        {"garbage", "1 fields instead of 7"},
        {"Crate|1|0|1|1|0.5|0", "overlaps the block of line 1 by 0.465"},
        {"Rock|1|0|1|1|0|0", "overlaps the block of line 1 by 0.875"},
    };
    for (const auto& c : cases) {
        // Blocks of the previous case would otherwise still stand where the new ones go and spoil
        // both the count and the overlap checks.
        for (engine::Object* block : Blocks()) engine::Destroy(block);
        Frames(1);
        const std::string log =
            LoadPlayerText(std::string("Rock|1|0|1|1|0|0\n") + c.line + "\nCrate|1|0|1|1|2|0\n");
        EXPECT_EQ(Blocks().size(), 2u) << c.line;
        EXPECT_NE(log.find("Scene 'Mine' line 2 skipped: " + std::string(c.reason)),
                  std::string::npos)
            << c.line << "\n"
            << log;
    }
}

TEST_F(SceneLoadingTest, AMissingFileLoadsNothingAndSaysSo) {
    UserMadeScene missing("Nowhere");
    ::testing::internal::CaptureStderr();
    missing.Load();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Blocks().empty());
    // A load that finds no file still counts as a play.
    EXPECT_EQ(missing.playCount, 1);
    EXPECT_NE(log.find("Load Scene: 'Nowhere'"), std::string::npos) << log;
    EXPECT_NE(log.find("Scene 'Nowhere' not loaded"), std::string::npos) << log;
    EXPECT_EQ(missing.GetThumbnail(), nullptr);
}

TEST_F(SceneLoadingTest, ASceneIsCutAfterItsLineLimit) {
    std::string text;
    // The <= writes one line more than the limit. The crates stand a unit apart in rows of 100, so
    // none is refused for overlapping: i = 100 lands at (0, 1), and the line that is cut, i =
    // 5000, would be at (0, 50).
    for (std::size_t i = 0; i <= SceneFormat::maximumLines; ++i)
        text +=
            SceneFormat::EncodeLine({"Crate", 1, 0, 1, 1, float(i % 100), float(i / 100)}) + "\n";
    const std::string log = LoadPlayerText(text);
    EXPECT_EQ(Blocks().size(), SceneFormat::maximumLines);
    EXPECT_NE(log.find("the rest from line 5001 is cut"), std::string::npos) << log;
}

TEST_F(SceneLoadingTest, WithoutAHolderBlocksStayAtTheRootAndTheLackIsLoggedOnce) {
    engine::Destroy(holder);
    Frames(1);
    const std::string log = LoadPlayerText("Rock|1|0|1|1|0|0\nCrate|1|0|1|1|2|0\n");
    ASSERT_EQ(Blocks().size(), 2u);
    EXPECT_EQ(Blocks()[0]->transform().Parent(), nullptr);
    const std::string lack = "No object named MaterialHolder";
    const auto first = log.find(lack);
    ASSERT_NE(first, std::string::npos) << log;
    // A second search from just past the first hit finds nothing, although two blocks went without
    // a holder.
    EXPECT_EQ(log.find(lack, first + 1), std::string::npos) << log;
}

TEST_F(SceneLoadingTest, SavingRefusesNamesOutsideTheDataDirectoryAndReportsFailedWrites) {
    for (const char* name : {"../escape", "a/b", "/etc/x"}) {
        EXPECT_FALSE(DestructionScene::SaveCurrent(name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "escape.txt"));

    // A folder where the file should go: the write fails, the caller hears of it and whatever
    // stood there is left alone.
    std::filesystem::create_directory(folder / "Blocked.txt");
    // The inner folder is the witness: finding it afterwards shows that the failed save neither
    // removed nor replaced what stood at Blocked.txt.
    std::filesystem::create_directory(folder / "Blocked.txt" / "keep");
    engine::Instantiate(*Assets::me->FindMaterial("Crate"));
    ::testing::internal::CaptureStderr();
    auto saved = DestructionScene::SaveCurrent("Blocked");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    EXPECT_NE(log.find("Scene 'Blocked' not saved"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Blocked.txt" / "keep"));
}

TEST_F(SceneLoadingTest, SavingAgainReplacesTheWholeFile) {
    engine::Instantiate(*Assets::me->FindMaterial("Crate"));
    engine::Instantiate(*Assets::me->FindMaterial("Crate"));
    ASSERT_TRUE(DestructionScene::SaveCurrent("Mine"));
    engine::Destroy(Blocks()[0]);
    Frames(1);
    ASSERT_TRUE(DestructionScene::SaveCurrent("Mine"));
    // One line is left of the two, so the second save neither appended to the old text nor left
    // its tail behind.
    EXPECT_EQ(FileText("Mine.txt"), "Crate |1|0|1|1|0|0\n");
}

TEST_F(SceneLoadingTest, ABuiltInSceneShowsItsNameOnTheBanner) {
    // The lambda captures nothing and reaches these because they are static; they also outlive the
    // test, should the banner hook be called after it.
    static std::string shown;
    static float duration = 0;
    TobrackMadeScene::explanationBanner = [](const std::string& text, float seconds) {
        shown = text;
        duration = seconds;
    };
    TobrackMadeScene tower(Text("Tower", "Crate|1|0|1|1|0|0\n"));
    tower.Load();
    EXPECT_EQ(shown, "Tower!");
    EXPECT_EQ(duration, 2.5f);
    EXPECT_EQ(tower.playCount, 1);
    EXPECT_FALSE(tower.isUserMade);

    shown.clear();
    LoadPlayerText("Crate|1|0|1|1|0|0\n");
    EXPECT_EQ(shown, "");  // players' scenes have no banner
}

TEST_F(SceneLoadingTest, PaidIsKeptUnderTheRawNameAndReadsTrueOnlyForTrue) {
    UserMadeScene scene("Log Cabin");
    EXPECT_FALSE(scene.isPaid());
    scene.isPaid(true);
    // The settings key is the scene's name as it stands, space included, with no prefix.
    EXPECT_EQ(engine::Settings::Instance().GetString("Log Cabin"), "True");
    EXPECT_TRUE(scene.isPaid());
    scene.isPaid(false);
    EXPECT_EQ(engine::Settings::Instance().GetString("Log Cabin"), "False");
    // The comparison is exact: a lower-case "true" counts as unpaid.
    engine::Settings::Instance().SetString("Log Cabin", "true");
    EXPECT_FALSE(scene.isPaid());
}

TEST_F(SceneLoadingTest, ScenesAreEqualByExactName) {
    // Only the name counts, case included: none of these scenes has a file, and a player's scene
    // equals a built-in one of the same name.
    UserMadeScene a("Tower"), b("Tower"), c("tower");
    TobrackMadeScene builtIn(Text("Tower", ""));
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(a.Equals(builtIn));
    EXPECT_FALSE(a.Equals(c));
}

}  // namespace
