// The way into the game, run as the program: the consent screen, the intro with its daily
// streak, the play screen, and the premium screen; what a decline leaves behind; which runs start
// the online services.
#include <gtest/gtest.h>

#include <set>

#include "game_process.h"

namespace smashwick_test {
namespace {

// The consent field of the report must equal this text exactly. SeedConsent writes the same words
// under the key Accepted, so a seeded folder and a tap on acceptButton leave the same consent.
constexpr const char* kAccepted = "Privacy Policy (GDPR) accepted";

// Keeps the names in load order, so comparing the whole list also catches a screen loaded twice or
// one that should not have appeared.
std::vector<std::string> ScreenNames(const nlohmann::json& report) {
    std::vector<std::string> names;
    for (const auto& load : report["screens"]) names.push_back(load["name"]);
    return names;
}

// Gives the frame of the first load with that name, or -1 when there was none. The -1 then fails
// the frame checks of the callers: for World, -1 - 60 is -61, far below the 58 that is asked for.
long long ScreenFrame(const nlohmann::json& report, const std::string& name) {
    for (const auto& load : report["screens"])
        if (load["name"] == name) return load["frame"];
    return -1;
}

// Files named like a date ("1 1 2021"): three numbers separated by single spaces.
std::set<std::string> DateFiles(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        int spaces = 0;
        // An empty name starts out as false, so it can never count as a date.
        bool digits = !name.empty();
        for (char c : name) {
            if (c == ' ')
                ++spaces;
            else if (c < '0' || c > '9')
                digits = false;
        }
        // Two spaces and otherwise only digits make a date file. "1 1 2021" passes, while log.txt
        // and settings.txt fail on their first letter.
        if (digits && spaces == 2) names.insert(name);
    }
    return names;
}

// Gives each test a data folder of its own. A test may start the program several times in that
// folder, and what one run stored is what the next one finds.
class FirstScreens : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = FreshDataDir("first"); }
    void TearDown() override {
        // The error_code overloads keep the clean-up from throwing when a file is absent, as the
        // .txt is for a run without a script. RunGame puts the report and the script beside the
        // folder, not in it, so remove_all does not reach them.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove(dir_.parent_path() / (dir_.filename().string() + ".json"), ec);
        fs::remove(dir_.parent_path() / (dir_.filename().string() + ".txt"), ec);
    }
    fs::path dir_;
};

TEST_F(FirstScreens, AcceptThenPlayLeadsThroughTheIntroToTheWorld) {
    const GameRun run =
        RunGame(dir_, {"--frames", "160", "--size", "1280x720", "--now", "2021-01-01T10:00:00"},
                "20 tap acceptButton\n60 tap playButton\n");
    ASSERT_EQ(run.exitCode, 0);
    const nlohmann::json& r = run.report;
    // The first tap comes at frame 20 and the second at frame 60, so the intro must be up and its
    // button in place by then.
    EXPECT_EQ(ScreenNames(r), (std::vector<std::string>{"Consent", "Intro", "World"}));
    const long long world = ScreenFrame(r, "World");
    // The play screen follows the tap by about 60 frames, one second of game time. With the tap at
    // frame 60, a load from frame 118 to frame 122 is accepted.
    EXPECT_GE(world - 60, 58);
    EXPECT_LE(world - 60, 62);
    EXPECT_EQ(r["screen"], "World");
    EXPECT_EQ(r["streakText"], "1");
    EXPECT_FALSE(r["versionText"].get<std::string>().empty());
    EXPECT_EQ(r["consent"], kAccepted);
    // The quit field holds the frame at which the game ended the run itself, and null when the run
    // simply used up its frames.
    EXPECT_EQ(r["quit"], nullptr);
    EXPECT_EQ(r["sessions"], 1);
    EXPECT_EQ(DateFiles(dir_), std::set<std::string>{"1 1 2021"});
    // The day file is empty: its name alone carries the date.
    EXPECT_EQ(fs::file_size(dir_ / "1 1 2021"), 0u);
    // The full policy the privacy-policy button opens is there too.
    EXPECT_TRUE(fs::exists(dir_ / "privacy-policy.html"));
}

TEST_F(FirstScreens, DeclineQuitsAndLeavesNothingBehind) {
    // The limit of 200 frames is far beyond the tap, so a report that stops at frame 21 can only
    // come from the quit.
    const GameRun run = RunGame(dir_, {"--frames", "200"}, "20 tap declineButton\n");
    ASSERT_EQ(run.exitCode, 0);
    const nlohmann::json& r = run.report;
    // The click comes with the release, the frame after the press; the run ends with it.
    EXPECT_EQ(r["quit"], 21);
    EXPECT_EQ(r["frame"], 21);
    EXPECT_EQ(r["screen"], "Consent");
    EXPECT_EQ(r["consent"], nullptr);
    EXPECT_EQ(r["streakText"], nullptr);
    EXPECT_TRUE(DateFiles(dir_).empty());
    // Nothing was sent: no player, no session, no events, no server started for them.
    EXPECT_EQ(r["sessions"], 0);
    // The report keeps its online fields even when no service started. They then hold an empty id
    // and an empty list.
    EXPECT_EQ(r["userID"], "");
    EXPECT_EQ(r["analyticsEvents"], nlohmann::json::array());
    EXPECT_EQ(r["embedded"], false);
    EXPECT_FALSE(fs::exists(dir_ / "server"));
    std::ifstream settings(dir_ / "settings.txt");
    // Reads the whole file into one string. A file that was never written gives an empty string,
    // which passes the check below just as well.
    const std::string stored((std::istreambuf_iterator<char>(settings)), {});
    EXPECT_EQ(stored.find("Accepted"), std::string::npos) << stored;
}

TEST_F(FirstScreens, TheIntrosExitQuits) {
    // With the consent already stored, the program goes on to the intro by itself, in time for the
    // tap at frame 6. The click follows at frame 7, when the press is released.
    SeedConsent(dir_);
    const GameRun run = RunGame(dir_, {"--frames", "100"}, "6 tap exitButton\n");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.report["screen"], "Intro");
    EXPECT_EQ(run.report["quit"], 7);
    EXPECT_EQ(run.report["frame"], 7);
}

TEST_F(FirstScreens, ALaterStartForwardsAtOnceAndStillStartsTheServices) {
    // This first run stores the consent through the real button. The second run is a new process,
    // so it can learn of it only from the data folder.
    ASSERT_EQ(RunGame(dir_, {"--frames", "40"}, "20 tap acceptButton\n").exitCode, 0);
    const GameRun second = RunGame(dir_, {"--frames", "40"});
    ASSERT_EQ(second.exitCode, 0);
    const nlohmann::json& r = second.report;
    EXPECT_EQ(ScreenNames(r), (std::vector<std::string>{"Consent", "Intro"}));
    // The consent screen still loads first, but it passes control on without a tap, and the intro
    // is there at frame 2.
    EXPECT_EQ(ScreenFrame(r, "Intro"), 2);
    // The count carries over from the first run, so it shows that the services started in both.
    EXPECT_EQ(r["sessions"], 2);
    EXPECT_EQ(r["streakText"], "1");
}

TEST_F(FirstScreens, TheIntroTitleIsElevenLettersInARow) {
    SeedConsent(dir_);
    // A tap reaches a world object with a body too (a letter), not only UI.
    const GameRun run = RunGame(dir_, {"--frames", "6"}, "4 tap Letter(Clone)\n");
    // Exit code 0 also shows that the tap found its letter, since a tap without a target makes the
    // program exit with another code.
    ASSERT_EQ(run.exitCode, 0);
    const nlohmann::json& title = run.report["title"];
    // The space in the title counts as a letter with a place of its own, which makes 11. The size
    // has to be settled first because the loop uses the same index for the report and the text.
    ASSERT_EQ(title.size(), 11u);
    const std::string text = "Smashwick 2";
    for (std::size_t i = 0; i < title.size(); ++i) {
        EXPECT_EQ(title[i]["text"], std::string(1, text[i]));
        // The letters stand 1.1 apart: the first at x = -15 and the eleventh at -15 + 1.1 * 10 =
        // -4. The tolerance leaves room for single-precision rounding.
        EXPECT_NEAR(title[i]["x"].get<double>(), -15 + 1.1 * i, 1e-4) << i;
        EXPECT_NEAR(title[i]["y"].get<double>(), 10, 1e-4) << i;
        EXPECT_NEAR(title[i]["z"].get<double>(), 40, 1e-4) << i;
    }
}

TEST_F(FirstScreens, ThePremiumScreenOnlyInforms) {
    SeedConsent(dir_);
    const GameRun run = RunGame(dir_, {"--frames", "4", "--screen", "IAP"});
    ASSERT_EQ(run.exitCode, 0);
    const nlohmann::json& title = run.report["title"];
    const std::string text = "Why you should purchase the premium version";
    ASSERT_EQ(title.size(), text.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        EXPECT_EQ(title[i]["text"], std::string(1, text[i]));
        // The 43 letters are set closer than in the intro, 0.8 apart, so the last one stands at
        // -16 + 0.8 * 42 = 17.6.
        EXPECT_NEAR(title[i]["x"].get<double>(), -16 + 0.8 * i, 1e-4) << i;
        EXPECT_NEAR(title[i]["z"].get<double>(), 40, 1e-4) << i;
    }
    // Back to the play screen; nothing was bought and nothing changed hands.
    const GameRun back =
        RunGame(dir_, {"--frames", "8", "--screen", "IAP"}, "4 tap cancelButton\n");
    ASSERT_EQ(back.exitCode, 0);
    EXPECT_EQ(back.report["screen"], "World");
    EXPECT_EQ(back.report["bucksCount"], 0);
    std::ifstream settings(dir_ / "settings.txt");
    const std::string stored((std::istreambuf_iterator<char>(settings)), {});
    // A settings line separates key and value with a tab. The check passes both when the key is
    // absent and when it holds something other than True.
    EXPECT_EQ(stored.find("ISPREMIUM\tTrue"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("ISADFREE\tTrue"), std::string::npos) << stored;
}

// --screen starts elsewhere, but the services still wait for the consent of that data folder.
struct ScreenStart {
    const char* screen;
    bool consent;
    // The session count expected in the report: 0 as long as the services have not started.
    int sessions;
};
// GoogleTest calls this to describe the parameter when a test fails.
void PrintTo(const ScreenStart& c, std::ostream* out) {
    *out << c.screen << (c.consent ? " with consent" : " without consent");
}

// Takes the data folder from FirstScreens and the case from the parameter interface, so each case
// starts in a fresh folder.
class StartScreens : public FirstScreens, public ::testing::WithParamInterface<ScreenStart> {};

TEST_P(StartScreens, HonourTheConsentOfTheDataFolder) {
    if (GetParam().consent) SeedConsent(dir_);
    const GameRun run = RunGame(dir_, {"--frames", "20", "--screen", GetParam().screen});
    ASSERT_EQ(run.exitCode, 0);
    // The run stays on the screen it was started on, even without consent: it is not sent back to
    // the consent screen.
    EXPECT_EQ(run.report["screen"], GetParam().screen);
    EXPECT_EQ(run.report["sessions"], GetParam().sessions);
    // The server's folder must exist exactly when the report says that the embedded server ran, so
    // the report is checked against the disk.
    EXPECT_EQ(run.report["embedded"], GetParam().consent);
    EXPECT_EQ(fs::exists(dir_ / "server"), GetParam().consent);
}

INSTANTIATE_TEST_SUITE_P(App, StartScreens,
                         ::testing::Values(ScreenStart{"World", false, 0},
                                           ScreenStart{"World", true, 1},
                                           ScreenStart{"Intro", false, 0},
                                           ScreenStart{"IAP", true, 1}),
                         [](const auto& info) {
                             // Test names must be unique within the suite. World occurs twice, and
                             // the suffix keeps the two apart as WorldWithConsent and
                             // WorldWithoutConsent.
                             return std::string(info.param.screen) +
                                    (info.param.consent ? "WithConsent" : "WithoutConsent");
                         });

// One data folder per series of starts, one start per date: the streak each start shows.
struct StreakSeries {
    const char* name;
    std::vector<std::string> dates;  // YYYY-MM-DD
    // Runs parallel to dates: shown[i] is the streak text of the start on dates[i], so both lists
    // need the same length.
    std::vector<std::string> shown;
};
void PrintTo(const StreakSeries& c, std::ostream* out) {
    *out << c.name;
}

class Streaks : public FirstScreens, public ::testing::WithParamInterface<StreakSeries> {};

TEST_P(Streaks, CountConsecutiveCalendarDays) {
    SeedConsent(dir_);
    // A set, because two starts on one day must leave a single day file: TwiceOneDay makes two
    // runs but expects one file.
    std::set<std::string> days;
    for (std::size_t i = 0; i < GetParam().dates.size(); ++i) {
        const std::string& date = GetParam().dates[i];
        // Each start falls in the last second of its day, so a clock only one second ahead would
        // already give the next date and a wrong streak.
        const GameRun run = RunGame(dir_, {"--frames", "4", "--now", date + "T23:59:59"});
        ASSERT_EQ(run.exitCode, 0) << date;
        EXPECT_EQ(run.report["streakText"], GetParam().shown[i]) << date;
        days.insert(date);
    }
    EXPECT_EQ(DateFiles(dir_).size(), days.size());
}

// A streak grows by one for the day after the last start and falls back to 1 after a gap: with 3
// January missing, the series shows 1, 2, 1. The year's end and 29 February are there because
// comparing day or month numbers alone would break those streaks.
INSTANTIATE_TEST_SUITE_P(
    App, Streaks,
    ::testing::Values(
        StreakSeries{"GapBreaks", {"2021-01-01", "2021-01-02", "2021-01-04"}, {"1", "2", "1"}},
        StreakSeries{"AcrossTheYear", {"2020-12-31", "2021-01-01"}, {"1", "2"}},
        StreakSeries{"LeapDay", {"2024-02-28", "2024-02-29", "2024-03-01"}, {"1", "2", "3"}},
        StreakSeries{"TwiceOneDay", {"2021-03-05", "2021-03-05"}, {"1", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace smashwick_test
