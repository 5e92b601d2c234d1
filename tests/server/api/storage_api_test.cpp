// File storage round trips and the shared-scene records the server keeps beside them, with the
// objects' bytes in files and in the database, and a server switched from one to the other.

#include <fstream>

#include "server/core/tree_store.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// Where the objects' bytes are: files in the blob folder, rows of the blobs table.
struct Stored {
    std::size_t files = 0;
    // Signed because it comes from an SQL count; -1 means that the count could not be read.
    std::int64_t rows = 0;
    // Compares both places at once, so expecting {3, 0} also demands that the table holds no rows.
    bool operator==(const Stored&) const = default;
};

// GoogleTest prints a failed comparison through this operator and finds it by the argument's type,
// so it stays in the same namespace as Stored.
std::ostream& operator<<(std::ostream& out, const Stored& s) {
    return out << s.files << " files, " << s.rows << " rows";
}

// Stores, reads and deletes objects over HTTP, and counts their bytes behind the server's back.
// Now opens a second store for counting, and Restart replaces the running server with one that
// puts new bytes elsewhere but uses the same folder and database.
class StorageFixture : public ServerTest {
  protected:
    // Sends the two-part form: JSON metadata with two custom values first, the object's bytes
    // second. The name travels twice, encoded in the query and plain in the metadata.
    httplib::Result Upload(const std::string& name, const std::string& data,
                           const std::string& contentType) {
        Json meta = {{"name", name},
                     {"contentType", contentType},
                     {"metadata", {{"Device", "Pixel"}, {"Version", "2.0"}}}};
        // The CRLF before a boundary belongs to the delimiter and not to the data, so an empty
        // object or one that ends in a newline keeps its exact length. The data must not contain
        // the boundary line itself.
        std::string body = "--XyZ\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                           meta.dump() + "\r\n--XyZ\r\nContent-Type: " + contentType + "\r\n\r\n" +
                           data + "\r\n--XyZ--\r\n";
        return client->Post("/v0/b/smashwick/o?name=" + Enc(name),
                            {{"X-Upload-Protocol", "multipart"}}, body,
                            "multipart/related; boundary=XyZ");
    }
    // Turns scenes/s1/Data into scenes%2Fs1%2FData, so that the whole name is one path segment.
    // Only the slash is encoded, so names passed here must need no other escaping.
    static std::string Enc(const std::string& name) {
        std::string out;
        for (char c : name) out += c == '/' ? std::string("%2F") : std::string(1, c);
        return out;
    }
    // Returns the object's bytes, or a marker such as <404> when there are none to return, so a
    // test can compare a single string either way.
    std::string Media(const std::string& name) {
        auto r = client->Get("/v0/b/smashwick/o/" + Enc(name) + "?alt=media");
        if (!r) return "<no answer>";
        return r->status == 200 ? r->body : "<" + std::to_string(r->status) + ">";
    }
    int Remove(const std::string& name) {
        auto r = client->Delete("/v0/b/smashwick/o/" + Enc(name));
        return r ? r->status : 0;
    }
    void TearDown() override {
        // Closes the counting store before the base class takes its own things down, so the test
        // holds no database connection by then.
        counter.reset();
        ServerTest::TearDown();
    }
    // Counted on a store of the test's own, opened beside the running server's.
    Stored Now() {
        Stored now;
        // The blobs folder must exist even when bytes go to the database, because this iterator
        // throws on a missing folder. Every entry counts, so a leftover temporary file would show
        // up as well.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "blobs"))
            ++now.files;
        std::string error;
        if (!counter) {
            // An empty URL means that the test's database is the SQLite file in its folder;
            // otherwise the same count runs against PostgreSQL.
            const std::string url = testsupport::TestStoreFor(dir);
            counter = url.empty() ? TreeStore::Open(dir / "database.sqlite", StoreOptions{}, &error)
                                  : TreeStore::OpenPostgres(url, StoreOptions{}, &error);
        }
        EXPECT_TRUE(counter) << error;
        if (!counter) return now;
        // Set before the read, so that a failed read cannot pass for an empty table.
        now.rows = -1;
        EXPECT_TRUE(counter->Read(
            [&](TreeReader& r) {
                StatementScope s(r.Sql().Prepare("SELECT COUNT(*) FROM blobs"));
                // A COUNT query gives exactly one row, so anything else is an error and ends the
                // read as failed.
                if (s->Step() != kSqlRow) return false;
                now.rows = s->Int(0);
                return true;
            },
            &error))
            << error;
        return now;
    }
    void Restart(BlobStore blobStore) {
        // The client goes first, so that it holds no connection to the server while that stops.
        client.reset();
        srv->Stop();
        srv.reset();
        // This changes the fixture's own options, so everything else about the server stays as it
        // was.
        options.blobStore = blobStore;
        std::string error;
        srv = StartTestServer(options, &error);
        ASSERT_TRUE(srv) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
        // A new client starts with the library's default timeouts, so this one has to be set
        // again.
        client->set_read_timeout(10, 0);
    }

    // Null until the first count, then kept open across restarts of the server.
    std::unique_ptr<TreeStore> counter;
};

// Every case runs with the bytes in files and in the database.
class StorageTest : public StorageFixture, public ::testing::WithParamInterface<BlobStore> {
  protected:
    void Configure(ServerOptions& o) override { o.blobStore = GetParam(); }
    // `n` blobs, in the place this run keeps them.
    static Stored Kept(std::size_t n) {
        // Kept(2) is {2, 0} in a folder run and {0, 2} in a database run, so a check against it
        // also demands that the other place is empty.
        if (GetParam() == BlobStore::FOLDER) return {n, 0};
        return {0, static_cast<std::int64_t>(n)};
    }
};

// The last argument names the runs Folder and Database; without it they would be numbered.
INSTANTIATE_TEST_SUITE_P(BlobStores, StorageTest,
                         ::testing::Values(BlobStore::FOLDER, BlobStore::DATABASE),
                         [](const auto& info) {
                             return info.param == BlobStore::FOLDER ? "Folder" : "Database";
                         });

TEST_P(StorageTest, UploadDownloadMetadataDelete) {
    auto up = Upload("scenes/s1/Data", "line one\nline two\n", ".txt");
    ASSERT_EQ(up->status, 200) << up->body;
    EXPECT_EQ(Now(), Kept(1));
    Json meta = Json::parse(up->body);
    EXPECT_EQ(meta["name"], "scenes/s1/Data");
    EXPECT_EQ(meta["bucket"], "smashwick");
    // Each of the two lines is eight characters and a newline, so 9 + 9 = 18. The size is a JSON
    // string, not a number.
    EXPECT_EQ(meta["size"], "18");
    EXPECT_EQ(meta["contentType"], ".txt");
    EXPECT_EQ(meta["md5Hash"], "mHkp1hybafDGQGuECqd/2A==");
    EXPECT_EQ(meta["metadata"], Json::parse(R"({"Device":"Pixel","Version":"2.0"})"));
    EXPECT_EQ(meta["timeCreated"].get<std::string>().size(), 24u);
    auto data = client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData?alt=media");
    EXPECT_EQ(data->status, 200);
    EXPECT_EQ(data->body, "line one\nline two\n");
    // The type comes back exactly as uploaded, even though .txt is no MIME type.
    EXPECT_EQ(data->get_header_value("Content-Type"), ".txt");
    auto again = Upload("scenes/s1/Data", "v2", ".txt");
    Json meta2 = Json::parse(again->body);
    // Replacing an object gives it a new generation but keeps its first creation time.
    EXPECT_NE(meta2["generation"], meta["generation"]);
    EXPECT_EQ(meta2["timeCreated"], meta["timeCreated"]);
    EXPECT_EQ(Media("scenes/s1/Data"), "v2");
    EXPECT_EQ(Now(), Kept(1)) << "the replaced bytes are gone";
    EXPECT_EQ(Json::parse(client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData")->body)["size"], "2");
    EXPECT_EQ(client->Delete("/v0/b/smashwick/o/scenes%2Fs1%2FData")->status, 204);
    auto gone = client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData?alt=media");
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(Json::parse(gone->body)["error"]["code"], 404);
    // Only the one current blob was ever kept, and none is left.
    EXPECT_EQ(Now(), Kept(0));
}

// Bytes of every kind, the empty object's included, come back exactly; a delete takes its
// object's bytes along, and deleting an object of a shared scene deletes the whole scene.
TEST_P(StorageTest, BytesComeBackExactlyAndGoWithTheirObjects) {
    std::string binary;
    // Three rounds of all 256 byte values, 768 bytes in all, so NUL, CR, LF and bytes that are not
    // valid UTF-8 all pass through the multipart body.
    for (int i = 0; i < 3 * 256; ++i) binary += static_cast<char>(i % 256);
    const struct {
        const char* name;
        // A std::string and not a char pointer, because the binary data holds NULs and needs its
        // length.
        std::string data;
        const char* type;
    } objects[] = {{"misc/binary", binary, "application/octet-stream"},
                   {"misc/empty", "", "text/plain"},
                   {"scenes/s3/Data", "scene", ".txt"},
                   {"scenes/s3/Icon", TinyPng(), ".png"}};
    for (const auto& o : objects) ASSERT_EQ(Upload(o.name, o.data, o.type)->status, 200) << o.name;
    for (const auto& o : objects) EXPECT_EQ(Media(o.name), o.data) << o.name;
    // Four objects, four blobs: the empty one has a file or row of its own too.
    EXPECT_EQ(Now(), Kept(4));
    EXPECT_EQ(Remove("misc/binary"), 204);
    EXPECT_EQ(Now(), Kept(3));
    // Three blobs are left here. Removing the icon takes the scene's data along, which leaves only
    // misc/empty.
    EXPECT_EQ(Remove("scenes/s3/Icon"), 204);
    EXPECT_EQ(Media("scenes/s3/Data"), "<404>");
    EXPECT_EQ(Now(), Kept(1));
    EXPECT_EQ(Media("misc/empty"), "");
}

TEST_P(StorageTest, PlainUploadAndBadUploads) {
    // Without the multipart header the body is the object itself; the name comes from the query
    // and the type from Content-Type.
    auto plain = client->Post("/v0/b/smashwick/o?name=misc%2Fnote", "hello", "text/plain");
    ASSERT_EQ(plain->status, 200) << plain->body;
    EXPECT_EQ(Json::parse(plain->body)["contentType"], "text/plain");
    // Two bodies that are not whole pictures, then two that are one byte over their limit:
    // 1,048,577 bytes for Data and 262,145 for Icon. The large icon is no PNG either, so its 413
    // shows that size is judged before content.
    struct Bad {
        const char* name;
        std::string data;
        const char* type;
        int status;
    } cases[] = {
        {"scenes/s2/Icon", "not a png", ".png", 400},
        {"pic.png", TinyPng().substr(0, 20), "image/png", 400},
        {"scenes/s2/Data", std::string((1u << 20) + 1, 'x'), ".txt", 413},
        {"scenes/s2/Icon", std::string((256u << 10) + 1, 'x'), ".png", 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Upload(c.name, c.data, c.type);
        EXPECT_EQ(r->status, c.status) << r->body;
        // A refused upload must leave no metadata behind either.
        EXPECT_EQ(client->Get("/v0/b/smashwick/o/" + Enc(c.name))->status, 404);
    }
    EXPECT_EQ(Upload("scenes/s2/Icon", TinyPng(), ".png")->status, 200);
    auto broken = client->Post("/v0/b/smashwick/o?name=x", {{"X-Upload-Protocol", "multipart"}},
                               "garbage", "multipart/related; boundary=B");
    EXPECT_EQ(broken->status, 400);
    EXPECT_EQ(client->Get("/v0/b/otherbucket/o/x")->status, 404);
    // The two accepted uploads are misc/note and the good scenes/s2/Icon.
    EXPECT_EQ(Now(), Kept(2)) << "a refused upload keeps nothing";
}

// Uploading scenes/abc/Data creates a record at /scene/abc and a smaller one at /Scenes/abc.
// Writes below /Votes/abc then move the totals in both.
TEST_P(StorageTest, SceneUploadsCreateRecordsAndVotesKeepTheirTotals) {
    ASSERT_EQ(Upload("scenes/abc/Data", "x", ".txt")->status, 200);
    Json record = GetJson("/scene/abc.json");
    EXPECT_EQ(record["Downloads"], 0);
    EXPECT_EQ(record["Likes"], 0);
    EXPECT_EQ(record["Dislikes"], 0);
    EXPECT_TRUE(record["uploadTime"].is_number_integer());
    EXPECT_FALSE(record.contains("owner"));  // nobody signed in uploaded it
    EXPECT_EQ(GetJson("/Scenes/abc.json"), Json::parse(R"({"Likes":0,"Dislikes":0})"));
    // Downloads count once per signed-in player (the access tests count them); nobody's
    // downloads and metadata reads count nothing.
    client->Get("/v0/b/smashwick/o/scenes%2Fabc%2FData?alt=media");
    client->Get("/v0/b/smashwick/o/scenes%2Fabc%2FData");
    EXPECT_EQ(GetJson("/scene/abc/Downloads.json"), 0);

    // Attached before the vote, to see that the server's own change of a total reaches listeners
    // like any other write. The vote itself lies outside the path listened to.
    SseReader reader(srv->Port(), "/scene.json");
    ASSERT_EQ(reader.WaitFor(1).size(), 1u);
    PutJson("/Votes/abc/u1.json", 1);
    auto events = reader.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].data, Json::parse(R"({"path":"/abc/Likes","data":1})"));
    // Two votes in a single PATCH must both count: Dislikes goes from 0 to 2.
    ASSERT_EQ(Send("PATCH", "/Votes/abc.json", R"({"u2": -1, "u3": -1})")->status, 200);
    EXPECT_EQ(GetJson("/scene/abc/Dislikes.json"), 2);
    EXPECT_EQ(GetJson("/Scenes/abc/Dislikes.json"), 2);
    // A re-upload keeps the counts.
    ASSERT_EQ(Upload("scenes/abc/Data", "y", ".txt")->status, 200);
    EXPECT_EQ(GetJson("/scene/abc.json")["Likes"], 1);
    // The whole vote tree removed at once takes every vote back.
    ASSERT_EQ(Send("DELETE", "/Votes.json")->status, 200);
    // Likes falls from 1 and Dislikes from 2, although the DELETE names neither the scene nor a
    // voter.
    EXPECT_EQ(GetJson("/scene/abc.json")["Likes"], 0);
    EXPECT_EQ(GetJson("/scene/abc.json")["Dislikes"], 0);
    // The browser's query: every record ordered by likes.
    PutJson("/Votes/abc/u1.json", 1);
    ASSERT_EQ(Upload("scenes/def/Data", "z", ".txt")->status, 200);
    // With its vote back, abc has one like and def none. The order is ascending, so the last one
    // is abc.
    Json byLikes = GetJson("/scene.json?orderBy=%22Likes%22&limitToLast=1");
    EXPECT_TRUE(byLikes.contains("abc"));
    EXPECT_EQ(byLikes.size(), 1u);
}

// A server that kept files and now keeps rows serves both, and each replace or delete removes
// the bytes from wherever they were; switched back, it still serves the rows.
TEST_F(StorageFixture, SwitchingWhereBytesGoKeepsServingWhatWasStored) {
    for (const char* name : {"misc/a", "misc/b", "scenes/s/Data"})
        ASSERT_EQ(Upload(name, std::string("file of ") + name, ".txt")->status, 200) << name;
    EXPECT_EQ(Now(), (Stored{3, 0}));

    Restart(BlobStore::DATABASE);
    EXPECT_EQ(Now(), (Stored{3, 0})) << "the start's sweep keeps the files objects name";
    EXPECT_EQ(Media("misc/a"), "file of misc/a");
    // "file of misc/a" is 14 bytes.
    EXPECT_EQ(Json::parse(client->Get("/v0/b/smashwick/o/misc%2Fa")->body)["size"], "14");
    ASSERT_EQ(Upload("scenes/s/Icon", TinyPng(), ".png")->status, 200);
    ASSERT_EQ(Upload("misc/a", "row of misc/a", ".txt")->status, 200);
    // From {3, 0} the icon adds a row, and replacing misc/a removes a file and adds another row:
    // {2, 2}.
    EXPECT_EQ(Now(), (Stored{2, 2}));
    EXPECT_EQ(Media("misc/a"), "row of misc/a");
    EXPECT_EQ(Remove("misc/b"), 204);
    // The bytes of misc/b were a file, so only the file count falls.
    EXPECT_EQ(Now(), (Stored{1, 2}));

    Restart(BlobStore::FOLDER);
    EXPECT_EQ(Media("misc/a"), "row of misc/a");
    EXPECT_EQ(Media("scenes/s/Icon"), TinyPng());
    ASSERT_EQ(Upload("misc/a", "file again", ".txt")->status, 200);
    // Replacing misc/a moves it from a row to a file: files go from 1 to 2, rows from 2 to 1.
    EXPECT_EQ(Now(), (Stored{2, 1}));
    // The scene's data is a file and its icon a row: the whole scene goes, both with it.
    EXPECT_EQ(Remove("scenes/s/Data"), 204);
    EXPECT_EQ(Media("scenes/s/Icon"), "<404>");
    EXPECT_EQ(Now(), (Stored{1, 0}));
    EXPECT_EQ(Media("misc/a"), "file again");
}

TEST_F(ServerTest, AnalyticsAreStoredAndReadBackByTheAdminOnly) {
    auto post = client->Post("/analytics/v1/events", R"([
        {"userId":"u1","name":"SceneUploaded","params":{"value":"u1"},"screen":"World","time":1000},
        {"userId":"u2","name":"Play","time":2000},
        {"userId":"u1","userProperties":{"Premium":"False"},"time":3000}])",
                             "application/json");
    EXPECT_EQ(post->status, 204);
    // In turn: broken JSON, a name that is not text, an event with nothing but a user, and JSON
    // that is not a list.
    for (const char* bad : {"{", R"([{"name":5}])", R"([{"userId":"u"}])", R"("text")"})
        EXPECT_EQ(client->Post("/analytics/v1/events", bad, "application/json")->status, 400)
            << bad;
    // Posting events above needed no token; reading them does.
    EXPECT_EQ(client->Get("/analytics/v1/events")->status, 401);
    httplib::Headers admin = {{"Authorization", "Bearer test-admin-token"}};
    Json all = Json::parse(client->Get("/analytics/v1/events", admin)->body);
    // Exactly the three good events: the refused batches stored nothing.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["name"], "SceneUploaded");
    EXPECT_EQ(all[2]["userProperties"]["Premium"], "False");
    // The events of u1 are at 1000 and 3000, so since=2000 leaves the later one.
    Json u1 = Json::parse(client->Get("/analytics/v1/events?userId=u1&since=2000", admin)->body);
    ASSERT_EQ(u1.size(), 1u);
    EXPECT_EQ(u1[0]["time"], 3000);
    EXPECT_EQ(Json::parse(client->Get("/analytics/v1/events?name=Play", admin)->body).size(), 1u);
    // Pages: two, then the rest after the last one seen.
    Json page = Json::parse(client->Get("/analytics/v1/events?limit=2", admin)->body);
    ASSERT_EQ(page.size(), 2u);
    // The id of the last event seen goes back as the starting point, and that event itself is not
    // repeated.
    Json next = Json::parse(
        client->Get("/analytics/v1/events?limit=2&after=" + page[1]["id"].dump(), admin)->body);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]["time"], 3000);
    for (const char* bad : {"limit=0", "limit=x", "limit=100001", "after=-1"})
        EXPECT_EQ(client->Get(std::string("/analytics/v1/events?") + bad, admin)->status, 400)
            << bad;
}

TEST_F(ServerTest, HouseAdsRotateAndHealthAnswers) {
    EXPECT_EQ(client->Get("/ads/v1/interstitial")->status, 204);
    // Written while the server runs and used by the very next request, with no restart between.
    std::ofstream(dir / "ads.json")
        << R"({"ads":[{"image":"promo/one.png","text":"One","link":"https://example.com/1"},
        {"image":"https://example.com/2.png","text":"Two","link":"https://example.com/2"}]})";
    Json a = Json::parse(client->Get("/ads/v1/interstitial")->body);
    Json b = Json::parse(client->Get("/ads/v1/interstitial")->body);
    EXPECT_NE(a["text"], b["text"]);
    // Which ad comes first is left open, so the one with the relative image is picked by its text.
    Json local = a["text"] == "One" ? a : b;
    // A relative image name becomes the address of an object in storage, its slash encoded. Only
    // this part is searched for, since the host before it is not fixed.
    EXPECT_NE(local["image"].get<std::string>().find("/v0/b/smashwick/o/promo%2Fone.png?alt=media"),
              std::string::npos);
    auto health = client->Get("/health");
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(Json::parse(health->body), Json::parse(R"({"ok":true})"));
}

}  // namespace
}  // namespace server::testing
