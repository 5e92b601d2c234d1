// Anonymous accounts in the REST shape of the hosted identity service: sign-up, the refresh
// token exchange, and our own admin-only revocation. Tokens and bodies never reach the log.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/core/accounts.h"
#include "server/core/rate_limit.h"

namespace server {
namespace {

// Signs up anonymous accounts, trades refresh tokens for new tokens and revokes users, answering
// in JSON. HandleAuth picks SignUp, Token or Revoke by the decoded path and first makes the checks
// they share: method, body size and the presence of ctx.accounts, which the three then use without
// testing it. Each handler reads its input, calls the accounts object and turns the outcome into
// tokens or a fixed message sent by SendAuthError; the detailed error text of a failure goes to
// stderr alone. The sign-up limiter and the time of the last logged refusal are shared between
// requests.
constexpr std::size_t kMaxBody = 16u << 10;

const char* StatusName(int code) {
    switch (code) {
        case 400:
            return "INVALID_ARGUMENT";
        case 401:
            return "UNAUTHENTICATED";
        case 404:
            return "NOT_FOUND";
        case 405:
            return "METHOD_NOT_ALLOWED";
        case 413:
            return "INVALID_ARGUMENT";
        case 429:
            return "RESOURCE_EXHAUSTED";
        default:
            return "UNAVAILABLE";
    }
}

// The hosted service's error body: {"error": {"code", "message", "status"}}, where clients
// switch on the message ("INVALID_REFRESH_TOKEN").
void SendAuthError(Response& res, int code, const char* message) {
    SendJson(res, code,
             Json{{"error", {{"code", code}, {"message", message}, {"status", StatusName(code)}}}});
}

// Seconds from an arbitrary start, for the rate limiter, where only differences count. The wall
// clock can be set back or forward, which would stretch or cut the waits; the steady clock cannot.
// Token times use NowMs() instead.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// An application/x-www-form-urlencoded body; false on a malformed escape or a repeated name.
bool ParseForm(std::string_view body, std::map<std::string, std::string>* out) {
    while (!body.empty()) {
        std::string_view pair = body.substr(0, body.find('&'));
        // Drops the pair and its '&'; the last pair has no '&', hence the min. For "a=1&b=2" the
        // first turn removes 4 characters and leaves "b=2", the second removes min(3, 4) = 3 and
        // ends the loop.
        body.remove_prefix(std::min(body.size(), pair.size() + 1));
        if (pair.empty()) continue;
        // Only the first '=' splits, so a value may hold more of them; without one the whole pair
        // is the name and the value is empty.
        std::size_t eq = pair.find('=');
        std::string name(pair.substr(0, eq)),
            value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        // Done before the percent decoding, so that a "%2B" still comes out as a plus sign and not
        // as a space.
        for (std::string* s : {&name, &value}) std::replace(s->begin(), s->end(), '+', ' ');
        std::string decodedName, decodedValue;
        if (!PercentDecode(name, &decodedName) || !PercentDecode(value, &decodedValue) ||
            !out->emplace(std::move(decodedName), std::move(decodedValue)).second)
            return false;
    }
    return true;
}

// The body as a JSON object; an empty body is an empty object.
bool BodyObject(const Request& req, Json* out) {
    if (req.body.find_first_not_of(" \t\r\n") == std::string::npos) {
        *out = Json::object();
        return true;
    }
    *out = Json::parse(req.body, nullptr, false);
    return out->is_object();
}

// One line per burst of refusals at most, so a flood cannot fill the log.
void LogSignUpLimit(const ApiContext& ctx, const std::string& address) {
    // Threads that read the same last value race on the exchange, and only the winner prints.
    // Refusals at 0, 4, 9 and 11 seconds give two lines, for the first and the last.
    static std::atomic<std::int64_t> lastLoggedMs{0};
    std::int64_t now = NowMs(), last = lastLoggedMs.load();
    if (now - last < 10000 || !lastLoggedMs.compare_exchange_strong(last, now)) return;
    std::fprintf(stderr,
                 "smashwick-server: the sign-up limit of %g per minute per address refused %s\n",
                 ctx.options.signUpsPerMinutePerIp, address.c_str());
}

void SignUp(ApiContext& ctx, const Request& req, Response& res) {
    double retryAfter = 0;
    // Taken before the body is looked at, so malformed sign-ups use up the address's allowance
    // too. A null limiter means no limit.
    if (ctx.signUps && !ctx.signUps->Take(req.remoteAddr, SteadySeconds(), &retryAfter)) {
        LogSignUpLimit(ctx, req.remoteAddr);
        // Whole seconds, rounded up so that the client does not come back too early, and at least
        // 1: 2.1 gives 3, 0 gives 1.
        res.SetHeader("Retry-After", std::to_string(std::max<long long>(
                                         1, static_cast<long long>(std::ceil(retryAfter)))));
        SendAuthError(res, 429, "TOO_MANY_ATTEMPTS_TRY_LATER");
        return;
    }
    Json body;
    if (!BodyObject(req, &body)) {
        SendAuthError(res, 400, "INVALID_JSON");
        return;
    }
    // Only the type is checked: the tokens are returned whatever the value, false included.
    if (auto it = body.find("returnSecureToken"); it != body.end() && !it->is_boolean()) {
        SendAuthError(res, 400, "INVALID_ARGUMENT");
        return;
    }
    // The admin may create an account under a uid of its choosing (as the hosted service's
    // admin API may): importing players, or tests that need to know a player's id beforehand.
    std::string chosen;
    // Being present is enough to need the admin, so a null localId is refused as well and never
    // taken for "none chosen".
    if (auto it = body.find("localId"); it != body.end()) {
        if (!Identify(ctx, req).admin) {
            SendAuthError(res, 403, "PERMISSION_DENIED");
            return;
        }
        if (!it->is_string() || !IsUid(it->get<std::string>())) {
            SendAuthError(res, 400, "INVALID_LOCAL_ID");
            return;
        }
        chosen = it->get<std::string>();
    }
    IssuedTokens tokens;
    std::string error;
    bool duplicate = false;
    if (!ctx.accounts->SignUp(NowMs(), &tokens, &error, chosen, &duplicate)) {
        // A taken uid is the caller's mistake and gets a 400; any other failure is the server's,
        // logged and answered with a 503.
        if (duplicate) {
            SendAuthError(res, 400, "DUPLICATE_LOCAL_ID");
            return;
        }
        std::fprintf(stderr, "smashwick-server: sign-up failed: %s\n", error.c_str());
        SendAuthError(res, 503, "SERVICE_UNAVAILABLE");
        return;
    }
    SendJson(res, 200,
             Json{{"kind", "identitytoolkit#SignupNewUserResponse"},
                  {"idToken", tokens.idToken},
                  {"refreshToken", tokens.refreshToken},
                  {"expiresIn", std::to_string(tokens.expiresIn)},
                  {"localId", tokens.uid}});
}

void Token(ApiContext& ctx, const Request& req, Response& res) {
    std::string grant, refreshToken;
    const std::string type = req.Header("Content-Type");
    // A prefix test, so "application/json; charset=utf-8" matches too. Without a Content-Type the
    // first non-blank character decides: '{' means JSON, anything else a form.
    const bool json = type.rfind("application/json", 0) == 0 ||
                      (type.empty() && req.body.find_first_not_of(" \t\r\n") != std::string::npos &&
                       req.body[req.body.find_first_not_of(" \t\r\n")] == '{');
    if (json) {
        Json body;
        if (!BodyObject(req, &body)) {
            SendAuthError(res, 400, "INVALID_JSON");
            return;
        }
        for (auto [name, out] :
             {std::pair{"grant_type", &grant}, {"refresh_token", &refreshToken}}) {
            auto it = body.find(name);
            // The string stays empty for a null or missing field, and the checks after both
            // branches then report it as missing.
            if (it == body.end() || it->is_null()) continue;
            if (!it->is_string()) {
                SendAuthError(res, 400, "INVALID_ARGUMENT");
                return;
            }
            *out = it->get<std::string>();
        }
    } else {
        std::map<std::string, std::string> form;
        if (!ParseForm(req.body, &form)) {
            SendAuthError(res, 400, "INVALID_ARGUMENT");
            return;
        }
        if (auto it = form.find("grant_type"); it != form.end()) grant = it->second;
        if (auto it = form.find("refresh_token"); it != form.end()) refreshToken = it->second;
    }
    if (grant.empty()) return SendAuthError(res, 400, "MISSING_GRANT_TYPE");
    if (grant != "refresh_token") return SendAuthError(res, 400, "INVALID_GRANT_TYPE");
    if (refreshToken.empty()) return SendAuthError(res, 400, "MISSING_REFRESH_TOKEN");
    IssuedTokens tokens;
    std::string error;
    switch (ctx.accounts->Refresh(refreshToken, NowMs(), &tokens, &error)) {
        case RefreshOutcome::OK:
            break;
        case RefreshOutcome::INVALID_REFRESH_TOKEN:
            return SendAuthError(res, 400, "INVALID_REFRESH_TOKEN");
        case RefreshOutcome::TOKEN_EXPIRED:
            return SendAuthError(res, 400, "TOKEN_EXPIRED");
        case RefreshOutcome::FAILED:
            std::fprintf(stderr, "smashwick-server: a token refresh failed: %s\n", error.c_str());
            return SendAuthError(res, 503, "SERVICE_UNAVAILABLE");
    }
    const std::string expiresIn = std::to_string(tokens.expiresIn);
    SendJson(res, 200,
             Json{{"access_token", tokens.idToken},
                  {"expires_in", expiresIn},
                  {"token_type", "Bearer"},
                  {"refresh_token", tokens.refreshToken},
                  {"id_token", tokens.idToken},
                  {"user_id", tokens.uid},
                  {"project_id", ""}});
}

void Revoke(ApiContext& ctx, const Request& req, Response& res) {
    // Checked before the body is read, so that only the admin can learn from the 404 below whether
    // a uid exists.
    if (!IsAdmin(req, ctx.options.adminToken)) return SendAuthError(res, 401, "PERMISSION_DENIED");
    Json body;
    if (!BodyObject(req, &body)) return SendAuthError(res, 400, "INVALID_JSON");
    auto uid = body.find("uid");
    if (uid == body.end() || !uid->is_string()) return SendAuthError(res, 400, "MISSING_UID");
    std::string error;
    switch (ctx.accounts->RevokeUser(uid->get<std::string>(), NowMs(), &error)) {
        case RevokeOutcome::REVOKED:
            return SendJson(res, 200, Json{{"revoked", true}});
        case RevokeOutcome::NOT_FOUND:
            return SendAuthError(res, 404, "USER_NOT_FOUND");
        case RevokeOutcome::FAILED:
            std::fprintf(stderr, "smashwick-server: a revocation failed: %s\n", error.c_str());
            return SendAuthError(res, 503, "SERVICE_UNAVAILABLE");
    }
}

}  // namespace

// Judges the raw path, where the colon may still be escaped as %3A or %3a. The accounts prefix
// takes in unknown actions as well, which HandleAuth then answers with a 404.
bool IsAuthPath(const std::string& path) {
    return path == "/v1/token" || path.rfind("/v1/accounts:", 0) == 0 ||
           path.rfind("/v1/accounts%3A", 0) == 0 || path.rfind("/v1/accounts%3a", 0) == 0;
}

void HandleAuth(ApiContext& ctx, const Request& req, Response& res) {
    std::string path;
    if (!PercentDecode(RawPath(req), &path)) return SendAuthError(res, 400, "INVALID_ARGUMENT");
    void (*handler)(ApiContext&, const Request&, Response&) = nullptr;
    if (path == "/v1/accounts:signUp")
        handler = SignUp;
    else if (path == "/v1/token")
        handler = Token;
    else if (path == "/v1/accounts:revoke")
        handler = Revoke;
    if (!handler) return SendAuthError(res, 404, "NOT_FOUND");
    if (req.method != "POST") {
        res.SetHeader("Allow", "POST");
        return SendAuthError(res, 405, "METHOD_NOT_ALLOWED");
    }
    // 16u << 10 = 16384 bytes are allowed; a body of 16385 is refused before any parsing.
    if (req.body.size() > kMaxBody) return SendAuthError(res, 413, "REQUEST_TOO_LARGE");
    if (!ctx.accounts) return SendAuthError(res, 503, "SERVICE_UNAVAILABLE");
    handler(ctx, req, res);
}

}  // namespace server
