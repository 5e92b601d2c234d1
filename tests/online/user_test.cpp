// USER: the identity made at the first start, the per-second statistics and the record's JSON.
#include "online/user.h"

#include <gtest/gtest.h>

#include <locale>

#include "engine/platform/device.h"
#include "engine/platform/settings.h"
#include "online/stepper.h"
#include "online_test_support.h"
#include "support/useful.h"

namespace {

class UserTest : public online_test::OnlineTest {};

// CreateUser is reached through Init here: with no stored userID, Init makes the identity, sets
// the counters to zero and subscribes the per-second counter.
TEST_F(UserTest, AFreshInstallationGetsAnIdentityOnce) {
    // The two clock readings enclose Init, so the stored first activity must lie between them.
    // Floats near 6.4e17 are 2^36 ticks apart, so a value rounded to one would almost surely fall
    // outside this narrow window.
    const std::int64_t before = engine::Device::LocalTicks();
    USER::Init();
    const std::int64_t after = engine::Device::LocalTicks();
    const std::string id = USER::userID();
    ASSERT_EQ(id.size(), 36u);
    // The id is 32 digits in groups of 8, 4, 4, 4 and 12 with four dashes between them, 36
    // characters in all.
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-') << id;
    EXPECT_GE(USER::group(), 0);
    EXPECT_LT(USER::group(), USER::kGroups);
    EXPECT_EQ(USER::sessions(), 0);
    EXPECT_EQ(USER::timesPlayed(), 0);
    EXPECT_EQ(USER::secondsPlayed(), 0);
    // Kept exactly, not rounded to a float's precision.
    EXPECT_GE(USER::firstActivity(), before);
    EXPECT_LE(USER::firstActivity(), after);
    EXPECT_EQ(STEPPER::SecondPassed.CountOf(&USER::IncrementSecondsPlayed), 1u);

    // A repeated Init must not subscribe again, or each second would be counted twice.
    USER::Init();
    EXPECT_EQ(STEPPER::SecondPassed.CountOf(&USER::IncrementSecondsPlayed), 1u);
    USER::CreateUser();  // what a later start would never do, but Init guards it
    EXPECT_NE(USER::userID(), id);
}

// A stored userID alone makes Init skip the creation. The missing group shows that it does not
// fill in the rest of an identity around the id it found.
TEST_F(UserTest, AStoredIdentityIsKept) {
    USEFUL::SaveValue("userID", "kept-id");
    USER::Init();
    EXPECT_EQ(USER::userID(), "kept-id");
    EXPECT_FALSE(USEFUL::IsSaved("group"));
}

struct FirstActivityCase {
    const char* name;
    // Runs in the test body, after SetUp has prepared the store; the table of cases is built
    // before any fixture exists.
    void (*store)();
    std::int64_t expected;
};
// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const FirstActivityCase& c, std::ostream* out) {
    *out << c.name;
}

class FirstActivityTest : public UserTest,
                          public ::testing::WithParamInterface<FirstActivityCase> {};

// USER::Init is not called, so the value read can only come from what the case stored.
TEST_P(FirstActivityTest, ReadsWhatWasStored) {
    GetParam().store();
    EXPECT_EQ(USER::firstActivity(), GetParam().expected);
}

// The expected value of the float case repeats the conversion, because 6.4851e17 has no exact
// float and the integer 648510000000000000 would not match. Unreadable text and a missing value
// both read as 0.
INSTANTIATE_TEST_SUITE_P(
    Stored, FirstActivityTest,
    ::testing::Values(
        FirstActivityCase{"Exact", [] { USER::firstActivity(638400000012345678); },
                          638400000012345678},
        // An older build wrote a float: still read, at its precision.
        FirstActivityCase{"LegacyFloat", [] { USEFUL::SaveValue("firstActivity", 6.4851e17f); },
                          static_cast<std::int64_t>(6.4851e17f)},
        FirstActivityCase{"Malformed", [] { USEFUL::SaveValue("firstActivity", "soon"); }, 0},
        FirstActivityCase{"Missing", [] {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserTest, TenSecondsWithFourOfThemOnline) {
    USER::Init();
    // Declared outside the loop because the lambda reads it by reference: each call asks for the
    // network state of the current second. Four reachable seconds of ten give 0.4.
    int second = 0;
    USER::networkReachable = [&] { return second % 5 < 2; };  // seconds 0, 1, 5, 6
    for (second = 0; second < 10; ++second) USER::IncrementSecondsPlayed();
    EXPECT_EQ(USER::secondsPlayed(), 10);
    EXPECT_FLOAT_EQ(USER::internetRatio(), 0.4f);
    EXPECT_EQ(USER::sessionLength, 10);
}

// What a restart would find: the store read back from its file.
std::int32_t SecondsOnDisk() {
    engine::Settings::Open(engine::Settings::Instance().File());
    return USEFUL::LoadIntValue("secondsPlayed", 0);
}

// Each save of the store waits for the disk, so the per-second values go to the store every
// kSecondsPerSave seconds and at the end, and read back current in between.
TEST_F(UserTest, SecondsPlayedAreSavedEveryTenSecondsAndAtTheEnd) {
    USER::Init();
    USER::networkReachable = [] { return true; };
    // Starts at 1 and so runs one second short of a save: USER already reports the seconds, the
    // file still has none.
    for (int i = 1; i < USER::kSecondsPerSave; ++i) USER::IncrementSecondsPlayed();
    EXPECT_EQ(USER::secondsPlayed(), USER::kSecondsPerSave - 1);
    EXPECT_FLOAT_EQ(USER::internetRatio(), 1.0f);
    EXPECT_EQ(SecondsOnDisk(), 0);

    // The tenth second triggers the save. The file then holds all ten although SecondsOnDisk
    // reopened the store in between, so the unsaved seconds are kept outside the store.
    USER::IncrementSecondsPlayed();
    EXPECT_EQ(SecondsOnDisk(), USER::kSecondsPerSave);
    EXPECT_FLOAT_EQ(USEFUL::LoadFloatValue("internetRatio", 0), 1.0f);

    USER::networkReachable = [] { return false; };
    // Three offline seconds stay below the next save, so only Finish can bring them to the file:
    // 13 seconds, 10 of them online.
    for (int i = 0; i < 3; ++i) USER::IncrementSecondsPlayed();
    EXPECT_EQ(SecondsOnDisk(), USER::kSecondsPerSave);
    USER::Finish();
    EXPECT_EQ(SecondsOnDisk(), USER::kSecondsPerSave + 3);
    EXPECT_FLOAT_EQ(USEFUL::LoadFloatValue("internetRatio", 0), 10.0f / 13);
    EXPECT_EQ(USER::secondsPlayed(), USER::kSecondsPerSave + 3);
}

TEST_F(UserTest, SettingSecondsPlayedReplacesTheUnsavedSeconds) {
    USER::Init();
    for (int i = 0; i < 3; ++i) USER::IncrementSecondsPlayed();
    // Three seconds are still unsaved here. The setter must drop them and write at once: 100, not
    // 103, and 101 after one more second and Finish.
    USER::secondsPlayed(100);
    EXPECT_EQ(USER::secondsPlayed(), 100);
    EXPECT_EQ(SecondsOnDisk(), 100);
    USER::IncrementSecondsPlayed();
    USER::Finish();
    EXPECT_EQ(SecondsOnDisk(), 101);
}

TEST_F(UserTest, TheRecordCarriesTheDeviceNotTheStoredTexts) {
    USER::Init();
    USER::Load();
    // Set after Load, so the record must take the value current when ReturnUser is called.
    USER::timesPlayed(3);
    const USER::User a = USER::ReturnUser();
    const USER::User b = USER::ReturnUser();
    EXPECT_EQ(a.language, engine::Device::SystemLanguage());
    EXPECT_EQ(a.version, engine::Device::ApplicationVersion());
    EXPECT_EQ(USER::language(), "");
    EXPECT_EQ(USER::version(), "");
    EXPECT_EQ(a.timesPlayed, 3);
    EXPECT_EQ(a.firstActivity, USER::firstActivity());
    nlohmann::ordered_json ja = a.ToJson(), jb = b.ToJson();
    // The time of last activity may differ between the two calls, so it is left out of the
    // comparison.
    ja.erase("lastActivity");
    jb.erase("lastActivity");
    EXPECT_EQ(ja, jb);
}

// A decimal comma wherever the C++ locale is consulted.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(UserTest, TheRecordsJsonEscapesTextsAndWritesPoints) {
    // The new locale owns the facet and deletes it, so there is no delete here.
    const std::locale previous = std::locale::global(std::locale(std::locale(), new CommaPoint));
    USER::User user;
    user.sessions = 2;
    user.lastActivity = 638400000012345678;
    user.language = "Eng\"lish\"\nsecond line\\";
    user.version = "1.0";
    // The shortest decimal that reads back as the same float; going through a double would write
    // more digits.
    user.deltaTime = 0.016666668f;
    user.internetRatio = 0.5f;
    const std::string text = user.ToJsonText();
    // Restored right after the call, so that the checks and their messages are not formatted with
    // the comma.
    std::locale::global(previous);

    // Comparing the whole text also fixes the order of the fields and the spelling of the numbers,
    // which a comparison of parsed values would miss.
    EXPECT_EQ(text,
              R"({"sessions":2,"secondsPlayed":0,"interstitialsWatched":0,)"
              R"("rewardedVideosWatched":0,"lastActivity":638400000012345678,"firstActivity":0,)"
              R"("timesPlayed":0,"group":0,"language":"Eng\"lish\"\nsecond line\\",)"
              R"("version":"1.0","deltaTime":0.016666668,"internetRatio":0.5})");
    const auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["language"], user.language);
}

}  // namespace
