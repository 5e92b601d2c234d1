// smashwick-server's settings: flags, the config file, their order, sizes, errors and --help.

#include "app/server/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server {
namespace {

namespace fs = std::filesystem;

// The accepted rows pin a whole number with an optional binary unit, matched by exact case. Two
// refused rows are about overflow: 99999999999999999999 is above the largest 64-bit value, about
// 1.8e19, and 16777216TiB is 2^24 times 2^40, exactly 2^64, so the digits fit but the product does
// not.
TEST(ServerOptionsTest, Sizes) {
    const struct {
        const char* text;
        bool ok;
        // Compared only when `ok` is true; the 0 in the refused rows is a filler.
        std::uint64_t bytes;
    } cases[] = {{"1048576", true, 1048576},  {"256KiB", true, 256 << 10},
                 {"1MiB", true, 1 << 20},     {"8GiB", true, 8ull << 30},
                 {"0", true, 0},              {"12B", true, 12},
                 {"", false, 0},              {"MiB", false, 0},
                 {"1.5MiB", false, 0},        {"1MB", false, 0},
                 {"1mib", false, 0},          {" 1", false, 0},
                 {"-1", false, 0},            {"99999999999999999999", false, 0},
                 {"16777216TiB", false, 0}};
    for (const auto& c : cases) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(ParseSize(c.text, &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    // The text uses a unit only when the value is a whole multiple of it: 256 << 10 gives 256KiB,
    // while 1000 stays a bare number because rounding it would print another size. Zero, a
    // multiple of every unit, prints without one.
    EXPECT_EQ(SizeText(16u << 20), "16MiB");
    EXPECT_EQ(SizeText(256u << 10), "256KiB");
    EXPECT_EQ(SizeText(1000), "1000");
    EXPECT_EQ(SizeText(0), "0");
}

// Gives each test its own temporary folder holding a token file. The parser opens real files for
// --config and --admin-token-file, so their cases need real paths.
class ServerOptionsParseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        // The random suffix keeps test processes running at the same time out of each other's
        // folders, since TearDown deletes the whole tree.
        dir = fs::temp_directory_path() / ("smashwick-server-options-" + std::to_string(rd()));
        fs::create_directories(dir);
        // The temporary stream closes at the end of the statement, so the text is on file before a
        // parse reads it. The newline at the end is deliberate: the cases expect the token without
        // it.
        std::ofstream(dir / "token") << "the-admin-token\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Each row is one command line, with an optional config file, that goes through
// ParseProgramOptions. A row either names a part of the expected error or supplies a check of the
// parsed settings, and the loop at the end picks the branch by whether `error` is null.
TEST_F(ServerOptionsParseTest, FlagsAndTheConfigFile) {
    using Check = std::function<void(const ServerOptions&)>;
    // Used by the defaults row alone. The other rows spell out their own port and data, so that a
    // row about one mistake does not fail over a missing port instead.
    const std::vector<std::string> base = {"--port", "8787", "--data", "/srv/d"};
    const struct {
        const char* what;
        const char* config;  // the --config file's text; null for none
        std::vector<std::string> args;
        const char* error;  // a part of the message, or null when the parse succeeds
        // Must be set in every row whose `error` is null, because the loop calls it there and
        // calling an empty std::function throws. Rows that expect an error leave it null.
        Check check;
    } cases[] = {
        {"the defaults", nullptr, base, nullptr,
         [](const ServerOptions& o) {
             EXPECT_EQ(o.port, 8787);
             EXPECT_EQ(o.dataDir, "/srv/d");
             // The program logs requests unless told to be quiet, although a plain ServerOptions
             // starts with logRequests false.
             EXPECT_TRUE(o.logRequests);
             EXPECT_EQ(o.bucket, "smashwick");
             // ASSERT guards the indexing below it. Inside a lambda it returns from the lambda
             // only, so the remaining rows still run.
             ASSERT_EQ(o.storageLimits.size(), 2u);
             EXPECT_EQ(o.storageLimits[0].pattern, "scenes/*/Data");
             EXPECT_EQ(o.metricsPort, -1);
             EXPECT_EQ(o.blobStore, BlobStore::FOLDER);
         }},
        {"sizes in every form", nullptr,
         {"--port=0", "--data=/d", "--max-body-bytes", "256KiB", "--max-header-bytes=1048576",
          "--default-storage-limit", "2MiB", "--quota-total", "0", "--quota-per-player", "1GiB"},
         nullptr,
         [](const ServerOptions& o) {
             // This row mixes the two spellings, `--flag value` and `--flag=value`, and sizes with
             // and without a unit: 256KiB is 262144 bytes, and the bare 1048576 equals 1 << 20.
             EXPECT_EQ(o.maxBodyBytes, 256u << 10);
             EXPECT_EQ(o.maxHeaderBytes, 1u << 20);
             EXPECT_EQ(o.defaultStorageLimit, 2u << 20);
             // An explicit 0 has to replace the 8 GiB default, since 0 is the value that means no
             // limit here.
             EXPECT_EQ(o.storageQuotaTotal, 0);
             EXPECT_EQ(o.storageQuotaPerPlayer, 1ll << 30);
         }},
        {"counts, seconds, rates and switches", nullptr,
         {"--port", "1", "--data", "d", "--threads", "4", "--max-connections", "20000",
          "--connections-per-address", "0", "--streams-per-address", "9", "--idle-seconds",
          "2.5", "--header-seconds", "3", "--body-seconds", "4", "--slow-listener-seconds", "5",
          "--keep-alive-seconds", "0.5", "--id-token-seconds", "600", "--sign-ups-per-minute",
          "0", "--writes-per-player", "10", "--writes-per-address", "0", "--quiet",
          "--no-rank-extension", "--auto-namespaces", "--no-accounts", "--bucket", "b-1.x",
          "--admin-session-seconds", "900", "--admin-sign-ins-per-minute", "2",
          "--admin-cookie-secure", "--reports-to-hide", "0"},
         nullptr,
         [](const ServerOptions& o) {
             EXPECT_EQ(o.ioThreads, 4);
             EXPECT_EQ(o.maxConnections, 20000u);
             EXPECT_EQ(o.maxConnectionsPerIp, 0u);
             EXPECT_EQ(o.maxStreamsPerIp, 9u);
             // Exact comparison of doubles works because 2.5, like the 0.5 below, has an exact
             // binary form. A value such as 0.1 would depend on how the text is converted.
             EXPECT_EQ(o.idleConnectionSeconds, 2.5);
             EXPECT_EQ(o.headerSeconds, 3);
             EXPECT_EQ(o.bodyProgressSeconds, 4);
             EXPECT_EQ(o.slowListenerSeconds, 5);
             EXPECT_EQ(o.keepAliveSeconds, 0.5);
             EXPECT_EQ(o.idTokenSeconds, 600);
             EXPECT_EQ(o.signUpsPerMinutePerIp, 0);
             EXPECT_EQ(o.writesPerSecondPerUid, 10);
             // No flag sets the burst: it follows the rate at three times its value, so 10 writes
             // per second give 30. The defaults of 20 and 60 have the same ratio.
             EXPECT_EQ(o.writeBurstPerUid, 30);
             EXPECT_EQ(o.writesPerSecondPerIp, 0);
             EXPECT_FALSE(o.logRequests);
             EXPECT_FALSE(o.rankExtension);
             EXPECT_TRUE(o.autoCreateNamespaces);
             EXPECT_FALSE(o.accounts);
             EXPECT_EQ(o.bucket, "b-1.x");
             EXPECT_EQ(o.adminSessionSeconds, 900);
             EXPECT_EQ(o.adminSignInsPerMinutePerIp, 2);
             EXPECT_TRUE(o.adminCookieSecure);
             EXPECT_EQ(o.reportsToHide, 0);
         }},
        {"storage limits replace the defaults, in order", nullptr,
         {"--port", "1", "--data", "d", "--storage-limit", "a/*/x=1KiB", "--storage-limit",
          "**=5"},
         nullptr,
         [](const ServerOptions& o) {
             ASSERT_EQ(o.storageLimits.size(), 2u);
             EXPECT_EQ(o.storageLimits[0].pattern, "a/*/x");
             EXPECT_EQ(o.storageLimits[0].maxBytes, 1024u);
             EXPECT_EQ(o.storageLimits[1].pattern, "**");
             EXPECT_EQ(o.storageLimits[1].maxBytes, 5u);
         }},
        {"namespaces, origins, metrics and the admin token", nullptr,
         {"--port", "1", "--data", "d", "--namespace", "rest", "--namespace", "game",
          "--cors-origin", "https://play.example.com", "--cors-origin", "*", "--metrics-bind",
          "[::1]:9100", "--admin-token-file", "TOKEN"},
         nullptr,
         [](const ServerOptions& o) {
             EXPECT_EQ(o.namespaces, (std::vector<std::string>{"rest", "game"}));
             // The first namespace listed becomes the default one. Here that is rest, even though
             // the field starts as game and game is listed too.
             EXPECT_EQ(o.defaultNamespace, "rest");
             EXPECT_EQ(o.corsOrigins,
                       (std::vector<std::string>{"https://play.example.com", "*"}));
             // The brackets only separate an IPv6 address from its port, so [::1]:9100 splits into
             // ::1 and 9100 and the stored address has no brackets.
             EXPECT_EQ(o.metricsBind, "::1");
             EXPECT_EQ(o.metricsPort, 9100);
             // The loop below swaps the word TOKEN in the arguments for the path of the fixture's
             // token file.
             EXPECT_EQ(o.adminToken, "the-admin-token");
         }},
        {"the file alone; its relative paths start at its folder",
         R"({"port": 8080, "data": "data", "admin-token-file": "token", "quiet": true,
             "max-body-bytes": "1MiB", "default-storage-limit": 4096,
             // comments are allowed
             "storage-limit": {"z/*": "1MiB", "a/*": 1024}, "cors-origin": "http://a.test"})",
         {}, nullptr,
         [this](const ServerOptions& o) {
             EXPECT_EQ(o.port, 8080);
             // A relative path in the file is joined to the folder of the config file, not to the
             // working directory, so the result does not depend on where the program was started.
             EXPECT_EQ(o.dataDir, dir / "data");
             EXPECT_EQ(o.adminToken, "the-admin-token");
             EXPECT_FALSE(o.logRequests);
             EXPECT_EQ(o.maxBodyBytes, 1u << 20);
             // In the file a size may be a JSON number of bytes, as here, or a string with a unit,
             // as in max-body-bytes.
             EXPECT_EQ(o.defaultStorageLimit, 4096u);
             ASSERT_EQ(o.storageLimits.size(), 2u);
             EXPECT_EQ(o.storageLimits[0].pattern, "z/*");  // the file's order, not sorted
             EXPECT_EQ(o.storageLimits[1].maxBytes, 1024u);
             // A list setting also accepts a single string, which becomes a list of one.
             EXPECT_EQ(o.corsOrigins, (std::vector<std::string>{"http://a.test"}));
         }},
        {"flags win over the file, lists as a whole",
         R"({"port": 8080, "data": "/a", "cors-origin": ["http://a.test", "http://b.test"],
             "storage-limit": ["x=1", "y=2"], "quiet": true, "threads": 3})",
         {"--port", "9090", "--cors-origin", "http://c.test", "--no-quiet"}, nullptr,
         [](const ServerOptions& o) {
             EXPECT_EQ(o.port, 9090);
             EXPECT_EQ(o.dataDir, "/a");
             // One --cors-origin flag discards both origins of the file. Adding to them would
             // leave an operator no way to drop an origin from the command line.
             EXPECT_EQ(o.corsOrigins, (std::vector<std::string>{"http://c.test"}));
             // No flag names this setting, so the file's two entries stay. They also show the
             // array form, with PATTERN=BYTES strings in place of an object.
             EXPECT_EQ(o.storageLimits.size(), 2u);
             // The file says quiet and --no-quiet takes it back; without the negated form a switch
             // set in the file could not be turned off by a flag.
             EXPECT_TRUE(o.logRequests);
             EXPECT_EQ(o.ioThreads, 3);
         }},
        {"uploads' bytes in the database", R"({"port": 1, "data": "d", "blob-store": "database"})",
         {}, nullptr, [](const ServerOptions& o) { EXPECT_EQ(o.blobStore, BlobStore::DATABASE); }},
        {"an unknown blob store", nullptr, {"--port", "1", "--data", "d", "--blob-store", "sql"},
         "--blob-store needs folder or database, not 'sql'", nullptr},
        {"a bad size", nullptr, {"--port", "1", "--data", "d", "--max-body-bytes", "1MB"},
         "--max-body-bytes needs a size such as 1048576, 256KiB or 1MiB, not '1MB'", nullptr},
        {"a size out of range", nullptr, {"--port", "1", "--data", "d", "--max-header-bytes", "10"},
         "--max-header-bytes needs a size from 1KiB", nullptr},
        {"a bad count", nullptr, {"--port", "1", "--data", "d", "--threads", "-1"},
         "--threads needs a whole number from 0 to 1024", nullptr},
        {"zero seconds", nullptr, {"--port", "1", "--data", "d", "--idle-seconds", "0"},
         "--idle-seconds needs a number of seconds above 0", nullptr},
        {"a port out of range", nullptr, {"--port", "65536", "--data", "d"}, "--port needs a port",
         nullptr},
        {"a limit without a size", nullptr, {"--port", "1", "--data", "d", "--storage-limit", "a"},
         "--storage-limit needs PATTERN=BYTES", nullptr},
        {"metrics without a port", nullptr, {"--port", "1", "--data", "d", "--metrics-bind", "9100"},
         "--metrics-bind needs ADDRESS:PORT", nullptr},
        {"a namespace that could name a path", nullptr,
         {"--port", "1", "--data", "d", "--namespace", "../x"}, "--namespace needs 1 to 64", nullptr},
        {"an origin with a path", nullptr,
         {"--port", "1", "--data", "d", "--cors-origin", "https://a.test/"}, "--cors-origin needs",
         nullptr},
        {"an unreadable token file", nullptr,
         {"--port", "1", "--data", "d", "--admin-token-file", "/nonexistent/token"},
         "--admin-token-file cannot read an admin token from /nonexistent/token", nullptr},
        {"a web folder that is not one", nullptr,
         {"--port", "1", "--data", "d", "--web", "/nonexistent/web"}, "--web needs a folder",
         nullptr},
        {"no web build", R"({"port": 1, "data": "d", "web": "none"})", {}, nullptr,
         [](const ServerOptions& o) { EXPECT_TRUE(o.webDir.empty()); }},
        {"an unknown flag", nullptr, {"--port", "1", "--data", "d", "--prot", "2"},
         "unknown flag --prot", nullptr},
        {"a value missing", nullptr, {"--port", "1", "--data"}, "--data needs a value", nullptr},
        {"a switch with a value", nullptr, {"--port", "1", "--data", "d", "--quiet=yes"},
         "--quiet takes no value", nullptr},
        {"no port", nullptr, {"--data", "d"}, "--port is required", nullptr},
        {"an unknown key", R"({"port": 1, "data": "d", "prot": 2})", {}, "unknown key \"prot\"",
         nullptr},
        {"a token in the file", R"({"port": 1, "data": "d", "admin-token": "x"})", {},
         "secrets stay in their own files", nullptr},
        {"a wrong type", R"({"port": "8080", "data": "d"})", {}, "\"port\" must be a number",
         nullptr},
        {"a switch that is not true or false", R"({"port": 1, "data": "d", "quiet": "yes"})", {},
         "\"quiet\" must be true or false", nullptr},
        {"a bad value in the file", R"({"port": 1, "data": "d", "quota-total": "lots"})", {},
         "\"quota-total\" needs a size", nullptr},
        {"a negated flag's name in the file", R"({"port": 1, "data": "d", "no-quiet": true})", {},
         "unknown key \"no-quiet\"", nullptr},
        {"not JSON", "{port: 1}", {}, "not valid JSON", nullptr},
        {"not an object", "[1]", {}, "must hold one JSON object", nullptr},
    };
    for (const auto& c : cases) {
        // A copy, because the table is const and the arguments are edited below.
        std::vector<std::string> args = c.args;
        for (auto& a : args)
            if (a == "TOKEN") a = (dir / "token").string();
        const fs::path config = dir / "server.json";
        if (c.config) {
            // Every row reuses the same file name, so the old text has to be cut off; otherwise
            // the tail of a longer config could follow a shorter one.
            std::ofstream(config, std::ios::trunc) << c.config;
            args.insert(args.begin(), {"--config", config.string()});
        }
        // Fresh for each row, so a setting from one parse cannot satisfy the check of the next.
        ProgramOptions parsed;
        std::string error;
        const bool ok = ParseProgramOptions(args, &parsed, &error);
        if (c.error) {
            EXPECT_FALSE(ok) << c.what;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
            // A message about the config file must begin with that file's path, so the operator
            // knows where to look; one that begins with a flag's name is exempt. Calling rfind
            // with position 0 tries only the start of the text, which makes it a prefix test.
            if (c.config && error.find("--") != 0) {
                EXPECT_EQ(error.rfind(config.string(), 0), 0u) << c.what << ": " << error;
            }
        } else {
            // A parse that fails here ends the whole test, since checking half-filled settings
            // would only add misleading failures. The error branch uses EXPECT and goes on to the
            // next row.
            ASSERT_TRUE(ok) << c.what << ": " << error;
            EXPECT_FALSE(parsed.help);
            c.check(parsed.server);
        }
    }
}

// The web build is found from the binary's own folder up, as build/web beside a build tree.
TEST_F(ServerOptionsParseTest, TheDefaultWebBuildIsFoundBesideTheBinary) {
    // The binary sits several folders below build, so finding build/web takes a walk up through
    // the parents and not just a look beside the file.
    const fs::path binary = dir / "build" / "release" / "app" / "server" / "smashwick-server";
    fs::create_directories(binary.parent_path());
    std::ofstream(binary) << "";
    EXPECT_TRUE(DefaultWebDir(binary).empty());
    fs::create_directories(dir / "build" / "web");
    EXPECT_TRUE(DefaultWebDir(binary).empty()) << "a folder without a page is no build";
    std::ofstream(dir / "build" / "web" / "index.html") << "page";
    // Compared in canonical form because the temporary folder may itself lie behind a symbolic
    // link on some systems, and the plain path would then differ from the resolved one.
    EXPECT_EQ(DefaultWebDir(binary), fs::canonical(dir / "build" / "web"));
    // Through a link to the binary, the folder is the binary's, not the link's.
    fs::create_symlink(binary, dir / "linked-server");
    EXPECT_EQ(DefaultWebDir(dir / "linked-server"), fs::canonical(dir / "build" / "web"));
    // The console's page is found the same way, and is no web build.
    EXPECT_TRUE(DefaultConsoleDir(binary).empty());
    fs::create_directories(dir / "build" / "console");
    std::ofstream(dir / "build" / "console" / "index.html") << "console";
    EXPECT_EQ(DefaultConsoleDir(binary), fs::canonical(dir / "build" / "console"));
    // Asked again now that both folders exist: each lookup must still find its own page.
    EXPECT_EQ(DefaultWebDir(binary), fs::canonical(dir / "build" / "web"));
    ProgramOptions parsed;
    std::string error;
    ASSERT_TRUE(ParseProgramOptions({"--port", "1", "--data", "d", "--web", "none"}, &parsed, &error));
    // An empty webDir alone cannot tell "none" from a flag that was not given; webChosen records
    // that the choice was made.
    EXPECT_TRUE(parsed.webChosen);
    EXPECT_TRUE(parsed.server.webDir.empty());
}

// The unknown flag comes first and the port is missing, yet the parse succeeds: --help overrides
// errors that would otherwise end it.
TEST_F(ServerOptionsParseTest, HelpNeedsNothingElse) {
    ProgramOptions parsed;
    std::string error;
    ASSERT_TRUE(ParseProgramOptions({"--bogus", "--help"}, &parsed, &error)) << error;
    EXPECT_TRUE(parsed.help);
}

// Checks in two directions: the names written out here must exist as settings, and every setting
// that exists must appear in the help with its config key and default. A setting added without
// help text fails the second loop.
TEST(ServerOptionsHelpTest, ListsEverySettingWithItsKeyAndDefault) {
    const std::string help = ProgramHelp();
    // Every limit and setting an operator sets has a flag.
    for (const char* name :
         {"port", "data", "bind", "admin-token-file", "secret-file", "namespace",
          "auto-namespaces", "cors-origin", "quiet", "rank-extension", "threads", "idle-seconds",
          "header-seconds", "body-seconds", "slow-listener-seconds", "max-header-bytes",
          "max-body-bytes", "max-connections", "connections-per-address", "streams-per-address",
          "storage-limit", "default-storage-limit", "quota-per-player", "quota-total", "bucket",
          "metrics-bind", "keep-alive-seconds", "id-token-seconds", "sign-ups-per-minute",
          "writes-per-player", "writes-per-address", "blobs", "blob-store"}) {
        // Kept in one local so that begin and end belong to the same container.
        const auto names = SettingNames();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    for (const std::string& name : SettingNames()) {
        // The leading dashes and the closing space make this a match of the whole name: looking
        // for bind cannot be satisfied by --metrics-bind. Switches are listed in the second form,
        // with their negation.
        const bool listed = help.find("  --" + name + " ") != std::string::npos ||
                            help.find("  --[no-]" + name + " ") != std::string::npos;
        EXPECT_TRUE(listed) << name;
        EXPECT_NE(help.find("config \"" + name + "\", default "), std::string::npos) << name;
    }
    // Defaults appear in the units an operator would type, so 16u << 20 must read 16MiB and not
    // 16777216.
    EXPECT_NE(help.find("config \"max-body-bytes\", default 16MiB"), std::string::npos) << help;
    EXPECT_NE(help.find("config \"blob-store\", default folder"), std::string::npos) << help;
    EXPECT_NE(help.find("--config FILE"), std::string::npos);
    // The backup and restore lines do not have the form the loop looks for, so their usage text is
    // checked on its own.
    EXPECT_NE(help.find("backup --data DIR --to FILE"), std::string::npos);
    EXPECT_NE(help.find("restore --from FILE --data DIR"), std::string::npos);
}

}  // namespace
}  // namespace server
// clang-format on
