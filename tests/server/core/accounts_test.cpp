// Player accounts on their own: the secret file, the tokens across a restart, revocation.

#include "server/core/accounts.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "server/core/crypto.h"
#include "server/core/tree_store.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// A database folder whose accounts can be closed and opened again, as a restart does.
class AccountsTest : public ::testing::Test {
  protected:
    // The folder starts without accounts. Tests that need them call Open, while the tests of the
    // secret file work in the bare folder.
    void SetUp() override { dir = FreshDir("accounts"); }
    void TearDown() override {
        // The database has to be closed before its files are deleted from under it.
        Close();
        std::filesystem::remove_all(dir);
    }
    void Open(const std::string& secret) {
        // Closing first is what turns a second Open into a restart: both objects are destroyed, so
        // whatever still holds afterwards came from the database file or from the secret passed
        // in.
        Close();
        std::string error;
        store = TreeStore::Open(dir / "database.sqlite", StoreOptions{}, &error);
        // A failed ASSERT leaves Open but not the test that called it. Here it keeps the next
        // statement from dereferencing a null store.
        ASSERT_TRUE(store) << error;
        accounts = Accounts::Open(*store, secret, AccountOptions{}, &error);
        ASSERT_TRUE(accounts) << error;
    }
    void Close() {
        // The accounts were opened on *store, so they go before it. Null pointers are tolerated,
        // which lets Open and TearDown call this whether or not anything is open.
        accounts.reset();
        if (store) store->Close();
        store.reset();
    }
    IssuedTokens SignUp(std::int64_t nowMs = NowMs()) {
        IssuedTokens t;
        std::string error;
        // EXPECT is used because ASSERT needs a function that returns void. After a failure the
        // caller gets the tokens as SignUp left them.
        EXPECT_TRUE(accounts->SignUp(nowMs, &t, &error)) << error;
        return t;
    }
    static std::int64_t NowMs() {
        using namespace std::chrono;
        // Milliseconds since the epoch, as SignUp, Refresh and RevokeUser are given. Verify is
        // given seconds, hence the division by 1000 at its callers.
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    std::filesystem::path dir;
    std::unique_ptr<TreeStore> store;
    std::unique_ptr<Accounts> accounts;
};

// The two secrets have 41 characters, above the 32-byte minimum, and differ in the last one alone,
// so that single character must be enough to invalidate an id token.
const std::string kSecretA = "0123456789abcdef0123456789abcdef-secret-a";
const std::string kSecretB = "0123456789abcdef0123456789abcdef-secret-b";

TEST_F(AccountsTest, SecretFileIsCreatedOwnerOnlyAndReadBack) {
    const auto file = dir / "secret";
    std::string first, again, error;
    ASSERT_TRUE(LoadOrCreateSecret(file, &first, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(first.size(), 64u);  // 32 random bytes in hex
    ASSERT_TRUE(LoadOrCreateSecret(file, &again, &error)) << error;
    // A second call that generated instead of reading would return other random bytes.
    EXPECT_EQ(again, first);
    // Nothing but the secret itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(AccountsTest, SecretFilesThatCannotServeAreRefused) {
    // The limit applies to the secret without its line end: 31 bytes and a newline fill 32 bytes
    // on disk and are refused, while 32 bytes with "\r\n" fill 34 and are accepted.
    struct Case {
        const char* name;
        std::string content;
        bool ok;
    } cases[] = {
        {"empty", "", false},
        {"31 bytes and a newline", std::string(31, 'k') + "\n", false},
        {"32 bytes", std::string(32, 'k'), true},
        {"32 bytes and a line end", std::string(32, 'k') + "\r\n", true},
        {"longer than 4096 bytes", std::string(5000, 'k'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "operator-secret";
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before it is read. Truncation matters because the cases share one file name.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        std::string secret, error = "unset";
        EXPECT_EQ(LoadOrCreateSecret(file, &secret, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(secret, std::string(32, 'k'));
        } else {
            // The message has to name the file, so that whoever starts the server knows which one
            // to mend.
            EXPECT_NE(error.find("operator-secret"), std::string::npos) << error;
        }
    }
    // A folder where the file should be cannot be read as one.
    std::filesystem::create_directories(dir / "folder");
    std::string secret, error;
    EXPECT_FALSE(LoadOrCreateSecret(dir / "folder", &secret, &error));
    // Nor can a file in a folder that does not exist be made.
    EXPECT_FALSE(LoadOrCreateSecret(dir / "missing" / "secret", &secret, &error));
    // A short secret handed in directly is refused as well.
    EXPECT_FALSE(Accounts::Open(*TreeStore::Open(dir / "db", StoreOptions{}, &error), "short",
                                AccountOptions{}, &error));
}

TEST_F(AccountsTest, TokensSurviveARestartWithTheSameSecretOnly) {
    Open(kSecretA);
    IssuedTokens t = SignUp();
    EXPECT_TRUE(IsUid(t.uid)) << t.uid;
    EXPECT_EQ(t.expiresIn, 3600);
    // One fixed time serves the checks on both sides of the restarts, so the passing of time
    // cannot explain a change in the answer.
    const std::int64_t now = NowMs() / 1000;
    EXPECT_EQ(accounts->Verify(t.idToken, now), t.uid);

    Open(kSecretA);
    EXPECT_EQ(accounts->Verify(t.idToken, now), t.uid);
    IssuedTokens refreshed;
    std::string error;
    ASSERT_EQ(accounts->Refresh(t.refreshToken, NowMs(), &refreshed, &error), RefreshOutcome::OK);
    EXPECT_EQ(refreshed.uid, t.uid);
    // Refreshing hands back the same refresh token instead of replacing it.
    EXPECT_EQ(refreshed.refreshToken, t.refreshToken);

    // A new secret invalidates every id token; the refresh token still trades for a new one.
    Open(kSecretB);
    // Verify reports a refusal as an empty uid and gives no reason.
    EXPECT_EQ(accounts->Verify(t.idToken, now), "");
    ASSERT_EQ(accounts->Refresh(t.refreshToken, NowMs(), &refreshed, &error), RefreshOutcome::OK);
    // The refreshed token was issued under the second secret and still names the same player, so
    // the account outlived the change.
    EXPECT_EQ(accounts->Verify(refreshed.idToken, NowMs() / 1000), t.uid);
}

TEST_F(AccountsTest, RevocationHoldsForOldTokensAndAcrossARestart) {
    Open(kSecretA);
    // The second player shows that a revocation reaches no further than the uid it names.
    IssuedTokens victim = SignUp(), bystander = SignUp();
    std::string error;
    EXPECT_EQ(accounts->RevokeUser(victim.uid, NowMs(), &error), RevokeOutcome::REVOKED);
    // A well-formed uid without an account and a text that is no uid get the same outcome.
    EXPECT_EQ(accounts->RevokeUser("00000000-0000-4000-8000-000000000000", NowMs(), &error),
              RevokeOutcome::NOT_FOUND);
    EXPECT_EQ(accounts->RevokeUser("not a uid", NowMs(), &error), RevokeOutcome::NOT_FOUND);
    // The first pass checks the running accounts. Open at its end discards them, so the second
    // pass shows that the revocation was stored.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart ? "after a restart" : "before a restart");
        const std::int64_t now = NowMs() / 1000;
        IssuedTokens out;
        // The token is well within its hour here, so the revocation alone explains the refusal.
        EXPECT_EQ(accounts->Verify(victim.idToken, now), "");
        EXPECT_EQ(accounts->Refresh(victim.refreshToken, NowMs(), &out, &error),
                  RefreshOutcome::TOKEN_EXPIRED);
        EXPECT_EQ(accounts->Verify(bystander.idToken, now), bystander.uid);
        EXPECT_EQ(accounts->Refresh(bystander.refreshToken, NowMs(), &out, &error),
                  RefreshOutcome::OK);
        Open(kSecretA);
    }
}

TEST_F(AccountsTest, VerifyRunsOnManyThreadsWhileAccountsAreRevoked) {
    Open(kSecretA);
    std::vector<IssuedTokens> players;
    for (int i = 0; i < 40; ++i) players.push_back(SignUp());
    const std::int64_t now = NowMs() / 1000;
    std::atomic<bool> done{false};
    // The threads count mismatches, and the main thread makes the one assertion after they have
    // ended.
    std::atomic<int> wrongUid{0};
    std::vector<std::thread> verifiers;
    for (int t = 0; t < 4; ++t)
        verifiers.emplace_back([&] {
            // Each thread keeps cycling through the 40 tokens until told to stop, so that
            // verifying overlaps the revocations below.
            while (!done)
                for (const auto& p : players) {
                    std::string uid = accounts->Verify(p.idToken, now);
                    // While revocations are running, both the player's own uid and an empty answer
                    // are right. Another player's uid would mean that state was mixed up between
                    // threads.
                    if (!uid.empty() && uid != p.uid) ++wrongUid;
                }
        });
    std::string error;
    for (const auto& p : players)
        EXPECT_EQ(accounts->RevokeUser(p.uid, NowMs(), &error), RevokeOutcome::REVOKED) << error;
    // The flag is set after the last revocation has returned. The threads hold references to
    // locals of this test, so they are joined before those are read or destroyed.
    done = true;
    for (auto& th : verifiers) th.join();
    EXPECT_EQ(wrongUid.load(), 0);
    // Once RevokeUser has returned, the empty answer is the only right one.
    for (const auto& p : players) EXPECT_EQ(accounts->Verify(p.idToken, now), "");
}

TEST_F(AccountsTest, VerifyChecksTheTimesWithAFewSecondsOfLeeway) {
    Open(kSecretA);
    const std::string uid = SignUp().uid;
    // Issue time and check time are both passed in, so the test needs no waiting.
    const std::int64_t iat = 1'700'000'000;
    const std::string token = accounts->IssueIdToken(uid, iat);
    // A token lives 3600 seconds with 5 seconds of leeway at either end. The early bound is
    // inclusive, so iat - 5 passes and iat - 6 fails; the late one is exclusive, so iat + 3604
    // passes and iat + 3605 fails.
    struct Case {
        std::int64_t now;
        bool valid;
    } cases[] = {
        {iat, true},           {iat + 3599, true}, {iat + 3604, true}, {iat + 3605, false},
        {iat + 100000, false}, {iat - 5, true},    {iat - 6, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accounts->Verify(token, c.now), c.valid ? uid : "") << c.now - iat;
}

TEST(UidTest, OnlyTheLowerCaseVersion4ShapeIsAUid) {
    // The version is the first digit of the third group and the variant the first of the fourth.
    // The row with the misplaced dash still has 36 characters, so a check of the length alone
    // would let it through.
    struct Case {
        const char* text;
        bool uid;
    } cases[] = {
        {"3f2c1a9e-7b4d-4e8f-9a1b-2c3d4e5f6a7b", true},
        {"3F2C1A9E-7B4D-4E8F-9A1B-2C3D4E5F6A7B", false},  // upper case
        {"3f2c1a9e-7b4d-1e8f-9a1b-2c3d4e5f6a7b", false},  // version 1
        {"3f2c1a9e-7b4d-4e8f-7a1b-2c3d4e5f6a7b", false},  // wrong variant
        {"3f2c1a9e7b4d-4e8f-9a1b-2c3d4e5f6a7b0", false},  // dash misplaced
        {"3f2c1a9e-7b4d-4e8f-9a1b-2c3d4e5f6a7", false},   // short
        {"../../../../../../../../../../etc/pw", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUid(c.text), c.uid) << c.text;
}

}  // namespace
}  // namespace server::testing
