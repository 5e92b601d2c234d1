// The game's leaderboard against a server process: what it submits and the rank it shows, by
// the server's count and by reading the ordered section (server without the rank extension).

#include <tuple>

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

// The board's section in the game's own database.
const std::string kBoard = "/LEADERBOARD/Destruction";

// Ids sort as their first character: "1…" < "8…" (the player) < "a…".
const std::string kPlayer = PlayerId("8");
const std::string kBefore = PlayerId("1");
const std::string kAfter = PlayerId("a");
const std::string kLast = PlayerId("b");

Json Scored(double score) {
    return {{".value", score}, {".priority", score}};
}

struct RankCase {
    const char* name;
    float total;                                      // the player's banked destruction
    std::vector<std::pair<std::string, Json>> board;  // entries there before the game starts
    int rank;                                         // the player's rank afterwards
};
// A (case, method) pair; gtest's own tuple printer would show the method's address.
void PrintTo(const std::tuple<RankCase, const char*>& param, std::ostream* out) {
    *out << std::get<0>(param).name << ", " << std::get<1>(param);
}

const RankCase kRankCases[] = {
    {"ThreeScores", 30, {{kBefore, Scored(10)}, {kAfter, Scored(50)}}, 2},
    // Equal scores: the later id ranks better; the player sits between the two others.
    {"Tie", 30, {{kBefore, Scored(30)}, {kAfter, Scored(30)}}, 2},
    // The player's earlier, higher score is replaced by the lower one.
    {"LowerResubmission", 30, {{kPlayer, Scored(100)}, {kAfter, Scored(50)}}, 2},
    {"SingleEntry", 30, {}, 1},
    // No priority sorts first (lowest rank), a text priority last (best rank).
    {"NoAndTextPriority",
     30,
     {{kBefore, Json(7)}, {kAfter, Json{{".value", "x"}, {".priority", "name"}}}},
     2},
};

class LeaderboardE2E : public ::testing::TestWithParam<std::tuple<RankCase, const char*>> {};

TEST_P(LeaderboardE2E, TheRankShownIsTheSubmittedScoresRank) {
    const auto& [c, method] = GetParam();
    const bool bySection = std::string(method) == "section";
    ServerProcess server;
    ASSERT_TRUE(server.Start(bySection ? std::vector<std::string>{"--no-rank-extension"}
                                       : std::vector<std::string>{}));
    for (const auto& [key, entry] : c.board) server.Put("game", kBoard + "/" + key, entry);

    Game game(kPlayer);
    game.SeedFloat("TOTALDESTRUCTION", c.total);
    GameOptions options;
    options.frames = 240;
    options.realtime = true;
    // Once the building stands, the leaderboard button asks again: max(current, total) is the
    // banked 30, the scene having lost next to nothing yet.
    options.script = "60 tap LeaderBoardButton\n";
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& report = run.report;
    ASSERT_TRUE(report.is_object());

    const Json board = server.Get("game", kBoard, "format=export");
    ASSERT_TRUE(board.contains(kPlayer)) << board.dump();
    EXPECT_EQ(board[kPlayer][".value"].get<double>(), c.total);
    EXPECT_EQ(board[kPlayer][".priority"].get<double>(), c.total);

    EXPECT_EQ(report["rank"], c.rank) << report.dump();
    EXPECT_EQ(report["leaderboardText"], std::to_string(c.rank));
    if (report.contains("rankMethod")) {
        EXPECT_EQ(report["rankMethod"], method);
    }
    if (!bySection) {
        EXPECT_EQ(server.Rank(kPlayer),
                  (Json{{"rank", c.rank}, {"count", static_cast<int>(board.size())}}));
    }
    EXPECT_NE(run.log.find("Global Rank: " + std::to_string(c.rank)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, LeaderboardE2E,
                         ::testing::Combine(::testing::ValuesIn(kRankCases),
                                            ::testing::Values("count", "section")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param);
                         });

// The request the screen makes when it starts, before the scene's blocks have started: the
// fresh building has destroyed nothing (its blocks have no start height yet and must not count
// their whole height), so the banked total is what goes to the board.
TEST(LeaderboardStartE2E, TheFirstRequestSubmitsTheBankedTotal) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    server.Put("game", kBoard + "/" + kAfter, Scored(50));
    Game game(kPlayer);
    game.SeedFloat("TOTALDESTRUCTION", 30);
    GameOptions options;
    // Four seconds: the submission and the rank query that waits on it must both be answered
    // before the run ends, also on a loaded machine.
    options.frames = 240;
    options.realtime = true;
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json board = server.Get("game", kBoard, "format=export");
    EXPECT_EQ(board[kPlayer][".value"], 30.0) << board.dump();
    EXPECT_EQ(board[kPlayer][".priority"], 30.0);
    EXPECT_EQ(run.report["rank"], 2);
}

class SceneChangeE2E : public ::testing::TestWithParam<const char*> {};

// The next-scene button banks the scene's destruction; the board then holds the new total as
// value and priority, and the rank shown is that score's.
TEST_P(SceneChangeE2E, SubmitsTheBankedTotalAndShowsItsRank) {
    const bool bySection = std::string(GetParam()) == "section";
    ServerProcess server;
    ASSERT_TRUE(server.Start(bySection ? std::vector<std::string>{"--no-rank-extension"}
                                       : std::vector<std::string>{}));
    server.Put("game", kBoard + "/" + kBefore, Scored(10));
    // Above anything one bomb on Pyramid can bank (blocks that fall into the sea keep their
    // displacement in the score, so a bombed building scores well over a hundred).
    server.Put("game", kBoard + "/" + kAfter, Scored(5000));
    server.Put("game", kBoard + "/" + kLast, Scored(29));

    Game game(kPlayer);
    game.SeedFloat("TOTALDESTRUCTION", 29);
    GameOptions options;
    options.frames = 480;
    options.realtime = true;
    options.extraArgs = {"--scene", "Pyramid"};
    // A bomb on the building (the scripted bomb game), then the next scene once it has gone off.
    options.script =
        ReadFile(SMASHWICK_SOURCE_DIR "/tests/data/scripts/bomb.txt") + "420 tap NextSceneButton\n";
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& report = run.report;
    ASSERT_TRUE(report.is_object());

    // At the start the player's 29 ties with a later id and ranks third; the change banks the
    // bombed scene's destruction on top, which lifts the player above it.
    const double total = report["totalDestruction"].get<double>();
    ASSERT_GT(total, 29.0);
    const Json board = server.Get("game", kBoard, "format=export");
    EXPECT_EQ(board[kPlayer][".value"].get<double>(), total);
    EXPECT_EQ(board[kPlayer][".priority"].get<double>(), total);
    const int expected = 2;
    EXPECT_EQ(report["rank"], expected) << report.dump();
    EXPECT_EQ(report["leaderboardText"], std::to_string(expected));
    if (!bySection) {
        EXPECT_EQ(server.Rank(kPlayer)["rank"], expected);
    }
    EXPECT_EQ(report["timesPlayed"], 1);
}

// Counts the lines of the server's request log that start with `request`.
int Requests(const std::string& log, const std::string& request) {
    int n = 0;
    for (std::size_t at = log.find(request); at != std::string::npos;
         at = log.find(request, at + 1))
        if (at == 0 || log[at - 1] == '\n') ++n;
    return n;
}

// A new scene asks for the rank again; a reload plays the same scene and does not.
TEST(LeaderboardRequestsE2E, OneAtTheStartAndOnePerNewSceneNoneOnAReload) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Game game(kPlayer);
    GameOptions options;
    options.frames = 200;
    options.realtime = true;
    options.script = "60 tap NextSceneButton\n120 tap ReloadSceneButton\n";
    GameResult run = game.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string log = server.Log();
    EXPECT_EQ(Requests(log, "PUT /LEADERBOARD/Destruction/" + kPlayer + ".json "), 2) << log;
    // Each scene's own board is asked too, once per scene shown: a read of its best, then its
    // rank. The log shows paths only, so the global board's rank requests are the rest.
    const int sceneBoards = Requests(log, "GET /SceneBest/");
    EXPECT_EQ(sceneBoards, 2) << log;
    EXPECT_EQ(Requests(log, "GET /ext/v1/rank ") - sceneBoards, 2) << log;
    EXPECT_EQ(run.report["timesPlayed"], 2);
    EXPECT_EQ(run.report["rank"], 1);
}

INSTANTIATE_TEST_SUITE_P(ByMethod, SceneChangeE2E, ::testing::Values("count", "section"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace e2e
