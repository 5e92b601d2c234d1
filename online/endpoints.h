// Where the hosted services live: the three database endpoints, the storage bucket, the
// identity endpoint the player signs in at and the name of this game's node in the shared
// databases. In order of precedence:
//   1. a server origin from the command line (--server http://host:port);
//   2. "config.json" in the data directory: {"server": "http://host:port"} for all five, and/or
//      "databaseURL", "restDatabaseURL", "tobrackDatabaseURL", "storageURL", "authURL" one by
//      one, and "appToken";
//   3. the embedded default: a server the program starts for itself, handed in through
//      SetEmbeddedStarter (the desktop game starts its own on 127.0.0.1 with a free port and its
//      data in the data directory's "server" folder). A program that gives none and has nothing
//      configured plays offline.
// Without an authURL (four endpoints configured one by one, none for it) the player does not
// sign in and requests go out without a credential, as a hosted service set up to need none
// expects.
// A malformed config file is reported in the log and ignored as a whole. URLs are not checked
// here: a malformed one makes the service start-up fail with its toast.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/platform/result.h"

class Endpoints {
  public:
    struct Urls {
        std::string databaseURL;
        std::string restDatabaseURL;
        std::string tobrackDatabaseURL;
        std::string storageURL;
        std::string authURL;  // the identity endpoint's base: the server's origin
    };

    // A server the program runs for itself. This library only asks for its address and tells
    // it when to stop, so it never links a server.
    class EmbeddedServer {
      public:
        virtual ~EmbeddedServer() = default;
        virtual std::string Origin() const = 0;
        virtual void Stop() = 0;
    };
    // Starts the embedded server, or says why it could not.
    using EmbeddedStarter = std::function<engine::Result<std::unique_ptr<EmbeddedServer>>()>;

    static constexpr const char* kConfigFile = "config.json";
    static constexpr const char* kDefaultAppToken = "ZOR 2";
    static constexpr const char* kBucket = "smashwick";

    // The five endpoints of one server: origin + "/?ns=game", "/?ns=rest", "/?ns=tobrack",
    // "/v0/b/smashwick" and the origin itself for the sign-in. Trailing slashes of the origin
    // are dropped.
    static Urls FromOrigin(const std::string& origin);

    // --server: every endpoint from this origin, ahead of the config file. Call before the
    // services start.
    static void SetServerOverride(const std::string& origin);

    // How to start the embedded server when something is left unconfigured; call before the
    // services start. Without one such a game stays offline.
    static void SetEmbeddedStarter(EmbeddedStarter start);

    // Settles the endpoints once per process (later calls return the first outcome); starts
    // the embedded server when something is left unconfigured. An error names why the
    // embedded server could not start (or that there is none); the endpoints are then
    // whatever was configured.
    static engine::Status Resolve();

    // The settled endpoints (Resolve first); empty strings before.
    static const Urls& Current();
    static const std::string& AppToken();
    // True when the game runs on its embedded server.
    static bool Embedded();
    // The origin the endpoints came from (override, config "server" or the embedded server),
    // or "" when they were configured one by one.
    static const std::string& ServerOrigin();

    // Stops the embedded server, if one runs; call after the databases went offline.
    static void StopEmbedded();

    // The endpoints for a run report, with any credential in a URL masked.
    static nlohmann::json Report();
    // `url` with the value of an "auth" query parameter replaced by "***".
    static std::string Redact(const std::string& url);
};
