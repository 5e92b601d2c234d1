#pragma once
// The operator's console API under /admin/api (JSON, described in docs/PROTOCOL.md). Every
// route needs a console session (the cookie of POST /admin/api/session); every write also needs
// the session's CSRF token in X-CSRF-Token. Each action is written to the audit log in the same
// transaction as its change.
//
// The routes are split by subject: the session and the routing here, scenes and reports in
// admin_scenes.cpp, players, settings, the audit log, analytics and the dashboard in
// admin_players.cpp.

#include <cstdint>
#include <string>
#include <vector>

#include "server/api/context.h"
#include "server/core/tree_value.h"

namespace server {

// One signed-in request, routed: the path below /admin/api/ in decoded segments.
struct AdminCall {
    ApiContext& ctx;
    const Request& req;
    Response& res;
    std::vector<std::string> segments;
    std::string actor;  // who the audit log names: "admin" or "admin:<name>"
    Json body;          // the JSON body of a write (an object), else null
};

// Query parameters of a paged list: limit (1..max, default `fallback`) and offset (≥ 0).
// False after answering 400.
bool PageParams(AdminCall& call, std::int64_t fallback, std::int64_t max, std::int64_t* limit,
                std::int64_t* offset);
// An integer query parameter; false after answering 400 when it is there but malformed.
bool IntParam(AdminCall& call, const char* name, std::int64_t* out);

// Runs `job` with the audit entry of `action` on `target` in one transaction; false after
// answering 503 when it could not be committed. `detail` is read after `job` has run, so a job
// may fill it. `job` returning false undoes everything (it
// answers the request itself then).
bool WriteAudited(AdminCall& call, const std::string& action, const std::string& target,
                  const Json& detail, const std::function<bool(Txn&)>& job);

// The subjects' routes; each returns false when the path is none of its own.
bool RouteAdminScenes(AdminCall& call);
bool RouteAdminPlayers(AdminCall& call);

void HandleAdmin(ApiContext& ctx, const Request& req, Response& res);

}  // namespace server
