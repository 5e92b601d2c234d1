/*
 * Turns the command line and an optional JSON file into ProgramOptions, and prints the help, all
 * driven by one table of settings. ParseProgramOptions first collects raw texts per table row,
 * from the flags and from the file, and only then lets each row check and store its value, so a
 * flag can replace the file's value wherever it stands. FromJson converts JSON values to the text
 * a flag would carry, which lets one apply function serve both sources. ProgramHelp walks the same
 * table, so a new row gets its flag, its config key and its help entry together.
 */
#include "app/server/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server {
namespace {

namespace fs = std::filesystem;
// Ordered, so that storage limits keep the order of the file: the first matching one wins.
using OrderedJson = nlohmann::ordered_json;
using Values = std::vector<std::string>;

// What a setting's value is, which decides the JSON types its config key accepts.
enum class Kind {
    Switch,  // --NAME / --no-NAME; true or false in the file
    // Passed on as written: unlike a Path, a relative name here is not joined to the file's
    // folder.
    Text,
    Path,    // relative paths in the file are taken from the file's folder
    // In the file this must be a JSON number; a quoted "8787" is refused.
    Number,
    Size,    // a number of bytes, or a string such as "1MiB"
    List,    // repeatable; a string or a list of strings in the file
    Limits,  // --storage-limit PATTERN=BYTES; an object of pattern: size in the file
};

// One row of the table. The parser and the help know a setting only through these members, so
// whatever is particular to it belongs in apply and show.
struct Setting {
    const char* name;   // the flag without its dashes, and the config key
    const char* value;  // the value's placeholder in --help; "" for a switch
    // Decides how the flag is parsed, which JSON types are accepted and whether values accumulate.
    Kind kind;
    const char* help;
    // Stores the values given: the last one for a single setting, all of them in order for a
    // repeatable one. False with *why (which is shown after the flag's or key's name).
    std::function<bool(ProgramOptions&, const Values&, std::string* why)> apply;
    // The default as the help prints it. Rows whose default depends on something else, such as the
    // data folder, ignore the argument and return a fixed phrase.
    std::function<std::string(const ServerOptions& defaults)> show;

    // True where repeated flags add up; for the other kinds a later flag replaces the earlier one.
    bool Repeats() const { return kind == Kind::List || kind == Kind::Limits; }
};

// Accepts plain digits only, so a sign, a space or a fraction fails. At most 18 digits are
// allowed, which always fit in 64 bits, so strtoll cannot overflow; the price is that longer texts
// fail even when they are just leading zeros.
bool ParseWhole(const std::string& text, std::int64_t* out) {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    *out = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// The leading space is tested by hand because strtod would skip it silently.
bool ParseReal(const std::string& text, double* out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "5s" fails at the 's'. ERANGE catches values too large
    // for a double, and isfinite catches the words "inf" and "nan", which strtod accepts.
    return errno == 0 && *end == '\0' && std::isfinite(*out);
}

// Stream formatting drops trailing zeros: 3600 prints as "3600", where std::to_string would give
// "3600.000000".
std::string RealText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Builds the row of an integer setting. The lambdas capture by copy because they live on in the
// table after this call returns. The bounds have to fit T as well, since the cast below would
// narrow a larger number without a word.
template <class T>
Setting Whole(const char* name, const char* value, const char* help, T ServerOptions::*field,
              std::int64_t min, std::int64_t max) {
    return {name, value, Kind::Number, help,
            [=](ProgramOptions& o, const Values& v, std::string* why) {
                std::int64_t n = 0;
                if (!ParseWhole(v.back(), &n) || n < min || n > max) {
                    *why = "needs a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", not '" + v.back() + "'";
                    return false;
                }
                o.server.*field = static_cast<T>(n);
                return true;
            },
            [=](const ServerOptions& d) { return std::to_string(d.*field); }};
}

// Builds the row of a duration. Zero is refused while max itself is accepted, so with max 3600 the
// texts "0.5" and "3600" pass and "0" and "3601" fail.
Setting Seconds(const char* name, const char* help, double ServerOptions::*field, double max) {
    return {name, "SECONDS", Kind::Number, help,
            [=](ProgramOptions& o, const Values& v, std::string* why) {
                double s = 0;
                if (!ParseReal(v.back(), &s) || !(s > 0) || s > max) {
                    *why = "needs a number of seconds above 0 and at most " + RealText(max) +
                           ", not '" + v.back() + "'";
                    return false;
                }
                o.server.*field = s;
                return true;
            },
            [=](const ServerOptions& d) { return RealText(d.*field); }};
}

// Builds the row of a byte count. A text that is no size and a size outside the bounds get
// different messages; a number too big for 64 bits gets the first one, because ParseSize already
// rejects it.
template <class T>
Setting Bytes(const char* name, const char* help, T ServerOptions::*field, std::uint64_t min,
              std::uint64_t max) {
    return {name, "BYTES", Kind::Size, help,
            [=](ProgramOptions& o, const Values& v, std::string* why) {
                std::uint64_t n = 0;
                if (!ParseSize(v.back(), &n)) {
                    *why = "needs a size such as 1048576, 256KiB or 1MiB, not '" + v.back() + "'";
                    return false;
                }
                // The bounds are shown through SizeText, so a minimum of 1024 reads "1KiB", while
                // the refused value is repeated as the user wrote it.
                if (n < min || n > max) {
                    *why = "needs a size from " + SizeText(min) + " to " + SizeText(max) +
                           ", not " + v.back();
                    return false;
                }
                o.server.*field = static_cast<T>(n);
                return true;
            },
            [=](const ServerOptions& d) { return SizeText(static_cast<std::uint64_t>(d.*field)); }};
}

// Builds the row of an on/off setting. Inverted is for a flag whose name says the opposite of its
// field.
Setting Switch(const char* name, const char* help, bool ServerOptions::*field, bool inverted) {
    return {name, "", Kind::Switch, help,
            [=](ProgramOptions& o, const Values& v, std::string*) {
                // For "quiet", inverted over logRequests, --quiet gives true != true, so logging
                // goes off, and --no-quiet gives false != true, so it stays on.
                o.server.*field = (v.back() == "true") != inverted;
                return true;
            },
            [=](const ServerOptions& d) { return (d.*field != inverted) ? "on" : "off"; }};
}

// A write rate; the burst follows it, as it always has (three seconds' worth for a player,
// five for an address).
Setting Rate(const char* name, const char* help, double ServerOptions::*rate,
             double ServerOptions::*burst, double burstSeconds) {
    // Zero is a valid rate here, unlike in Seconds, because the settings built with it use 0 for
    // no limit.
    return {name, "RATE", Kind::Number, help,
            [=](ProgramOptions& o, const Values& v, std::string* why) {
                double r = 0;
                if (!ParseReal(v.back(), &r) || !(r >= 0) || r > 1e6) {
                    *why = "needs a rate from 0 to 1000000, not '" + v.back() + "'";
                    return false;
                }
                o.server.*rate = r;
                // A rate of 10 with burstSeconds 3 stores a burst of 30. The burst has no flag of
                // its own, so it has to be updated here whenever the rate is; rows that pass
                // nullptr set the rate alone.
                if (burst) o.server.*burst = r * burstSeconds;
                return true;
            },
            [=](const ServerOptions& d) { return RealText(d.*rate); }};
}

// The length is tested first, then each character must be alphanumeric or one listed in extra. The
// cast matters because isalnum is undefined for negative char values, which bytes above 127 can
// be.
bool NameOf(const std::string& text, std::size_t max, const char* extra) {
    return !text.empty() && text.size() <= max &&
           std::all_of(text.begin(), text.end(), [&](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(extra, c);
           });
}

// Takes the first line without a trailing carriage return or spaces, so a file saved with Windows
// line ends gives the same token. An empty first line still returns true; the caller has to test
// for an empty token.
bool ReadToken(const fs::path& file, std::string* token) {
    std::ifstream in(file);
    if (!in) return false;
    std::getline(in, *token);
    while (!token->empty() && (token->back() == '\r' || token->back() == ' ')) token->pop_back();
    return true;
}

bool ValidOrigin(const std::string& origin) {
    if (origin == "*") return true;
    for (const char* scheme : {"http://", "https://"}) {
        const std::size_t n = std::strlen(scheme);
        if (origin.compare(0, n, scheme) == 0)
            return origin.size() > n && origin.find('/', n) == std::string::npos;
    }
    return false;
}

// "scenes/*/Data=1MiB": the pattern is everything before the last '='.
bool ParseLimit(const std::string& text, StorageLimit* limit, std::string* why) {
    // Searching from the end lets the pattern itself contain '='. An '=' at position 0 would mean
    // an empty pattern, which is refused.
    const std::size_t eq = text.rfind('=');
    std::uint64_t bytes = 0;
    if (eq == std::string::npos || eq == 0 || !ParseSize(text.substr(eq + 1), &bytes)) {
        *why = "needs PATTERN=BYTES such as scenes/*/Data=1MiB, not '" + text + "'";
        return false;
    }
    limit->pattern = text.substr(0, eq);
    const std::string& p = limit->pattern;
    // A slash at either end or a double slash would make an empty segment.
    if (p.front() == '/' || p.back() == '/' || p.find("//") != std::string::npos) {
        *why = "'" + p + "' is not a pattern of object names (segments between single slashes)";
        return false;
    }
    // Zero is refused here, although the quota settings take it for no limit. The upper bound,
    // 64ull << 30, is 64 GiB.
    if (bytes < 1 || bytes > (64ull << 30)) {
        *why = "needs a size from 1 to 64GiB for " + p + ", not " + text.substr(eq + 1);
        return false;
    }
    limit->maxBytes = static_cast<std::size_t>(bytes);
    return true;
}

// Joins with single spaces, and returns the word in none for an empty list so that the help never
// shows a blank default.
std::string Joined(const std::vector<std::string>& items, const char* none) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
    return out.empty() ? none : out;
}

// The settings, built on the first call and constant from then on. ParseProgramOptions uses the
// addresses of the rows as map keys, so the vector must not be copied or changed after that. The
// order of the rows is the order of the help, and also the order in which values are applied and
// their errors found.
const std::vector<Setting>& Table() {
    static const std::vector<Setting> table = {
        {"port", "P", Kind::Number, "TCP port (0 picks a free one and prints it)",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             std::int64_t port = 0;
             // ParseWhole admits no minus sign, so only the upper bound needs a test. This also
             // keeps -1 free as the mark for a port that was not given.
             if (!ParseWhole(v.back(), &port) || port > 65535) {
                 *why = "needs a port from 0 to 65535, not '" + v.back() + "'";
                 return false;
             }
             o.server.port = static_cast<int>(port);
             return true;
         },
         [](const ServerOptions&) { return "none, required"; }},
        {"data", "DIR", Kind::Path,
         "data folder: database.sqlite, blobs/, ads.json, secret, rules/<namespace>.json "
         "(access rules, written with the defaults on the first start); made 0700",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             // An empty folder has to fail here, because an empty dataDir later means that the
             // setting is missing.
             if (v.back().empty()) {
                 *why = "needs a folder";
                 return false;
             }
             o.server.dataDir = v.back();
             return true;
         },
         [](const ServerOptions&) { return "none, required"; }},
        {"store", "URL", Kind::Text,
         "where the database lives: postgres://user@host:5432/db (or libpq's key=value form) "
         "for PostgreSQL 15, which several servers can share behind one load balancer (give "
         "them the same --secret-file and --blobs); the password belongs in PGPASSFILE or "
         "PGPASSWORD, and is never logged",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             if (!server::IsPostgresStore(v.back())) {
                 *why = "needs a postgres:// URL or a libpq connection string";
                 return false;
             }
             o.server.store = v.back();
             return true;
         },
         [](const ServerOptions&) { return "DIR/database.sqlite"; }},
        {"blobs", "DIR", Kind::Path,
         "folder of the storage objects' bytes; servers sharing a --store share it too",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             if (v.back().empty()) {
                 *why = "needs a folder";
                 return false;
             }
             o.server.blobDir = v.back();
             return true;
         },
         [](const ServerOptions&) { return "DIR/blobs"; }},
        {"blob-store", "folder|database", Kind::Text,
         "where uploads keep their bytes: files in the --blobs folder, or rows of the database, "
         "so that servers sharing a --store need no shared folder (the database grows by every "
         "object, and its backups carry them); objects stored the other way are still served",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             if (v.back() == "folder") {
                 o.server.blobStore = BlobStore::FOLDER;
             } else if (v.back() == "database") {
                 o.server.blobStore = BlobStore::DATABASE;
             } else {
                 *why = "needs folder or database, not '" + v.back() + "'";
                 return false;
             }
             return true;
         },
         [](const ServerOptions& d) {
             return d.blobStore == BlobStore::DATABASE ? "database" : "folder";
         }},
        {"bind", "ADDRESS", Kind::Text, "listen address",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             if (v.back().empty()) {
                 *why = "needs an address";
                 return false;
             }
             o.server.bind = v.back();
             return true;
         },
         [](const ServerOptions& d) { return d.bind; }},
        {"admin-token-file", "FILE", Kind::Path,
         "file whose first line is the admin token (never logged; the config file names the "
         "file, never the token)",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             // The token is read while the options are parsed, so an unreadable or empty file
             // stops the start. The message names the file and leaves out its content.
             if (!ReadToken(v.back(), &o.server.adminToken) || o.server.adminToken.empty()) {
                 *why = "cannot read an admin token from " + v.back();
                 return false;
             }
             return true;
         },
         [](const ServerOptions&) { return "none: nobody has admin access"; }},
        {"secret-file", "FILE", Kind::Path,
         "key that signs the players' id tokens (made on the first start; replacing it signs "
         "every player out until their game refreshes its token)",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             if (v.back().empty()) {
                 *why = "needs a file";
                 return false;
             }
             o.server.secretFile = v.back();
             return true;
         },
         [](const ServerOptions&) { return "DIR/secret"; }},
        {"namespace", "NAME", Kind::List,
         "a database namespace (letters, digits, - and _); repeat for several; the first is the "
         "default",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             for (std::size_t i = 0; i < v.size(); ++i) {
                 if (!NameOf(v[i], 64, "-_")) {
                     *why = "needs 1 to 64 letters, digits, - or _, not '" + v[i] + "'";
                     return false;
                 }
                 // Searches only the entries before i: for "a b a" the third entry is found at
                 // position 0 and refused, while a first occurrence finds nothing and returns the
                 // end of the range.
                 if (std::find(v.begin(), v.begin() + i, v[i]) != v.begin() + i) {
                     *why = "lists " + v[i] + " twice";
                     return false;
                 }
             }
             o.server.namespaces = v;
             // The list is never empty here: a flag brings at least one value, and FromJson
             // refuses an empty array.
             o.server.defaultNamespace = v.front();
             return true;
         },
         [](const ServerOptions& d) { return Joined(d.namespaces, "none"); }},
        Switch("auto-namespaces",
               "create unknown namespaces on anyone's first request (for development; otherwise "
               "only the admin creates them, and other requests to them are answered 404)",
               &ServerOptions::autoCreateNamespaces, false),
        Switch("accounts",
               "anonymous accounts at /v1/accounts:signUp and /v1/token; off, those answer 404 "
               "and games play without credentials",
               &ServerOptions::accounts, false),
        Switch("rank-extension",
               "counted leaderboard ranks at /ext/v1/rank; off, it answers 404 and clients read "
               "whole sections",
               &ServerOptions::rankExtension, false),
        Whole("rank-max-sections", "N", "leaderboard sections whose ranks are indexed at once",
              &ServerOptions::rankMaxSections, 1, 1024),
        {"cors-origin", "ORIGIN", Kind::List,
         "a page origin (https://host[:port]) that may call the server from a browser; repeat "
         "for several; * admits any page, never with credentials",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             for (const auto& origin : v)
                 if (!ValidOrigin(origin)) {
                     *why = "needs * or an origin such as https://play.example.com (no path), "
                            "not '" + origin + "'";
                     return false;
                 }
             // Replaces the whole list, so defaults and given origins do not mix.
             o.server.corsOrigins = v;
             return true;
         },
         [](const ServerOptions& d) { return Joined(d.corsOrigins, "none"); }},
        Switch("quiet", "no request log on stderr", &ServerOptions::logRequests, true),

        Whole("threads", "N", "threads that serve every connection, event streams included (0: "
                              "one per core)",
              &ServerOptions::ioThreads, 0, 1024),
        Whole("workers", "N", "threads for requests that may wait on a read, a file or their "
                              "own commit (0: half the cores, at least 2)",
              &ServerOptions::workerThreads, 0, 1024),
        Whole("max-connections", "N", "connections of all addresses together; more are closed "
                                      "at accept",
              &ServerOptions::maxConnections, 1, 10'000'000),
        Whole("connections-per-address", "N",
              "connections one network address may hold at once (0: no limit; a carrier's "
              "network may put many phones behind one address)",
              &ServerOptions::maxConnectionsPerIp, 0, 10'000'000),
        Whole("streams-per-address", "N",
              "event streams one network address may hold at once (0: no limit)",
              &ServerOptions::maxStreamsPerIp, 0, 10'000'000),
        Switch("multiplex",
               "many listeners over one event stream at /.multiplex (browsers hold about six "
               "connections to one origin); off, it answers 404 and clients open one stream per "
               "path",
               &ServerOptions::multiplexExtension, false),
        Whole("listeners-per-stream", "N",
              "listeners one multiplexed stream may carry (it counts as one stream of its "
              "address)",
              &ServerOptions::maxListenersPerStream, 1, 100'000),
        Seconds("idle-seconds", "how long a keep-alive connection waits for its next request",
                &ServerOptions::idleConnectionSeconds, 3600),
        Seconds("header-seconds", "a request's line and headers must arrive within this",
                &ServerOptions::headerSeconds, 3600),
        Seconds("body-seconds", "longest wait for the next bytes of a request body",
                &ServerOptions::bodyProgressSeconds, 3600),
        Seconds("slow-listener-seconds",
                "an event stream whose reader takes nothing for this long is dropped",
                &ServerOptions::slowListenerSeconds, 3600),
        Seconds("keep-alive-seconds", "interval of keep-alive events on open streams",
                &ServerOptions::keepAliveSeconds, 3600),
        Bytes("max-header-bytes", "a request's line and headers together",
              &ServerOptions::maxHeaderBytes, 1024, 16ull << 20),
        Bytes("max-body-bytes", "largest database request body", &ServerOptions::maxBodyBytes,
              1024, 4ull << 30),

        {"storage-limit", "PATTERN=BYTES", Kind::Limits,
         "upload size limit for storage objects whose name matches PATTERN (* one segment, ** "
         "any rest); repeat for several, the first match wins; replaces the defaults",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             // Collected in a local list and moved over only when all entries parse, so a bad one
             // leaves the earlier limits in place. An empty list is possible, from {} in the file,
             // and removes the default limits.
             std::vector<StorageLimit> limits(v.size());
             for (std::size_t i = 0; i < v.size(); ++i)
                 if (!ParseLimit(v[i], &limits[i], why)) return false;
             o.server.storageLimits = std::move(limits);
             return true;
         },
         [](const ServerOptions& d) {
             std::vector<std::string> items;
             for (const auto& l : d.storageLimits)
                 items.push_back(l.pattern + "=" + SizeText(l.maxBytes));
             return Joined(items, "none");
         }},
        Bytes("default-storage-limit", "upload size limit for objects no --storage-limit matches",
              &ServerOptions::defaultStorageLimit, 1, 64ull << 30),
        Bytes("quota-per-player", "storage one player's uploads may take in all (0: no limit; "
                                  "past it uploads are answered 507)",
              &ServerOptions::storageQuotaPerPlayer, 0, 1ull << 60),
        Bytes("quota-total", "storage the whole bucket may take (0: no limit)",
              &ServerOptions::storageQuotaTotal, 0, 1ull << 60),
        {"bucket", "NAME", Kind::Text, "the storage bucket's name, as in /v0/b/NAME/o",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             if (!NameOf(v.back(), 222, "-_.")) {
                 *why = "needs 1 to 222 letters, digits, -, _ or ., not '" + v.back() + "'";
                 return false;
             }
             o.server.bucket = v.back();
             return true;
         },
         [](const ServerOptions& d) { return d.bucket; }},

        Rate("writes-per-player",
             "database, storage and analytics writes a second one signed-in player may make, "
             "bursts of three times that (0: no limit); more are answered 429 with Retry-After",
             &ServerOptions::writesPerSecondPerUid, &ServerOptions::writeBurstPerUid, 3),
        Rate("writes-per-address",
             "the same for one network address, bursts of five times that (0: no limit)",
             &ServerOptions::writesPerSecondPerIp, &ServerOptions::writeBurstPerIp, 5),
        Rate("sign-ups-per-minute", "sign-ups a minute from one address, also the burst (0: no "
                                    "limit)",
             &ServerOptions::signUpsPerMinutePerIp, nullptr, 0),
        Whole("id-token-seconds", "SECONDS", "lifetime of a player's id token",
              &ServerOptions::idTokenSeconds, 60, 7 * 86400),
        Whole("admin-session-seconds", "SECONDS", "lifetime of a console session",
              &ServerOptions::adminSessionSeconds, 60, 7 * 86400),
        Rate("admin-sign-ins-per-minute",
             "wrong admin tokens a minute from one address at the console, also the burst (0: no "
             "limit)",
             &ServerOptions::adminSignInsPerMinutePerIp, nullptr, 0),
        Switch("admin-cookie-secure",
               "mark the console's session cookie Secure even when no TLS proxy says "
               "X-Forwarded-Proto: https",
               &ServerOptions::adminCookieSecure, false),
        Whole("reports-to-hide", "N",
              "distinct players whose reports hide a shared scene until the operator decides "
              "(0: never; the console's ModerationSettings/ReportsToHide overrides it)",
              &ServerOptions::reportsToHide, 0, 1000000),

        {"web", "DIR", Kind::Path,
         "the web build (index.html, .js, .wasm and their .gz copies) served at / on the same "
         "origin; none serves no page",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             // Set for "none" too, so the program can tell a deliberate empty folder from a
             // setting nobody gave and does not look for a default.
             o.webChosen = true;
             // A config file's "none" arrives as a path beside the file.
             std::error_code ec;
             // FromJson turns "none" in /etc/sw/config.json into "/etc/sw/none", so the last
             // component is compared as well. If something by that name exists there, it is taken
             // as a real path.
             if (v.back() == "none" ||
                 (fs::path(v.back()).filename() == "none" && !fs::exists(v.back(), ec))) {
                 o.server.webDir.clear();
                 return true;
             }
             if (v.back().empty() || !fs::is_directory(v.back(), ec)) {
                 *why = "needs a folder (or none), not '" + v.back() + "'";
                 return false;
             }
             o.server.webDir = v.back();
             return true;
         },
         [](const ServerOptions&) { return "the build/web beside the binary, when there is one"; }},
        {"console", "DIR", Kind::Path,
         "the operator's console page (make console) served at /admin; none serves no console "
         "page (its API stays)",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             // The same rules as for "web", with a flag and a folder of its own, so either page
             // can be switched off without the other.
             o.consoleChosen = true;
             std::error_code ec;
             if (v.back() == "none" ||
                 (fs::path(v.back()).filename() == "none" && !fs::exists(v.back(), ec))) {
                 o.server.consoleDir.clear();
                 return true;
             }
             if (v.back().empty() || !fs::is_directory(v.back(), ec)) {
                 *why = "needs a folder (or none), not '" + v.back() + "'";
                 return false;
             }
             o.server.consoleDir = v.back();
             return true;
         },
         [](const ServerOptions&) {
             return "the build/console beside the binary, when there is one";
         }},
        {"metrics-bind", "ADDRESS:PORT", Kind::Text,
         "serve GET /metrics (Prometheus text) there to anyone who reaches it, and not on the "
         "main port; port 0 picks a free one. Without it /metrics is on the main port, for the "
         "admin only",
         [](ProgramOptions& o, const Values& v, std::string* why) {
             const std::string& text = v.back();
             // The last colon separates the port, because an IPv6 address has colons itself:
             // "[::1]:9100" splits into "[::1]" and "9100".
             const std::size_t colon = text.rfind(':');
             std::int64_t port = 0;
             std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
             // The brackets belong to the notation and not to the address, so "[::1]" is stored as
             // "::1".
             if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                 host = host.substr(1, host.size() - 2);
             // The missing colon is tested first; only after that does colon + 1 point at the
             // port's text.
             if (colon == std::string::npos || host.empty() ||
                 !ParseWhole(text.substr(colon + 1), &port) || port > 65535) {
                 *why = "needs ADDRESS:PORT such as 127.0.0.1:9100 or [::1]:9100, not '" + text +
                        "'";
                 return false;
             }
             o.server.metricsBind = host;
             o.server.metricsPort = static_cast<int>(port);
             return true;
         },
         [](const ServerOptions& d) {
             // A negative port stands for no separate metrics listener, since 0 already asks for a
             // free port.
             return d.metricsPort < 0 ? std::string("none")
                                      : d.metricsBind + ":" + std::to_string(d.metricsPort);
         }},
    };
    return table;
}

}  // namespace

namespace {

// Looks for a folder called name next to the binary and then in the folders above it, and returns
// an empty path when there is none. For /opt/game/build/bin/server and "web" it tries
// /opt/game/build/bin/web, then /opt/game/build/web, and so on.
fs::path PageFolderBeside(const fs::path& binary, const char* name) {
    std::error_code ec;
    // Resolves symbolic links, which is what turns /proc/self/exe into the binary's real location.
    // A path that does not exist gives an error code and not an exception.
    fs::path dir = fs::canonical(binary, ec);
    if (ec) return {};
    dir = dir.parent_path();
    // Five levels at most, the binary's own folder included. The root is its own parent, so the
    // loop breaks there instead of testing it again.
    for (int up = 0; up < 5 && !dir.empty(); ++up, dir = dir.parent_path()) {
        // The folder counts only with an index.html inside, so an unrelated folder of the same
        // name is passed over.
        if (fs::is_regular_file(dir / name / "index.html", ec)) return dir / name;
        if (dir == dir.root_path()) break;
    }
    return {};
}

}  // namespace

fs::path DefaultWebDir(const fs::path& binary) {
    return PageFolderBeside(binary, "web");
}

fs::path DefaultConsoleDir(const fs::path& binary) {
    return PageFolderBeside(binary, "console");
}

namespace {

// Exact match on the name without dashes; null when the table has no such row. "config" and "help"
// are not rows, so a config file cannot name another one.
const Setting* Find(const std::string& name) {
    for (const Setting& s : Table())
        if (name == s.name) return &s;
    return nullptr;
}

// A config value as the text a flag would carry, after checking its JSON type.
bool FromJson(const Setting& s, const OrderedJson& value, const fs::path& base, Values* out,
              std::string* why) {
    // Strings are taken as they are, because dump would wrap them in quotes. Numbers keep their
    // JSON form: 8787 becomes "8787", but 8787.0 becomes "8787.0", which ParseWhole then refuses.
    auto text = [](const OrderedJson& v) {
        return v.is_string() ? v.get<std::string>() : v.dump();
    };
    // A case that finds the wrong type breaks out to the second switch below, which words the
    // error; a case that succeeds returns directly.
    switch (s.kind) {
        case Kind::Switch:
            if (!value.is_boolean()) break;
            out->push_back(value.get<bool>() ? "true" : "false");
            return true;
        case Kind::Text:
            if (!value.is_string()) break;
            out->push_back(value.get<std::string>());
            return true;
        case Kind::Path: {
            if (!value.is_string()) break;
            fs::path p = value.get<std::string>();
            // With the file in /etc/sw, "store" becomes "/etc/sw/store". An empty string stays
            // empty, because joined to the folder it would no longer be empty and would slip past
            // the setting's own check.
            out->push_back((p.is_relative() && !p.empty() ? base / p : p).string());
            return true;
        }
        case Kind::Number:
            if (!value.is_number()) break;
            out->push_back(text(value));
            return true;
        case Kind::Size:
            if (!value.is_string() && !value.is_number()) break;
            out->push_back(text(value));
            return true;
        case Kind::List:
        case Kind::Limits:
            if (value.is_string()) {
                out->push_back(value.get<std::string>());
                return true;
            }
            if (s.kind == Kind::Limits && value.is_object()) {
                for (const auto& [pattern, size] : value.items()) {
                    if (!size.is_string() && !size.is_number()) {
                        *why = "must give each pattern a size (a number of bytes or a string "
                               "such as \"1MiB\")";
                        return false;
                    }
                    out->push_back(pattern + "=" + text(size));
                }
                return true;
            }
            if (!value.is_array()) break;
            for (const auto& item : value) {
                if (!item.is_string()) {
                    *why = "must be a string or a list of strings";
                    return false;
                }
                out->push_back(item.get<std::string>());
            }
            // An empty array would leave the row without a value, and the list settings rely on
            // having a first one.
            if (!out->empty()) return true;
            *why = "must not be an empty list";
            return false;
    }
    // Reached only after a break above, that is, when the JSON type did not fit the kind.
    switch (s.kind) {
        case Kind::Switch: *why = "must be true or false"; break;
        case Kind::Text:
        case Kind::Path: *why = "must be a string"; break;
        case Kind::Number: *why = "must be a number"; break;
        case Kind::Size: *why = "must be a number of bytes or a string such as \"1MiB\""; break;
        case Kind::List: *why = "must be a string or a list of strings"; break;
        case Kind::Limits:
            *why = "must be an object of pattern: size, or a list of \"PATTERN=BYTES\"";
            break;
    }
    return false;
}

// Reads the file into out, one entry per key, without storing anything in the options yet. Any
// problem ends the reading with an error that starts with the file's name or with "--config".
bool ReadConfig(const std::string& file, std::map<const Setting*, Values>* out,
                std::string* error) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        *error = "--config: cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    OrderedJson config;
    try {
        config = OrderedJson::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
    } catch (const nlohmann::json::parse_error& e) {
        std::string what = e.what();
        // The library's messages begin with a tag such as "[json.exception.parse_error.101] ";
        // cutting after the first "] " leaves the part that tells the user where the mistake is.
        if (auto end = what.find("] "); what.rfind("[json.exception", 0) == 0 && end != what.npos)
            what = what.substr(end + 2);
        *error = file + ": not valid JSON: " + what;
        return false;
    }
    if (!config.is_object()) {
        *error = file + ": must hold one JSON object of settings";
        return false;
    }
    // Relative paths are resolved against this folder and not against the working directory, so
    // the file means the same wherever the program is started.
    const fs::path base = fs::path(file).parent_path();
    for (const auto& [key, value] : config.items()) {
        const Setting* s = Find(key);
        if (!s) {
            *error = file + ": unknown key \"" + key + "\"";
            // Both names have a "-file" counterpart in the table, so the hint built from the key
            // names a setting that exists.
            if (key == "admin-token" || key == "secret")
                *error += " (secrets stay in their own files: name them with \"" + key +
                          "-file\")";
            return false;
        }
        Values values;
        std::string why;
        if (!FromJson(*s, value, base, &values, &why)) {
            *error = file + ": \"" + key + "\" " + why;
            return false;
        }
        (*out)[s] = std::move(values);
    }
    return true;
}

// Breaks `text` into lines of at most `width` characters, each indented by `indent`.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t width) {
    // Words are split at white space, so runs of spaces and line breaks in text collapse to one
    // space.
    std::string out, line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // Counts the indent, the line so far, one space and the new word. With indent 6 and width
        // 96 a line holds 90 characters of text; a single longer word is not cut and gets a line
        // of its own.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    return out;
}

// The starting point for both the parser and the help, so the defaults that the help prints are
// the ones in force.
ProgramOptions Defaults() {
    ProgramOptions o;
    o.server.logRequests = true;
    // Marks the port as not given; 0 cannot do that, since it asks for a free port.
    o.server.port = -1;
    return o;
}

}  // namespace

// Reads digits followed directly by an optional unit: "256KiB" is 256 << 10 = 262144. Units are
// case-sensitive and a space before them is refused. On failure bytes is left untouched.
bool ParseSize(std::string_view text, std::uint64_t* bytes) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Nineteen digits always fit in an unsigned 64-bit number, so the limit rules out overflow
    // before the unit is applied.
    if (digits == 0 || digits > 19) return false;
    const std::string_view unit = text.substr(digits);
    // Stays -1 when the unit matches no entry; 0 is a real result, for plain bytes.
    int shift = -1;
    const std::pair<std::string_view, int> units[] = {
        {"", 0}, {"B", 0}, {"KiB", 10}, {"MiB", 20}, {"GiB", 30}, {"TiB", 40}};
    for (const auto& [name, s] : units)
        if (unit == name) shift = s;
    if (shift < 0) return false;
    errno = 0;
    const unsigned long long n = std::strtoull(std::string(text.substr(0, digits)).c_str(),
                                               nullptr, 10);
    // Compares before shifting, because the shift would drop high bits silently. For TiB the
    // largest n is 2^24 - 1 = 16777215.
    if (errno != 0 || n > (std::numeric_limits<std::uint64_t>::max() >> shift)) return false;
    *bytes = static_cast<std::uint64_t>(n) << shift;
    return true;
}

// The inverse of ParseSize: picks the largest unit that divides the number exactly, so nothing is
// rounded. 1048576 gives "1MiB", 1572864 gives "1536KiB", and 1536 stays "1536".
std::string SizeText(std::uint64_t bytes) {
    const std::pair<const char*, int> units[] = {{"TiB", 40}, {"GiB", 30}, {"MiB", 20},
                                                 {"KiB", 10}};
    for (const auto& [name, shift] : units) {
        const std::uint64_t unit = 1ull << shift;
        // The first half keeps 0 out, which every unit divides; it ends up as a plain "0".
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes >> shift) + name;
    }
    return std::to_string(bytes);
}

// The names come in table order and without the "--config" and "--help" flags, which
// ParseProgramOptions handles itself.
std::vector<std::string> SettingNames() {
    std::vector<std::string> names;
    for (const Setting& s : Table()) names.push_back(s.name);
    return names;
}

// Collects flags, then the file, then applies one source per setting. On false, out may be partly
// filled and must not be used; error then says which flag or key was at fault.
bool ParseProgramOptions(const std::vector<std::string>& args, ProgramOptions* out,
                         std::string* error) {
    *out = Defaults();
    // Help is looked for before anything else, so it works beside faulty or missing settings. Only
    // the defaults and the help flag are set then, and the caller has to test help before using
    // the rest.
    for (const auto& arg : args)
        if (arg == "--help" || arg == "-h") {
            out->help = true;
            return true;
        }
    // Values wait here as text until all arguments are read, which makes the place of --config
    // among the flags irrelevant.
    std::map<const Setting*, Values> fromFlags, fromFile;
    std::string configFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Also refuses a bare "--" and single-dash words; there are no positional arguments.
        if (args[i].rfind("--", 0) != 0 || args[i].size() == 2) {
            *error = "unexpected argument '" + args[i] + "' (see --help)";
            return false;
        }
        std::string name = args[i].substr(2);
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Gives the text after '=' if there was one, else consumes the next argument, even when it
        // starts with dashes. In "--data --port 80" the folder is therefore "--port", and "80"
        // fails as an unexpected argument.
        auto value = [&](std::string* v) {
            if (inlineValue) {
                *v = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = "--" + name + " needs a value";
                return false;
            }
            *v = args[++i];
            return true;
        };
        if (name == "config") {
            if (!value(&configFile)) return false;
            continue;
        }
        const Setting* s = Find(name);
        bool negated = false;
        // The full name is tried first, so a setting whose own name began with "no-" would win
        // over the negation.
        if (!s && name.rfind("no-", 0) == 0) {
            s = Find(name.substr(3));
            negated = true;
            // Only switches can be negated: --no-port finds "port" but is then reported as an
            // unknown flag.
            if (s && s->kind != Kind::Switch) s = nullptr;
        }
        if (!s) {
            *error = "unknown flag --" + name + " (see --help)";
            return false;
        }
        if (s->kind == Kind::Switch) {
            if (inlineValue) {
                *error = "--" + name + " takes no value";
                return false;
            }
            // Assigned and not appended, so of "--accounts --no-accounts" the last one counts.
            fromFlags[s] = {negated ? "false" : "true"};
            continue;
        }
        std::string v;
        if (!value(&v)) return false;
        if (s->Repeats())
            fromFlags[s].push_back(std::move(v));
        else
            fromFlags[s] = {std::move(v)};
    }
    if (!configFile.empty() && !ReadConfig(configFile, &fromFile, error)) return false;
    // Goes through the table and not the maps, whose pointer keys have no meaningful order, so the
    // same input reports the same error first.
    for (const Setting& s : Table()) {
        const Values* values = nullptr;
        std::string where;
        // A flag hides the file's value completely, lists included: one --namespace on the command
        // line drops all those in the file. The hidden value had to have the right JSON type, but
        // its content is not checked by apply.
        if (auto f = fromFlags.find(&s); f != fromFlags.end()) {
            values = &f->second;
            where = std::string("--") + s.name;
        } else if (auto c = fromFile.find(&s); c != fromFile.end()) {
            values = &c->second;
            where = configFile + ": \"" + s.name + "\"";
        } else {
            continue;
        }
        std::string why;
        if (!s.apply(*out, *values, &why)) {
            *error = where + " " + why;
            return false;
        }
    }
    // Checked last, since either source may supply them. When both are missing, the port is the
    // one reported.
    if (out->server.port < 0 || out->server.dataDir.empty()) {
        *error = std::string(out->server.port < 0 ? "--port" : "--data") +
                 " is required (on the command line or in the --config file)";
        return false;
    }
    return true;
}

std::string ProgramHelp() {
    std::string out =
        "usage: smashwick-server --port P --data DIR [settings]   serve\n"
        "       smashwick-server --config FILE [settings]          serve, settings from FILE\n"
        "       smashwick-server backup --data DIR --to FILE       back up a data folder, also\n"
        "                                                          while a server runs on it\n"
        "       smashwick-server restore --from FILE --data DIR    restore one; refused while a\n"
        "                                                          server runs on DIR\n"
        "\n"
        "  --config FILE\n" +
        Wrap("a JSON object whose keys are the settings below without their dashes: "
             "{\"port\": 8787, \"data\": \"/var/lib/smashwick\", \"cors-origin\": [...], "
             "\"storage-limit\": {\"scenes/*/Data\": \"1MiB\"}}; switches take true or false. "
             "Settings given as flags win over the file's; relative paths in it are taken "
             "from its folder. Unknown keys and wrong types stop the start.",
             6, 96) +
        "  --help\n" + Wrap("this list", 6, 96) +
        "\nSizes are bytes, or KiB, MiB, GiB, TiB (256KiB, 1MiB); every switch also has a "
        "--no- form.\n\n";
    // The same defaults the parser starts from, passed to each row's show.
    const ServerOptions defaults = Defaults().server;
    for (const Setting& s : Table()) {
        std::string flag = s.kind == Kind::Switch ? std::string("  --[no-]") + s.name
                                                  : std::string("  --") + s.name + " " + s.value;
        // The key and the default in a column of their own, from the 41st character on.
        std::string about = Wrap(std::string("config \"") + s.name + "\", default " +
                                     s.show(defaults) + (s.Repeats() ? ", repeatable" : ""),
                                 40, 100);
        // Keeps at least two blanks between the columns. "  --port P" has 10 characters and is
        // padded to 40; a flag of more than 38 would push the second column to the next line.
        if (flag.size() + 2 > 40)
            flag += "\n" + std::string(40, ' ');
        else
            flag.resize(40, ' ');
        // Wrap has indented each line of about by 40, but the first line's indent is already
        // filled by flag, so it is cut off here.
        out += flag + about.substr(40) + Wrap(s.help, 6, 96);
    }
    return out;
}

}  // namespace server
// clang-format on
