// Moderation and the per-scene boards with the game and the server as processes: headless
// games report a shared scene from the browser's rows until the server hides it (the next
// player's browser no longer lists it, the console's queue does), and a played built-in scene
// sends its score to its own board, whose best and rank the play screen shows.

#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

const std::string kReported = "0000f00d-0000-4000-8000-000000000001";
const std::string kKept = "0000f00d-0000-4000-8000-000000000002";

Json Scored(double score) {
    return {{".value", score}, {".priority", score}};
}

// Opens the browser and reports `scene` for `reason` once its row is there.
GameOptions ReportFromTheBrowser(const std::string& scene, const std::string& reason) {
    GameOptions options;
    options.screen = "SceneEditor";
    options.frames = 600;
    options.realtime = true;
    options.script = "10 tap ToggleBrowserButton\n12 wait " + scene + " Report\n14 tap " + scene +
                     " Report\n18 tap " + scene + " Report " + reason + "\n140 end\n";
    return options;
}

std::vector<std::string> RowNames(const Json& report) {
    std::vector<std::string> names;
    for (const Json& entry : report["browser"]["entries"]) names.push_back(entry.value("name", ""));
    return names;
}

TEST(ModerationE2E, ReportsFromTheBrowserHideASceneFromTheNextPlayersBrowser) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--reports-to-hide", "2"}));
    server.Put("game", "/scene/" + kReported,
               Json{{"Downloads", 5}, {"Likes", 0}, {"Dislikes", 0}, {"uploadTime", 1}});
    server.Put("game", "/scene/" + kKept,
               Json{{"Downloads", 1}, {"Likes", 0}, {"Dislikes", 0}, {"uploadTime", 2}});

    const std::pair<std::string, const char*> reporters[] = {{PlayerId("a1"), "offensive"},
                                                             {PlayerId("b2"), "spam"}};
    for (const auto& [uid, reason] : reporters) {
        Game player(uid);
        GameResult run = player.Run(server, ReportFromTheBrowser(kReported, reason));
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_EQ(RowNames(run.report), (std::vector<std::string>{kReported, kKept}));
        EXPECT_EQ(run.report["browser"]["entries"][0]["reported"], true) << run.report.dump();
        EXPECT_EQ(server.Get("game", "/Reports/" + kReported + "/" + uid + "/reason"), reason);
    }
    EXPECT_EQ(server.Get("game", "/scene/" + kReported), nullptr) << "two reporters hide it";
    EXPECT_EQ(server.Get("game", "/HiddenScenes/" + kReported + "/hiddenBy"), "reports");

    Game next(PlayerId("c3"));
    GameOptions browse = ReportFromTheBrowser(kKept, "other");
    browse.script = "10 tap ToggleBrowserButton\n12 wait " + kKept + " Download\n60 end\n";
    GameResult run = next.Run(server, browse);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(RowNames(run.report), std::vector<std::string>{kKept}) << "gone from every order";
    EXPECT_EQ(run.report["browser"]["listCount"], 1);

    // The console's queue leads to it, with both reasons.
    httplib::Client console("127.0.0.1", server.Port());
    auto signIn =
        console.Post("/admin/api/session", Json{{"token", kAdminToken}}.dump(), "application/json");
    ASSERT_TRUE(signIn && signIn->status == 200);
    const std::string cookie = signIn->get_header_value("Set-Cookie");
    auto queue =
        console.Get("/admin/api/reports", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(queue && queue->status == 200);
    const Json items = Json::parse(queue->body)["items"];
    ASSERT_EQ(items.size(), 1u) << items.dump();
    EXPECT_EQ(items[0]["name"], kReported);
    EXPECT_EQ(items[0]["hidden"], true);
    EXPECT_EQ(items[0]["reasons"], Json::parse(R"({"offensive": 1, "spam": 1})"));
}

TEST(SceneBoardE2E, APlayedSceneSendsItsScoreAndThePlayScreenShowsTheBoard) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    const std::string player = PlayerId("8");
    server.Put("game", "/SceneScores/Pyramid/" + PlayerId("a"), Scored(1000000));

    // A bomb on the building, then the next scene: the player's new best goes to the board.
    Game game(player);
    GameOptions options;
    options.frames = 600;
    options.realtime = true;
    options.extraArgs = {"--scene", "Pyramid"};
    options.script =
        ReadFile(SMASHWICK_SOURCE_DIR "/tests/data/scripts/bomb.txt") + "420 tap NextSceneButton\n";
    GameResult first = game.Run(server, options);
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    const Json entry = server.Get("game", "/SceneScores/Pyramid/" + player, "format=export");
    ASSERT_TRUE(entry.is_object()) << entry.dump();
    const double score = entry[".value"].get<double>();
    EXPECT_GT(score, 0);
    EXPECT_EQ(entry[".priority"].get<double>(), score);
    EXPECT_EQ(server.Get("game", "/SceneBest/Pyramid"), 1000000);
    httplib::Client client("127.0.0.1", server.Port());
    auto rank = client.Get("/ext/v1/rank?ns=game&path=SceneScores/Pyramid&key=" + player);
    ASSERT_TRUE(rank && rank->status == 200);
    EXPECT_EQ(Json::parse(rank->body)["rank"], 2);

    // Back on the scene, the play screen shows the board's best and the player's place.
    options.script.clear();
    options.frames = 240;
    GameResult second = game.Run(server, options);
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_EQ(second.report["sceneBoardText"], "Best on this scene: 1000000 (you: #2)")
        << second.report.dump();
}

}  // namespace
}  // namespace e2e
