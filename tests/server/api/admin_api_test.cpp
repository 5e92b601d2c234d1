// The console's API: its session cookie, CSRF token and sign-in limit as tables of requests,
// then the moderation flow, the per-scene boards and the operator's settings end to end over
// HTTP, under the access rules a new operator gets.

#include <fstream>

#include "tests/server/test_server.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server::testing {
namespace {

// A signed-up account as the tests need it: uid is the key of the player's own rows in the
// database paths, idToken proves who is writing, as an auth query parameter or as a bearer header.
struct Player {
    std::string uid, idToken;
};

// Both halves of a console session. Reads need only the cookie; a write is refused with 403 unless
// the token of the same session comes with it.
struct Console {
    std::string cookie;  // "smashwick_admin=<secret>"
    std::string csrf;
};

// The body Upload sends for any scene. Configure replaces the scene content check, so the tests
// don't depend on what this line holds.
const char* const kScene = "Crate|1|0|1|1|0|2\n";

class AdminApiTest : public ServerTest {
  protected:
    // Sets the options the tests count on. With reportsToHide at 3, two reports leave a scene
    // listed and the third hides it, so changing the number breaks the moderation test.
    void Configure(ServerOptions& o) override {
        o.openAccess = false;
        o.reportsToHide = 3;
        // Accepts any content, so an upload's status in these tests comes from access and
        // blocking, not from parsing.
        o.contentChecks["scene"] = [](std::string_view, std::string*) { return true; };
    }

    // Signs up with an empty JSON object. Tests that call it several times rely on each call
    // giving a separate account, because reports and scores are keyed by uid.
    Player SignUp() {
        auto r = client->Post("/v1/accounts:signUp", "{}", "application/json");
        EXPECT_TRUE(r && r->status == 200);
        if (!r) return {};
        Json body = Json::parse(r->body, nullptr, false);
        return {body.value("localId", ""), body.value("idToken", "")};
    }

    // Returns the raw result without checking it, for callers that expect a refusal; Open is the
    // variant that expects success.
    httplib::Result SignIn(const std::string& token, httplib::Headers headers = {}) {
        return client->Post("/admin/api/session", headers, Json{{"token", token}}.dump(),
                            "application/json");
    }

    // Signs in with the right token and collects what Call needs. The name ends up in the audit
    // log as the actor, so "ops" is later read back as "admin:ops".
    Console Open(const std::string& name = "ops") {
        auto r = client->Post("/admin/api/session",
                              Json{{"token", "test-admin-token"}, {"name", name}}.dump(),
                              "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        if (!r) return {};
        // Keeps only the name=value pair, which is what a browser sends back: "smashwick_admin=x;
        // HttpOnly" becomes "smashwick_admin=x". Without a semicolon find gives npos and substr
        // keeps the whole string.
        const std::string set = r->get_header_value("Set-Cookie");
        return {set.substr(0, set.find(';')), Json::parse(r->body).value("csrfToken", "")};
    }

    // A console request; the CSRF header is sent on writes unless `csrf` says otherwise.
    httplib::Result Call(const Console& c, const std::string& method, const std::string& path,
                         const Json& body = nullptr, const char* csrf = nullptr) {
        httplib::Headers h = {{"Cookie", c.cookie}};
        // A null csrf means the session's own token, while an empty string is sent as it is, as an
        // empty header.
        if (method != "GET") h.emplace("X-CSRF-Token", csrf ? csrf : c.csrf.c_str());
        // A null body goes out as an empty string, so a literal JSON null cannot be sent through
        // this helper.
        return Send(method, path, body.is_null() ? "" : body.dump(), h);
    }

    // Call plus the status check and parsing. Tests that expect a refusal pass its status and
    // ignore the result. The checks don't stop the test: no answer gives a null value, and a body
    // that isn't JSON gives a discarded one instead of an exception.
    Json CallJson(const Console& c, const std::string& method, const std::string& path,
                  const Json& body = nullptr, int status = 200) {
        auto r = Call(c, method, path, body);
        EXPECT_TRUE(r);
        if (!r) return Json();
        EXPECT_EQ(r->status, status) << method << " " << path << " " << r->body;
        return Json::parse(r->body, nullptr, false);
    }

    // Appends the token as the first query parameter, so path must not carry a query of its own.
    // No answer comes back as 0, which matches no expected status and fails the caller's check
    // without a crash. A null body is sent as the text null.
    int PlayerWrite(const Player& p, const std::string& method, const std::string& path,
                    const Json& body) {
        auto r = Send(method, path + "?auth=" + p.idToken, body.dump());
        return r ? r->status : 0;
    }

    // The slashes in the object name are written as %2F, so the server gets scenes/<scene>/Data as
    // one query value. Returns 0 when there is no answer.
    int Upload(const Player& p, const std::string& scene) {
        auto r = client->Post("/v0/b/smashwick/o?name=scenes%2F" + scene + "%2FData",
                              {{"Authorization", "Bearer " + p.idToken}}, kScene, ".txt");
        return r ? r->status : 0;
    }

    // The row is keyed by the reporter's uid, so a second report by the same player lands on the
    // same path. The time is a placeholder that the server replaces with its own clock.
    int Report(const Player& p, const std::string& scene, const std::string& reason) {
        return PlayerWrite(p, "PUT", "/Reports/" + scene + "/" + p.uid + ".json",
                           Json{{"reason", reason}, {"time", {{".sv", "timestamp"}}}});
    }

    // Reads the database with the admin token, which reaches paths such as Reports and
    // HiddenScenes. A path with nothing stored reads as null, and the tests use that to check that
    // something was removed.
    Json AdminGet(const std::string& path) {
        auto r = client->Get(path, {{"Authorization", "Bearer test-admin-token"}});
        return r ? Json::parse(r->body, nullptr, false) : Json();
    }
};

TEST_F(AdminApiTest, TheSessionCookieIsStrictAndEndsWithTheSignOut) {
    // One sign-in attempt with fragments that must and must not appear in its Set-Cookie header.
    // Over plain HTTP the cookie lacks Secure; a forwarded protocol of https adds it.
    // Max-Age=28800 is eight hours, 8 * 3600 seconds.
    struct Case {
        const char* what;
        std::string body;
        httplib::Headers headers;
        int status;
        std::vector<std::string> cookieHas, cookieLacks;
    } cases[] = {
        {"right token", R"({"token": "test-admin-token"})", {}, 200,
         {"smashwick_admin=", "HttpOnly", "SameSite=Strict", "Path=/admin", "Max-Age=28800"},
         {"Secure"}},
        {"behind a TLS proxy", R"({"token": "test-admin-token"})",
         {{"X-Forwarded-Proto", "https"}}, 200, {"HttpOnly", "; Secure"}, {}},
        {"wrong token", R"({"token": "guess"})", {}, 401, {}, {"smashwick_admin"}},
        {"no token", R"({"name": "ops"})", {}, 400, {}, {"smashwick_admin"}},
        {"not JSON", "token=test-admin-token", {}, 400, {}, {"smashwick_admin"}},
        {"another site's page", R"({"token": "test-admin-token"})",
         {{"Origin", "https://evil.example"}}, 403, {}, {"smashwick_admin"}},
    };
    for (const Case& c : cases) {
        auto r = client->Post("/admin/api/session", c.headers, c.body, "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
        // A missing header reads as an empty string, so for refused sign-ins the lacks list checks
        // that no cookie was set at all.
        const std::string cookie = r->get_header_value("Set-Cookie");
        for (const std::string& part : c.cookieHas)
            EXPECT_NE(cookie.find(part), std::string::npos) << c.what << ": " << cookie;
        for (const std::string& part : c.cookieLacks)
            EXPECT_EQ(cookie.find(part), std::string::npos) << c.what << ": " << cookie;
    }

    Console console = Open();
    // The cookie alone is enough to read the session's token again, and it is the same one the
    // sign-in returned.
    EXPECT_EQ(CallJson(console, "GET", "/admin/api/session")["csrfToken"], console.csrf);
    // Signing out is a write, so Call adds the CSRF header here too.
    auto out = Call(console, "DELETE", "/admin/api/session");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->status, 200);
    // Max-Age=0 makes the browser drop its cookie. The next check sends the old cookie anyway,
    // which shows that the session has also ended on the server.
    EXPECT_NE(out->get_header_value("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(Call(console, "GET", "/admin/api/scenes")->status, 401) << "signed out";
    // The secret is stored hashed: the database file does not hold the cookie's value.
    const std::string secret = console.cookie.substr(console.cookie.find('=') + 1);
    // Opened in binary mode so the bytes are searched exactly as they are stored.
    std::ifstream db(dir / "database.sqlite", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(db)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(secret), std::string::npos);
}

// Two tables: the first varies what a single write carries, the second calls the routes without
// any cookie.
TEST_F(AdminApiTest, WritesNeedTheSessionAndItsCsrfTokenAndEveryRouteTheSession) {
    Console console = Open();
    // The write targets a scene that doesn't exist, so a 404 means the request got past both the
    // session and the token check, and nothing is changed by it. A request with a valid token but
    // no cookie still gets 401, so the session is checked first.
    struct Case {
        const char* what;
        bool withCookie;
        const char* csrf;  // nullptr: the session's own
        httplib::Headers extra;
        int status;
    } cases[] = {
        {"no session", false, nullptr, {}, 401},
        {"no CSRF token", true, "", {}, 403},
        {"another session's token", true, "bm90LXRoZS10b2tlbg", {}, 403},
        {"a page of another site", true, nullptr, {{"Origin", "https://evil.example"}}, 403},
        {"session and token", true, nullptr, {}, 404},  // the scene does not exist
    };
    for (const Case& c : cases) {
        // Headers are built by hand because Call sends the cookie each time, and the first case
        // must leave it out.
        httplib::Headers h = c.extra;
        if (c.withCookie) h.emplace("Cookie", console.cookie);
        h.emplace("X-CSRF-Token", c.csrf ? c.csrf : console.csrf.c_str());
        auto r = Send("POST", "/admin/api/scenes/nothing/hide", "", h);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    }
    // The scene and player in these paths are never created: 401 has to come before any lookup.
    // The unknown route is listed for the same reason, as it must answer 401 and not 404 to a
    // caller without a session.
    const std::pair<const char*, const char*> routes[] = {
        {"GET", "/admin/api/session"},         {"DELETE", "/admin/api/session"},
        {"GET", "/admin/api/scenes"},          {"GET", "/admin/api/scenes/s1"},
        {"POST", "/admin/api/scenes/s1/hide"}, {"POST", "/admin/api/scenes/s1/unhide"},
        {"POST", "/admin/api/scenes/s1/clear-reports"}, {"DELETE", "/admin/api/scenes/s1"},
        {"GET", "/admin/api/reports"},         {"GET", "/admin/api/players"},
        {"GET", "/admin/api/players/00000000-0000-4000-8000-000000000000"},
        {"POST", "/admin/api/players/00000000-0000-4000-8000-000000000000/revoke"},
        {"PUT", "/admin/api/players/00000000-0000-4000-8000-000000000000/uploads"},
        {"DELETE", "/admin/api/players/00000000-0000-4000-8000-000000000000/leaderboard"},
        {"GET", "/admin/api/settings"},        {"PUT", "/admin/api/settings"},
        {"GET", "/admin/api/audit"},           {"GET", "/admin/api/events"},
        {"GET", "/admin/api/dashboard"},       {"GET", "/admin/api/metrics"},
        {"GET", "/admin/api/unknown"},
    };
    for (const auto& [method, path] : routes) {
        // Even the admin token is no session: the console's routes take the cookie only.
        auto r = Send(method, path, "", {{"Authorization", "Bearer test-admin-token"}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << method << " " << path;
    }
}

// The steps share one limiter, since they come from one client address, so their order matters. If
// the two right sign-ins were charged, they and a, b and c would spend the burst of five, and d
// would get 429 instead of 401.
TEST_F(AdminApiTest, WrongTokensAreLimitedPerAddressAndRightOnesAreNotCharged) {
    struct Step {
        const char* token;
        int status;
    } steps[] = {
        {"test-admin-token", 200}, {"test-admin-token", 200},  // sign-ins cost nothing
        {"a", 401}, {"b", 401}, {"c", 401}, {"d", 401}, {"e", 401},
        {"f", 429},                 // five wrong ones spent the burst
        {"test-admin-token", 429},  // and the right one waits as well
    };
    for (const Step& s : steps) {
        auto r = SignIn(s.token);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, s.status) << s.token;
        // A refusal by the limit must also say how long to wait.
        if (s.status == 429) EXPECT_FALSE(r->get_header_value("Retry-After").empty());
    }
}

TEST_F(AdminApiTest, EnoughReportersHideASceneUntilTheOperatorDecides) {
    // A player can report a scene once, so reaching the threshold of three takes three accounts; d
    // is kept for a report after the operator's decision.
    Player owner = SignUp(), a = SignUp(), b = SignUp(), c = SignUp(), d = SignUp();
    ASSERT_EQ(Upload(owner, "s1"), 200);
    ASSERT_EQ(Upload(owner, "s2"), 200);
    EXPECT_EQ(Report(a, "nothing", "spam"), 401) << "only shared scenes are reported";
    EXPECT_EQ(Report(a, "s1", "rude"), 401) << "a reason from the list";
    ASSERT_EQ(Report(a, "s1", "offensive"), 200);
    // The reason is valid this time; the report is refused because this player already has a row
    // for the scene.
    EXPECT_EQ(Report(a, "s1", "spam"), 401) << "one report per player";
    ASSERT_EQ(Report(b, "s1", "offensive"), 200);
    EXPECT_TRUE(GetJson("/scene.json").contains("s1")) << "two reporters hide nothing";
    // The third reporter reaches reportsToHide. The reasons differ, so it is the number of
    // reporters that counts, not agreement on a reason.
    ASSERT_EQ(Report(c, "s1", "spam"), 200);
    // Must come after the last report on s1: the check for newest first below expects s2 on top.
    ASSERT_EQ(Report(b, "s2", "broken"), 200);
    Json shown = GetJson("/scene.json");
    EXPECT_FALSE(shown.contains("s1")) << "three do";
    EXPECT_TRUE(shown.contains("s2"));
    // Records that reports hid the scene, not an operator.
    EXPECT_EQ(AdminGet("/HiddenScenes/s1/hiddenBy.json"), "reports");
    EXPECT_EQ(Report(d, "s1", "spam"), 401) << "a hidden scene takes no more reports";
    // The file stays: a player who downloaded it keeps it, the operator can still look.
    EXPECT_EQ(client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData?alt=media")->status, 200);

    Console console = Open();
    // Sorted by number of reports, s1 leads with three against one for s2; the default order below
    // puts s2 first.
    Json queue = CallJson(console, "GET", "/admin/api/reports?sort=most");
    ASSERT_EQ(queue["items"].size(), 2u);
    EXPECT_EQ(queue["items"][0]["name"], "s1");
    EXPECT_EQ(queue["items"][0]["reports"], 3);
    EXPECT_EQ(queue["items"][0]["reasons"], Json::parse(R"({"offensive": 2, "spam": 1})"));
    EXPECT_EQ(queue["items"][0]["hidden"], true);
    EXPECT_EQ(CallJson(console, "GET", "/admin/api/reports")["items"][0]["name"], "s2")
        << "newest report first";

    CallJson(console, "POST", "/admin/api/scenes/s1/unhide");
    EXPECT_TRUE(GetJson("/scene.json").contains("s1"));
    // The fourth report in all but the first since the unhide, so it counts as one of three and
    // the scene stays listed.
    ASSERT_EQ(Report(d, "s1", "spam"), 200);
    EXPECT_TRUE(GetJson("/scene.json").contains("s1")) << "reports before the decision no longer count";
    CallJson(console, "POST", "/admin/api/scenes/s1/hide");
    EXPECT_FALSE(GetJson("/scene.json").contains("s1"));
    // Hiding a hidden scene is no error: it answers 200 and says that nothing changed.
    EXPECT_EQ(CallJson(console, "POST", "/admin/api/scenes/s1/hide")["changed"], false);

    // Only s1 is hidden at this point, so the filter must bring the total down to one.
    Json page = CallJson(console, "GET", "/admin/api/scenes?sort=reports&state=hidden");
    ASSERT_EQ(page["total"], 1);
    EXPECT_EQ(page["items"][0]["name"], "s1");
    EXPECT_EQ(page["items"][0]["owner"], owner.uid);
    // The unhide kept the earlier reports: a, b, c and d are all still listed, though only the
    // last one counted towards hiding.
    EXPECT_EQ(CallJson(console, "GET", "/admin/api/scenes/s1")["reportList"].size(), 4u);

    CallJson(console, "POST", "/admin/api/scenes/s2/clear-reports");
    EXPECT_EQ(AdminGet("/Reports/s2.json"), nullptr);
    // Deleting a scene takes its one stored file, its hidden mark and its reports with it. A
    // second delete finds nothing and answers 404.
    Json gone = CallJson(console, "DELETE", "/admin/api/scenes/s1");
    EXPECT_EQ(gone["objects"], 1);
    EXPECT_EQ(AdminGet("/HiddenScenes/s1.json"), nullptr);
    EXPECT_EQ(AdminGet("/Reports/s1.json"), nullptr);
    EXPECT_EQ(client->Get("/v0/b/smashwick/o/scenes%2Fs1%2FData")->status, 404);
    CallJson(console, "DELETE", "/admin/api/scenes/s1", nullptr, 404);

    // Newest first, the page holds the delete, the clearing of s2 and the hide. The entry before
    // it must be the unhide, which shows that the repeated hide and the failed second delete were
    // not logged; either one would push a hide into that place.
    Json audit = CallJson(console, "GET", "/admin/api/audit?limit=3");
    ASSERT_EQ(audit["items"].size(), 3u);
    EXPECT_EQ(audit["items"][0]["action"], "delete");
    EXPECT_EQ(audit["items"][0]["actor"], "admin:ops");
    EXPECT_EQ(audit["items"][0]["target"], "scene:s1");
    EXPECT_EQ(CallJson(console, "GET", "/admin/api/audit?before=" +
                                           audit["next"].dump())["items"][0]["action"],
              "unhide");
}

TEST_F(AdminApiTest, EachSceneHasABoardWhoseBestTheServerKeeps) {
    Player owner = SignUp(), a = SignUp(), b = SignUp();
    ASSERT_EQ(Upload(owner, "s1"), 200);
    // Builds a value with its priority. Boards need both to be equal, and a bare number like the
    // one refused below has no priority.
    auto score = [](double v) { return Json{{".value", v}, {".priority", v}}; };
    // The score itself is well formed; it is refused because a writes into the row of b.
    EXPECT_EQ(PlayerWrite(a, "PUT", "/SceneScores/s1/" + b.uid + ".json", score(5)), 401);
    EXPECT_EQ(PlayerWrite(a, "PUT", "/SceneScores/s1/" + a.uid + ".json", Json(5)), 401)
        << "the priority must equal the score";
    ASSERT_EQ(PlayerWrite(a, "PUT", "/SceneScores/s1/" + a.uid + ".json", score(120)), 200);
    ASSERT_EQ(PlayerWrite(b, "PUT", "/SceneScores/s1/" + b.uid + ".json", score(80)), 200);
    // Castle was never uploaded, yet its board takes scores.
    ASSERT_EQ(PlayerWrite(b, "PUT", "/SceneScores/Castle/" + b.uid + ".json", score(7)), 200);
    // The best is kept in two places, SceneBest and the scene's own entry, and both must agree
    // after each write.
    EXPECT_EQ(GetJson("/SceneBest/s1.json"), 120);
    EXPECT_EQ(GetJson("/scene/s1/BestDestruction.json"), 120);
    EXPECT_EQ(GetJson("/SceneBest/Castle.json"), 7) << "built-in scenes have boards too";
    // b has 80 against 120 for a, so second of two.
    Json rank = GetJson("/ext/v1/rank?path=SceneScores/s1&key=" + b.uid);
    EXPECT_EQ(rank, Json::parse(R"({"rank": 2, "count": 2})"));

    // The best follows a lowered or removed top entry, and stays for any other.
    struct Step {
        const Player* who;
        Json score;  // null removes
        double best;
    } steps[] = {
        {&b, score(90), 120}, {&a, score(60), 90}, {&a, score(95), 95}, {&b, nullptr, 95},
        {&b, score(80), 95},
    };
    for (const Step& s : steps) {
        const std::string path = "/SceneScores/s1/" + s.who->uid + ".json";
        ASSERT_EQ(s.score.is_null() ? PlayerWrite(*s.who, "DELETE", path, nullptr)
                                    : PlayerWrite(*s.who, "PUT", path, s.score),
                  200);
        EXPECT_EQ(GetJson("/SceneBest/s1.json"), s.best) << s.score.dump();
        EXPECT_EQ(GetJson("/scene/s1/BestDestruction.json"), s.best) << s.score.dump();
    }

    Console console = Open();
    Json player = CallJson(console, "GET", "/admin/api/players/" + a.uid);
    // The steps above leave a at 95 and b at 80, and the following checks depend on both.
    EXPECT_EQ(player["sceneScores"]["s1"], 95);
    EXPECT_EQ(player["account"]["revoked"], false);
    CallJson(console, "DELETE", "/admin/api/players/" + a.uid + "/leaderboard?scene=s1");
    EXPECT_EQ(GetJson("/SceneBest/s1.json"), 80) << "the cheater's entry went, the best follows";
    EXPECT_EQ(GetJson("/scene/s1/BestDestruction.json"), 80);
    EXPECT_EQ(GetJson("/ext/v1/rank?path=SceneScores/s1&key=" + b.uid)["rank"], 1);
    // With the entry gone, the same request has nothing to remove and answers 404.
    CallJson(console, "DELETE", "/admin/api/players/" + a.uid + "/leaderboard?scene=s1",
             nullptr, 404);
}

TEST_F(AdminApiTest, PlayersCanBeStoppedAndSettingsKeepTheirTypes) {
    Player a = SignUp();
    Console console = Open("ana");
    CallJson(console, "PUT", "/admin/api/players/" + a.uid + "/uploads", {{"blocked", true}});
    EXPECT_EQ(Upload(a, "s1"), 403);
    // The flag must be a real boolean; a string is refused, not converted.
    CallJson(console, "PUT", "/admin/api/players/" + a.uid + "/uploads", {{"blocked", "yes"}}, 400);
    CallJson(console, "PUT", "/admin/api/players/" + a.uid + "/uploads", {{"blocked", false}});
    EXPECT_EQ(Upload(a, "s1"), 200);
    // Six characters of the uid are enough for the search to find the player.
    EXPECT_EQ(CallJson(console, "GET", "/admin/api/players?q=" + a.uid.substr(0, 6))["items"][0]["uid"],
              a.uid);
    // %25 decodes to a percent sign, the wildcard of SQL's LIKE. The search answers 400 to it and
    // doesn't list players.
    CallJson(console, "GET", "/admin/api/players?q=%25", nullptr, 400);
    CallJson(console, "POST", "/admin/api/players/" + a.uid + "/revoke");
    // The scene exists and the score is well formed in the player's own row, so the 401 comes from
    // the revoke: a token issued earlier stops working.
    EXPECT_EQ(PlayerWrite(a, "PUT", "/SceneScores/s1/" + a.uid + ".json",
                          Json{{".value", 1}, {".priority", 1}}),
              401);

    // Stores a boolean first, so that the console has an existing type to hold new values against.
    ASSERT_EQ(Send("PUT", "/ZOR%202/Settings/Features/SceneEditorDisabled.json?ns=rest", "false",
                   {{"Authorization", "Bearer test-admin-token"}})
                  ->status,
              200);
    // A running game listens to its feature switches: the console's change reaches it.
    SseReader features(srv->Port(), "/ZOR%202/Settings/Features.json?ns=rest");
    // The first event is the current state. Waiting for it before the table runs makes sure the
    // second one is a change made by the console.
    ASSERT_EQ(features.WaitFor(1).size(), 1u);
    // The refused writes come first: the wrong namespace, a number for a boolean, two paths the
    // console may not edit, a list and a negative threshold. The two accepted ones follow, and the
    // last of them must stay last, because the audit check at the end reads the newest entry.
    struct Case {
        Json body;
        int status;
    } cases[] = {
        {{{"ns", "game"}, {"path", "ZOR 2/Settings/Features/SceneEditorDisabled"}, {"value", true}}, 400},
        {{{"ns", "rest"}, {"path", "ZOR 2/Settings/Features/SceneEditorDisabled"}, {"value", 1}}, 400},
        {{{"ns", "rest"}, {"path", "ZOR 2/Settings/Advertisement/Admob/FillRate/Received"}, {"value", 9}}, 400},
        {{{"ns", "rest"}, {"path", "ZOR 2/Users/ActiveUsers"}, {"value", 9}}, 400},
        {{{"ns", "rest"}, {"path", "ZOR 2/Settings/Features/SceneEditorDisabled"}, {"value", {1, 2}}}, 400},
        {{{"ns", "game"}, {"path", "ModerationSettings/ReportsToHide"}, {"value", -1}}, 400},
        {{{"ns", "rest"}, {"path", "ZOR 2/Settings/Features/SceneEditorDisabled"}, {"value", true}}, 200},
        {{{"ns", "game"}, {"path", "ModerationSettings/ReportsToHide"}, {"value", 5}}, 200},
    };
    for (const Case& c : cases) {
        auto r = Call(console, "PUT", "/admin/api/settings", c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.body.dump() << " " << r->body;
    }
    EXPECT_EQ(AdminGet("/ZOR%202/Settings/Features/SceneEditorDisabled.json?ns=rest"), true);
    const std::vector<SseEvent> heard = features.WaitFor(2);
    ASSERT_EQ(heard.size(), 2u);
    // The path is relative to the node being listened to. A refused write that had still been
    // stored and sent out would show up here in place of the true.
    EXPECT_EQ(heard[1].data, Json::parse(R"({"path": "/SceneEditorDisabled", "data": true})"));
    Json settings = CallJson(console, "GET", "/admin/api/settings");
    bool seen = false;
    for (const Json& item : settings["items"]) {
        // The fill rate can't be set from the console, and it isn't listed among the settings
        // either.
        EXPECT_EQ(item["path"].get<std::string>().find("FillRate"), std::string::npos);
        if (item["ns"] == "rest" && item["path"] == "ZOR 2/Settings/Features/SceneEditorDisabled") {
            seen = true;
            EXPECT_EQ(item["value"], true);
            EXPECT_EQ(item["type"], "boolean");
            EXPECT_EQ(item["changedBy"], "admin:ana");
        }
        if (item["path"] == "ModerationSettings/ReportsToHide") EXPECT_EQ(item["value"], 5);
    }
    // Without this the loop would also pass on a list that lacks the switch.
    EXPECT_TRUE(seen) << settings.dump();
    Json audit = CallJson(console, "GET", "/admin/api/audit?limit=1");
    // The old value is null although the server runs with a threshold of 3: that number came from
    // the options and was never stored in the database.
    EXPECT_EQ(audit["items"][0]["detail"], Json::parse(R"({"from": null, "to": 5})"));
}

TEST_F(AdminApiTest, EventsComeInPagesAndTheDashboardCountsTheDays) {
    Player a = SignUp(), b = SignUp();
    // Each player sends the same event twice, four in all, so that pages of three leave one over.
    // The session counts are sent as strings, and the dashboard must add them up as numbers, 1 + 1
    // = 2.
    for (const Player& p : {a, b}) {
        Json batch = {{"userProperties", {{"sessions", "1"}, {"secondsPlayed", "10"}}},
                      {"events", {{{"name", "Next Scene"}}, {{"name", "Next Scene"}}}}};
        auto r = client->Post("/analytics/v1/events?auth=" + p.idToken, batch.dump(),
                              "application/json");
        ASSERT_TRUE(r && r->status == 204);
    }
    ASSERT_EQ(Upload(a, "s1"), 200);
    ASSERT_EQ(PlayerWrite(b, "PUT", "/Votes/s1/" + b.uid + ".json", Json(1)), 200);
    Console console = Open();
    Json first = CallJson(console, "GET", "/admin/api/events?name=Next%20Scene&limit=3");
    ASSERT_EQ(first["items"].size(), 3u);
    // The cursor of the first page leads to the fourth event; a null next marks the last page.
    Json rest = CallJson(console, "GET",
                         "/admin/api/events?name=Next%20Scene&limit=3&before=" + first["next"].dump());
    EXPECT_EQ(rest["items"].size(), 1u);
    EXPECT_EQ(rest["next"], nullptr);
    // A limit that is too large is refused, not cut down. This is also the single 400 that the
    // metrics check below expects for the admin route.
    CallJson(console, "GET", "/admin/api/events?limit=100000", nullptr, 400);

    Json dashboard = CallJson(console, "GET", "/admin/api/dashboard?days=2");
    ASSERT_EQ(dashboard["days"].size(), 2u);
    // Days run from oldest to newest, so with two of them index 1 is today.
    const Json& today = dashboard["days"][1];
    EXPECT_EQ(today["activePlayers"], 2);
    EXPECT_EQ(today["sessions"], 2);
    EXPECT_EQ(today["uploads"], 1);
    EXPECT_EQ(today["votes"], 1);
    EXPECT_EQ(dashboard["topScenes"]["byLikes"][0], Json::parse(R"({"name": "s1", "count": 1})"));
    EXPECT_FALSE(dashboard["fillRate"].empty());

    // The requests so far by route and status, as /metrics counts them.
    Json metrics = CallJson(console, "GET", "/admin/api/metrics");
    // A route and status pair that isn't listed counts as 0, so a missing row fails the comparison
    // instead of the lookup.
    auto count = [&](const char* route, int status) {
        for (const Json& c : metrics["requests"])
            if (c["route"] == route && c["status"] == status) return c["count"].get<int>();
        return 0;
    };
    EXPECT_EQ(count("analytics", 204), 2);
    // The one upload above is the only storage request in this test, so an added upload or
    // download changes this number.
    EXPECT_EQ(count("storage", 200), 1);
    EXPECT_EQ(count("admin", 400), 1);
    // The sign-in, two pages of events and the dashboard make four. The lower bound leaves open
    // whether the metrics request counts itself.
    EXPECT_GE(count("admin", 200), 4);
}

}  // namespace
}  // namespace server::testing
// clang-format on
