// The console's session and the routing of /admin/api.

#include "server/api/admin_api.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "server/api/http_util.h"
#include "server/api/metrics.h"
#include "server/core/admin_sessions.h"
#include "server/core/crypto.h"
#include "server/core/moderation.h"
#include "server/core/rate_limit.h"

namespace server {
namespace {

constexpr std::size_t kMaxBody = 64u << 10;
// Counted in bytes, not characters: 33 two-byte letters make 66 bytes and are refused.
constexpr std::size_t kMaxName = 64;

// Seconds on the monotonic clock, for the sign-in limiter: a change of the wall clock neither
// shortens nor extends a wait. Sessions and audit entries take NowMs instead.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A TLS-terminating proxy in front of the server says so; an operator may also insist.
bool SecureCookie(const ApiContext& ctx, const Request& req) {
    return ctx.options.adminCookieSecure || HeaderIs(req, "X-Forwarded-Proto", "https");
}

std::string Actor(const AdminSession& session) {
    return session.name.empty() ? "admin" : "admin:" + session.name;
}

// A write whose Origin names another host than the one it was sent to comes from another
// site's page: refused even before the CSRF token is looked at.
bool ForeignOrigin(const Request& req) {
    const std::string origin = req.Header("Origin");
    // A missing Origin passes on to the later checks; the literal "null" counts as foreign.
    if (origin.empty() || origin == "null") return !origin.empty();
    const std::size_t scheme = origin.find("://");
    if (scheme == std::string::npos) return true;
    return origin.substr(scheme + 3) != req.Header("Host");
}

bool ValidName(const std::string& name) {
    if (name.size() > kMaxName || !IsValidUtf8(name)) return false;
    // The cast matters where char is signed: the bytes of "é" (C3 A9) would be negative there and
    // fall below 0x20. An empty name passes, and Actor makes plain "admin" of it.
    for (char ch : name)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
    return true;
}

// The session's secret is left out of the body on purpose of this split: the page reads the CSRF
// token here, while the secret travels in the cookie.
void SendSession(Response& res, const AdminSession& session) {
    SendJson(res, 200,
             Json{{"csrfToken", session.csrfToken},
                  {"expiresAt", session.expiresMs},
                  {"name", session.name}});
}

// Trades the admin token for a session. Each refusal returns before a session exists, and only a
// wrong token is charged to the limiter, so a malformed body costs the address nothing.
void SignIn(ApiContext& ctx, const Request& req, Response& res) {
    if (ctx.options.adminToken.empty()) {
        SendError(res, 403, "This server has no admin token: the console is closed");
        return;
    }
    const double now = SteadySeconds();
    double retryAfter = 0;
    if (ctx.adminSignIns && !ctx.adminSignIns->Allows(req.remoteAddr, now, &retryAfter)) {
        // Rounded up and held to at least 1: a wait of 12.3 s is announced as 13 and one of 0 as
        // 1, so an obedient client does not come back early.
        res.SetHeader("Retry-After", std::to_string(std::max<long long>(
                                         1, static_cast<long long>(std::ceil(retryAfter)))));
        SendError(res, 429, "Too many wrong tokens from this address; try again later");
        return;
    }
    const Json body = Json::parse(req.body, nullptr, false);
    // Parsing does not throw here: malformed text becomes a discarded value, which is no object.
    // contains must come before body["token"], since a const Json may not be indexed with a
    // missing key.
    if (!body.is_object() || !body.contains("token") || !body["token"].is_string()) {
        SendError(res, 400, "The body must be {\"token\": \"<admin token>\"}");
        return;
    }
    std::string name;
    if (auto it = body.find("name"); it != body.end() && !it->is_null()) {
        if (!it->is_string() || !ValidName(it->get<std::string>())) {
            SendError(res, 400, "name must be a text of at most 64 printable bytes");
            return;
        }
        name = it->get<std::string>();
    }
    const std::string& token = body["token"].get_ref<const std::string&>();
    // Hashing both sides makes the time of the comparison independent of the token's length.
    if (!ConstantTimeEquals(Bytes(Sha256(token)), Bytes(Sha256(ctx.options.adminToken)))) {
        if (ctx.adminSignIns) ctx.adminSignIns->Take(req.remoteAddr, now);
        std::fprintf(stderr, "smashwick-server: a wrong admin token from %s\n",
                     req.remoteAddr.c_str());
        SendError(res, 401, "Wrong admin token");
        return;
    }
    AdminSession session;
    std::string error;
    const std::int64_t nowMs = NowMs();
    if (!ctx.adminSessions->Create(name, nowMs, &session, &error)) {
        std::fprintf(stderr, "smashwick-server: a console session could not be made: %s\n",
                     error.c_str());
        SendError(res, 503, "The session could not be stored");
        return;
    }
    // Runs after Create, because Actor reads the session that Create was given to fill.
    ctx.store->Write(
        [&](Txn& txn) {
            return RecordAdminAction(txn, nowMs, Actor(session), "sign-in", "",
                                     Json{{"address", req.remoteAddr}});
        },
        &error);
    res.SetHeader("Set-Cookie", SessionCookie(session.secret, ctx.adminSessions->LifetimeSeconds(),
                                              SecureCookie(ctx, req)));
    SendSession(res, session);
}

// Splits the raw path before decoding, so an encoded slash (%2F) cannot add a segment. Empty
// pieces are dropped: "/players//ab/" gives "players" and "ab". One piece that does not decode or
// is no valid key fails the whole path.
std::vector<std::string> Segments(const std::string& raw, bool* ok) {
    std::vector<std::string> out;
    *ok = true;
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t next = raw.find('/', i);
        if (next == std::string::npos) next = raw.size();
        if (next > i) {
            std::string decoded;
            if (!PercentDecode(std::string_view(raw).substr(i, next - i), &decoded) ||
                !IsValidKey(decoded)) {
                *ok = false;
                return {};
            }
            out.push_back(std::move(decoded));
        }
        i = next + 1;
    }
    return out;
}

}  // namespace

// An absent parameter leaves *out untouched and succeeds, so callers must set their default before
// the call.
bool IntParam(AdminCall& call, const char* name, std::int64_t* out) {
    if (!call.req.HasParam(name)) return true;
    const std::string text = call.req.Param(name);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The empty text needs its own test, since strtoll then stops at the terminator as if all had
    // been read. "12x" stops at the x, and a number beyond 64 bits shows only in errno, which is
    // why errno is zeroed first.
    if (text.empty() || *end != '\0' || errno == ERANGE) {
        SendError(call.res, 400, std::string(name) + " must be an integer");
        return false;
    }
    *out = value;
    return true;
}

bool PageParams(AdminCall& call, std::int64_t fallback, std::int64_t max, std::int64_t* limit,
                std::int64_t* offset) {
    *limit = fallback;
    *offset = 0;
    if (!IntParam(call, "limit", limit) || !IntParam(call, "offset", offset)) return false;
    // Out-of-range limits are refused, not clamped: with a max of 500, 501 answers 400.
    if (*limit < 1 || *limit > max) {
        SendError(call.res, 400, "limit must lie between 1 and " + std::to_string(max));
        return false;
    }
    if (*offset < 0) {
        SendError(call.res, 400, "offset must not be negative");
        return false;
    }
    return true;
}

bool WriteAudited(AdminCall& call, const std::string& action, const std::string& target,
                  const Json& detail, const std::function<bool(Txn&)>& job) {
    // Kept apart from the commit's result: callers send their success answer only when the job and
    // its audit entry both went through.
    bool accepted = false;
    std::string error;
    const std::int64_t nowMs = NowMs();
    const bool committed = call.ctx.store->Write(
        [&](Txn& txn) {
            // The job runs first, so a refused job writes no audit entry, and detail is read only
            // after the job could fill it.
            accepted =
                job(txn) && RecordAdminAction(txn, nowMs, call.actor, action, target, detail);
            return accepted;
        },
        &error);
    if (!committed) {
        std::fprintf(stderr, "smashwick-server: the admin action %s failed: %s\n", action.c_str(),
                     error.c_str());
        SendError(call.res, 503, "The change could not be stored");
        return false;
    }
    return accepted;
}

// Checks run from cheap to specific: console enabled, path, body size, origin, session, CSRF
// token, body shape, then the route. Handlers below can therefore rely on a signed-in caller and
// on a body that is an object or null.
void HandleAdmin(ApiContext& ctx, const Request& req, Response& res) {
    // The console is served on the server's own origin: no other page is let in with the
    // session, whatever the CORS settings admit for the game's endpoints.
    for (auto it = res.headers.begin(); it != res.headers.end();)
        it = it->first.rfind("Access-Control-", 0) == 0 || it->first == "Vary"
                 ? res.headers.erase(it)
                 : std::next(it);
    res.SetHeader("Cache-Control", "no-store");
    if (!ctx.adminSessions) {
        SendError(res, 404, "Not found");
        return;
    }
    const std::string prefix = "/admin/api";
    // Expects a path that starts with the prefix; substr would throw on a shorter one.
    const std::string raw = RawPath(req).substr(prefix.size());
    bool ok = false;
    std::vector<std::string> segments = Segments(raw, &ok);
    if (!ok) {
        SendError(res, 400, "Invalid path");
        return;
    }
    if (req.body.size() > kMaxBody) {
        SendError(res, 413, "The body is too large");
        return;
    }
    // Every method but GET counts as a write, so an unknown method also has to pass the origin and
    // CSRF checks.
    const bool write = req.method != "GET";
    if (write && ForeignOrigin(req)) {
        SendError(res, 403, "Writes come from the console's own page only");
        return;
    }
    const bool sessionPath = segments.size() == 1 && segments[0] == "session";
    // Must come before the session lookup, because a caller signing in has no session and no CSRF
    // token yet.
    if (sessionPath && req.method == "POST") {
        SignIn(ctx, req, res);
        return;
    }
    AdminSession session;
    const std::string secret = CookieValue(req.Header("Cookie"), kAdminCookie);
    if (!ctx.adminSessions->Find(secret, NowMs(), &session)) {
        SendError(res, 401, "Sign in to the console first");
        return;
    }
    if (write && !ConstantTimeEquals(req.Header(kCsrfHeader), session.csrfToken)) {
        SendError(res, 403, "The CSRF token is missing or wrong");
        return;
    }
    AdminCall call{ctx, req, res, std::move(segments), Actor(session), Json()};
    // A body of nothing but white space counts as absent and leaves call.body null, so a handler
    // that needs fields has to test for an object itself.
    if (write && req.body.find_first_not_of(" \t\r\n") != std::string::npos) {
        call.body = Json::parse(req.body, nullptr, false);
        if (!call.body.is_object()) {
            SendError(res, 400, "The body must be a JSON object");
            return;
        }
    }
    if (sessionPath) {
        if (req.method == "GET") {
            SendSession(res, session);
        } else if (req.method == "DELETE") {
            std::string error;
            // When removal fails, the early return leaves the cookie in place, so the client can
            // try again.
            if (!ctx.adminSessions->Remove(secret, &error)) {
                SendError(res, 503, "The session could not be ended");
                return;
            }
            WriteAudited(call, "sign-out", "", nullptr, [](Txn&) { return true; });
            // An empty cookie with lifetime 0 replaces the ended session's, under the same Secure
            // choice as at sign-in.
            res.SetHeader("Set-Cookie", SessionCookie("", 0, SecureCookie(ctx, req)));
            SendJson(res, 200, Json{{"signedOut", true}});
        } else {
            SendError(res, 405, "Method not allowed");
        }
        return;
    }
    if (call.segments.size() == 1 && call.segments[0] == "metrics") {
        // The metrics' request counts, which the console's dashboard charts by route; the
        // Prometheus text stays where monitoring scrapes it.
        if (req.method != "GET") {
            SendError(res, 405, "Method not allowed");
            return;
        }
        Json requests = Json::array();
        if (ctx.metrics)
            for (const Metrics::RequestCount& c : ctx.metrics->RequestCounts())
                requests.push_back(
                    {{"route", std::string(c.route)}, {"status", c.status}, {"count", c.count}});
        SendJson(res, 200, Json{{"requests", std::move(requests)}});
        return;
    }
    // A router that returns true has already answered; the second one is asked only when the first
    // declines the path.
    if (RouteAdminScenes(call) || RouteAdminPlayers(call)) return;
    SendError(res, 404, "No such console route");
}

}  // namespace server
