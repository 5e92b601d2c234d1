// The work-time tracker against a server process: a tracked run that cannot reach the server
// keeps its stamp in the pending file; the next one, against a running server, stores both
// stamps with their times of day, removes the file and counts them as one work session.

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr long long kTicksPerSecond = 10000000;
constexpr long long kTicksPerDay = 86400 * kTicksPerSecond;

// The time of day of local ticks, "HH:mm:ss".
std::string TimeOfDay(long long ticks) {
    const long long seconds = ticks % kTicksPerDay / kTicksPerSecond;
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

long long StampOf(const GameResult& run) {
    const Json& workTime = run.report["workTime"];
    EXPECT_TRUE(workTime.is_object()) << run.report.dump();
    return workTime.is_object() ? workTime["timeStamp"].get<long long>() : 0;
}

TEST(WorkTimeE2E, AnUnconfirmedStampWaitsForTheNextTrackedRun) {
    // With --now the two runs start twenty minutes apart on the local clock.
    const bool clock = GameHasFlag("--now");
    auto at = [&](const char* when) {
        return clock ? std::vector<std::string>{"--now", when} : std::vector<std::string>{};
    };

    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Game game(PlayerId("7"));
    const fs::path pending = game.DataDir() / "pendingTimeStamps.txt";

    GameOptions offline;
    offline.frames = 120;  // past the one-second check
    const RefusedPort nobody;
    ASSERT_GT(nobody.Port(), 0);
    offline.serverUrl = nobody.Url();
    offline.extraArgs = {"--track-work-time"};
    for (const std::string& a : at("2026-12-24T10:00:00")) offline.extraArgs.push_back(a);
    GameResult first = game.Run(server, offline);
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    const long long firstStamp = StampOf(first);
    EXPECT_EQ(ReadFile(pending), std::to_string(firstStamp) + "\n");
    EXPECT_EQ(first.report["workTime"]["tracked"], false);
    EXPECT_NE(first.log.find("WorkTime tracking: failed!"), std::string::npos);
    if (clock) {
        EXPECT_EQ(TimeOfDay(firstStamp), "10:00:00");
    }

    GameOptions online;
    online.frames = 120;
    online.extraArgs = {"--track-work-time", "--work-time", "{ZOR 2}"};
    for (const std::string& a : at("2026-12-24T10:20:00")) online.extraArgs.push_back(a);
    GameResult second = game.Run(server, online);
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    const long long secondStamp = StampOf(second);
    EXPECT_FALSE(fs::exists(pending)) << ReadFile(pending);

    const Json stored = server.Get("rest", "/WorkTimeTracker/" + Encode("{ZOR 2}"));
    EXPECT_EQ(stored, (Json{{std::to_string(firstStamp), TimeOfDay(firstStamp)},
                            {std::to_string(secondStamp), TimeOfDay(secondStamp)}}));

    // The work time was read after this run's stamp was stored: one session, both stamps.
    const Json& workTime = second.report["workTime"];
    EXPECT_EQ(workTime["tracked"], true);
    EXPECT_EQ(workTime["project"], "{ZOR 2}");
    EXPECT_EQ(workTime["sessions"], 1) << workTime.dump();
    const double hours = static_cast<double>(secondStamp - firstStamp) / 3600 / kTicksPerSecond;
    EXPECT_NEAR(workTime["hours"].get<double>(), hours, 1e-6);
    EXPECT_NEAR(workTime["dailyHours"].get<double>(), hours, 1e-6);
    if (clock) {
        EXPECT_EQ(TimeOfDay(secondStamp), "10:20:00");
    }
    EXPECT_NE(ReadFile(game.DataDir() / "stdout.txt").find("{ZOR 2} WorkTime: "),
              std::string::npos);
}

}  // namespace
}  // namespace e2e
