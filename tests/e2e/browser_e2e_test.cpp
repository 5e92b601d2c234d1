// The scene browser against a server process: a page of seven rows whose thumbnails come from
// the server (a copy on the device that does not decode is fetched again, a scene without one
// shows none), a second opening that takes every thumbnail from the device, and the next page
// read ahead of the press that shows it.

#include <algorithm>
#include <sstream>

#include "engine/platform/image.h"
#include "engine/platform/png.h"
#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

std::string SceneName(int i) {
    std::ostringstream name;
    name << "0000beef-0000-4000-8000-00000000000" << i;
    return name.str();
}

void UploadIcon(const ServerProcess& server, const std::string& scene, const std::string& bytes) {
    httplib::Client client("127.0.0.1", server.Port());
    const std::string object = "scenes%2F" + scene + "%2FIcon";
    auto r = client.Post("/v0/b/smashwick/o?name=" + object, AdminHeaders(), bytes, "image/png");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
}

std::string PictureBytes(const fs::path& dir) {
    engine::Image image(100, 65);
    const fs::path file = dir / "thumbnail.png";
    EXPECT_TRUE(engine::SavePngFile(image, file));
    return ReadFile(file);
}

// Requests for one scene's thumbnail in the server's log.
long IconRequests(const ServerProcess& server, const std::string& scene) {
    const std::string log = server.Log();
    const std::string needle = "scenes%2F" + scene + "%2FIcon";
    long count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("GET ", 0) == 0 && line.find(needle) != std::string::npos) ++count;
    return count;
}

// Opens the browser; with `lastRow`, ends the run once that row is drawn and no thumbnail of the
// page is loading any more, or after fifteen seconds at most.
GameOptions OpenBrowser(const std::string& lastRow = "") {
    GameOptions options;
    options.screen = "SceneEditor";
    options.frames = lastRow.empty() ? 300 : 900;
    options.realtime = true;
    options.script = "10 tap ToggleBrowserButton\n";
    if (!lastRow.empty())
        options.script +=
            "12 wait " + lastRow + " Download\n14 waitgone LoadingAnimation\n20 end\n";
    return options;
}

std::map<std::string, std::string> IconStates(const Json& report) {
    std::map<std::string, std::string> states;
    for (const Json& entry : report["browser"]["entries"])
        states[entry.value("name", "")] = entry.value("icon", "");
    return states;
}

TEST(BrowserE2E, APageOfThumbnailsComesOnceAndIsThenTakenFromTheDevice) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Game player(PlayerId("b70e5e"));
    // Nine records, downloads 0..8: page 1 shows 8 down to 2. Scene 8 has no thumbnail; the
    // device holds a cut-short copy of scene 7's, as a crash mid-write would leave it.
    const std::string picture = PictureBytes(player.DataDir());
    for (int i = 0; i < 9; ++i) {
        server.Put("game", "/scene/" + SceneName(i),
                   Json{{"Downloads", i}, {"Likes", 9 - i}, {"Dislikes", 0}, {"uploadTime", i}});
        if (i < 8) UploadIcon(server, SceneName(i), picture);
    }
    WriteFile(player.DataDir() / (SceneName(7) + ".png"), picture.substr(0, 40));

    GameResult first = player.Run(server, OpenBrowser(SceneName(2)));
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    const Json& browser = first.report["browser"];
    ASSERT_TRUE(browser.is_object()) << first.report.dump();
    EXPECT_EQ(browser["listCount"], 7) << "one page is read, not the list";
    EXPECT_EQ(browser["pageText"], "Page 1");
    EXPECT_EQ(browser["more"], true);
    EXPECT_EQ(browser["status"], "");
    ASSERT_EQ(browser["entries"].size(), 7u);
    EXPECT_EQ(browser["entries"][0]["name"], SceneName(8));
    EXPECT_EQ(browser["entries"][0]["infoText"], "Downloads: 8\nLikes: 1\nDislikes:0");

    std::map<std::string, std::string> states = IconStates(first.report);
    EXPECT_EQ(states[SceneName(8)], "none") << "no thumbnail on the server";
    for (int i = 2; i <= 7; ++i) {
        EXPECT_EQ(states[SceneName(i)], "loaded") << i;
        EXPECT_EQ(ReadFile(player.DataDir() / (SceneName(i) + ".png")), picture) << i;
        EXPECT_EQ(IconRequests(server, SceneName(i)), 1) << "one transfer for scene " << i;
    }

    GameResult second = player.Run(server, OpenBrowser(SceneName(2)));
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    states = IconStates(second.report);
    for (int i = 2; i <= 7; ++i) {
        EXPECT_EQ(states[SceneName(i)], "loaded") << i;
        EXPECT_EQ(IconRequests(server, SceneName(i)), 1) << "taken from the device: " << i;
    }
    EXPECT_EQ(states[SceneName(8)], "none");
}

// The server's reads of the records (its log names the path, not the query).
std::vector<std::string> RecordReads(const ServerProcess& server) {
    std::vector<std::string> reads;
    std::istringstream lines(server.Log());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("GET /scene.json", 0) == 0) reads.push_back(line);
    return reads;
}

TEST(BrowserE2E, TheNextPageIsReadAheadAndShowsOnThePress) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Game player(PlayerId("9a9e2"));
    for (int i = 0; i < 9; ++i)
        server.Put("game", "/scene/" + SceneName(i),
                   Json{{"Downloads", i}, {"Likes", 0}, {"Dislikes", 0}, {"uploadTime", i}});
    GameOptions options = OpenBrowser(SceneName(2));
    options.script = "10 tap ToggleBrowserButton\n12 wait " + SceneName(2) +
                     " Download\n14 waitgone " + "LoadingAnimation\n16 tap RightButton\n18 wait " +
                     SceneName(0) + " Download\n20 waitgone LoadingAnimation\n22 end\n";
    GameResult run = player.Run(server, options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& browser = run.report["browser"];
    EXPECT_EQ(browser["page"], 1);
    EXPECT_EQ(browser["pageText"], "Page 2");
    EXPECT_EQ(browser["more"], false);
    ASSERT_EQ(browser["entries"].size(), 2u);
    EXPECT_EQ(browser["entries"][0]["name"], SceneName(1));
    EXPECT_EQ(browser["entries"][1]["name"], SceneName(0));
    // The first page, and the second read ahead before the press; the last page reads nothing
    // further.
    EXPECT_EQ(RecordReads(server).size(), 2u) << server.Log();
}

TEST(BrowserE2E, AnUnreachableServerIsSaidSoWithoutRows) {
    Game player(PlayerId("0ff1"));
    GameOptions options = OpenBrowser();
    const RefusedPort nobody;
    ASSERT_GT(nobody.Port(), 0);
    options.serverUrl = nobody.Url();
    GameResult run = player.Run(options);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Json& browser = run.report["browser"];
    EXPECT_EQ(browser["queryFailed"], true);
    EXPECT_EQ(browser["status"], "Can't reach the shared scenes");
    EXPECT_TRUE(browser["entries"].empty());
}

}  // namespace
}  // namespace e2e
