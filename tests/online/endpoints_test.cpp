// Where the endpoints come from: the command line, config.json or the embedded server.
#include "online/endpoints.h"

#include <gtest/gtest.h>

#include "app/embedded/embedded_server.h"
#include "online/account.h"
#include "online/consent.h"
#include "online/server.h"
#include "online/stepper.h"
#include "online_test_support.h"

namespace {

using cloud::Variant;

// The desktop game's case: its composition root hands in the embedded server.
class EndpointsTest : public online_test::OnlineTest {
  protected:
    void SetUp() override {
        OnlineTest::SetUp();
        // Without this call Resolve has no embedded server to fall back on, which is the case the
        // last fixture here covers.
        smashwick::UseEmbeddedServer();
    }
    // The text goes into the data directory under the name Resolve looks for, so a test calls this
    // before Resolve.
    void Config(const std::string& text) {
        online_test::WriteFile(engine::DataDirectory::Path() / Endpoints::kConfigFile, text);
    }
};

TEST(EndpointsFromOrigin, OneOriginNamesAllFive) {
    const Endpoints::Urls urls = Endpoints::FromOrigin("http://10.0.0.2:8787/");
    EXPECT_EQ(urls.databaseURL, "http://10.0.0.2:8787/?ns=game");
    EXPECT_EQ(urls.restDatabaseURL, "http://10.0.0.2:8787/?ns=rest");
    EXPECT_EQ(urls.tobrackDatabaseURL, "http://10.0.0.2:8787/?ns=tobrack");
    EXPECT_EQ(urls.storageURL, "http://10.0.0.2:8787/v0/b/smashwick");
    EXPECT_EQ(urls.authURL, "http://10.0.0.2:8787");
}

// Only the value of auth is masked, up to the next & or the end of the URL; the other parameters
// and a URL without auth pass through unchanged.
TEST(EndpointsRedact, CredentialsNeverShow) {
    EXPECT_EQ(Endpoints::Redact("https://h/?ns=rest&auth=SECRET&x=1"),
              "https://h/?ns=rest&auth=***&x=1");
    EXPECT_EQ(Endpoints::Redact("https://h/?auth=SECRET"), "https://h/?auth=***");
    EXPECT_EQ(Endpoints::Redact("http://h:1/v0/b/smashwick"), "http://h:1/v0/b/smashwick");
}

TEST_F(EndpointsTest, WithNothingConfiguredTheEmbeddedServerServesTheGame) {
    ASSERT_TRUE(Endpoints::Resolve());
    ASSERT_TRUE(Endpoints::Embedded());
    const std::string origin = Endpoints::ServerOrigin();
    // rfind with position 0 can match only at the start, so this is a prefix check. The port is
    // left open, and the later checks build on whatever origin came back.
    EXPECT_EQ(origin.rfind("http://127.0.0.1:", 0), 0u) << origin;
    EXPECT_EQ(Endpoints::Current().databaseURL, origin + "/?ns=game");
    EXPECT_EQ(Endpoints::Current().storageURL, origin + "/v0/b/smashwick");
    EXPECT_TRUE(std::filesystem::is_directory(engine::DataDirectory::Path() / "server"));

    // The player signs in at the embedded server, the game writes through SERVER what its
    // rules let a player write, and the server keeps it.
    PrivacyConsent::Store();
    ACCOUNT::Init();
    // Settled says only that the sign-in attempt is over, not how it ended, so the state is
    // checked separately on the next line.
    ASSERT_TRUE(online_test::PumpUntil([] { return ACCOUNT::Settled(); }));
    EXPECT_EQ(ACCOUNT::Auth()->GetState(), cloud::Auth::State::SIGNED_IN);
    SERVER::Init();
    std::atomic<int> caught{0};
    Put(SERVER::restDatabase.Child("Settings/Testing"), Variant(1));
    // The stored 1 becomes 2, and the callback must have run before the value is looked up below.
    SERVER::Increment(SERVER::restDatabase.Child("Settings/Testing"), [&] { ++caught; });
    ASSERT_TRUE(online_test::PumpUntil([&] { return caught.load() == 1; }));
    cloud::DatabaseOptions o;
    // A second handle, opened at the root of the same URL, reads past SERVER. Its path needs the
    // "ZOR 2" prefix that SERVER::restDatabase already carries, so Settings/Testing there is ZOR
    // 2/Settings/Testing here.
    auto direct = cloud::Database::FromUrl(Endpoints::Current().restDatabaseURL, o);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(online_test::PumpUntil(
        [&] { return Get(direct.Value().Root().Child("ZOR 2/Settings/Testing")) == Variant(2); }));

    EXPECT_EQ(Endpoints::Current().authURL, origin);

    const auto report = Endpoints::Report();
    EXPECT_EQ(report["databaseURL"], origin + "/?ns=game");
    EXPECT_EQ(report["authURL"], origin);
    STEPPER::Quit();
    // References must stay usable after Quit: taking a child of the root still gives a valid one.
    EXPECT_TRUE(SERVER::rootDatabase.Child("x").Valid());
}

TEST_F(EndpointsTest, TheCommandLineComesBeforeTheConfigFile) {
    // The two sources differ only in port, 9 in the file and 7 on the command line, so each URL
    // below shows which one won.
    Config(R"({"server": "http://127.0.0.1:9"})");
    Endpoints::SetServerOverride("http://127.0.0.1:7/");
    ASSERT_TRUE(Endpoints::Resolve());
    EXPECT_FALSE(Endpoints::Embedded());
    EXPECT_EQ(Endpoints::Current().tobrackDatabaseURL, "http://127.0.0.1:7/?ns=tobrack");
    EXPECT_EQ(Endpoints::Current().authURL, "http://127.0.0.1:7");
}

TEST_F(EndpointsTest, TheConfigFileNamesAServerAndSingleEndpoints) {
    // A single endpoint key beats the URL derived from "server", while the endpoints without a key
    // of their own still follow it.
    Config(R"({"server": "http://127.0.0.1:9",
               "tobrackDatabaseURL": "https://shared.example/?ns=maker&auth=KEY",
               "appToken": "ZOR 2 beta"})");
    ASSERT_TRUE(Endpoints::Resolve());
    EXPECT_FALSE(Endpoints::Embedded());
    EXPECT_EQ(Endpoints::Current().databaseURL, "http://127.0.0.1:9/?ns=game");
    // Current keeps the key because requests need it; Report masks the same URL.
    EXPECT_EQ(Endpoints::Current().tobrackDatabaseURL, "https://shared.example/?ns=maker&auth=KEY");
    EXPECT_EQ(Endpoints::Report()["tobrackDatabaseURL"],
              "https://shared.example/?ns=maker&auth=***");
    EXPECT_EQ(Endpoints::Current().authURL, "http://127.0.0.1:9");
    EXPECT_EQ(SERVER::appToken(), "ZOR 2 beta");
}

// The identity endpoint can be named on its own; with the other four configured one by one and
// none for it, the player does not sign in.
TEST_F(EndpointsTest, TheIdentityEndpointComesFromItsOwnKeyOrNowhere) {
    // The block runs in a child process, so the endpoints it resolves do not carry over into the
    // second half of the test. A failed expectation in the child would not reach the parent, so
    // the checks are folded into the exit code.
    EXPECT_EXIT(
        {
            Config(R"({"server": "http://127.0.0.1:9", "authURL": "https://id.example/x"})");
            const bool ok = Endpoints::Resolve().Ok() &&
                            Endpoints::Current().authURL == "https://id.example/x" &&
                            Endpoints::Report()["authURL"] == "https://id.example/x" &&
                            Endpoints::Current().databaseURL == "http://127.0.0.1:9/?ns=game";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // There is neither "server" nor "authURL" here, so nothing yields an identity endpoint. It
    // stays empty, and its absence alone does not start the embedded server.
    Config(R"({"databaseURL": "http://127.0.0.1:9/?ns=game",
               "restDatabaseURL": "http://127.0.0.1:9/?ns=rest",
               "tobrackDatabaseURL": "http://127.0.0.1:9/?ns=tobrack",
               "storageURL": "http://127.0.0.1:9/v0/b/smashwick"})");
    ASSERT_TRUE(Endpoints::Resolve());
    EXPECT_FALSE(Endpoints::Embedded());
    EXPECT_EQ(Endpoints::Current().authURL, "");
    EXPECT_EQ(Endpoints::Report()["authURL"], "");
}

TEST_F(EndpointsTest, EndpointsLeftOutOfTheConfigGoToTheEmbeddedServer) {
    // Unlike the missing authURL above, missing database and storage URLs do bring in the embedded
    // server, and the one configured URL is kept beside it.
    Config(R"({"tobrackDatabaseURL": "http://127.0.0.1:9/?ns=maker"})");
    ASSERT_TRUE(Endpoints::Resolve());
    ASSERT_TRUE(Endpoints::Embedded());
    EXPECT_EQ(Endpoints::Current().tobrackDatabaseURL, "http://127.0.0.1:9/?ns=maker");
    EXPECT_EQ(Endpoints::Current().restDatabaseURL.find("http://127.0.0.1:9"), std::string::npos);
    // With endpoints split between two servers there is no single origin to name, even though the
    // embedded server is running.
    EXPECT_EQ(Endpoints::ServerOrigin(), "");
    STEPPER::Quit();
}

TEST_F(EndpointsTest, AMalformedConfigFileIsIgnoredWhole) {
    // The third text matters most: its "server" is valid, yet the bad storageURL beside it
    // discards that too.
    const char* files[] = {
        "{\"server\": ",                                         // cut off
        "[\"http://127.0.0.1:9\"]",                              // not an object
        R"({"server": "http://127.0.0.1:9", "storageURL": 5})",  // a number for a URL
        R"({"server": ""})",                                     // empty
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        // Each text gets its own child process, so one resolution cannot affect the next. Had the
        // file been used, databaseURL would contain ":9/"; an embedded port such as 40009 gives
        // ":40009/", which does not match. The app token must also be back at its default, "ZOR
        // 2". StopEmbedded comes before std::exit because the fixture's teardown does not run in
        // the child.
        EXPECT_EXIT(
            {
                Config(text);
                const bool ok = Endpoints::Resolve().Ok() && Endpoints::Embedded() &&
                                Endpoints::Current().databaseURL.find(":9/") == std::string::npos &&
                                SERVER::appToken() == "ZOR 2";
                Endpoints::StopEmbedded();
                std::exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A program that hands in no embedded server (the browser's) and has nothing configured
// plays offline and says why, instead of starting anything.
class EndpointsWithoutEmbeddedTest : public online_test::OnlineTest {};

TEST_F(EndpointsWithoutEmbeddedTest, NothingConfiguredStaysOffline) {
    const engine::Status status = Endpoints::Resolve();
    ASSERT_FALSE(status);
    EXPECT_NE(status.ErrorMessage().find("no server is configured"), std::string::npos);
    EXPECT_FALSE(Endpoints::Embedded());
    EXPECT_EQ(Endpoints::Current().databaseURL, "");
    // The embedded server's data folder, present in the first embedded test, must not appear here,
    // which shows that nothing was started.
    EXPECT_FALSE(std::filesystem::exists(engine::DataDirectory::Path() / "server"));
}

}  // namespace
