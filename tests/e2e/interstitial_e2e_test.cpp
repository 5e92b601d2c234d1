// Interstitials between plays against a server process: the switch in the rest database, a
// house ad served or not, the fill-rate counters in both databases, the profile and the events.

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

const std::string kPlayer = PlayerId("d");
const std::string kFillRate = "/Settings/Advertisement/Admob/FillRate/";

struct InterstitialCase {
    const char* name;
    Json allowed;   // "InterstitialAllowed" in the rest database; null leaves it absent
    bool adServed;  // the server has a house ad to give
    bool shows;     // each press shows an ad (and the script closes it)
};
void PrintTo(const InterstitialCase& c, std::ostream* out) {
    *out << c.name;
}

const InterstitialCase kInterstitialCases[] = {
    {"AllowedWithAd", true, true, true},
    {"AllowedWithoutAd", true, false, false},
    {"ForbiddenWithAd", false, true, false},
    {"ForbiddenWithoutAd", false, false, false},
    // Neither true nor false: the switch keeps its first value, true.
    {"YesWithAd", "yes", true, true},
    {"YesWithoutAd", "yes", false, false},
};

// Puts a house ad on the server: its picture in storage, the list in ads.json.
void ServeHouseAd(ServerProcess& server) {
    const std::string png = ReadFile(SMASHWICK_SOURCE_DIR "/content/scenes/thumbnails/Castle.png");
    ASSERT_FALSE(png.empty());
    httplib::Client c("127.0.0.1", server.Port());
    auto r = c.Post("/v0/b/smashwick/o?name=" + Encode("ads/house.png"), AdminHeaders(), png,
                    "image/png");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    WriteFile(server.DataDir() / "ads.json", Json{{"ads",
                                                   {{{"image", "ads/house.png"},
                                                     {"text", "Another game of ours"},
                                                     {"link", "https://example.org/app"}}}}}
                                                 .dump());
}

class InterstitialE2E : public ::testing::TestWithParam<InterstitialCase> {};

TEST_P(InterstitialE2E, EachPlayAsksTheAdPolicyAndCountsWhatHappened) {
    const InterstitialCase& c = GetParam();
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    if (c.adServed) ServeHouseAd(server);
    if (!c.allowed.is_null())
        server.PutApp("rest", "/Settings/Advertisement/InterstitialAllowed", c.allowed);

    // Next scene, then reload; a shown ad takes all input until its close button is tapped.
    std::string script = "90 tap NextSceneButton\n";
    if (c.shows) script += "120 tap Close Ad\n";
    script += "180 tap ReloadSceneButton\n";
    if (c.shows) script += "210 tap Close Ad\n";
    Game game(kPlayer);
    GameOptions options;
    options.frames = 260;
    options.realtime = true;
    options.script = script;
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText << run.log;
    const Json& report = run.report;

    const bool allowed = c.allowed != false;
    const int requested = allowed ? 2 : 0;
    const int received = c.shows ? 2 : 0;
    for (const char* ns : {"rest", "tobrack"}) {
        SCOPED_TRACE(ns);
        EXPECT_EQ(server.GetApp(ns, kFillRate + "Requested"), requested);
        EXPECT_EQ(server.GetApp(ns, kFillRate + "Received"), received);
    }
    EXPECT_EQ(report["timesPlayed"], 2);
    EXPECT_EQ(report["interstitialsWatched"], received);
    if (report.contains("interstitialAllowed")) {
        EXPECT_EQ(report["interstitialAllowed"], allowed);
    }
    if (report.contains("adShowing")) {
        EXPECT_EQ(report["adShowing"], false);
    }

    // Each press: the ad policy first, then the play's own event.
    if (report.contains("analyticsEvents")) {
        std::vector<std::string> order;
        for (const char* play : {"Next Scene", "Reload Scene"}) {
            if (allowed) order.push_back("RequestInterstitial");
            if (c.shows) order.push_back("ShowInterstitial");
            order.push_back(play);
        }
        EXPECT_EQ(report["analyticsEvents"], Json(order));
    }

    // The policy's events name the player under "userID"; the screen's carry the player's id
    // as the parameter's name and value.
    const Json requests = server.Events("RequestInterstitial", kPlayer);
    const Json shows = server.Events("ShowInterstitial", kPlayer);
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(requested)) << requests.dump();
    EXPECT_EQ(shows.size(), static_cast<std::size_t>(received)) << shows.dump();
    for (const Json& e : requests) EXPECT_EQ(e["params"], (Json{{"userID", kPlayer}}));
    for (const char* play : {"Next Scene", "Reload Scene"}) {
        const Json events = server.Events(play, kPlayer);
        ASSERT_EQ(events.size(), 1u) << play;
        EXPECT_EQ(events[0]["params"], (Json{{kPlayer, kPlayer}})) << play;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, InterstitialE2E, ::testing::ValuesIn(kInterstitialCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
