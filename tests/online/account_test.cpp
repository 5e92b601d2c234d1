// ACCOUNT against a database on the test server and an identity endpoint played on a listener of
// its own: the sign-in waits for the consent, adopts the server's uid, and the player's records
// go under it.
#include "online/account.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include "engine/platform/settings.h"
#include "online/leaderboard.h"
#include "services_test_support.h"
#include "support/useful.h"
#include "world/user_made_scene.h"

namespace {

using cloud::Variant;
using online_test::PumpUntil;

// Ends in letters, whereas the uids made up by a sign-up end in a digit. A test that finds this
// one knows that no new account was made.
constexpr const char* kKeptUid = "0dd1ab1e-0000-4000-8000-0000000000aa";

// The two identity requests of the protocol, with accounts made up on the spot.
class FakeIdentity {
  public:
    // The handlers run on the server's threads while the test reads the counters from its own, so
    // each handler takes the mutex first. The routes are set up before the listening thread
    // starts.
    FakeIdentity() {
        http.Post("/v1/accounts:signUp", [this](const httplib::Request& req,
                                                httplib::Response& res) {
            std::lock_guard lock(mutex);
            // Counted before the body is checked, so a refused request shows up in SignUps() too.
            ++signUps;
            // With exceptions switched off, broken JSON gives a discarded value, which has to be
            // ruled out before value() is called, as that needs an object.
            const auto body = nlohmann::json::parse(req.body, nullptr, false);
            if (body.is_discarded() || body.value("returnSecureToken", false) != true)
                return Answer(res, 400, {{"error", {{"code", 400}, {"message", "INVALID_BODY"}}}});
            // The last digit is the running number modulo 10: the first sign-up ends in 1, and the
            // eleventh would get the same uid again.
            const std::string uid =
                "0dd1ab1e-0000-4000-8000-00000000000" + std::to_string(signUps % 10);
            const std::string refresh = "kept-refresh-" + std::to_string(signUps);
            // Lets /v1/token answer for this uid when the token comes back later.
            owners[refresh] = uid;
            lastUid = uid;
            Answer(res, 200,
                   {{"idToken", "id-" + refresh},
                    {"refreshToken", refresh},
                    {"expiresIn", "3600"},
                    {"localId", uid}});
        });
        http.Post("/v1/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++refreshes;
            // The form body is compared as text, so the two fields must come in exactly this
            // order.
            const std::string prefix = "grant_type=refresh_token&refresh_token=";
            // rfind from position 0 matches only at the very start. The token is percent-encoded
            // in the form and has to be decoded to be found among the owners.
            const std::string given = req.body.rfind(prefix, 0) == 0
                                          ? cloud::PercentDecode(req.body.substr(prefix.size()))
                                          : "";
            auto owner = owners.find(given);
            if (owner == owners.end())
                return Answer(res, 400,
                              {{"error", {{"code", 400}, {"message", "INVALID_REFRESH_TOKEN"}}}});
            // The same refresh token is handed back, so it stays good for further refreshes.
            Answer(res, 200,
                   {{"id_token", "id-again-" + given},
                    {"refresh_token", given},
                    {"expires_in", "3600"},
                    {"user_id", owner->second}});
        });
        // One request a connection: a connection kept alive would hold the stop for seconds.
        http.set_keep_alive_max_count(1);
        // Binding happens here and not in the thread, so the port is known, and Origin() right,
        // once the constructor returns. listen_after_bind blocks until stop(), hence the thread.
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
    }
    // stop() makes listen_after_bind return, which lets the join finish. The join is needed
    // because destroying a thread that is still joinable terminates the program.
    ~FakeIdentity() {
        http.stop();
        thread.join();
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Plants a token as if an earlier run had received it, without counting a sign-up.
    void Know(const std::string& refresh, const std::string& uid) {
        std::lock_guard lock(mutex);
        owners[refresh] = uid;
    }
    int SignUps() {
        std::lock_guard lock(mutex);
        return signUps;
    }
    int Refreshes() {
        std::lock_guard lock(mutex);
        return refreshes;
    }
    // Returns a copy made under the lock, so the caller holds no reference to a string that a
    // handler may be changing.
    std::string LastUid() {
        std::lock_guard lock(mutex);
        return lastUid;
    }

  private:
    static void Answer(httplib::Response& res, int status, const nlohmann::json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    httplib::Server http;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    int signUps = 0;
    int refreshes = 0;
    std::string lastUid;
    std::map<std::string, std::string> owners;  // refresh token → uid
};

class AccountTest : public online_test::ServicesTest {
  protected:
    // The databases and storage on the test server, the sign-in at the fake endpoint.
    void ChooseServer() override {
        // The server has to run first, because its origin goes into the configuration file along
        // with that of the identity endpoint.
        StartServer();
        online_test::WriteFile(
            engine::DataDirectory::Path() / Endpoints::kConfigFile,
            nlohmann::json{{"server", server->Origin()}, {"authURL", identity.Origin()}}.dump());
    }

    // A member of the fixture, so it listens before the test body starts and its port is known
    // when ChooseServer writes it down.
    FakeIdentity identity;
};

TEST_F(AccountTest, TheSignInWaitsForTheConsent) {
    runtime.CreateObject("Stepper")->AddComponent<STEPPER>();
    // Long enough for a one-second step to pass, which must not start the services while the
    // consent is missing.
    RunSeconds(1.1);
    ACCOUNT::Init();  // asked before the consent: nothing happens
    EXPECT_FALSE(ACCOUNT::initDone());
    EXPECT_EQ(ACCOUNT::Auth(), nullptr);
    EXPECT_FALSE(STEPPER::servicesStarted());

    PrivacyConsent::Store();
    // A single frame has to be enough for the stepper to notice the consent and start the
    // services.
    runtime.Frame(1.0 / 60);
    ASSERT_TRUE(STEPPER::servicesStarted());
    EXPECT_TRUE(ACCOUNT::initDone());
    // Read before the sign-in has settled, because settling replaces it with the server's uid.
    const std::string local = USER::userID();
    ASSERT_TRUE(PumpUntil([] { return ACCOUNT::Settled(); }));
    EXPECT_EQ(identity.SignUps(), 1);
    EXPECT_EQ(identity.Refreshes(), 0);

    // The player goes on under the server's uid, and the next run can come back as it.
    const std::string uid = identity.LastUid();
    EXPECT_NE(uid, local);
    EXPECT_EQ(USER::userID(), uid);
    EXPECT_EQ(USEFUL::LoadStringValue(ACCOUNT::kUidKey, ""), uid);
    EXPECT_EQ(USEFUL::LoadStringValue(ACCOUNT::kRefreshTokenKey, ""), "kept-refresh-1");
    EXPECT_TRUE(engine::Settings::Instance().Has("AUTHREFRESHTOKEN"));
    // The refresh token is enough to sign in as the player, so the file that keeps it must give no
    // permission to group or others. The owner's bits are masked out and not checked.
    const auto perms = std::filesystem::status(engine::Settings::Instance().File()).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(AccountTest, ThePlayersRecordsGoUnderTheSignedInUid) {
    StartServices();
    // The id from before the sign-in, kept to show below that nothing was stored under it.
    const std::string local = USER::userID();
    ASSERT_TRUE(PumpUntil([] { return ACCOUNT::Settled(); }));
    const std::string uid = USER::userID();
    ASSERT_EQ(uid, identity.LastUid());

    RunSeconds(1.1);  // the first upload step writes the statistics record
    LEADERBOARD::SubmitForPlayer("Destruction", 42);
    UserMadeScene("5ca1ab1e-0000-4000-8000-000000000007").Vote(-1);
    ANALYTICS::LogEvent("Account Test");
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::hasResult(); }));
    // Without this wait, an empty read under the local id could merely mean that the write had not
    // arrived yet.
    ASSERT_TRUE(WritesLanded());

    cloud::Reference game = Direct("game").Root();
    EXPECT_EQ(Get(game.Child("LEADERBOARD/Destruction").Child(uid)), Variant(42.0));
    // A default Variant stands for no value at this place.
    EXPECT_EQ(Get(game.Child("LEADERBOARD/Destruction").Child(local)), Variant());
    // Compares the whole node, so a second vote under any other id would fail the test as well.
    EXPECT_EQ(Get(game.Child("Votes/5ca1ab1e-0000-4000-8000-000000000007")),
              Variant(Variant::Map{{uid, Variant(-1)}}));
    EXPECT_TRUE(Get(App("rest", ANALYTICS::UserStatisticsPath(uid))).IsMap());
    EXPECT_EQ(Get(App("rest", ANALYTICS::UserStatisticsPath(local))), Variant());
    const auto events = Events("Account Test");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["userId"], uid);
}

TEST_F(AccountTest, AReturningPlayerComesBackWithTheKeptRefreshToken) {
    // Sets up what an earlier run leaves behind: a token the endpoint knows, and the token and uid
    // in the settings. All of it must be in place before the services start, as the sign-in then
    // chooses between refresh and sign-up.
    identity.Know("refresh-of-last-run", kKeptUid);
    USEFUL::SaveValue(ACCOUNT::kRefreshTokenKey, "refresh-of-last-run");
    USEFUL::SaveValue(ACCOUNT::kUidKey, kKeptUid);
    USER::userID(kKeptUid);
    StartServices();
    ASSERT_TRUE(PumpUntil([] { return ACCOUNT::Settled(); }));
    EXPECT_EQ(identity.Refreshes(), 1);
    // A sign-up would give the player a new uid and cut them off from the records under the old
    // one.
    EXPECT_EQ(identity.SignUps(), 0);
    EXPECT_EQ(USER::userID(), kKeptUid);
    EXPECT_EQ(ACCOUNT::Auth()->GetState(), cloud::Auth::State::SIGNED_IN);
}

// A server without accounts answers the sign-up with 404: the player keeps the local id and
// the game's writes go out as before.
class AccountWithoutAccountsTest : public online_test::ServicesTest {};

// ChooseServer is not overridden in this fixture, so no FakeIdentity takes part and the sign-up is
// left without an account.
TEST_F(AccountWithoutAccountsTest, ThePlayerKeepsTheLocalId) {
    StartServices();
    const std::string local = USER::userID();
    // Settled() covers this outcome too; it means that the attempt is over, not that it succeeded.
    ASSERT_TRUE(PumpUntil([] { return ACCOUNT::Settled(); }));
    EXPECT_EQ(ACCOUNT::Auth()->GetState(), cloud::Auth::State::NO_ACCOUNTS);
    EXPECT_EQ(USER::userID(), local);
    // No token may be left behind, or the next start would find one to refresh without any account
    // to go with it.
    EXPECT_FALSE(engine::Settings::Instance().Has("AUTHREFRESHTOKEN"));
    LEADERBOARD::SubmitForPlayer("Destruction", 7);
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::hasResult(); }));
    EXPECT_EQ(Get(Direct("game").Root().Child("LEADERBOARD/Destruction").Child(local)),
              Variant(7.0));
}

}  // namespace
