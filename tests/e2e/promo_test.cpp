// Cross-promotion against a server process: an install tap in the panel on the play screen, the
// supporter button on the intro with links the server's features give, and the install
// registration of a first start.

#include <ctime>

#include "engine/platform/device.h"
#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

const std::string kPlayer = PlayerId("c0ffee");
constexpr const char* kFezzitLink = "https://apps.example.org/details?id=org.example.fezzit";
// The game gets this through --now, while NowTicks spells out the same moment field by field, so a
// change here must be made there too.
constexpr const char* kNow = "2026-03-05T12:00:00";

// The ticks of kNow on this machine's local clock, as the game computes them.
std::int64_t NowTicks() {
    // std::tm counts years from 1900 and months from 0, so 2026 is stored as 126 and March as 2.
    // The -1 in tm_isdst lets mktime work out daylight saving from the machine's own time zone.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    return engine::Device::LocalTicksAt(static_cast<std::int64_t>(std::mktime(&local)));
}

// Splits at newlines without adding an empty entry for a final one: "a\nb\n" gives two lines and
// an empty text gives none. Blank lines in between are kept, so they would count in the size check
// on the registration file.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // On a last line with no newline, end is npos and the length is huge; substr cuts it to
        // what is left.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

TEST(PromotionE2E, InstallTapOpensThanksMarksRegistersAndReachesAnalytics) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Game game(kPlayer);
    GameOptions options;
    options.frames = 240;
    options.realtime = true;
    options.extraArgs = {"--now", kNow};
    options.script =
        "60 tap OtherAppsButton\n"
        "120 tap Install Fezzit\n";
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& report = run.report;
    ASSERT_TRUE(report.is_object());

    EXPECT_EQ(report["openedLinks"], Json::array({kFezzitLink}));
    EXPECT_EQ(report["refusedLinks"], Json::array());
    const std::vector<std::string> toasts = Toasts(report);
    // Searched for rather than compared as a whole list, so other toasts may appear beside it.
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Thank you for checking out my apps :-)"),
              toasts.end());
    // Fatal on a mismatch, because indexing a const Json array past its end is undefined.
    ASSERT_EQ(report["crossPromoters"].size(), 8u);
    EXPECT_EQ(report["crossPromoters"][0]["name"], "Fezzit");
    EXPECT_EQ(report["crossPromoters"][0]["y"], 3);
    EXPECT_EQ(report["crossPromoters"][4]["name"], "Brunmoor");
    EXPECT_EQ(report["cameraSize"], 5);

    // The project's key as it is, not upper-cased.
    EXPECT_NE(ReadFile(game.DataDir() / "settings.txt").find("s\tFezzit\tdownload\n"),
              std::string::npos);

    const std::vector<std::string> lines = Lines(ReadFile(game.DataDir() / "APPREGISTRATION.csv"));
    ASSERT_EQ(lines.size(), 2u);
    const std::string prefix = "ZOR 2;";
    ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    ASSERT_TRUE(lines[0].ends_with(";installed;")) << lines[0];
    // stoll stops at the semicolon after the digits, so the rest of the line needs no cutting.
    const long long ticks = std::stoll(lines[0].substr(prefix.size()));
    EXPECT_GE(ticks, NowTicks());
    EXPECT_LT(ticks, NowTicks() + 10'000'000) << "within a second of --now";
    EXPECT_TRUE(lines[1].starts_with("org.example.fezzit;")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(";Cross Promotion;")) << lines[1];

    ASSERT_EQ(report["userID"], kPlayer);
    Json events;
    // The game has ended but the server still runs, so its event store can be polled. The lambda
    // fills events by reference, and the checks below use the last answer.
    ASSERT_TRUE(WaitUntil([&] {
        events = server.Events("CrossPromotion_clicked", kPlayer);
        return !events.empty();
    })) << "no CrossPromotion_clicked reached the server";
    ASSERT_EQ(events.size(), 1u) << events.dump();
    EXPECT_EQ(events[0]["params"], (Json{{"userID", kPlayer}}));
}

struct PatreonCase {
    const char* name;
    const char* link;  // the feature "PatreonLink"
    // Decides which of the report's two lists must hold the link; the other must be empty.
    bool opened;
};

const PatreonCase kPatreonCases[] = {
    {"WebLink", "https://support.example.org/maker", true},
    {"FileLink", "file:/etc/passwd", false},
    {"Script", "javascript:alert(1)", false},
    {"Option", "-x", false},
};

void PrintTo(const PatreonCase& c, std::ostream* os) {
    *os << c.name;
}

class PatreonE2E : public ::testing::TestWithParam<PatreonCase> {};

TEST_P(PatreonE2E, SupporterButtonOpensOnlyAWebLink) {
    const PatreonCase& c = GetParam();
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    // Stored before the game starts, so that the first feature read can already find the link.
    server.PutApp("tobrack", "/Settings/Features/PatreonLink", {{"Value", c.link}});
    Game game(kPlayer);
    GameOptions options;
    options.screen = "Intro";
    options.frames = 180;
    options.realtime = true;
    options.script = "150 tap patreonButton\n";
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& report = run.report;
    // Without the features a wrong link list would say nothing about how links are judged, so the
    // test stops here.
    ASSERT_EQ(report["hasFeatures"], true);
    if (c.opened) {
        EXPECT_EQ(report["openedLinks"], Json::array({c.link}));
        EXPECT_EQ(report["refusedLinks"], Json::array());
    } else {
        EXPECT_EQ(report["openedLinks"], Json::array());
        EXPECT_EQ(report["refusedLinks"], Json::array({c.link}));
    }
    // A first start: the invitation went as soon as the features were there.
    EXPECT_EQ(report["invitation"], "gone");
}

// The case name becomes the end of the test's name, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, PatreonE2E, ::testing::ValuesIn(kPatreonCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
