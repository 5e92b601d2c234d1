#pragma once
// What every endpoint group works with: the options, the tree store, the stream hub, the
// player accounts.

#include <httplib.h>

#include <filesystem>

#include "server/core/push_id.h"
#include "server/core/tree_store.h"
#include "server/realtime/stream_hub.h"
#include "server/server.h"

namespace server {

class Accounts;
class RankIndex;
class RateLimiter;

struct ApiContext {
    ServerOptions options;
    TreeStore* store = nullptr;
    StreamHub* hub = nullptr;
    RankIndex* ranks = nullptr;  // null when the rank extension is switched off
    Accounts* accounts = nullptr;
    RateLimiter* signUps = nullptr;  // sign-ups per address; null when unlimited
    PushIdGenerator pushIds;
    std::filesystem::path blobDir;
    bool KnownNamespace(const std::string& ns) const;
};

// One handler per endpoint group; each answers every request it is given.
void HandleDatabase(ApiContext& ctx, const httplib::Request& req, httplib::Response& res);
void HandleStorage(ApiContext& ctx, const httplib::Request& req, httplib::Response& res);
void HandleAnalytics(ApiContext& ctx, const httplib::Request& req, httplib::Response& res);
void HandleAds(ApiContext& ctx, const httplib::Request& req, httplib::Response& res);
void HandleHealth(ApiContext& ctx, const httplib::Request& req, httplib::Response& res);
void HandleRank(ApiContext& ctx, const httplib::Request& req, httplib::Response& res);
void HandleAuth(ApiContext& ctx, const httplib::Request& req, httplib::Response& res);
// The account endpoints' paths; every other path under /v1/ stays the database's.
bool IsAuthPath(const std::string& rawPath);

// Tables of the endpoint groups beside the tree (storage metadata, analytics, health).
bool CreateApiTables(TreeStore& store, std::string* error);

}  // namespace server
