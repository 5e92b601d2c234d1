#pragma once
// smashwick-server as a library: the realtime JSON-tree database (REST + server-sent events), the
// file storage, anonymous player accounts, analytics ingestion, house ads and the health check,
// all on one HTTP port. The game embeds it on loopback when no endpoint is configured;
// app/server wraps it in a program.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// Upload size limit for storage objects whose name matches `pattern`; `*` matches one whole path
// segment ("scenes/*/Data"), `**` any rest. The first matching entry wins.
struct StorageLimit {
    std::string pattern;
    std::size_t maxBytes = 0;
};

// Whether a ServerOptions::store value names a PostgreSQL database (a postgres:// or
// postgresql:// URI, or libpq's key=value form with a host or dbname).
bool IsPostgresStore(const std::string& store);

// Where an upload's bytes go. FOLDER: a file in ServerOptions::blobDir, written durably before
// its record commits. DATABASE: a row of the database's `blobs` table, committed with the
// record, for instances that share a PostgreSQL store but no folder. Either way every object is
// read from where its record says, so switching keeps the objects stored before.
enum class BlobStore { FOLDER, DATABASE };

struct ServerOptions {
    std::string bind = "127.0.0.1";
    int port = 0;                   // 0 picks a free port; Server::Port() tells which
    std::filesystem::path dataDir;  // created when missing; holds the database and the blobs
    // Where the tree and the tables live: empty for an SQLite file in the data folder, or a
    // PostgreSQL connection ("postgres://user@host/db", or libpq's "key=value" form) that
    // several instances may share. The password is never logged.
    std::string store;
    // The storage objects' files: empty for "blobs" in the data folder. Instances sharing a
    // PostgreSQL store must share this folder too, unless every object they hold lives in the
    // database (BlobStore::DATABASE from the start).
    std::filesystem::path blobDir;
    BlobStore blobStore = BlobStore::FOLDER;
    std::string adminToken;                 // empty: nobody has admin access
    std::string defaultNamespace = "game";  // the database a request without ?ns= addresses
    std::vector<std::string> namespaces = {"game", "rest", "tobrack"};
    // Unknown namespaces are created by the admin's first write to them; with this set, by
    // anyone's first request (development only). Otherwise an unknown ?ns= is answered 404.
    bool autoCreateNamespaces = false;
    std::size_t maxBodyBytes = 16u << 20;  // largest database request body
    std::vector<StorageLimit> storageLimits = {{"scenes/*/Data", 1u << 20},
                                               {"scenes/*/Icon", 256u << 10}};
    std::size_t defaultStorageLimit = 16u << 20;  // objects that match no entry above
    // Storage a player's uploads may take in all, and the whole bucket (0: no limit). Uploads
    // past either are refused with 507 and logged.
    std::int64_t storageQuotaPerPlayer = 8ll << 20;
    std::int64_t storageQuotaTotal = 8ll << 30;
    std::string bucket = "smashwick";
    double keepAliveSeconds = 30;  // interval of keep-alive events on open streams
    bool logRequests = false;      // one line per request on stderr
    // Threads that serve every connection, event streams included (0: one per core), and
    // threads for the requests that may wait on a large read, a file or a commit of their own
    // (0: half the cores, at least 2).
    int ioThreads = 0;
    int workerThreads = 0;
    // How long a keep-alive connection waits for the client's next request; Stop closes
    // waiting ones at once.
    double idleConnectionSeconds = 5;
    double headerSeconds = 10;        // a request's line and headers must arrive within this
    double bodyProgressSeconds = 10;  // longest wait for the next bytes of a request body
    // A stream listener whose socket takes nothing for this long is dropped, so a slow reader
    // never holds the writers or the other listeners.
    double slowListenerSeconds = 10;
    std::size_t maxHeaderBytes = 16u << 10;  // request line and headers together
    // Connections and event streams one address may hold at once (0: no limit). One game
    // holds about 14 connections; a carrier's network may put many phones behind one address.
    std::size_t maxConnectionsPerIp = 2048;
    std::size_t maxStreamsPerIp = 1024;
    // Many listeners over one event stream at /.multiplex (a browser holds only about six
    // connections to one origin); off: answered 404 and clients open one stream per path.
    // It counts as one stream against maxStreamsPerIp and carries at most this many listeners.
    bool multiplexExtension = true;
    std::size_t maxListenersPerStream = 64;
    std::size_t maxConnections = 60000;  // all addresses together; more are closed at accept
    // GET /metrics in the Prometheus text format. With metricsPort < 0 it is served on the
    // main port to the admin only; otherwise on metricsBind:metricsPort (0: a free port) to
    // anyone who reaches that address, and not on the main port.
    std::string metricsBind = "127.0.0.1";
    int metricsPort = -1;
    // GET /ext/v1/rank, counted ranks for the leaderboard; off: answered 404.
    bool rankExtension = true;
    // Sections the rules do not index by priority, counted in memory at once (each holds all
    // its keys); indexed sections are counted from the database and have no limit.
    std::size_t rankMaxSections = 16;
    // Key that signs id tokens; empty: dataDir / "secret", created on the first start.
    std::filesystem::path secretFile;
    std::int64_t idTokenSeconds = 3600;  // lifetime of an id token
    // Token buckets for writes: a steady rate and a burst, per player and per address.
    double writesPerSecondPerUid = 20, writeBurstPerUid = 60;
    // An address may be a whole carrier's network of phones: its limit only stops floods.
    double writesPerSecondPerIp = 200, writeBurstPerIp = 1000;
    double signUpsPerMinutePerIp = 30;  // also the burst; 0: no limit
    // Access rules come from rules/<ns>.json in the data folder, written with the defaults for
    // each listed namespace on first start. With openAccess, a namespace without a rules file
    // allows every read and write and no file is written: for tests of clients only, never for
    // a server that others reach.
    bool openAccess = false;
    // Anonymous accounts at /v1/accounts:signUp and /v1/token; off: those answer 404, as a
    // deployment without an identity service, and clients play without credentials.
    bool accounts = true;
    // Origins of pages that may call the server from a browser ("https://play.example.com");
    // "*" admits any page, without credentials. Empty: no cross-origin answers.
    std::vector<std::string> corsOrigins;
    // The operator's console (/admin/api): how long a session lasts; wrong admin tokens an
    // address may try per minute (also the burst; 0: no limit); whether the session cookie is
    // marked Secure even without a TLS proxy's X-Forwarded-Proto: https.
    std::int64_t adminSessionSeconds = 8 * 3600;
    double adminSignInsPerMinutePerIp = 5;
    bool adminCookieSecure = false;
    // Distinct players whose reports hide a shared scene until the operator decides (0: never);
    // the console's ModerationSettings/ReportsToHide overrides it.
    std::int64_t reportsToHide = 3;
    // Content checks that storage rules name ("scene"): true when `data` may be stored, else
    // false with the reason. The composition installs the game's own; an upload whose rule
    // names a check that is not installed is refused.
    std::map<std::string, std::function<bool(std::string_view data, std::string* why)>>
        contentChecks;
    // The web build's folder, served at `/` to GET and HEAD requests that no other endpoint
    // group takes (a path ending in .json is always the database's). Empty: none.
    std::filesystem::path webDir;
    // The operator's console page, served at /admin/ (its API, /admin/api, is there without
    // it). Empty: none.
    std::filesystem::path consoleDir;
};

class Server {
  public:
    // Opens (or creates) the data folder and starts serving on a background thread. Returns null
    // and fills *error when the folder cannot be used or the address cannot be bound.
    static std::unique_ptr<Server> Start(const ServerOptions& options, std::string* error);

    int Port() const;
    std::string Origin() const;  // "http://127.0.0.1:PORT"
    int MetricsPort() const;     // the separate metrics listener's port; -1 when there is none
    // What /metrics reports as open connections and open streams (a listener of a multiplexed
    // stream counts as a stream), for tests that count what a client holds.
    std::size_t OpenConnections() const;
    std::size_t OpenStreams() const;

    // The graceful stop (what SIGTERM asks for): stops accepting, ends every open stream with
    // a final `closing` event, lets the requests already read finish (their writes commit and
    // their answers go out), closes idle keep-alive connections at once, drops requests still
    // being read, and closes the database. Returns when all of that is done. Idempotent.
    void Stop();
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    struct Impl;

  private:
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace server
