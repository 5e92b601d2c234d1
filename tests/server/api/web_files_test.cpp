// The web build served at `/`: paths that try to leave the folder, content types, the gzip
// copies, ETags and revalidation, caching by name, and the database keeping its own paths.

#include "server/api/web_files.h"

#include <cstring>
#include <fstream>

#include "tests/server/raw_connection.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway web folder with hidden files, gzip copies and links that lead outside, then
// checks how it is served at three levels: path resolution alone, the header and name helpers
// alone, and whole answers from a running server. The path test uses WebFolder directly, while the
// server fixtures create theirs in Configure, where the options are pointed at its root. Requests
// whose exact path matters go through RawConnection, so that no client library tidies the path
// before it is sent.
void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// root/ holds the build; a secret lies beside it, and links inside root point at it.
class WebFolder {
  public:
    WebFolder() : base(FreshDir("web")), root(base / "root") {
        WriteFile(root / "index.html", "<!doctype html>page");
        WriteFile(root / "game.js", "console.log('plain')");
        // Not real gzip: the tests only compare bytes, so this text shows which of the two files
        // was sent.
        WriteFile(root / "game.js.gz", "pretend-gzip-bytes");
        WriteFile(root / "sub" / "index.html", "sub page");
        WriteFile(root / "game.0a1b2c3d.wasm", "wasm");
        WriteFile(root / ".secret", "hidden");
        WriteFile(base / "secret.txt", "outside");
        WriteFile(base / "other" / "x.js", "outside folder");
        fs::create_symlink(base / "secret.txt", root / "out.txt");
        fs::create_symlink(base / "other", root / "outdir");
        // The plain file lies inside but its gzip copy leads out, so choosing the copy by name
        // alone would send the outside text.
        fs::create_symlink(base / "secret.txt", root / "sub" / "leak.js.gz");
        WriteFile(root / "sub" / "leak.js", "inside, its gz is a link out");
        fs::create_symlink(root / "game.js", root / "alias.js");
        // Taken last, because canonical needs an existing folder. It differs from root when the
        // temporary folder is itself reached through a link.
        real = fs::canonical(root);
    }
    ~WebFolder() {
        // With an error code remove_all reports failure instead of throwing, and an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    // Members are initialised in this order and root is built from base, so base has to stay
    // first.
    fs::path base, root, real;
};

// Malformed paths, with dot segments, encoded slashes, backslashes, NULs or broken escapes, are
// 400. Well-formed ones that lead to nothing servable are 404, and a link to the outside answers
// just like a missing file.
TEST(WebPathTest, HostilePathsNeverLeaveTheFolder) {
    WebFolder web;
    struct Case {
        const char* path;
        int status;        // 0: served
        const char* file;  // relative to the root, when served
    };
    const Case cases[] = {
        {"/", 0, "index.html"},
        {"/game.js", 0, "game.js"},
        {"//game.js", 0, "game.js"},
        {"/sub/", 0, "sub/index.html"},
        {"/alias.js", 0, "game.js"},  // a link that stays inside is followed
        {"/sub", 404, ""},            // a folder is not a file
        {"/missing.js", 404, ""},
        {"/.secret", 404, ""},
        {"/%2esecret", 404, ""},
        {"/out.txt", 404, ""},      // a link to a file outside
        {"/outdir/x.js", 404, ""},  // through a linked folder outside
        {"/../secret.txt", 400, ""},
        {"/sub/../../secret.txt", 400, ""},
        {"/%2e%2e/secret.txt", 400, ""},
        {"/%2E%2E%2Fsecret.txt", 400, ""},  // an encoded slash
        {"/sub%2findex.html", 400, ""},
        {"/..%5csecret.txt", 400, ""},  // a backslash
        {"/game.js%00.png", 400, ""},   // a NUL
        {"/./game.js", 400, ""},
        {"/%zz", 400, ""},
        {"/%", 400, ""},
        {"game.js", 400, ""},
    };
    for (const Case& c : cases) {
        // Takes the canonical root, because a followed link comes back as its real location:
        // /alias.js gives game.js below that root.
        WebPath got = ResolveWebPath(web.real, c.path);
        EXPECT_EQ(got.status, c.status) << c.path;
        if (c.status == 0) {
            EXPECT_EQ(got.file, web.real / c.file) << c.path;
        }
    }
}

TEST(WebFilesTest, HeaderAndNameRules) {
    struct Type {
        const char* name;
        const char* type;
    };
    // The case of the extension does not matter, as game.WASM shows, and a missing or unknown
    // extension falls back to plain bytes.
    for (const Type& t :
         {Type{"index.html", "text/html; charset=utf-8"},
          Type{"game.js", "text/javascript; charset=utf-8"}, Type{"game.WASM", "application/wasm"},
          Type{"icon.png", "image/png"}, Type{"site.webmanifest", "application/manifest+json"},
          Type{"a.json", "application/json; charset=utf-8"},
          Type{"style.css", "text/css; charset=utf-8"}, Type{"logo.svg", "image/svg+xml"},
          Type{"favicon.ico", "image/vnd.microsoft.icon"},
          Type{"README", "application/octet-stream"},
          Type{"x.unknown", "application/octet-stream"}})
        EXPECT_EQ(WebContentType(t.name), t.type) << t.name;

    struct Named {
        const char* name;
        bool hashed;
    };
    // The limit lies between seven and eight hex digits: 3f2a9c1b counts as a hash and 3f2a9c1
    // does not. A dot, a dash or the name's start may come before it, but deadbeefcafe, with no
    // extension after it, is not taken for one.
    for (const Named& n : {Named{"game.3f2a9c1b.js", true}, Named{"chunk-0a1b2c3d4e.wasm", true},
                           Named{"0123456789abcdef.png", true}, Named{"game.js", false},
                           Named{"index.html", false}, Named{"game.3f2a9c1.js", false},
                           Named{"deadbeefcafe", false}, Named{"v2.game-build.js", false}})
        EXPECT_EQ(IsHashedName(n.name), n.hashed) << n.name;

    struct Accept {
        const char* header;
        bool gzip;
    };
    // A quality of zero is a refusal in HTTP, however it is spaced or written, while 0.8 still
    // accepts. Codings are compared as whole words, so gzipped does not match; x-gzip is the old
    // alias of gzip.
    for (const Accept& a : {Accept{"gzip, deflate, br", true}, Accept{"br;q=1.0, gzip;q=0.8", true},
                            Accept{"GZIP", true}, Accept{"*", true}, Accept{"identity", false},
                            Accept{"gzip;q=0", false}, Accept{"gzip; q=0.0", false},
                            Accept{"", false}, Accept{"gzipped", false}, Accept{"x-gzip", true}})
        EXPECT_EQ(AcceptsGzip(a.header), a.gzip) << a.header;

    struct Match {
        const char* header;
        bool hit;
    };
    // If-None-Match compares weakly, so a W/ prefix is ignored. Any tag in a list may match and *
    // matches everything, but the quotes are part of the tag, so a bare abc does not.
    for (const Match& m :
         {Match{"\"abc\"", true}, Match{"\"x\", \"abc\"", true}, Match{"W/\"abc\"", true},
          Match{"*", true}, Match{"\"abcd\"", false}, Match{"abc", false}, Match{"", false}})
        EXPECT_EQ(NoneMatchHits(m.header, "\"abc\""), m.hit) << m.header;
}

// Serves a WebFolder at / and hands bodies to the tests exactly as sent. The folder is a member so
// that it outlives Configure and a test can change its files while the server runs.
class WebServeTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override {
        web = std::make_unique<WebFolder>();
        o.webDir = web->root;
    }
    void SetUp() override {
        ServerTest::SetUp();
        // Otherwise the client would try to unpack the answer marked gzip, and the folder's copy
        // is not real gzip.
        client->set_decompress(false);
    }
    std::unique_ptr<WebFolder> web;
};

TEST_F(WebServeTest, ServesFilesWithTypesGzipAndRevalidation) {
    auto page = client->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, "<!doctype html>page");
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-cache");
    const std::string etag = page->get_header_value("ETag");
    // A strong tag starts with its quote, a weak one with W/.
    ASSERT_EQ(etag.front(), '"');

    auto again = client->Get("/", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_EQ(again->body, "");
    EXPECT_EQ(again->get_header_value("ETag"), etag);

    auto plain = client->Get("/game.js", {{"Accept-Encoding", "identity"}});
    auto packed = client->Get("/game.js", {{"Accept-Encoding", "gzip, br"}});
    ASSERT_TRUE(plain && packed);
    EXPECT_EQ(plain->body, "console.log('plain')");
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    EXPECT_EQ(packed->body, "pretend-gzip-bytes");
    EXPECT_EQ(packed->get_header_value("Content-Encoding"), "gzip");
    EXPECT_EQ(packed->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    // The plain answer needs Vary as well: a shared cache holding it must know that another client
    // may be given the gzip copy.
    for (auto* r : {&plain, &packed}) EXPECT_EQ((*r)->get_header_value("Vary"), "Accept-Encoding");
    // The two bodies are different representations: their strong tags differ.
    EXPECT_NE(plain->get_header_value("ETag"), packed->get_header_value("ETag"));
    // Sends the plain body's tag while asking for gzip. A 304 here would tell the client that its
    // plain bytes are the gzip copy.
    auto stale = client->Get("/game.js", {{"Accept-Encoding", "gzip"},
                                          {"If-None-Match", plain->get_header_value("ETag")}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);

    // A gzip copy that is a link out of the folder is not used.
    auto leak = client->Get("/sub/leak.js", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(leak);
    EXPECT_EQ(leak->body, "inside, its gz is a link out");

    auto hashed = client->Get("/game.0a1b2c3d.wasm");
    ASSERT_TRUE(hashed);
    EXPECT_EQ(hashed->get_header_value("Content-Type"), "application/wasm");
    // The name holds a hash of eight digits, so new content is expected under a new name and this
    // one may be cached for a year: 365 × 86,400 = 31,536,000 seconds. The index page keeps its
    // name and gets no-cache instead.
    EXPECT_EQ(hashed->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");

    // A changed file gets a new tag.
    WriteFile(web->root / "index.html", "<!doctype html>a new build, longer");
    auto changed = client->Get("/", {{"If-None-Match", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
}

TEST_F(WebServeTest, OtherRoutesKeepPriorityAndRefusalsAreJson) {
    PutJson("/index.json", Json{{"a", 1}});
    EXPECT_EQ(GetJson("/index.json"), (Json{{"a", 1}}));
    EXPECT_EQ(GetJson("/missing.json"), Json());
    auto health = client->Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto object = client->Get("/v0/b/smashwick/o/nothing");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->status, 404);
    EXPECT_EQ(object->get_header_value("Content-Type").find("text/html"), std::string::npos);

    // What reaches the transport unnormalised: the raw target is what is judged.
    struct Case {
        const char* target;
        int status;
    };
    for (const Case& c :
         {Case{"/../secret.txt", 400}, Case{"/%2e%2e/secret.txt", 400},
          Case{"/%2E%2E%2Fsecret.txt", 400}, Case{"/out.txt", 404}, Case{"/outdir/x.js", 404},
          Case{"/.secret", 404}, Case{"/game.js%00", 400}}) {
        RawConnection raw(srv->Port());
        ASSERT_TRUE(raw.Connected());
        raw.Send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        const std::string answer = raw.ReadAnswer();
        // "HTTP/1.1 " is nine characters long, so the three status digits start at offset 9.
        EXPECT_EQ(answer.substr(9, 3), std::to_string(c.status)) << c.target << "\n" << answer;
        EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << c.target;
        // Both files beside the root begin with this word, so finding it in an answer would mean
        // that one of them was sent.
        EXPECT_EQ(answer.find("outside"), std::string::npos) << c.target;
    }
    auto put = client->Put("/game.js", "x", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 404);  // the database's answer to a path without .json
    auto head = client->Head("/game.js");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // HEAD answers with the status of a GET but never with a body.
    EXPECT_EQ(head->body, "");
}

// The console's page below /admin beside the game's page at /: each folder answers its own
// paths, the API keeps /admin/api, and the console's pages carry their framing and script rules.
class ConsoleServeTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override {
        web = std::make_unique<WebFolder>();
        consoleFolder = std::make_unique<WebFolder>();
        // Both folders hold the same files, so the index is rewritten here to show which of them
        // answered.
        WriteFile(consoleFolder->root / "index.html", "console page");
        o.webDir = web->root;
        o.consoleDir = consoleFolder->root;
        o.adminToken = "console-test-token";
    }
    std::unique_ptr<WebFolder> web, consoleFolder;
};

// Sends raw requests to both pages and to the API, and tells from each body which of them
// answered. Refusals have to be JSON here as well.
TEST_F(ConsoleServeTest, AdminPathsReachTheConsoleFolderOnly) {
    struct Case {
        const char* target;
        int status;
        const char* body;  // how the body starts
    };
    for (const Case& c :
         {Case{"/admin/", 200, "console page"}, Case{"/admin/game.js", 200, "console.log"},
          Case{"/admin/sub/", 200, "sub page"}, Case{"/admin/missing.js", 404, "{\"error\":"},
          Case{"/admin/%2e%2e/index.html", 400, "{\"error\":"},
          Case{"/admin/out.txt", 404, "{\"error\":"},
          Case{"/admin/api/session", 401, "{\"error\":"}, Case{"/admin/api", 401, "{\"error\":"},
          Case{"/", 200, "<!doctype"}}) {
        RawConnection raw(srv->Port());
        ASSERT_TRUE(raw.Connected());
        raw.Send(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n");
        const std::string answer = raw.ReadAnswer();
        EXPECT_EQ(answer.substr(9, 3), std::to_string(c.status)) << c.target << "\n" << answer;
        // The blank line ends the headers, and the body starts four bytes further on.
        const std::size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << c.target;
        // Compares only as many characters as the case gives, so "console.log" is enough for the
        // whole script.
        EXPECT_EQ(answer.compare(body + 4, std::strlen(c.body), c.body), 0) << c.target << "\n"
                                                                            << answer;
        // Console refusals must carry the framing rule too, as the 404 and 400 rows check. The
        // API's answers and the game's page must not.
        const bool page = std::string_view(c.target).starts_with("/admin/") &&
                          !std::string_view(c.target).starts_with("/admin/api");
        EXPECT_EQ(answer.find("frame-ancestors 'none'") != std::string::npos, page) << c.target;
    }
    auto bare = client->Get("/admin");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 308);
    // The slash matters to relative links: from /admin a browser would resolve game.js to
    // /game.js, the game's file, and from /admin/ to the console's own.
    EXPECT_EQ(bare->get_header_value("Location"), "/admin/");
}

// Without a console folder /admin is never the game's page.
TEST_F(WebServeTest, AdminPathsAreNotTheGamesPage) {
    // The web folder does hold a game.js, so the 404 for /admin/game.js shows that the prefix is
    // not simply cut off and the rest looked up there.
    for (const char* target : {"/admin", "/admin/", "/admin/game.js"}) {
        auto got = client->Get(target);
        ASSERT_TRUE(got) << target;
        EXPECT_EQ(got->status, 404) << target;
        EXPECT_EQ(got->body.find("<!doctype"), std::string::npos) << target;
    }
}

}  // namespace
}  // namespace server::testing
