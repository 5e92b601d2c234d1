// The default access rules against what strangers sharing one server tried: every attack is
// refused anonymously and as another signed-in player, the same operation as the right player
// or the admin goes through, and the server stays up throughout.

#include <fstream>

#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// Both strings are empty when the sign-up got no answer. The helpers treat an empty token as
// anonymous, so a test must not go on with one unnoticed.
struct Player {
    std::string uid, idToken;
};

// Runs a server with the closed rules and lets a test send the same request as nobody, as a player
// or as the admin. SignUp yields the id and token, Status covers database and storage paths,
// UploadAs creates stored objects, and AdminGet reads back places that players may not see.
class AccessTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override {
        o.openAccess = false;  // the rules a new operator gets
        // The check returns true to accept a text and otherwise fills in the reason. A single bar
        // anywhere is enough here.
        o.contentChecks["scene"] = [](std::string_view text, std::string* why) {
            if (text.find('|') != std::string_view::npos) return true;
            *why = "not a scene";
            return false;
        };
    }

    Player SignUp() {
        auto r = client->Post("/v1/accounts:signUp", R"({"returnSecureToken": true})",
                              "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        if (!r) return {};
        Json body = Json::parse(r->body, nullptr, false);
        return {body.value("localId", ""), body.value("idToken", "")};
    }

    // `who`: "" anonymous, "admin", or a player's id token.
    int Status(const std::string& who, const std::string& method, std::string path,
               const std::string& body = "") {
        // The credential travels in one of two ways. The admin's token, and a player's token for a
        // /v0/ path, go in the Authorization header; for other paths the player's token becomes
        // the auth query parameter. So /scene.json gets ?auth=, while /x.json?ns=mine already has
        // a query and gets &auth=.
        httplib::Headers headers;
        if (who == "admin") {
            headers.emplace("Authorization", "Bearer test-admin-token");
        } else if (!who.empty() && path.rfind("/v0/", 0) == 0) {
            headers.emplace("Authorization", "Bearer " + who);
        } else if (!who.empty()) {
            path += (path.find('?') == std::string::npos ? "?auth=" : "&auth=") + who;
        }
        auto r = Send(method, path, body, headers);
        // Zero is no HTTP status, so a lost connection cannot pass for a refusal.
        return r ? r->status : 0;
    }

    int UploadAs(const std::string& who, const std::string& name, const std::string& data,
                 const std::string& type) {
        httplib::Headers headers;
        if (who == "admin")
            headers.emplace("Authorization", "Bearer test-admin-token");
        else if (!who.empty())
            headers.emplace("Authorization", "Bearer " + who);
        std::string enc;
        // Only the slash is escaped: scenes/s1/Data is sent as scenes%2Fs1%2FData. Names with
        // other reserved characters would need more than this.
        for (char c : name) enc += c == '/' ? std::string("%2F") : std::string(1, c);
        auto r = client->Post("/v0/b/smashwick/o?name=" + enc, headers, data, type.c_str());
        return r ? r->status : 0;
    }

    Json AdminGet(const std::string& path) {
        auto r = client->Get(path, {{"Authorization", "Bearer test-admin-token"}});
        return r ? Json::parse(r->body, nullptr, false) : Json();
    }
};

// Eighteen bytes long, which the quota check in FloodTest relies on.
const char* const kScene = "Crate|1|0|1|1|0|2\n";

TEST_F(AccessTest, StrangersAreRefusedAndOwnersAndTheAdminAreNot) {
    Player a = SignUp(), b = SignUp();
    // An empty id from a failed sign-up stops the test here, before two anonymous senders could be
    // taken for two players.
    ASSERT_EQ(a.uid.size(), 36u);
    ASSERT_NE(a.uid, b.uid);
    const std::string entry = "/LEADERBOARD/Destruction/" + a.uid + ".json";
    const std::string own = R"({".value": 42.5, ".priority": 42.5})";
    // These writes set up what the refused requests aim at: a's leaderboard entry, a scene owned
    // by a, and a feature switch set by the admin. Their values are read again after the loop.
    ASSERT_EQ(Status(a.idToken, "PUT", entry, own), 200);
    ASSERT_EQ(UploadAs(a.idToken, "scenes/s1/Data", kScene, ".txt"), 200);
    ASSERT_EQ(Status("admin", "PUT", "/ZOR%202/Settings/Features/F/Value.json?ns=tobrack", "true"),
              200);

    struct Attack {
        const char* name;
        std::string method, path, body;
        int anonymous, other;  // expected status anonymously and as player b
    };
    // The paths carry a's id while the signed-in sender is b, so a rule that asked only for some
    // signed-in player would show up as a wrong status. The 404 belongs to a namespace that does
    // not exist yet. The statistics path is split by the first character of the id.
    const Attack attacks[] = {
        {"overwrite another's entry", "PUT", entry, R"({".value": 1, ".priority": 1})", 401, 401},
        {"delete another's entry", "DELETE", entry, "", 401, 401},
        {"delete the leaderboard", "DELETE", "/LEADERBOARD.json", "", 401, 401},
        {"delete the scene records", "DELETE", "/scene.json", "", 401, 401},
        {"delete the vote totals", "DELETE", "/Scenes.json", "", 401, 401},
        {"delete the storage index", "DELETE", "/StorageDirectory.json", "", 401, 401},
        {"delete the rest root", "DELETE", "/.json?ns=rest", "", 401, 401},
        {"delete the shared root", "DELETE", "/.json?ns=tobrack", "", 401, 401},
        {"forge likes on the record", "PUT", "/scene/s1/Likes.json", "1000000", 401, 401},
        {"forge vote totals", "PUT", "/Scenes/s1/Likes.json", "1000000", 401, 401},
        {"vote for another player", "PUT", "/Votes/s1/" + a.uid + ".json", "1", 401, 401},
        {"rewrite a feature switch", "PUT", "/ZOR%202/Settings/Features/F/Value.json?ns=tobrack",
         "false", 401, 401},
        {"rewrite the ad settings", "PUT",
         "/ZOR%202/Settings/Advertisement/DisplayRate.json?ns=rest", "1", 401, 401},
        {"reset a counter", "PUT", "/ZOR%202/Users/ActiveUsers.json?ns=rest", "0", 401, 401},
        {"write another's statistics", "PUT",
         "/ZOR%202/Users/UserStatistics/" + a.uid.substr(0, 1) + "/" + a.uid + ".json?ns=rest",
         R"({"x": 1})", 401, 401},
        {"read the statistics", "GET", "/ZOR%202/Users/UserStatistics.json?ns=rest", "", 401, 401},
        {"create a namespace", "PUT", "/x.json?ns=mine", "1", 404, 404},
        {"write outside every rule", "PUT", "/junk.json", "1", 401, 401},
    };
    // The loop carries on after a mismatch, so one run names each request that got an unexpected
    // answer.
    for (const Attack& attack : attacks) {
        EXPECT_EQ(Status("", attack.method, attack.path, attack.body), attack.anonymous)
            << attack.name << " (anonymous)";
        EXPECT_EQ(Status(b.idToken, attack.method, attack.path, attack.body), attack.other)
            << attack.name << " (another player)";
    }
    // A rank bought with an absurd or a non-number priority is refused to the player too.
    for (const char* bought :
         {R"({".value": 1e300, ".priority": 1e300})", R"({".value": "haha", ".priority": "haha"})",
          R"({".value": 5, ".priority": 1e300})", "-1"})
        EXPECT_EQ(Status(a.idToken, "PUT", entry, bought), 401) << bought;
    // This text would pass the content check, so the refusal is about the sender: storage answers
    // 401 without a token and 403 to a known player who does not own the scene. The database
    // requests above give 401 in both cases.
    EXPECT_EQ(UploadAs("", "scenes/s1/Data", "Log|1|0|1|1|0|2\n", ".txt"), 401);
    EXPECT_EQ(UploadAs(b.idToken, "scenes/s1/Data", "Log|1|0|1|1|0|2\n", ".txt"), 403);
    EXPECT_EQ(UploadAs(b.idToken, "scenes/s1/Icon", TinyPng(), ".png"), 403);
    EXPECT_EQ(Status(b.idToken, "DELETE", "/v0/b/smashwick/o/scenes%2Fs1%2FData"), 403);

    // What was attacked is as it was.
    EXPECT_EQ(GetJson("/LEADERBOARD/Destruction.json"), Json::parse("{\"" + a.uid + "\": 42.5}"));
    // The upload left a record whose likes read 0, and the refused write did not change it.
    EXPECT_EQ(GetJson("/scene/s1/Likes.json"), 0);
    EXPECT_EQ(AdminGet("/ZOR%202/Settings/Features/F/Value.json?ns=tobrack"), true);
    auto data = client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData?alt=media");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->body, kScene);

    // The right player and the admin.
    EXPECT_EQ(Status(a.idToken, "PUT", entry, R"({".value": 50, ".priority": 50})"), 200);
    // b votes 1 and a votes -1 on the same scene. The later 2 from b is not an accepted value and
    // leaves the earlier vote standing, which gives the one like and one dislike read below.
    EXPECT_EQ(Status(b.idToken, "PUT", "/Votes/s1/" + b.uid + ".json", "1"), 200);
    EXPECT_EQ(Status(a.idToken, "PUT", "/Votes/s1/" + a.uid + ".json", "-1"), 200);
    EXPECT_EQ(Status(b.idToken, "PUT", "/Votes/s1/" + b.uid + ".json", "2"), 401);
    // Both writes to this path come from a. The one holding a's own id is accepted and the one
    // holding b's is refused, so the rule looks at the value as well as the sender.
    EXPECT_EQ(Status(a.idToken, "PUT", "/ZOR%202/Users/LastUser.json?ns=rest", "\"" + a.uid + "\""),
              200);
    EXPECT_EQ(Status(a.idToken, "PUT", "/ZOR%202/Users/LastUser.json?ns=rest", "\"" + b.uid + "\""),
              401);
    EXPECT_EQ(
        Status("admin", "PUT", "/ZOR%202/Settings/Advertisement/DisplayRate.json?ns=rest", "3"),
        200);
    // The same write gave 404 to a player. Once the namespace exists, a player gets 401 instead.
    EXPECT_EQ(Status("admin", "PUT", "/x.json?ns=mine", "1"), 200);  // the admin creates it
    EXPECT_EQ(Status(a.idToken, "GET", "/x.json?ns=mine"), 401);     // closed to players
    // No accepted request wrote these fields directly: the counts follow from the votes and the
    // owner from a's upload.
    Json totals = GetJson("/scene/s1.json");
    EXPECT_EQ(totals["Likes"], 1);
    EXPECT_EQ(totals["Dislikes"], 1);
    EXPECT_EQ(totals["owner"], a.uid);
    EXPECT_EQ(Send("GET", "/health")->status, 200);
}

TEST_F(AccessTest, VotesAreOnePerPlayerAndAddToCountsAnOperatorSet) {
    Player a = SignUp(), b = SignUp();
    ASSERT_EQ(UploadAs(a.idToken, "scenes/s1/Data", kScene, ".txt"), 200);
    // Seeding comes before the first vote, so the steps can tell adding to a stored number from a
    // fresh recount, which would give 1 and not 298.
    ASSERT_EQ(Status("admin", "PUT", "/scene/s1/Likes.json", "297"), 200);  // seeded
    const std::string vote = "/Votes/s1/" + b.uid + ".json";
    struct Step {
        const char* value;  // what b votes; nullptr withdraws
        int likes, dislikes;
    };
    // Each step builds on the one before. The first vote makes 298, and repeating it changes
    // nothing. Switching to -1 takes the like back and adds a dislike, and deleting the vote
    // returns to the seeded 297 and 0.
    const Step steps[] = {{"1", 298, 0}, {"1", 298, 0}, {"-1", 297, 1}, {nullptr, 297, 0}};
    for (const Step& step : steps) {
        ASSERT_EQ(step.value ? Status(b.idToken, "PUT", vote, step.value)
                             : Status(b.idToken, "DELETE", vote),
                  200);
        Json record = GetJson("/scene/s1.json");
        EXPECT_EQ(record["Likes"], step.likes) << (step.value ? step.value : "withdrawn");
        EXPECT_EQ(record["Dislikes"], step.dislikes) << (step.value ? step.value : "withdrawn");
    }
    // A vote needs an existing scene, even when the player writes under their own id.
    EXPECT_EQ(Status(b.idToken, "PUT", "/Votes/nosuchscene/" + b.uid + ".json", "1"), 401);
}

TEST_F(AccessTest, SharedScenesAreCheckedCountedOncePerPlayerAndDeletedWhole) {
    Player a = SignUp(), b = SignUp();
    EXPECT_EQ(UploadAs(a.idToken, "scenes/s1/Data", "not a scene", ".txt"), 400);
    // Seventy thousand bars satisfy the content check, so this answer comes from the size. The
    // next upload has good content and is turned down for its type.
    EXPECT_EQ(UploadAs(a.idToken, "scenes/s1/Data", std::string(70000, '|'), ".txt"), 413);
    EXPECT_EQ(UploadAs(a.idToken, "scenes/s1/Data", kScene, "application/x-sh"), 400);
    EXPECT_EQ(UploadAs(a.idToken, "elsewhere/file", "x", ".txt"), 403);
    ASSERT_EQ(UploadAs(a.idToken, "scenes/s1/Data", kScene, ".txt"), 200);
    EXPECT_EQ(UploadAs(a.idToken, "scenes/s1/Data", kScene, ".txt"), 403);  // create only
    // The bytes begin like a PNG but do not form one, so a matching start and type are not enough.
    EXPECT_EQ(UploadAs(a.idToken, "scenes/s1/Icon", "\x89PNG not really", ".png"), 400);
    ASSERT_EQ(Status(a.idToken, "PUT", "/StorageDirectory/scenes/s1/Data.json", "0"), 200);
    // The scene belongs to a, so b may not add to its index, even an entry that does not exist
    // yet.
    EXPECT_EQ(Status(b.idToken, "PUT", "/StorageDirectory/scenes/s1/Icon.json", "0"), 401);

    // Four reads succeed: a, b, b again and one without a token. Only the first two raise the
    // counter; the repeat and the anonymous read are served but not counted.
    for (const std::string& who : {a.idToken, b.idToken, b.idToken, std::string()}) {
        httplib::Headers h;
        if (!who.empty()) h.emplace("Authorization", "Bearer " + who);
        ASSERT_EQ(client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData?alt=media", h)->status, 200);
    }
    EXPECT_EQ(GetJson("/scene/s1/Downloads.json"), 2);  // a and b, once each
    // Gives the scene a vote, so that the delete has one to remove.
    ASSERT_EQ(Status(b.idToken, "PUT", "/Votes/s1/" + b.uid + ".json", "1"), 200);

    EXPECT_EQ(Status(a.idToken, "DELETE", "/v0/b/smashwick/o/scenes%2Fs1%2FData"), 204);
    // Deleting the data object takes the scene's record, totals and votes with it. The index entry
    // that a wrote stays behind with its 0.
    EXPECT_EQ(GetJson("/scene/s1.json"), nullptr);
    EXPECT_EQ(GetJson("/Scenes/s1.json"), nullptr);
    EXPECT_EQ(AdminGet("/Votes/s1.json"), nullptr);
    EXPECT_EQ(GetJson("/StorageDirectory/scenes/s1.json"), Json::parse(R"({"Data": 0})"));
    EXPECT_EQ(client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData")->status, 404);
    // The name is free again, for anyone.
    EXPECT_EQ(UploadAs(b.idToken, "scenes/s1/Data", kScene, ".txt"), 200);
}

TEST_F(AccessTest, BadTokensAreRefusedAndAnalyticsOnlyUnderTheSendersId) {
    Player a = SignUp(), b = SignUp();
    std::string tampered = a.idToken;
    // The replacement is picked to differ from the character it replaces, so the token changes
    // whatever stood there.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    // The leaderboard can be read without a token, yet a bad token is refused: an invalid
    // credential does not fall back to anonymous.
    EXPECT_EQ(Status(tampered, "GET", "/LEADERBOARD.json"), 401);
    EXPECT_EQ(Status("garbage", "GET", "/LEADERBOARD.json"), 401);
    EXPECT_EQ(Status("", "GET", "/LEADERBOARD.json"), 200);

    // The token says who sends and the user id whom the event names, so the calls separate a
    // matching id, another player's id and no sender at all.
    auto post = [&](const std::string& token, const std::string& user) {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        Json batch = Json::array({{{"userId", user}, {"name", "Play"}}});
        return client->Post("/analytics/v1/events", h, batch.dump(), "application/json")->status;
    };
    EXPECT_EQ(post(a.idToken, a.uid), 204);
    EXPECT_EQ(post(a.idToken, b.uid), 403);
    EXPECT_EQ(post("", a.uid), 401);
}

// A stream checks its credential at every keep-alive: a revoked player's stream ends with
// auth_revoked, and a stream the rules never granted does not open.
TEST_F(AccessTest, StreamsEndWhenTheirCredentialIsRevoked) {
    Player a = SignUp();
    EXPECT_EQ(Status("", "GET", "/Votes.json"), 401);
    SseReader reader(srv->Port(), "/LEADERBOARD.json?auth=" + a.idToken);
    ASSERT_EQ(reader.WaitFor(1).size(), 1u);  // the first put
    // Waiting for a keep-alive before revoking shows that the stream survives with a valid
    // credential, so its later end can be put down to the revocation.
    ASSERT_TRUE(reader.WaitKeepAlive());
    auto revoked =
        client->Post("/v1/accounts:revoke", {{"Authorization", "Bearer test-admin-token"}},
                     Json{{"uid", a.uid}}.dump(), "application/json");
    ASSERT_TRUE(revoked);
    ASSERT_EQ(revoked->status, 200) << revoked->body;
    // The count includes the first put, so 2 means one further event, found at index 1.
    auto events = reader.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].event, "auth_revoked");
    EXPECT_TRUE(reader.WaitEnded());
    EXPECT_EQ(Status(a.idToken, "GET", "/LEADERBOARD.json"), 401);
}

class FloodTest : public AccessTest {
  protected:
    // The parent's settings come first; without them the closed rules and the scene check would be
    // missing. A player may make three writes at once, and at 0.5 per second one more becomes
    // available every two seconds.
    void Configure(ServerOptions& o) override {
        AccessTest::Configure(o);
        o.writesPerSecondPerUid = 0.5;
        o.writeBurstPerUid = 3;
        o.storageQuotaPerPlayer = 40;
    }
};

TEST_F(FloodTest, FloodsAreSlowedAndQuotasHold) {
    Player a = SignUp(), b = SignUp();
    const std::string entry = "/LEADERBOARD/Destruction/" + a.uid + ".json?auth=" + a.idToken;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Send("PUT", entry, R"({".value": 1, ".priority": 1})")->status, 200) << i;
    // The loop has used up the burst, so this fourth write is refused as long as the four follow
    // each other quickly. It repeats an accepted body, so only the number of writes can be the
    // cause.
    auto refused = Send("PUT", entry, R"({".value": 1, ".priority": 1})");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 429);
    // A missing or unreadable header converts to 0 and fails this check as well.
    EXPECT_GE(std::atoi(refused->get_header_value("Retry-After").c_str()), 1);
    // Another player's bucket is their own.
    EXPECT_EQ(UploadAs(b.idToken, "scenes/s1/Data", kScene, ".txt"), 200);
    // b already stores 18 bytes and sends 36 more. Those 36 alone would fit under 40; it is the
    // sum of 54 that is over the quota. The read that follows shows that nothing of the upload was
    // kept.
    EXPECT_EQ(UploadAs(b.idToken, "scenes/s2/Data", std::string(kScene) + kScene, ".txt"), 507);
    EXPECT_EQ(client->Get("/v0/b/smashwick/o/scenes%2Fs2%2FData")->status, 404);
}

TEST(RulesFileTest, AMalformedRulesFileStopsTheStartWithItsLine) {
    auto dir = FreshDir("rules-file");
    std::filesystem::create_directories(dir / "rules");
    // The unfinished comparison stands on the third line of this text, which is the line the error
    // has to name.
    std::ofstream(dir / "rules" / "game.json")
        << "{\n  \"rules\": {\n    \".read\": \"auth.uid ==\"\n  }\n}\n";
    ServerOptions o;
    o.dataDir = dir;
    std::string error;
    EXPECT_FALSE(StartTestServer(o, &error));
    EXPECT_NE(error.find("game.json"), std::string::npos) << error;
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    // Written on a first start, the defaults parse, and an operator's edit is kept.
    std::filesystem::remove(dir / "rules" / "game.json");
    // Same options and folder as before; with the broken file gone, the start writes the defaults
    // itself.
    auto started = StartTestServer(o, &error);
    ASSERT_TRUE(started) << error;
    started->Stop();
    EXPECT_TRUE(std::filesystem::exists(dir / "rules" / "rest.json"));
    // The mask keeps just the read bit for other users, so the owner's and group's bits are not
    // tested.
    EXPECT_EQ(std::filesystem::status(dir / "rules" / "game.json").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    std::filesystem::remove_all(dir);
}

// A rules file from before the defaults indexed the browser's orders still serves, and the
// start says which index entries it lacks; the defaults themselves lack none.
TEST(RulesFileTest, AnOlderRulesFileWithoutIndexesIsNamedAtTheStart) {
    auto dir = FreshDir("rules-indexes");
    std::filesystem::create_directories(dir / "rules");
    // Scenes are indexed by Likes alone, the leaderboard is not mentioned, and there is no
    // rest.json yet. The log must therefore name Downloads and the leaderboard's priority, but
    // neither Likes nor rest.json.
    std::ofstream(dir / "rules" / "game.json")
        << R"({"rules": {"scene": {".read": true, ".indexOn": ["Likes"]}}})";
    ServerOptions o;
    o.dataDir = dir;
    std::string error;
    ::testing::internal::CaptureStderr();
    auto started = StartTestServer(o, &error);
    // The capture ends before the first assertion, so a failed start does not leave stderr
    // redirected.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started) << error;
    started->Stop();
    EXPECT_NE(log.find("has no \".indexOn\": \"Downloads\" at /scene"), std::string::npos) << log;
    EXPECT_NE(log.find("\".priority\" at /LEADERBOARD/$"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"Likes\" at /scene"), std::string::npos) << log;
    EXPECT_EQ(log.find("rest.json has no"), std::string::npos) << log;  // written with the defaults
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace server::testing
