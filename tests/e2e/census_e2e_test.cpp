// The census against a server process: eight running games answer every change of a request
// node once in each database, and a server restart in the middle counts nobody twice.

#include <algorithm>
#include <memory>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

constexpr int kGames = 8;
constexpr int kRequests = 10;

Json Count(ServerProcess& server, const char* ns) {
    return server.GetApp(ns, "/Users/ActiveUsers");
}

// Waits until both databases count `expected`.
bool CountsReach(ServerProcess& server, int expected) {
    return WaitUntil(
        [&] { return Count(server, "rest") == expected && Count(server, "tobrack") == expected; });
}

TEST(CensusE2E, EveryRunningGameAnswersEachRequestOnceInBothDatabases) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());

    std::vector<std::unique_ptr<Game>> games;
    std::vector<std::string> ids;
    for (int i = 0; i < kGames; ++i) {
        ids.push_back(PlayerId("c" + std::to_string(i)));
        games.push_back(std::make_unique<Game>(ids.back()));
        GameOptions options;
        options.frames = 1500;  // 25 s, well past the census
        options.realtime = true;
        ASSERT_TRUE(games.back()->Start(server, options));
    }

    // Each start is answered by both request listeners: two in each database per game.
    int expected = kGames * 2;
    ASSERT_TRUE(CountsReach(server, expected))
        << "rest " << Count(server, "rest") << ", tobrack " << Count(server, "tobrack");

    for (int request = 1; request <= kRequests; ++request) {
        if (request == kRequests / 2 + 1) {
            // The games' streams break and reconnect to the same data: nothing is new to them.
            ASSERT_TRUE(server.Restart());
            EXPECT_EQ(Count(server, "rest"), expected);
        }
        // Either database's request node counts every game in both.
        const char* ns = request % 2 ? "rest" : "tobrack";
        server.PutApp(ns, "/Users/GetActiveUsers", request);
        expected += kGames;
        ASSERT_TRUE(CountsReach(server, expected))
            << "request " << request << ": rest " << Count(server, "rest") << ", tobrack "
            << Count(server, "tobrack") << ", expected " << expected;
    }

    for (auto& game : games) {
        GameResult run = game->Finish();
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    }
    // Every stream has reconnected by the end: a repeated answer would show here.
    EXPECT_EQ(expected, 96);
    EXPECT_EQ(Count(server, "rest"), 96);
    EXPECT_EQ(Count(server, "tobrack"), 96);
    for (const char* ns : {"rest", "tobrack"}) {
        const Json last = server.GetApp(ns, "/Users/LastUser");
        ASSERT_TRUE(last.is_string()) << ns;
        EXPECT_NE(std::find(ids.begin(), ids.end(), last.get<std::string>()), ids.end()) << ns;
    }
}

}  // namespace
}  // namespace e2e
