/*
 * Decides whether a write may go ahead under the rates per address and per player, and answers 429
 * with a waiting time when it may not.
 */
#include "server/api/limits.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "server/api/context.h"
#include "server/api/http_util.h"

namespace server {
namespace {

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TooMany(Response& res, double retryAfter, const char* limit, const std::string& key) {
    // Rounded up and at least 1: a wait of 0.2 s is sent as 1, so no client is told to retry at
    // once.
    const long seconds = std::max(1L, static_cast<long>(std::ceil(retryAfter)));
    res.SetHeader("Retry-After", std::to_string(seconds));
    SendError(res, 429,
              std::string("Too many requests: ") + limit + "; retry after " +
                  std::to_string(seconds) + " s");
    std::fprintf(stderr, "smashwick-server: %s reached by %s\n", limit, key.c_str());
}

}  // namespace

bool AdmitWrite(ApiContext& ctx, const Request& req, const Caller& caller, Response& res) {
    if (caller.admin) return true;
    const double now = NowSeconds();
    double retryAfter = 0;
    // The address is charged first, so a refusal here costs the player nothing. A limiter that is
    // not set imposes no limit.
    if (ctx.ipWrites && !ctx.ipWrites->Take(req.remoteAddr, now, &retryAfter)) {
        TooMany(res, retryAfter, "the write rate of one address", req.remoteAddr);
        return false;
    }
    if (!caller.uid.empty() && ctx.uidWrites &&
        !ctx.uidWrites->Take(caller.uid, now, &retryAfter)) {
        TooMany(res, retryAfter, "the write rate of one player", caller.uid);
        return false;
    }
    return true;
}

}  // namespace server
