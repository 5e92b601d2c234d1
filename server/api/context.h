#pragma once
// What every endpoint group works with: the options, the tree store, the stream hub, the
// player accounts.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "server/api/credentials.h"
#include "server/core/commit_hooks.h"
#include "server/core/push_id.h"
#include "server/core/rate_limit.h"
#include "server/core/rules.h"
#include "server/core/tree_store.h"
#include "server/http/message.h"
#include "server/realtime/stream_hub.h"
#include "server/server.h"

namespace server {

class Accounts;
class AdminSessions;
class Metrics;
class RankIndex;
class RateLimiter;
class WebFiles;
class MultiplexStream;
class MultiplexRelay;

struct ApiContext {
    ServerOptions options;
    TreeStore* store = nullptr;
    StreamHub* hub = nullptr;
    RankIndex* ranks = nullptr;  // null when the rank extension is switched off
    Accounts* accounts = nullptr;
    WebFiles* web = nullptr;                    // null when no web build is served
    RateLimiter* signUps = nullptr;             // sign-ups per address; null when unlimited
    AdminSessions* adminSessions = nullptr;     // the console's sessions
    const Metrics* metrics = nullptr;           // the server's request counts, for the console
    std::unique_ptr<RateLimiter> adminSignIns;  // wrong admin tokens per address; null: none
    PushIdGenerator pushIds;
    std::filesystem::path blobDir;
    CommitHooks hooks;  // the server-kept records, run inside every database write
    std::atomic<std::int64_t> storageBytes{0};         // the bucket's objects, summed at start
    std::unique_ptr<RateLimiter> uidWrites, ipWrites;  // null: no limit
    // Access rules of the listed namespaces, read at start; any other namespace is closed.
    std::map<std::string, std::shared_ptr<const Rules>> rules;
    std::shared_ptr<const Rules> closedRules;

    // Whether requests may address `ns`. The admin's first request to a new, well-formed
    // namespace creates it (kept for this run; list it with --namespace to keep it for good).
    bool KnownNamespace(const std::string& ns, const Caller& caller);
    const Rules& RulesFor(const std::string& ns) const;
    std::shared_ptr<const Rules> RulesPointer(const std::string& ns) const;

    // Counts an event stream of `address` against the per-address limit; false when it is
    // spent. Every admitted stream is released once.
    bool AdmitStream(const std::string& address);
    void ReleaseStream(const std::string& address);

    // The open multiplexed streams by their ids, for the requests that change their listeners.
    std::mutex multiplexMutex;
    std::unordered_map<std::string, std::weak_ptr<MultiplexStream>> multiplexed;
    // Control requests this instance relays to the instance that holds their stream (a shared
    // PostgreSQL store); made by InstallMultiplexRelay.
    std::shared_ptr<MultiplexRelay> multiplexRelay;
    // Runs a job on the server's workers; false when they are stopping.
    std::function<bool(std::function<void()>)> offload;

  private:
    std::mutex namespacesMutex;
    std::set<std::string> createdNamespaces;
    std::mutex streamsMutex;
    std::unordered_map<std::string, std::size_t> streamsPerAddress;
};

// A rule tree over the database as a reader sees it, for one namespace.
class StoreTree final : public RuleTree {
  public:
    StoreTree(TreeReader& reader, std::string ns) : reader(reader), ns(std::move(ns)) {}
    Json At(const Path& path) const override;
    bool Exists(const Path& path) const override;

  private:
    TreeReader& reader;
    std::string ns;
};

// Runs `job` on the committer without holding the connection's thread, then fills the answer
// there: `answer` hears whether the job accepted its changes (it returned true) and, when the
// commit itself failed, why.
void CommitThenAnswer(
    ApiContext& ctx, Response& res, std::function<bool(Txn&)> job,
    std::function<void(bool accepted, const std::string& failure, Response&)> answer);

// The rules' view of a caller, at this moment.
RuleContext ContextOf(const Caller& caller);
// Whether `caller` may read `path` of `ns`, judged on a snapshot of the database; *reason says
// why not.
bool MayRead(ApiContext& ctx, const Caller& caller, const std::string& ns, const Path& path,
             std::string* reason);

// One handler per endpoint group; each answers every request it is given.
void HandleDatabase(ApiContext& ctx, const Request& req, Response& res);
void HandleStorage(ApiContext& ctx, const Request& req, Response& res);
void HandleAnalytics(ApiContext& ctx, const Request& req, Response& res);
void HandleAds(ApiContext& ctx, const Request& req, Response& res);
void HandleHealth(ApiContext& ctx, const Request& req, Response& res);
void HandleRank(ApiContext& ctx, const Request& req, Response& res);
void HandleAuth(ApiContext& ctx, const Request& req, Response& res);
// GET /.multiplex and POST /.multiplex/<id>: many listeners over one event stream.
void HandleMultiplex(ApiContext& ctx, const Request& req, Response& res);
// On a store other instances share: lets control requests reach the instance that holds their
// stream, whichever instance the load balancer gave them to. Call once the store, the hub and
// ctx.offload are set.
void InstallMultiplexRelay(ApiContext& ctx);
void HandleAdmin(ApiContext& ctx, const Request& req, Response& res);
// The account endpoints' paths; every other path under /v1/ stays the database's.
bool IsAuthPath(const std::string& rawPath);

// Removes every storage object of the shared scene `scene` and what the database holds of it,
// inside `txn`, blobs kept in the database included; *blobs receives the blob of every object
// removed, for RemoveBlobs once the transaction has committed. The owner's delete and the
// console's share it.
bool RemoveSharedScene(ApiContext& ctx, Txn& txn, const std::string& scene,
                       std::vector<std::string>* blobs, std::string* error);
// Deletes the files among `blobs`; those kept in the database went with their transaction.
void RemoveBlobs(ApiContext& ctx, const std::vector<std::string>& blobs);

}  // namespace server
