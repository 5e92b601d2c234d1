// Sharing a scene between two players through a server process: A builds twelve blocks in the
// editor and uploads them; B finds the scene among ten others in every order of the browser,
// downloads it, plays it, comes back and likes it.

#include <algorithm>
#include <array>
#include <sstream>

#include "server/core/hash.h"
#include "tests/e2e/e2e_harness.h"

namespace e2e {
namespace {

struct Order {
    const char* filter;  // the browser's name of the order
    const char* key;     // the record's field it orders by
    int sortPresses;     // presses of the sort button from the browser's first order
};
// The sort button cycles DOWNLOADS → TIME → LIKES → DISLIKES → DOWNLOADS.
const std::array<Order, 4> kOrders{{{"TIME", "uploadTime", 1},
                                    {"LIKES", "Likes", 2},
                                    {"DISLIKES", "Dislikes", 3},
                                    {"DOWNLOADS", "Downloads", 4}}};

// Ten shared scenes already on the server. Half have names that sort before any generated
// name, half after, so equal counts place them on both sides of the new scene.
std::vector<std::pair<std::string, Json>> SeededRecords() {
    std::vector<std::pair<std::string, Json>> records;
    for (int i = 0; i < 10; ++i) {
        std::ostringstream name;
        name << (i % 2 == 0 ? "00000000" : "ffffffff") << "-0000-4000-8000-00000000000" << i;
        records.emplace_back(name.str(), Json{{"Likes", i % 3},
                                              {"Dislikes", (i * 7) % 4},
                                              {"Downloads", i % 2 == 0 ? 0 : i},
                                              {"uploadTime", 1000 * (i + 1)}});
    }
    return records;
}

// Where the browser shows `name` in an order: rows go from the highest value down, equal values
// by name from the last, records without the field at the end.
int ExpectedRow(const Json& records, const std::string& key, const std::string& name) {
    std::vector<std::pair<std::optional<long long>, std::string>> rows;
    for (const auto& [recordName, record] : records.items()) {
        std::optional<long long> value;
        if (record.contains(key) && record[key].is_number()) value = record[key].get<long long>();
        rows.emplace_back(value, recordName);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;  // nullopt compares lowest
        return a.second > b.second;
    });
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].second == name) return static_cast<int>(i);
    return -1;
}

// Width and height of a PNG from its header, or (0, 0).
std::pair<int, int> PngSize(const std::string& png) {
    if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

std::string Md5Base64(const std::string& bytes) {
    server::Md5 md5;
    md5.Update(bytes.data(), bytes.size());
    return server::Base64(md5.Finish());
}

// A storage object's metadata, or its bytes with `media`.
std::optional<std::string> StorageGet(const ServerProcess& server, const std::string& object,
                                      bool media) {
    httplib::Client client("127.0.0.1", server.Port());
    std::string path = "/v0/b/smashwick/o/";
    for (char c : object) path += c == '/' ? std::string("%2F") : std::string(1, c);
    if (media) path += "?alt=media";
    auto r = client.Get(path);
    if (!r || r->status != 200) return std::nullopt;
    return r->body;
}

// Script lines that drag `count` crates from the palette to two rows in the middle of the
// screen, the first at `frame`; the frame after the last.
long long DragCrates(std::string& script, long long frame, int count, int first, Json palette) {
    double px = 0, py = 0;
    for (const Json& entry : palette)
        if (entry.value("template", "") == "Crate") {
            px = entry["x"].get<double>();
            py = entry["y"].get<double>();
        }
    std::ostringstream lines;
    for (int i = first; i < first + count; ++i) {
        const int x = 600 + 130 * (i % 6), y = i < 6 ? 350 : 550;
        lines << frame << " press " << px << " " << py << "\n"
              << frame + 2 << " move " << x - 200 << " " << y << "\n"
              << frame + 4 << " move " << x << " " << y << "\n"
              << frame + 6 << " release\n";
        frame += 10;
    }
    script += lines.str();
    return frame;
}

GameOptions Options(long long frames, std::string script) {
    GameOptions options;
    options.frames = frames;
    options.realtime = true;
    options.script = std::move(script);
    return options;
}

TEST(ShareE2E, AnUploadedSceneIsFoundDownloadedPlayedAndLiked) {
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    for (const auto& [name, record] : SeededRecords()) server.Put("game", "/scene/" + name, record);

    // ---- A: where the palette is, ten blocks (no upload button yet), two more and upload.
    Game a(PlayerId("a"));
    GameResult look = a.Run(server, Options(90, "20 tap SceneEditorButton\n"));
    ASSERT_EQ(look.exitCode, 0) << look.stderrText;
    ASSERT_EQ(look.report.value("screen", ""), "SceneEditor");
    const Json palette = look.report["editor"]["palette"];
    ASSERT_FALSE(palette.empty());

    std::string ten = "20 tap SceneEditorButton\n";
    const long long tenEnd = DragCrates(ten, 60, 10, 0, palette);
    GameResult built = a.Run(server, Options(tenEnd + 20, ten));
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    EXPECT_EQ(built.report["editor"]["blocks"].size(), 10u);
    EXPECT_EQ(built.report["editor"]["uploadButton"], false);

    std::string more = "20 tap SceneEditorButton\n";
    const long long moreEnd = DragCrates(more, 60, 2, 10, palette);
    more += std::to_string(moreEnd + 10) + " tap UploadButton\n";
    GameResult uploaded = a.Run(server, Options(moreEnd + 300, more));
    ASSERT_EQ(uploaded.exitCode, 0) << uploaded.stderrText;
    const Json& editor = uploaded.report["editor"];
    EXPECT_EQ(editor["blocks"].size(), 12u);
    EXPECT_EQ(editor["counterText"], "12 Bricks used!");
    EXPECT_EQ(editor["upload"]["state"], "done") << editor.dump();
    for (const Json& block : editor["blocks"]) EXPECT_EQ(block["trigger"], true);

    // ---- The server holds the scene.
    const Json directory = server.Get("game", "/StorageDirectory/scenes");
    ASSERT_TRUE(directory.is_object() && directory.size() == 1) << directory.dump();
    const std::string n = directory.begin().key();
    EXPECT_EQ(directory[n], (Json{{"Data", 0}, {"Icon", 0}}));
    const std::string sceneText = ReadFile(a.DataDir() / (n + ".txt"));
    ASSERT_FALSE(sceneText.empty());
    EXPECT_EQ(std::count(sceneText.begin(), sceneText.end(), '\n'), 12);

    const auto dataMeta = StorageGet(server, "scenes/" + n + "/Data", false);
    ASSERT_TRUE(dataMeta);
    const Json data = Json::parse(*dataMeta, nullptr, false);
    EXPECT_EQ(data.value("contentType", ""), ".txt");
    EXPECT_EQ(data.value("md5Hash", ""), Md5Base64(sceneText));
    ASSERT_TRUE(data.contains("metadata")) << data.dump();
    EXPECT_FALSE(data["metadata"].value("Device", "").empty());
    EXPECT_FALSE(data["metadata"].value("Version", "").empty());
    const auto iconMeta = StorageGet(server, "scenes/" + n + "/Icon", false);
    ASSERT_TRUE(iconMeta);
    EXPECT_EQ(Json::parse(*iconMeta, nullptr, false).value("contentType", ""), ".png");
    const auto icon = StorageGet(server, "scenes/" + n + "/Icon", true);
    ASSERT_TRUE(icon);
    EXPECT_EQ(PngSize(*icon), (std::pair<int, int>{100, 65}));

    const Json record = server.Get("game", "/scene/" + n);
    EXPECT_EQ(record.value("Downloads", -1), 0);
    EXPECT_EQ(record.value("Likes", -1), 0);
    EXPECT_EQ(record.value("Dislikes", -1), 0);
    EXPECT_GT(record.value("uploadTime", 0LL), 0);

    // ---- B: the new scene at its row in each order (four players browsing side by side).
    const Json records = server.Get("game", "/scene");
    ASSERT_EQ(records.size(), 11u);
    auto browse = [&](const Order& order) {
        const int row = ExpectedRow(records, order.key, n);
        std::string script = "20 tap SceneEditorButton\n60 tap ToggleBrowserButton\n";
        long long frame = 120;
        for (int i = 0; i < order.sortPresses; ++i, frame += 30)
            script += std::to_string(frame) + " tap SortButton\n";
        for (int i = 0; i < row / 7; ++i, frame += 30)
            script += std::to_string(frame) + " tap RightButton\n";
        // The last press cleared the rows; its page is drawn once the query is answered.
        script += std::to_string(frame) + " wait " + n + " Download\n";
        return std::make_tuple(row, frame, script);
    };
    std::vector<std::unique_ptr<Game>> browsers;
    for (const Order& order : kOrders) {
        const auto [row, frame, script] = browse(order);
        browsers.push_back(std::make_unique<Game>(PlayerId("b")));
        // The cap leaves ten seconds for the answer when four browsers share a loaded machine.
        ASSERT_TRUE(browsers.back()->Start(
            server, Options(frame + 600, script + std::to_string(frame + 1) + " end\n")));
    }
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
        const Order& order = kOrders[i];
        const int row = ExpectedRow(records, order.key, n);
        GameResult seen = browsers[i]->Finish();
        ASSERT_EQ(seen.exitCode, 0) << order.filter << ": " << seen.stderrText;
        const Json& browser = seen.report["browser"];
        EXPECT_EQ(browser.value("filter", ""), order.filter) << browser.dump();
        EXPECT_EQ(browser.value("page", -1), row / 7) << order.filter;
        ASSERT_GT(browser["entries"].size(), static_cast<std::size_t>(row % 7)) << browser.dump();
        EXPECT_EQ(browser["entries"][row % 7].value("name", ""), n)
            << order.filter << " row " << row << ": " << browser.dump();
    }
    browsers.clear();

    // ---- B downloads it, plays it, comes back and likes it: one process, since the vote is
    // for the scene downloaded in this run.
    Game b(PlayerId("b"));
    auto [row, frame, script] = browse(kOrders[0]);
    // The vote buttons show once the download is in, and again when the editor opens after play.
    script += std::to_string(frame + 10) + " tap " + n + " Download\n";
    script += std::to_string(frame + 12) + " wait LikeButton\n";
    script += std::to_string(frame + 20) + " tap PlayButton\n";
    script += std::to_string(frame + 22) + " wait SceneEditorButton\n";
    script += std::to_string(frame + 80) + " tap SceneEditorButton\n";
    script += std::to_string(frame + 82) + " wait LikeButton\n";
    script += std::to_string(frame + 90) + " tap LikeButton\n";
    script += std::to_string(frame + 150) + " end\n";
    GameResult liked = b.Run(server, Options(frame + 900, script));
    ASSERT_EQ(liked.exitCode, 0) << liked.stderrText;
    EXPECT_EQ(ReadFile(b.DataDir() / (n + ".txt")), sceneText);
    // Played: the editor's play button saved the twelve blocks and the world loaded them.
    const std::string played = ReadFile(b.DataDir() / "SelfMadeScene.txt");
    EXPECT_EQ(std::count(played.begin(), played.end(), '\n'), 12);
    EXPECT_NE(liked.log.find("Load Scene: 'SelfMadeScene'"), std::string::npos);
    const Json& back = liked.report["editor"];
    EXPECT_EQ(back["blocks"].size(), 12u);
    EXPECT_EQ(back["voteButtons"], false);
    EXPECT_TRUE(back["voteScene"].is_null());
    const std::vector<std::string> toasts = Toasts(liked.report);
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "You liked the scene! :)"), toasts.end());

    // The like is B's own record, under the id B played as.
    const std::string voter = liked.report.value("userID", "");
    ASSERT_EQ(voter.size(), 36u);
    EXPECT_TRUE(WaitUntil([&] { return server.Get("game", "/Votes/" + n) == Json{{voter, 1}}; }));
    // The server keeps the totals of both trees from the votes.
    EXPECT_EQ(server.Get("game", "/scene/" + n + "/Likes"), Json(1));
    EXPECT_EQ(server.Get("game", "/Scenes/" + n + "/Likes"), Json(1));
    EXPECT_EQ(server.Get("game", "/scene/" + n + "/Downloads"), Json(1));
    EXPECT_EQ(server.Get("game", "/scene/" + n + "/Dislikes"), Json(0));
}

}  // namespace
}  // namespace e2e
