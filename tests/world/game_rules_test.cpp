/*
 * Checks the game-wide settings and the destruction score. Settings go through a store opened in a
 * temporary folder, so a test begins without saved values. The score compares the summed height of
 * tagged blocks with the sum at their start; a scene change banks the difference, pays one buck
 * per full 200 and saves. The rules are reached without an instance and their values can outlive a
 * call, so tests overwrite fields before loading to prove where a value came from.
 */
#include "world/game_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/settings.h"
#include "support/useful.h"
#include "testsupport/temp_folder.h"
#include "world/material.h"

namespace {

class GameRulesTest : public ::testing::Test {
  protected:
    GameRulesTest() { engine::Settings::Open(folder / "settings.txt"); }
    engine::Settings& Store() { return engine::Settings::Instance(); }

    // A started block `rise` units above (or below) its start height.
    Material* Block(float x, float rise, const std::string& tag = "Material") {
        engine::Object* object = runtime.CreateObject("Crate(Clone)");
        object->tag = tag;
        // The position has to be set before the frame below, since the block takes its start
        // height from where it stands when it starts.
        object->transform().SetPosition({x, 20, 0});
        auto* block = object->AddComponent<Material>();
        runtime.Frame(1.0 / 60);
        // Straight up from the centre at x = 0, nearly so elsewhere: move along the radius.
        engine::Vec2 out = (engine::Vec2(x, 20) - Material::worldCentre).Normalized();
        // Moving along the radius changes the distance from the world centre by exactly the rise.
        // At x = 40 a purely vertical move of 3 would change it by only about 2.97, and the
        // cancelling test would not reach zero.
        object->transform().SetPosition(engine::Vec3(engine::Vec2(x, 20) + out * rise, 0));
        return block;
    }

    // Declared first, so the folder exists before the constructor opens the store in it and is
    // removed only after the runtime is gone.
    testsupport::TempFolder folder;
    engine::Runtime runtime;
};

TEST_F(GameRulesTest, FreshInstallLoadsTheDefaults) {
    // Every field starts away from its default, so one that Load skipped would show up.
    GameRules::isMuted = GameRules::isGravityOff = GameRules::isVibrationOff = true;
    GameRules::isCameraShakeOff = GameRules::isPremium = GameRules::isAdFree = true;
    GameRules::gravityFactor = GameRules::simulationSpeed = GameRules::totalDestruction = 3;
    GameRules::bucksCount = 17;

    GameRules::Load();
    EXPECT_FALSE(GameRules::isMuted || GameRules::isGravityOff || GameRules::isVibrationOff ||
                 GameRules::isCameraShakeOff || GameRules::isPremium || GameRules::isAdFree);
    EXPECT_EQ(GameRules::gravityFactor, 1);
    EXPECT_EQ(GameRules::simulationSpeed, 1);
    EXPECT_EQ(GameRules::totalDestruction, 0);
    EXPECT_EQ(GameRules::bucksCount, 0);
}

TEST_F(GameRulesTest, SaveWritesEveryPersistedFieldUnderItsKey) {
    GameRules::isMuted = true;
    GameRules::isCameraShakeOff = true;
    GameRules::gravityFactor = 0.5f;
    GameRules::simulationSpeed = 2;
    GameRules::totalDestruction = 1234.5f;
    GameRules::bucksCount = -3;
    GameRules::friction = 4;
    GameRules::Save();

    // Booleans are stored as the words True and False, not as numbers.
    EXPECT_EQ(Store().GetString("ISMUTED"), "True");
    EXPECT_EQ(Store().GetString("ISCAMERASHAKEOFF"), "True");
    for (const char* key : {"ISADFREE", "ISPREMIUM", "ISGRAVITYOFF", "ISVIBRATIONOFF"})
        EXPECT_EQ(Store().GetString(key), "False") << key;
    EXPECT_EQ(Store().GetFloat("GRAVITYFACTOR"), 0.5f);
    EXPECT_EQ(Store().GetFloat("SIMULATIONSPEED"), 2);
    EXPECT_EQ(Store().GetFloat("TOTALDESTRUCTION"), 1234.5f);
    EXPECT_EQ(Store().GetInt("BUCKSCOUNT"), -3);
    // Friction was changed above but is not a saved setting. The wide bucks entry is absent too,
    // because -3 fits into 32 bits.
    EXPECT_FALSE(Store().Has("FRICTION"));
    EXPECT_FALSE(USEFUL::IsSaved(GameRules::bucksCountWideKey));

    // Cleared first, so the values checked below must come from the store.
    GameRules::isMuted = false;
    GameRules::bucksCount = 0;
    GameRules::Load();
    EXPECT_TRUE(GameRules::isMuted);
    EXPECT_EQ(GameRules::bucksCount, -3);
    EXPECT_EQ(GameRules::totalDestruction, 1234.5f);
}

TEST_F(GameRulesTest, MalformedStoredBooleanFallsBackToTheDefault) {
    Store().SetString("ISMUTED", "sometimes");
    // Blanks and small letters are accepted, unlike the unknown word above.
    Store().SetString("ISPREMIUM", " true ");
    Store().SetFloat("GRAVITYFACTOR", 0.25f);
    GameRules::isMuted = true;

    ::testing::internal::CaptureStderr();
    GameRules::Load();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(GameRules::isMuted);
    EXPECT_TRUE(GameRules::isPremium);
    // One bad entry does not stop the others from loading, and the log names the key that was bad.
    EXPECT_EQ(GameRules::gravityFactor, 0.25f);
    EXPECT_NE(log.find("ISMUTED"), std::string::npos) << log;
}

TEST_F(GameRulesTest, BucksBeyond32BitsSurviveSaveAndLoad) {
    // The values sit just beyond both 32-bit limits and at the 64-bit maximum. The plain entry
    // keeps only the low half: 2^32 + 5 is stored there as 5, and the 64-bit maximum as -1.
    const std::int64_t counts[] = {(std::int64_t{1} << 32) + 5,
                                   std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1,
                                   std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1,
                                   std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t count : counts) {
        GameRules::bucksCount = count;
        GameRules::Save();
        // Readers of the 32-bit entry still find the low 32 bits there.
        EXPECT_EQ(Store().GetInt("BUCKSCOUNT"),
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
        GameRules::bucksCount = 0;
        GameRules::Load();
        EXPECT_EQ(GameRules::bucksCount, count);
    }
    // Spent back below 32 bits: the full entry follows, so no stale value comes back.
    GameRules::bucksCount = 12;
    GameRules::Save();
    GameRules::bucksCount = 0;
    GameRules::Load();
    EXPECT_EQ(GameRules::bucksCount, 12);
    EXPECT_EQ(Store().GetInt("BUCKSCOUNT"), 12);
}

TEST_F(GameRulesTest, FullBucksEntryIsIgnoredWhenThe32BitEntryDisagrees) {
    const std::string wideKey = USEFUL::StoreKey(GameRules::bucksCountWideKey);
    struct Case {
        const char* wide;
        std::int32_t plain;
        std::int64_t expected;
    };
    // The wide text counts only if all of it is a number and its low 32 bits equal the plain
    // entry. 4294967301 has the low half 5, so it wins beside 5 and loses beside 6; a trailing
    // letter rules it out even beside 5.
    const Case cases[] = {
        {"4294967301", 5, 4294967301},  // consistent: 2^32 + 5
        {"4294967301", 6, 6},           // an older build changed the count since
        {"lots", 7, 7},
        {"4294967301x", 5, 5},
        {"", 8, 8},
    };
    for (const Case& c : cases) {
        Store().SetString(wideKey, c.wide);
        Store().SetInt("BUCKSCOUNT", c.plain);
        GameRules::Load();
        EXPECT_EQ(GameRules::bucksCount, c.expected) << c.wide << " / " << c.plain;
    }
}

TEST_F(GameRulesTest, InitSubscribesOncePerProcess) {
    GameRules::Init();
    GameRules::Init();
    GameRules::Init();
    EXPECT_EQ(GameRules::FreezeMaterial.Count(), 1u);
    EXPECT_EQ(GameRules::RemoveMaterial.Count(), 1u);
    EXPECT_EQ(GameRules::RemoveTool.Count(), 1u);
    // Two handlers listen to friction, where the other events checked here have one; repeated
    // calls must not add more.
    EXPECT_EQ(GameRules::SetMaterialFriction.Count(), 2u);
    EXPECT_EQ(GameRules::SceneChanged.Count(), 1u);
    EXPECT_EQ(GameRules::ToolChanged.Count(), 1u);
    EXPECT_TRUE(GameRules::Explode.Empty());

    Block(0, 400);
    // Raises the event once: a rise of 400 pays 400 / 200 = 2 bucks. Handlers subscribed three
    // times over would have paid 6.
    GameRules::SceneChanged.Raise();
    EXPECT_EQ(GameRules::bucksCount, 2);
    EXPECT_NEAR(GameRules::totalDestruction, 400, 1e-3);
}

TEST_F(GameRulesTest, InitAfterOnDestroyPutsTheHandlersBack) {
    GameRules::Init();
    GameRules::OnDestroy();
    EXPECT_TRUE(GameRules::SceneChanged.Empty());
    EXPECT_TRUE(GameRules::SetMaterialFriction.Empty());
    // The tool handler survives OnDestroy, so the next Init has to restore the removed handlers
    // without doubling this one.
    EXPECT_EQ(GameRules::ToolChanged.Count(), 1u);

    GameRules::Init();
    EXPECT_EQ(GameRules::SceneChanged.Count(), 1u);
    EXPECT_EQ(GameRules::SetMaterialFriction.Count(), 2u);
    EXPECT_EQ(GameRules::ToolChanged.Count(), 1u);
}

TEST_F(GameRulesTest, SecondInitStillReloadsTheSettings) {
    GameRules::Init();
    // Changed behind the back of the first Init, so only a fresh load can bring it in.
    Store().SetString("ISMUTED", "True");
    GameRules::Init();
    EXPECT_TRUE(GameRules::isMuted);
}

TEST_F(GameRulesTest, SceneChangeEarnsOneBuckPerFull200) {
    struct Case {
        float rise;
        std::int64_t bucks;
    };
    // Only full steps of 200 pay: 399.9 gives 1 and 1000.5 gives 5. A fall of 30 counts as 30 of
    // destruction but earns nothing.
    const Case cases[] = {{399.9f, 1}, {199.99f, 0}, {200, 1}, {-30, 0}, {1000.5f, 5}};
    for (const Case& c : cases) {
        Material* block = Block(0, c.rise);

        // Starting from values other than zero shows that the results are added and do not replace
        // what was there.
        GameRules::bucksCount = 10;
        GameRules::totalDestruction = 50;
        GameRules::OnSceneChanged();
        EXPECT_EQ(GameRules::bucksCount, 10 + c.bucks) << c.rise;
        EXPECT_NEAR(GameRules::totalDestruction, 50 + std::fabs(c.rise), 1e-3) << c.rise;
        EXPECT_EQ(Store().GetInt("BUCKSCOUNT"), 10 + c.bucks);
        // The block must be gone before the next row, or its rise would be counted again; the
        // frame completes the removal.
        engine::Destroy(&block->object());
        runtime.Frame(1.0 / 60);
    }
}

// Heights are summed before the difference is taken, so +3 and -3 give 0; adding up each block's
// own distance would give 6.
TEST_F(GameRulesTest, RisingAndFallingBlocksCancel) {
    Block(0, 3);
    Block(40, -3);
    EXPECT_NEAR(GameRules::GetTotalHeight(), GameRules::GetInitialHeight(), 1e-3);
    EXPECT_NEAR(GameRules::GetDestruction(), 0, 1e-3);
    // Makes sure the zero above comes from cancelling and not from finding no blocks.
    EXPECT_GT(GameRules::GetInitialHeight(), 0);
}

TEST_F(GameRulesTest, TheMeasureCountsTaggedBlocksOnly) {
    EXPECT_EQ(GameRules::GetTotalHeight(), 0);
    EXPECT_EQ(GameRules::GetInitialHeight(), 0);
    EXPECT_EQ(GameRules::GetDestruction(), 0);

    Block(0, 5);
    Block(0, 100, "Untagged");
    engine::Object* bare = runtime.CreateObject("Marker");
    bare->tag = "Material";  // tagged, but no block component
    EXPECT_NEAR(GameRules::GetDestruction(), 5, 1e-3);

    // A block destroyed this frame still counts until the frame ends, then drops out.
    Material* gone = Block(0, 7);
    engine::Destroy(&gone->object());
    EXPECT_NEAR(GameRules::GetDestruction(), 12, 1e-3);
    runtime.Frame(1.0 / 60);
    EXPECT_NEAR(GameRules::GetDestruction(), 5, 1e-3);

    // A block built this frame has not moved: its whole height is no destruction.
    engine::Object* fresh = runtime.CreateObject("Rock(Clone)");
    fresh->tag = "Material";
    fresh->transform().SetPosition({0, 20, 0});
    fresh->AddComponent<Material>();
    // No frame has run for this block. Counting its start height as zero would add its 270 units
    // above the centre to the 5.
    EXPECT_NEAR(GameRules::GetDestruction(), 5, 1e-3);
}

TEST_F(GameRulesTest, MeasureOverAGivenSetOfBlocks) {
    Material* a = Block(0, 10);
    Block(0, 20);
    EXPECT_NEAR(GameRules::GetDestruction({a}), 10, 1e-3);
    // An empty set means no blocks; it does not fall back to measuring the whole scene.
    EXPECT_EQ(GameRules::GetDestruction({}), 0);
    EXPECT_EQ(GameRules::FindBlocks().size(), 2u);
}

// Uses no fixture, so no runtime exists here and the search has to cope with that.
TEST(GameRulesWithoutRuntime, MeasureIsZero) {
    EXPECT_EQ(GameRules::GetDestruction(), 0);
    EXPECT_TRUE(GameRules::FindBlocks().empty());
}

TEST_F(GameRulesTest, BankingExtremeDestruction) {
    // Values that are not finite are dropped whole: nothing is added, and nothing is written to
    // the store.
    GameRules::BankDestruction(std::nanf(""));
    GameRules::BankDestruction(std::numeric_limits<float>::infinity());
    EXPECT_EQ(GameRules::totalDestruction, 0);
    EXPECT_EQ(GameRules::bucksCount, 0);
    EXPECT_FALSE(Store().Has("TOTALDESTRUCTION"));

    GameRules::BankDestruction(1e30f);
    // 1e30 / 200 is far beyond any integer type used here, so one payment stops at the 32-bit
    // maximum, although the count itself can hold more.
    EXPECT_EQ(GameRules::bucksCount, std::numeric_limits<std::int32_t>::max());
}

TEST_F(GameRulesTest, FrictionHandlerKeepsTheLastValue) {
    // The handler assigns and does not accumulate, so the result is the same from zero, from an
    // equal value and from a negative one.
    for (float before : {0.0f, 4.0f, -2.5f}) {
        GameRules::friction = before;
        GameRules::OnSetMaterialFriction(4);
        EXPECT_EQ(GameRules::friction, 4);
    }
    GameRules::Init();
    // Both subscribed handlers run on this raise, and the value passed must still be the one that
    // stands.
    GameRules::SetMaterialFriction.Raise(3);
    EXPECT_EQ(GameRules::friction, 3);
}

}  // namespace
