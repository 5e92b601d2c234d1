#include "server/server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/socket.h>

#include "server/api/context.h"
#include "server/api/cors.h"
#include "server/api/http_util.h"
#include "server/api/rank.h"
#include "server/core/accounts.h"
#include "server/core/rate_limit.h"
#include "server/core/default_rules.h"
#include "server/core/files.h"
#include "server/core/scene_records.h"
#include "server/http_server.h"
#include "server/realtime/stream_hub.h"
#include "server/realtime/thread_pool.h"

namespace server {

struct Server::Impl {
    // First, so that it is let go last: after the database's connections have all closed.
    DataDirLock dataLock;
    ApiContext ctx;
    std::unique_ptr<TreeStore> store;
    std::unique_ptr<StreamHub> hub;
    std::unique_ptr<RankIndex> ranks;
    std::unique_ptr<Accounts> accounts;
    std::unique_ptr<RateLimiter> signUps;
    HttpServer http;
    std::thread listener;
    int port = 0;
    bool stopped = false;
    std::mutex stopMutex;

    void Route(const httplib::Request& req, httplib::Response& res);
};

namespace {

thread_local std::chrono::steady_clock::time_point requestStart;

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Reads rules/<ns>.json of every listed namespace, writing the defaults where the file is
// missing (unless openAccess asks for open namespaces instead).
bool LoadRules(const ServerOptions& options, ApiContext* ctx, std::string* error) {
    ctx->closedRules = Rules::Parse(DefaultRulesText(""), error);
    if (!ctx->closedRules) return false;
    const std::filesystem::path dir = options.dataDir / "rules";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        *error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    for (const std::string& ns : options.namespaces) {
        const std::filesystem::path file = dir / (ns + ".json");
        if (!std::filesystem::exists(file)) {
            if (options.openAccess) {
                ctx->rules[ns] = Rules::Open();
                continue;
            }
            if (!WriteNewFile(file, DefaultRulesText(ns), error)) return false;
        }
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in && !in.eof()) {
            *error = "cannot read " + file.string();
            return false;
        }
        std::string why;
        std::shared_ptr<const Rules> rules = Rules::Parse(text.str(), &why);
        if (!rules) {
            *error = file.string() + ": " + why;
            return false;
        }
        ctx->rules[ns] = std::move(rules);
    }
    return true;
}

}  // namespace

void Server::Impl::Route(const httplib::Request& req, httplib::Response& res) {
    const std::string path = RawPath(req);
    try {
        if (StartsWith(path, "/v0/b/")) {
            HandleStorage(ctx, req, res);
        } else if (path == "/analytics/v1/events") {
            HandleAnalytics(ctx, req, res);
        } else if (path == "/ads/v1/interstitial") {
            HandleAds(ctx, req, res);
        } else if (path == "/health") {
            HandleHealth(ctx, req, res);
        } else if (path == "/ext/v1/rank") {
            HandleRank(ctx, req, res);
        } else if (StartsWith(path, "/v1/") && IsAuthPath(path)) {
            if (ctx.options.accounts)
                HandleAuth(ctx, req, res);
            else
                SendError(res, 404, "Not found; this server has no accounts");
        } else {
            HandleDatabase(ctx, req, res);
        }
    } catch (const std::exception& e) {
        SendError(res, 500, "internal error");
        std::fprintf(stderr, "smashwick-server: %s %s failed: %s\n", req.method.c_str(),
                     path.c_str(), e.what());
    }
}

Server::Server(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

Server::~Server() {
    Stop();
}

int Server::Port() const {
    return impl->port;
}

int Server::MetricsPort() const {
    return -1;
}

std::string Server::Origin() const {
    std::string host = impl->ctx.options.bind;
    if (host == "0.0.0.0" || host.empty()) host = "127.0.0.1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(impl->port);
}

std::unique_ptr<Server> Server::Start(const ServerOptions& options, std::string* error) {
    auto fail = [&](std::string text) -> std::unique_ptr<Server> {
        if (error) *error = std::move(text);
        return nullptr;
    };
    if (options.dataDir.empty()) return fail("no data folder given");
    // Before anything in the folder is opened: a restore, or a second server, must not take
    // the folder from under this one.
    DataDirLock dataLock;
    std::string lockError;
    if (!OpenDataDir(options.dataDir, &dataLock, &lockError)) return fail(lockError);
    std::error_code ec;
    std::filesystem::create_directories(options.dataDir / "blobs", ec);
    if (ec)
        return fail("cannot create " + (options.dataDir / "blobs").string() + ": " + ec.message());

    auto impl = std::make_unique<Impl>();
    impl->dataLock = std::move(dataLock);
    impl->ctx.options = options;
    impl->ctx.blobDir = options.dataDir / "blobs";
    std::string why;
    impl->store = TreeStore::Open(options.dataDir / "database.sqlite", StoreOptions{}, &why);
    if (!impl->store) return fail(why);
    if (!CreateApiTables(*impl->store, &why)) return fail("cannot prepare the database: " + why);
    bool seeded = false;
    if (!impl->store->Write(
            [&](Txn& txn) { return seeded = SeedCounters(txn, options.namespaces, &why); }, &why) ||
        !seeded)
        return fail("cannot seed the counters: " + why);
    const auto secretFile =
        options.secretFile.empty() ? options.dataDir / "secret" : options.secretFile;
    std::string secret;
    if (!LoadOrCreateSecret(secretFile, &secret, &why)) return fail(why);
    impl->accounts = Accounts::Open(*impl->store, secret, {options.idTokenSeconds}, &why);
    if (!impl->accounts) return fail("cannot open the accounts: " + why);
    impl->ctx.accounts = impl->accounts.get();
    if (options.signUpsPerMinutePerIp > 0) {
        impl->signUps = std::make_unique<RateLimiter>(options.signUpsPerMinutePerIp / 60,
                                                      options.signUpsPerMinutePerIp, 100000);
        impl->ctx.signUps = impl->signUps.get();
    }
    if (options.writesPerSecondPerUid > 0)
        impl->ctx.uidWrites = std::make_unique<RateLimiter>(options.writesPerSecondPerUid,
                                                            options.writeBurstPerUid, 100000);
    if (options.writesPerSecondPerIp > 0)
        impl->ctx.ipWrites = std::make_unique<RateLimiter>(options.writesPerSecondPerIp,
                                                           options.writeBurstPerIp, 100000);
    if (!LoadRules(options, &impl->ctx, &why)) return fail(why);
    impl->ctx.hooks.push_back(SceneVoteHook(options.defaultNamespace));
    if (!SweepBlobs(*impl->store, impl->ctx.blobDir, &impl->ctx.storageBytes, &why))
        return fail("cannot read the storage objects: " + why);
    impl->hub = std::make_unique<StreamHub>(*impl->store);
    impl->ctx.store = impl->store.get();
    impl->ctx.hub = impl->hub.get();
    if (options.rankExtension) {
        impl->ranks = std::make_unique<RankIndex>(*impl->store, options.rankMaxSections);
        impl->ctx.ranks = impl->ranks.get();
    }

    Impl* self = impl.get();
    HttpServer& http = impl->http;
    std::size_t maxThreads = 2048;
    http.new_task_queue = [maxThreads] { return new ElasticThreadPool(maxThreads); };
    std::size_t largestStorage = options.defaultStorageLimit;
    for (const auto& l : options.storageLimits)
        largestStorage = std::max(largestStorage, l.maxBytes);
    // The transport admits a little more than any endpoint so that the endpoint, not the
    // transport, answers an oversized body with its own error.
    http.set_payload_max_length(std::max(options.maxBodyBytes, largestStorage) + (1u << 20));
    // An idle keep-alive connection holds a request thread until it times out (Stop ends it at
    // once whatever the timeout).
    http.set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(options.idleConnectionSeconds)));
    http.set_keep_alive_max_count(1000);
    http.set_tcp_nodelay(true);
    http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto route = [self](const httplib::Request& req, httplib::Response& res) {
        self->Route(req, res);
    };
    // Cross-origin pages: a preflight is answered here for every route; every other answer
    // gets its CORS headers on the way out (event streams too, before their first byte).
    const std::vector<std::string> corsOrigins = options.corsOrigins;
    http.Options(".*", [corsOrigins](const httplib::Request& req, httplib::Response& res) {
        for (auto& [name, value] : CorsHeaders(corsOrigins, req.get_header_value("Origin"), true))
            res.set_header(name, value);
        res.status = 204;
    });
    http.set_post_routing_handler(
        [corsOrigins](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "OPTIONS") return;
            for (auto& [name, value] :
                 CorsHeaders(corsOrigins, req.get_header_value("Origin"), false))
                res.set_header(name, value);
        });
    http.Get(".*", route);
    http.Put(".*", route);
    http.Post(".*", route);
    http.Patch(".*", route);
    http.Delete(".*", route);
    if (options.logRequests) {
        // Only the path is logged: query strings may carry ?auth= credentials.
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                  requestStart)
                            .count();
            std::fprintf(stderr, "%s %s %d %.1fms\n", req.method.c_str(), RawPath(req).c_str(),
                         res.status, ms);
        });
    }
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            SendError(res, res.status, "Request failed (HTTP " + std::to_string(res.status) + ")");
    });
    // httplib listens with a backlog of 5, which drops connections when dozens of clients
    // connect at once. Keep the listening socket and widen its backlog after the bind.
    int listenSocket = -1;
    http.set_socket_options([&listenSocket](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket = sock;
    });
    int port = options.port == 0
                   ? http.bind_to_any_port(options.bind)
                   : (http.bind_to_port(options.bind, options.port) ? options.port : -1);
    if (port <= 0)
        return fail("cannot listen on " + options.bind + ":" + std::to_string(options.port));
    impl->port = port;
    if (listenSocket >= 0) ::listen(listenSocket, SOMAXCONN);
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    impl->listener = std::thread([self] { self->http.listen_after_bind(); });
    // httplib ignores a stop() that comes before its accept loop runs, so Start returns only
    // once the loop is up; Stop right after Start then always ends it.
    for (int i = 0; i < 5000 && !http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::Stop() {
    if (!impl) return;
    std::lock_guard lock(impl->stopMutex);
    if (impl->stopped) return;
    impl->stopped = true;
    impl->hub->CloseAll();
    impl->http.StopNow();
    if (impl->listener.joinable()) impl->listener.join();
    impl->store->Close();
}

}  // namespace server
