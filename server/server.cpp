#include "server/server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/api/admin_api.h"
#include "server/api/context.h"
#include "server/api/cors.h"
#include "server/api/http_util.h"
#include "server/api/metrics.h"
#include "server/api/rank.h"
#include "server/api/web_files.h"
#include "server/core/accounts.h"
#include "server/core/admin_sessions.h"
#include "server/core/default_rules.h"
#include "server/core/files.h"
#include "server/core/moderation.h"
#include "server/core/postgres.h"
#include "server/core/rate_limit.h"
#include "server/core/scene_records.h"
#include "server/http/http_server.h"
#include "server/http/work_pool.h"
#include "server/realtime/stream_hub.h"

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
    std::unique_ptr<WebFiles> web;
    std::unique_ptr<WebFiles> console;
    std::unique_ptr<AdminSessions> adminSessions;
    Metrics metrics;
    std::unique_ptr<WorkPool> workers;
    int port = 0;
    int metricsPort = -1;
    bool stopped = false;
    std::mutex stopMutex;
    // Last, so that it goes first: its connections use everything above.
    std::unique_ptr<HttpServer> http;

    void Route(const Request& req, Response& res);
    void RouteGroup(const Request& req, Response& res, const std::string& path);
    void RouteGuarded(const Request& req, Response& res, const std::string& path);
    bool MayWait(const Request& req, const std::string& path);
    bool ForWeb(const Request& req, const std::string& path) const;
    void ServeConsole(const Request& req, Response& res, const std::string& path);
    void ServeMetrics(Response& res);
};

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// A rules file written before the defaults indexed a path still serves, but every ordered read
// there scans all the children: the operator hears which entries to copy from the defaults.
void WarnOfMissingIndexes(const std::filesystem::path& file, const std::string& ns,
                          const Rules& rules) {
    std::string why;
    const auto defaults = Rules::Parse(DefaultRulesText(ns), &why);
    if (!defaults) return;
    const std::vector<IndexRule> have = rules.Indexes();
    for (const IndexRule& wanted : defaults->Indexes())
        for (const std::string& order : wanted.orders) {
            const bool found = std::any_of(have.begin(), have.end(), [&](const IndexRule& r) {
                return r.pattern == wanted.pattern &&
                       std::find(r.orders.begin(), r.orders.end(), order) != r.orders.end();
            });
            if (!found)
                std::fprintf(stderr,
                             "smashwick-server: %s has no \".indexOn\": \"%s\" at %s, as the "
                             "default rules have; ordered reads there read every child until "
                             "it is added\n",
                             file.string().c_str(), order.c_str(),
                             PathText(wanted.pattern).c_str());
        }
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
        WarnOfMissingIndexes(file, ns, *rules);
        ctx->rules[ns] = std::move(rules);
    }
    return true;
}

}  // namespace

void Server::Impl::Route(const Request& req, Response& res) {
    const std::string path = RawPath(req);
    // Cross-origin pages: a preflight is answered here for every route; every other answer
    // carries its CORS headers from the start (deferred answers and event streams too).
    const std::string origin = req.Header("Origin");
    if (req.method == "OPTIONS") {
        res.route = "preflight";
        for (auto& [name, value] : CorsHeaders(ctx.options.corsOrigins, origin, true))
            res.SetHeader(name, value);
        res.status = 204;
        return;
    }
    for (auto& [name, value] : CorsHeaders(ctx.options.corsOrigins, origin, false))
        res.SetHeader(name, value);
    if (MayWait(req, path)) {
        // On a worker, answered when it is done; the event loop goes on with its other
        // connections meanwhile.
        Response::Finish finish = res.Defer();
        auto request = std::make_shared<Request>(req);
        auto answer = std::make_shared<Response>();
        answer->headers = res.headers;
        const bool posted = workers->Post([this, request, answer, path, finish] {
            RouteGuarded(*request, *answer, path);
            finish([answer](Response& out) {
                out.status = answer->status;
                out.headers = std::move(answer->headers);
                out.body = std::move(answer->body);
                out.route = answer->route;
            });
        });
        if (!posted)
            finish([](Response& out) { SendError(out, 503, "The server is shutting down"); });
        return;
    }
    RouteGuarded(req, res, path);
}

// Requests whose handler may wait on something slower than the event loop should: a read of
// any size, a file, a commit it waits for itself. Writes to the database, the health check,
// analytics batches and event streams wait for nothing on the loop and stay there.
bool Server::Impl::MayWait(const Request& req, const std::string& path) {
    if (path == "/health" || path == "/metrics") return false;
    if (ForWeb(req, path)) return true;  // reads a file
    // Opening a multiplexed stream and changing its listeners wait for nothing, as a plain
    // stream's GET; but on a store other instances share, a change may wait for the instance
    // that holds the stream.
    if (StartsWith(path, "/.multiplex"))
        return (req.Header("Accept").find("text/event-stream") == std::string::npos &&
                req.method == "GET") ||
               (req.method == "POST" && ctx.multiplexRelay);
    if (path == "/analytics/v1/events") return req.method != "POST";
    // The console's writes wait for their own commits; its reads may be large.
    if (StartsWith(path, "/admin/")) return true;
    const bool database = !StartsWith(path, "/v0/b/") && path != "/ads/v1/interstitial" &&
                          path != "/ext/v1/rank" && !(StartsWith(path, "/v1/") && IsAuthPath(path));
    if (!database) return true;
    if (req.method != "GET") return false;
    return req.Header("Accept").find("text/event-stream") == std::string::npos;
}

// The web build takes what the other groups leave: reads of paths that are not the database's
// (those end in .json) and not an event stream.
bool Server::Impl::ForWeb(const Request& req, const std::string& path) const {
    if (!web || req.method != "GET" || StartsWith(path, "/.multiplex")) return false;
    if (path == "/admin" || StartsWith(path, "/admin/")) return false;
    if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0) return false;
    if (StartsWith(path, "/v0/b/") || StartsWith(path, "/v1/") || StartsWith(path, "/ext/") ||
        StartsWith(path, "/analytics/") || StartsWith(path, "/ads/") || path == "/health" ||
        path == "/metrics")
        return false;
    return req.Header("Accept").find("text/event-stream") == std::string::npos;
}

void Server::Impl::RouteGuarded(const Request& req, Response& res, const std::string& path) {
    try {
        RouteGroup(req, res, path);
    } catch (const std::exception& e) {
        SendError(res, 500, "internal error");
        std::fprintf(stderr, "smashwick-server: %s %s failed: %s\n", req.method.c_str(),
                     path.c_str(), e.what());
    }
}

void Server::Impl::RouteGroup(const Request& req, Response& res, const std::string& path) {
    if (StartsWith(path, "/v0/b/")) {
        res.route = "storage";
        HandleStorage(ctx, req, res);
    } else if (path == "/analytics/v1/events") {
        res.route = "analytics";
        HandleAnalytics(ctx, req, res);
    } else if (path == "/ads/v1/interstitial") {
        res.route = "ads";
        HandleAds(ctx, req, res);
    } else if (path == "/health") {
        res.route = "health";
        HandleHealth(ctx, req, res);
    } else if (path == "/ext/v1/rank") {
        res.route = "rank";
        HandleRank(ctx, req, res);
    } else if (path == "/admin/api" || StartsWith(path, "/admin/api/")) {
        res.route = "admin";
        HandleAdmin(ctx, req, res);
    } else if (path == "/metrics" && metricsPort < 0) {
        // Without a listener of its own the metrics are the admin's alone.
        res.route = "metrics";
        if (!IsAdmin(req, ctx.options.adminToken)) {
            SendError(res, 401, "The metrics need the admin token");
            return;
        }
        ServeMetrics(res);
    } else if (StartsWith(path, "/v1/") && IsAuthPath(path)) {
        res.route = "auth";
        if (ctx.options.accounts)
            HandleAuth(ctx, req, res);
        else
            SendError(res, 404, "Not found; this server has no accounts");
    } else if (path == "/.multiplex" || StartsWith(path, "/.multiplex/")) {
        HandleMultiplex(ctx, req, res);
    } else if ((path == "/admin" || StartsWith(path, "/admin/")) && req.method == "GET") {
        ServeConsole(req, res, path);
    } else if (ForWeb(req, path)) {
        web->Serve(req, res);
    } else {
        res.route = "database";
        HandleDatabase(ctx, req, res);
    }
}

// The console's page. Its own answers say that no other site may frame it, and that it runs
// only its own bundled code: the page holds the operator's session.
void Server::Impl::ServeConsole(const Request& req, Response& res, const std::string& path) {
    res.route = "web";
    if (!console) {
        SendError(res, 404, "This server serves no console page (make console, or --console)");
        return;
    }
    if (path == "/admin") {
        // The page's relative links need the trailing slash.
        res.status = 308;
        res.SetHeader("Location", "/admin/");
        return;
    }
    res.SetHeader("Content-Security-Policy",
                  "default-src 'self'; img-src 'self' data: blob:; style-src 'self' "
                  "'unsafe-inline'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    res.SetHeader("X-Frame-Options", "DENY");
    res.SetHeader("X-Content-Type-Options", "nosniff");
    res.SetHeader("Referrer-Policy", "same-origin");
    console->Serve(req, res, std::string_view(path).substr(std::string_view("/admin").size()));
}

void Server::Impl::ServeMetrics(Response& res) {
    Metrics::Gauges gauges;
    gauges.openStreams = hub->OpenCount();
    gauges.openConnections = http ? http->OpenConnections() : 0;
    gauges.blobBytes = ctx.storageBytes.load();
    if (store->Dialect() == SqlDialect::POSTGRES) {
        // The whole database the instances share, as PostgreSQL counts it.
        std::string why;
        store->Read(
            [&](TreeReader& reader) {
                StatementScope s(
                    reader.Sql().Prepare("SELECT pg_database_size(current_database())"));
                if (s->Step() == kSqlRow) gauges.databaseBytes = s->Int(0);
                return true;
            },
            &why);
    }
    for (const char* suffix : {"", "-wal"}) {
        if (store->Dialect() == SqlDialect::POSTGRES) break;
        std::error_code ec;
        const auto size = std::filesystem::file_size(
            ctx.options.dataDir / ("database.sqlite" + std::string(suffix)), ec);
        if (!ec) gauges.databaseBytes += static_cast<std::int64_t>(size);
    }
    res.status = 200;
    res.SetContent(metrics.Render(gauges), "text/plain; version=0.0.4; charset=utf-8");
}

Server::Server(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

Server::~Server() {
    // A std::thread destroyed while joinable ends the process, so the join in Stop must happen
    // before the members go.
    Stop();
}

int Server::Port() const {
    return impl->port;
}

std::size_t Server::OpenConnections() const {
    return impl->http ? impl->http->OpenConnections() : 0;
}

std::size_t Server::OpenStreams() const {
    return impl->hub->OpenCount();
}

int Server::MetricsPort() const {
    return impl->metricsPort;
}

std::string Server::Origin() const {
    std::string host = impl->ctx.options.bind;
    if (host == "0.0.0.0" || host.empty()) host = "127.0.0.1";
    // Brackets keep the colons of an IPv6 address apart from the one before the port: ::1 becomes
    // [::1].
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
    auto impl = std::make_unique<Impl>();
    impl->dataLock = std::move(dataLock);
    impl->ctx.options = options;
    impl->ctx.blobDir = options.blobDir.empty() ? options.dataDir / "blobs" : options.blobDir;
    std::string why;
    if (!options.blobDir.empty() && !MakePrivateDir(options.blobDir, &why)) return fail(why);
    if (options.store.empty())
        impl->store = TreeStore::Open(options.dataDir / "database.sqlite", StoreOptions{}, &why);
    else if (IsPostgresStore(options.store))
        impl->store = TreeStore::OpenPostgres(options.store, StoreOptions{}, &why);
    else
        why = "unknown store \"" + RedactedConnectionString(options.store) +
              "\" (give postgres://… or leave it out for the data folder's SQLite file)";
    if (!impl->store) return fail(why);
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
    {
        IndexRules indexes;
        for (const std::string& ns : options.namespaces)
            indexes[ns] = impl->ctx.RulesFor(ns).Indexes();
        if (!impl->store->SetIndexes(std::move(indexes), &why)) return fail(why);
    }
    impl->ctx.hooks.push_back(SceneVoteHook(options.defaultNamespace));
    impl->ctx.hooks.push_back(VoteCountHook(options.defaultNamespace));
    impl->ctx.hooks.push_back(ReportHook(options.defaultNamespace, options.reportsToHide));
    impl->ctx.hooks.push_back(SceneBestHook(options.defaultNamespace));
    impl->adminSessions =
        std::make_unique<AdminSessions>(*impl->store, options.adminSessionSeconds);
    impl->ctx.adminSessions = impl->adminSessions.get();
    impl->ctx.metrics = &impl->metrics;
    if (options.adminSignInsPerMinutePerIp > 0)
        impl->ctx.adminSignIns = std::make_unique<RateLimiter>(
            options.adminSignInsPerMinutePerIp / 60, options.adminSignInsPerMinutePerIp, 100000);
    if (!SweepBlobs(*impl->store, impl->ctx.blobDir, &impl->ctx.storageBytes, &why))
        return fail("cannot read the storage objects: " + why);
    impl->hub = std::make_unique<StreamHub>(*impl->store);
    impl->ctx.store = impl->store.get();
    impl->ctx.hub = impl->hub.get();
    if (!options.webDir.empty()) {
        impl->web = WebFiles::Open(options.webDir, &why);
        if (!impl->web) return fail(why);
        impl->ctx.web = impl->web.get();
    }
    if (!options.consoleDir.empty()) {
        impl->console = WebFiles::Open(options.consoleDir, &why);
        if (!impl->console) return fail(why);
    }
    if (options.rankExtension) {
        impl->ranks = std::make_unique<RankIndex>(*impl->store, options.rankMaxSections);
        impl->ctx.ranks = impl->ranks.get();
    }

    Impl* self = impl.get();
    impl->store->SetCommitObserver(
        [self](std::size_t jobs, double seconds) { self->metrics.CountCommit(jobs, seconds); });

    HttpSettings http;
    http.threads = options.ioThreads > 0
                       ? options.ioThreads
                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    http.idleSeconds = options.idleConnectionSeconds;
    http.headerSeconds = options.headerSeconds;
    http.bodySeconds = options.bodyProgressSeconds;
    http.slowSeconds = options.slowListenerSeconds;
    http.keepAliveSeconds = std::max(0.01, options.keepAliveSeconds);
    http.maxHeaderBytes = options.maxHeaderBytes;
    std::size_t largestStorage = options.defaultStorageLimit;
    for (const auto& l : options.storageLimits)
        largestStorage = std::max(largestStorage, l.maxBytes);
    // The transport admits a little more than any endpoint so that the endpoint, not the
    // transport, answers an oversized body with its own error.
    http.maxBodyBytes = std::max(options.maxBodyBytes, largestStorage) + (1u << 20);
    http.maxConnectionsPerIp = options.maxConnectionsPerIp;
    http.maxConnections = options.maxConnections;
    const bool log = options.logRequests;
    http.answered = [self, log](const Request& req, const Response& res, double seconds) {
        self->metrics.CountRequest(res.route, res.status, seconds);
        // Only the path is logged: query strings may carry ?auth= credentials.
        if (log)
            std::fprintf(stderr, "%s %s %d %.1fms\n", req.method.c_str(), RawPath(req).c_str(),
                         res.status, seconds * 1000);
    };
    std::vector<Listener> listeners;
    listeners.push_back({options.bind, options.port,
                         [self](const Request& req, Response& res) { self->Route(req, res); }});
    if (options.metricsPort >= 0)
        listeners.push_back(
            {options.metricsBind, options.metricsPort, [self](const Request& req, Response& res) {
                 res.route = "metrics";
                 if (RawPath(req) != "/metrics" || req.method != "GET") {
                     SendError(res, 404, "Not found");
                     return;
                 }
                 self->ServeMetrics(res);
             }});
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    impl->workers = std::make_unique<WorkPool>(options.workerThreads > 0 ? options.workerThreads
                                                                         : std::max(2u, cores / 2));
    impl->ctx.offload = [self](std::function<void()> job) {
        return self->workers->Post(std::move(job));
    };
    InstallMultiplexRelay(impl->ctx);
    std::vector<int> ports;
    impl->http = HttpServer::Start(http, std::move(listeners), &ports, &why);
    if (!impl->http) return fail(why);
    impl->port = ports[0];
    if (ports.size() > 1) impl->metricsPort = ports[1];
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

void Server::Stop() {
    if (!impl) return;
    std::lock_guard lock(impl->stopMutex);
    if (impl->stopped) return;
    impl->stopped = true;
    // No new connections; every stream hears that the server goes away (a client that knows
    // nothing of the event simply sees its stream end, and reconnects later); the answers to
    // requests already read go out, their writes committed; then the database closes.
    impl->http->StopAccepting();
    impl->hub->CloseAll(StreamHub::Frame("closing", "\"the server is shutting down\""));
    impl->http->Stop(10);
    impl->workers->Stop();
    impl->store->Close();
    // Nothing writes to the folder any more: another server (or a restore) may take it.
    impl->dataLock.Release();
}

}  // namespace server
