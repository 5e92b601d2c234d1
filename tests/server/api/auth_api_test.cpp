// The account endpoints over HTTP, and who Identify takes a request's sender for.

#include <fstream>

#include "server/api/context.h"
#include "server/api/credentials.h"
#include "server/api/http_util.h"
#include "server/core/accounts.h"
#include "server/core/crypto.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// Decodes one dot-separated segment of a token as JSON: part 0 is the header, part 1 the claims.
// The signature is not checked here. For "hh.cc.ss" and part 1 the loop runs once and leaves begin
// at 3, so "cc" is decoded. A segment that is not base64url gives a null Json, so comparisons
// against it fail instead of throwing.
Json JwtPart(const std::string& token, int part) {
    std::size_t begin = 0;
    // When a dot is missing, find returns npos and adding 1 wraps begin to 0, so the search starts
    // again at the front rather than running past the end.
    for (int i = 0; i < part; ++i) begin = token.find('.', begin) + 1;
    std::string decoded;
    // In the last segment the second find returns npos; the length is then larger than what is
    // left, and substr cuts it to the end of the token.
    if (!Base64UrlDecode(token.substr(begin, token.find('.', begin) - begin), &decoded))
        return Json();
    // With exceptions turned off, text that is not JSON comes back as a discarded value.
    return Json::parse(decoded, nullptr, false);
}

// Matches the code and message inside the JSON body; the HTTP status is a separate matter that
// callers compare themselves. The result is dereferenced, so there must be a response. An object
// without "error" compares unequal, because looking up a missing member yields null.
bool IsAuthError(const httplib::Result& r, int code, const std::string& message) {
    Json body = Json::parse(r->body, nullptr, false);
    return body.is_object() && body["error"]["code"] == code && body["error"]["message"] == message;
}

class AuthApiTest : public ServerTest {
  protected:
    Json SignUp() {
        // The key parameter holds an arbitrary word, and the sign-up is expected to succeed with
        // it.
        auto r = client->Post("/v1/accounts:signUp?key=anything", R"({"returnSecureToken":true})",
                              "application/json");
        // The ASSERT macros return void and cannot be used in a function with a result, so a
        // missing response is recorded here and the next line leaves before r is dereferenced.
        EXPECT_TRUE(r);
        if (!r) return Json();
        EXPECT_EQ(r->status, 200) << r->body;
        return Json::parse(r->body, nullptr, false);
    }
    // The token goes into the form body unescaped. That works for issued tokens because the
    // base64url alphabet has no character that a form would read differently.
    httplib::Result RefreshForm(const std::string& token) {
        return client->Post("/v1/token", "grant_type=refresh_token&refresh_token=" + token,
                            "application/x-www-form-urlencoded");
    }
    // The headers come from the caller, so that one helper can send no credential, a player's or
    // the admin's.
    httplib::Result Revoke(const std::string& uid, httplib::Headers headers) {
        return client->Post("/v1/accounts:revoke", headers, Json{{"uid", uid}}.dump(),
                            "application/json");
    }
    const httplib::Headers admin = {{"Authorization", "Bearer test-admin-token"}};
};

TEST_F(AuthApiTest, SignUpHandsOutAUidAndTokensOfTheHostedShape) {
    Json a = SignUp();
    EXPECT_EQ(a["kind"], "identitytoolkit#SignupNewUserResponse");
    EXPECT_EQ(a["expiresIn"], "3600");
    const std::string uid = a["localId"];
    EXPECT_TRUE(IsUid(uid)) << uid;
    // Both sides are compared as parsed JSON, so the order of members in the header does not
    // matter.
    EXPECT_EQ(JwtPart(a["idToken"], 0), Json::parse(R"({"alg":"HS256","typ":"JWT"})"));
    Json claims = JwtPart(a["idToken"], 1);
    EXPECT_EQ(claims["sub"], uid);
    EXPECT_EQ(claims["user_id"], uid);
    EXPECT_EQ(claims["iss"], "smashwick-server");
    // The lifetime inside the token has to agree with the expiresIn text of the answer, 3600
    // seconds in both.
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    std::string refreshBytes;
    EXPECT_TRUE(Base64UrlDecode(a["refreshToken"].get<std::string>(), &refreshBytes));
    // A refresh token is not a JWT: it has no dots and decodes to 32 plain bytes.
    EXPECT_EQ(refreshBytes.size(), 32u);
    // An empty body is a sign-up as well, and every sign-up is a new player.
    auto empty = client->Post("/v1/accounts:signUp", "", "application/json");
    ASSERT_EQ(empty->status, 200) << empty->body;
    EXPECT_NE(Json::parse(empty->body)["localId"], uid);
    // Only the hash of a refresh token is kept, in the database and in its log.
    for (const char* file : {"database.sqlite", "database.sqlite-wal"}) {
        // The files are searched as raw bytes while the server is still up. SQLite puts recent
        // commits in the -wal file before they reach the main one, so looking at the main file
        // alone could miss them.
        std::ifstream in(dir / file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find(a["refreshToken"].get<std::string>()), std::string::npos) << file;
    }
}

TEST_F(AuthApiTest, RefreshTradesTheRefreshTokenForANewIdToken) {
    Json a = SignUp();
    const std::string refresh = a["refreshToken"];
    // Both rounds send the same refresh token, and the answer must hand that token back: a refresh
    // does not use it up or replace it.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON body" : "form body");
        auto r = json
                     ? client->Post(
                           "/v1/token",
                           Json{{"grant_type", "refresh_token"}, {"refresh_token", refresh}}.dump(),
                           "application/json")
                     : RefreshForm(refresh);
        ASSERT_EQ(r->status, 200) << r->body;
        Json t = Json::parse(r->body);
        EXPECT_EQ(t["user_id"], a["localId"]);
        EXPECT_EQ(t["refresh_token"], refresh);
        EXPECT_EQ(t["token_type"], "Bearer");
        EXPECT_EQ(t["expires_in"], "3600");
        EXPECT_EQ(t["project_id"], "");
        // The same JWT is returned under both names, so a client may read either field.
        EXPECT_EQ(t["access_token"], t["id_token"]);
        EXPECT_EQ(JwtPart(t["id_token"], 1)["sub"], a["localId"]);
    }
}

TEST_F(AuthApiTest, BadRequestsGetTheHostedErrors) {
    Json a = SignUp();
    const std::string refresh = a["refreshToken"];
    std::string flipped = refresh;
    // One character is swapped for a different letter of the same alphabet. The token keeps its
    // length and still decodes, so it is refused for belonging to no account rather than for its
    // form, which is what the garbage row covers.
    flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        const char* path;
        // An owned string, since some rows are joined with a fresh token or filled with 20000
        // spaces at run time; the other texts are literals.
        std::string body;
        const char* type;
        // Compared twice for each row, with the HTTP status and with the code inside the error
        // body.
        int status;
        const char* message;
    } cases[] = {
        {"garbage refresh token", "/v1/token", "grant_type=refresh_token&refresh_token=garbage",
         "application/x-www-form-urlencoded", 400, "INVALID_REFRESH_TOKEN"},
        {"unknown refresh token", "/v1/token", "grant_type=refresh_token&refresh_token=" + flipped,
         "application/x-www-form-urlencoded", 400, "INVALID_REFRESH_TOKEN"},
        {"other grant", "/v1/token", "grant_type=password&refresh_token=" + refresh,
         "application/x-www-form-urlencoded", 400, "INVALID_GRANT_TYPE"},
        {"no grant", "/v1/token", "refresh_token=" + refresh, "application/x-www-form-urlencoded",
         400, "MISSING_GRANT_TYPE"},
        {"no refresh token", "/v1/token", "grant_type=refresh_token",
         "application/x-www-form-urlencoded", 400, "MISSING_REFRESH_TOKEN"},
        {"broken escape", "/v1/token", "grant_type=refresh_token&refresh_token=%zz",
         "application/x-www-form-urlencoded", 400, "INVALID_ARGUMENT"},
        {"token as a number", "/v1/token", R"({"grant_type":"refresh_token","refresh_token":7})",
         "application/json", 400, "INVALID_ARGUMENT"},
        {"sign-up with an array", "/v1/accounts:signUp", "[]", "application/json", 400,
         "INVALID_JSON"},
        {"sign-up with broken JSON", "/v1/accounts:signUp", "{", "application/json", 400,
         "INVALID_JSON"},
        {"unknown account endpoint", "/v1/accounts:delete", "{}", "application/json", 404,
         "NOT_FOUND"},
        {"oversized body", "/v1/accounts:signUp", std::string(20000, ' '), "application/json", 413,
         "REQUEST_TOO_LARGE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = client->Post(c.path, c.body, c.type);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        EXPECT_TRUE(IsAuthError(r, c.status, c.message)) << r->body;
    }
    // The path exists but takes no GET, so the answer is 405 and not 404.
    EXPECT_EQ(client->Get("/v1/token")->status, 405);
    // The database keeps every other path under /v1/.
    PutJson("/v1/token.json", 5);
    EXPECT_EQ(GetJson("/v1/token.json"), 5);
}

TEST_F(AuthApiTest, RevokeNeedsTheAdminAndEndsTheAccountsTokens) {
    // The second account is the control: its refresh token must still work after the first account
    // has been revoked.
    Json a = SignUp(), b = SignUp();
    const std::string uid = a["localId"];
    const std::string playerBearer = "Bearer " + a["idToken"].get<std::string>();
    EXPECT_EQ(Revoke(uid, {})->status, 401);
    // A valid ID token of the account itself does not allow revoking it; the same goes for an
    // admin token whose last letter differs.
    EXPECT_EQ(Revoke(uid, {{"Authorization", playerBearer}})->status, 401);
    EXPECT_EQ(Revoke(uid, {{"Authorization", "Bearer test-admin-tokem"}})->status, 401);
    // A refresh that works here shows that the three refused calls changed nothing, and that the
    // later refusal comes from the revocation.
    EXPECT_EQ(RefreshForm(a["refreshToken"])->status, 200);

    auto revoked = Revoke(uid, admin);
    ASSERT_EQ(revoked->status, 200) << revoked->body;
    EXPECT_EQ(Json::parse(revoked->body), Json::parse(R"({"revoked":true})"));
    auto refused = RefreshForm(a["refreshToken"]);
    EXPECT_EQ(refused->status, 400);
    // A revoked token gets a different message from an unknown one, which would be
    // INVALID_REFRESH_TOKEN.
    EXPECT_TRUE(IsAuthError(refused, 400, "TOKEN_EXPIRED")) << refused->body;
    EXPECT_EQ(RefreshForm(b["refreshToken"])->status, 200);

    // The uid is well formed but belongs to nobody, which gives 404. The body without any uid
    // further down is a malformed request and gives 400.
    auto unknown = Revoke("00000000-0000-4000-8000-000000000000", admin);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_TRUE(IsAuthError(unknown, 404, "USER_NOT_FOUND")) << unknown->body;
    EXPECT_EQ(client->Post("/v1/accounts:revoke", admin, "{}", "application/json")->status, 400);
}

class SignUpLimitTest : public AuthApiTest {
  protected:
    // A limit of 3 is reached by the three sign-ups of the test, so the fourth request from the
    // same address is refused.
    void Configure(ServerOptions& o) override { o.signUpsPerMinutePerIp = 3; }
};

TEST_F(SignUpLimitTest, SignUpsPerAddressAreLimited) {
    // The helper itself expects status 200, so this also proves that the limit does not strike
    // early.
    for (int i = 0; i < 3; ++i) SignUp();
    auto r = client->Post("/v1/accounts:signUp", "", "application/json");
    EXPECT_EQ(r->status, 429);
    EXPECT_TRUE(IsAuthError(r, 429, "TOO_MANY_ATTEMPTS_TRY_LATER")) << r->body;
    // 3 a minute earn one every 20 s; the header rounds up to whole seconds.
    int retryAfter = std::stoi(r->get_header_value("Retry-After"));
    // The wait shrinks with the time since the first sign-up: after 0.2 s, 19.8 s remain and round
    // up to 20; after 1.5 s, 18.5 s remain and round up to 19. The lower bound leaves room for a
    // slow run.
    EXPECT_GE(retryAfter, 19);
    EXPECT_LE(retryAfter, 20);
}

// Identify on requests built in place, against accounts of known secrets.
const std::string kSecret = "identify-test-secret-0123456789abcdef";
// Signs the tokens of the second account store, which the first store must refuse.
const std::string kOtherSecret = "identify-test-secret-fedcba9876543210";

// Calls Identify directly, with no HTTP server. Two account stores are opened with different
// secrets, but the context points at the first alone; the second serves to mint well-formed tokens
// with a foreign signature.
class IdentifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = FreshDir("identify");
        std::string error;
        for (int i = 0; i < 2; ++i) {
            stores[i] = TreeStore::Open(dir / ("db" + std::to_string(i)), StoreOptions{}, &error);
            ASSERT_TRUE(stores[i]) << error;
            // Accounts works on the store it is given, so the store has to be open first.
            accounts[i] = Accounts::Open(*stores[i], i == 0 ? kSecret : kOtherSecret,
                                         AccountOptions{}, &error);
            ASSERT_TRUE(accounts[i]) << error;
        }
        ctx.options.adminToken = "the-admin-token";
        // The context borrows this pointer; the fixture keeps ownership, so ctx must not be used
        // once TearDown has reset the accounts.
        ctx.accounts = accounts[0].get();
    }
    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            // The order matters: the accounts go before the store they were opened on is closed,
            // and the directory is removed after both stores have released their files.
            accounts[i].reset();
            stores[i]->Close();
        }
        std::filesystem::remove_all(dir);
    }
    // Index 0 signs up with the accounts that Identify consults, index 1 with those of the other
    // secret.
    IssuedTokens SignUp(int which = 0) {
        IssuedTokens t;
        std::string error;
        EXPECT_TRUE(accounts[which]->SignUp(NowMs(), &t, &error)) << error;
        return t;
    }

    std::filesystem::path dir;
    // Declared before the accounts, because members are destroyed in reverse order and the
    // accounts must go first.
    std::unique_ptr<TreeStore> stores[2];
    std::unique_ptr<Accounts> accounts[2];
    ApiContext ctx;
};

TEST_F(IdentifyTest, TellsTheAdminAPlayerNobodyAndBadTokensApart) {
    const IssuedTokens good = SignUp(), other = SignUp(), revoked = SignUp();
    std::string error;
    // Has to happen before the cases run. The revoked player's token stays correctly signed and
    // unexpired, so the account's state is the one ground for refusing it.
    ASSERT_EQ(accounts[0]->RevokeUser(revoked.uid, NowMs(), &error), RevokeOutcome::REVOKED);
    const std::string header = good.idToken.substr(0, good.idToken.find('.'));
    // Takes the text between the two dots. For "hh.ccc.ss" the header has 2 characters and the
    // last dot is at 6, so 6 - 2 - 1 = 3 characters are taken from position 3.
    const std::string claims =
        good.idToken.substr(header.size() + 1, good.idToken.rfind('.') - header.size() - 1);
    std::string tampered = good.idToken;
    // Not the last character: a 32-byte signature leaves spare bits in its final base64url digit,
    // and a change there could decode to the same bytes. Further in, each bit counts.
    char& flipped = tampered[tampered.size() - 3];
    flipped = flipped == 'A' ? 'B' : 'A';
    // These claims are sound in themselves. Joined to the first player's signature they must fail,
    // as the signature covers the claims.
    const std::string otherClaims = Base64UrlEncode(Json{
        {"sub", other.uid},
        {"user_id", other.uid},
        {"iss", "smashwick-server"},
        {"iat", NowMs() / 1000},
        {"exp", NowMs() / 1000 + 3600}}.dump());
    // Keeps the closing dot with nothing after it, the form an unsigned JWT takes.
    const std::string algNone =
        Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + claims + ".";
    // Signed with the right key under a header the server never writes.
    const std::string signedPart = Base64UrlEncode(R"({"alg":"HS384","typ":"JWT"})") + "." + claims;
    const std::string otherAlg =
        signedPart + "." + Base64UrlEncode(Bytes(HmacSha256(kSecret).Sign(signedPart)));
    // Issued 7200 s ago with a lifetime of 3600 s, the token ran out an hour before the test.
    const std::string expired = accounts[0]->IssueIdToken(good.uid, NowMs() / 1000 - 7200);

    // In each row at most one of admin, uid and badToken is set. The rows also fix what happens
    // when both places carry a credential: the same token twice is fine, two different players are
    // refused rather than one being picked, and the admin token wins over garbage beside it.
    struct Case {
        const char* name;
        std::string bearer;  // the Authorization header's value, empty for none
        std::string auth;    // the auth query parameter, empty for none
        bool admin;
        std::string uid;
        // Separates a request whose credential failed from one that sent none; both leave uid
        // empty and admin false.
        bool badToken;
    } cases[] = {
        {"no credential", "", "", false, "", false},
        {"id token in ?auth=", "", good.idToken, false, good.uid, false},
        {"id token as a bearer", "Bearer " + good.idToken, "", false, good.uid, false},
        {"bearer in lower case", "bearer " + good.idToken, "", false, good.uid, false},
        {"the same token twice", "Bearer " + good.idToken, good.idToken, false, good.uid, false},
        {"two players at once", "Bearer " + good.idToken, other.idToken, false, "", true},
        {"admin as a bearer", "Bearer the-admin-token", "", true, "", false},
        {"admin in ?auth=", "", "the-admin-token", true, "", false},
        {"admin beside a bad token", "Bearer the-admin-token", "garbage", true, "", false},
        {"admin token but one byte", "Bearer the-admin-tokem", "", false, "", true},
        {"expired", "", expired, false, "", true},
        {"tampered signature", "", tampered, false, "", true},
        {"another player's claims", "",
         header + "." + otherClaims + "." + good.idToken.substr(good.idToken.rfind('.') + 1), false,
         "", true},
        {"alg none", "", algNone, false, "", true},
        {"another alg", "", otherAlg, false, "", true},
        {"signed with another secret", "", SignUp(1).idToken, false, "", true},
        {"revoked", "", revoked.idToken, false, "", true},
        {"not a token", "", "garbage", false, "", true},
        {"another scheme", "Basic dXNlcjpwYXNz", "", false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Request req;
        // An empty text means the header is left out altogether, not sent with an empty value.
        if (!c.bearer.empty()) req.headers.emplace("Authorization", c.bearer);
        if (!c.auth.empty()) req.params.emplace("auth", c.auth);
        Caller caller = Identify(ctx, req);
        EXPECT_EQ(caller.admin, c.admin);
        EXPECT_EQ(caller.uid, c.uid);
        EXPECT_EQ(caller.badToken, c.badToken);
    }
}

}  // namespace
}  // namespace server::testing
