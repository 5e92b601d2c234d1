// Usage statistics against a server process: when the player record is written, as the two
// databases see it arrive.

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

const std::string kPlayer = PlayerId("7");

std::string RecordPath() {
    return ServerProcess::AppPath("/Users/UserStatistics/" + kPlayer.substr(0, 1) + "/" + kPlayer);
}

struct IntervalCase {
    const char* name;
    std::optional<double> feature;  // "AnalyticsInterval" in the maker's database
    std::optional<double> setting;  // "Settings/Analytics/UploadInterval" in both databases
    std::vector<int> steps;         // clock steps that write the record
    float interval;                 // the upload interval at the end
};
void PrintTo(const IntervalCase& c, std::ostream* out) {
    *out << c.name;
}

const IntervalCase kIntervalCases[] = {
    {"FeatureOfFive", 5.0, std::nullopt, {1, 6, 11, 16}, 5},
    {"NothingSet", std::nullopt, std::nullopt, {1}, 30},
    // The database's value holds only until the next step reads the feature's default again.
    {"DatabaseSettingLastsOneStep", std::nullopt, 2.0, {1}, 30},
    {"FeatureOverDatabaseSetting", 5.0, 1.0, {1, 6, 11, 16}, 5},
};

class AnalyticsIntervalE2E : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(AnalyticsIntervalE2E, WritesTheRecordAtTheStepsTheIntervalGives) {
    const IntervalCase& c = GetParam();
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    if (c.feature)
        server.PutApp("tobrack", "/Settings/Features/AnalyticsInterval", {{"Value", *c.feature}});
    if (c.setting)
        for (const char* ns : {"rest", "tobrack"})
            server.PutApp(ns, "/Settings/Analytics/UploadInterval", *c.setting);

    // Every write of the record reaches these streams, in order.
    Stream rest(server.Port(), RecordPath() + ".json?ns=rest");
    Stream tobrack(server.Port(), RecordPath() + ".json?ns=tobrack");
    ASSERT_TRUE(rest.WaitConnected());
    ASSERT_TRUE(tobrack.WaitConnected());

    Game game(kPlayer);
    GameOptions options;
    options.frames = 1230;  // 20.5 s: the clock steps 20 times
    options.realtime = true;
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& report = run.report;

    for (Stream* stream : {&rest, &tobrack}) {
        SCOPED_TRACE(stream == &rest ? "rest" : "tobrack");
        std::vector<int> steps;
        for (const Json& record : PutRecords(stream->Events()))
            steps.push_back(record.value("secondsPlayed", -1));
        EXPECT_EQ(steps, c.steps);
    }
    for (const char* ns : {"rest", "tobrack"}) {
        const Json stored = server.Get(ns, RecordPath());
        EXPECT_EQ(stored.value("secondsPlayed", -1), c.steps.back()) << ns << " " << stored.dump();
        EXPECT_EQ(stored.value("sessions", -1), 1) << ns;
    }
    EXPECT_EQ(report["secondsPlayed"], 20);
    if (report.contains("secondsPassed")) {
        EXPECT_EQ(report["secondsPassed"], 20);
    }
    if (report.contains("statisticsUploads")) {
        EXPECT_EQ(report["statisticsUploads"], c.steps.size());
    }
    if (report.contains("uploadInterval")) {
        EXPECT_EQ(report["uploadInterval"], c.interval);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AnalyticsIntervalE2E, ::testing::ValuesIn(kIntervalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
