#pragma once
// End-to-end harness: smashwick-server and the game as child processes on loopback.
//
// A test starts a ServerProcess (its own data folder, a free port, an admin token), seeds what
// the run needs over REST, runs one or more Games (each with its own data folder holding a
// settings store with consent given and a known player id) and then reads the game's report
// and queries the server. Programs are started with posix_spawn and an argv, never through a
// shell.

#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/settings.h"
#include "testsupport/temp_folder.h"

namespace e2e {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The app token under which the game keeps its settings in the rest and maker's databases.
inline constexpr const char* kAppNode = "ZOR 2";
inline constexpr const char* kAdminToken = "e2e-admin-token";

// What the tests send to read and seed the server as its operator: the access rules keep most
// of the tree from players, and the game under test plays as a signed-in player.
inline httplib::Headers AdminHeaders() {
    return {{"Authorization", std::string("Bearer ") + kAdminToken}};
}

// A loopback port nobody listens on right now (another process may take it later).
int FreePort();

// A loopback port held bound but not listening for as long as this lives: connections to it are
// refused, and no other test's server can take it meanwhile (FreePort's port could be).
class RefusedPort {
  public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};
// Percent-encodes one path segment ("ZOR 2" → "ZOR%202").
std::string Encode(const std::string& segment);
std::string ReadFile(const fs::path& file);
void WriteFile(const fs::path& file, const std::string& text);
// True once `done` holds, polling every 20 ms for at most `timeout`.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A child process with its output in files.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Starts argv[0] with argv; `env` entries ("NAME=value") replace or add to this process's
    // environment. stdout and stderr go to the files given.
    bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& out, const fs::path& err);
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for the exit; the exit code, 128 + signal when killed, or nullopt on timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not gone after `grace`.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

  private:
    pid_t pid_ = -1;
};

// smashwick-server on 127.0.0.1 with a data folder that survives restarts.
class ServerProcess {
  public:
    ServerProcess();
    ~ServerProcess();

    // Starts the program and waits for GET /health; false (with a test failure) when it did
    // not come up. `extra` is added to the command line (--no-rank-extension).
    bool Start(const std::vector<std::string>& extra = {});
    void Stop();
    // Stops and starts again on the same port and data folder.
    bool Restart();

    int Port() const { return port_; }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const fs::path& DataDir() const { return data_; }
    std::string Log() const;  // the request log so far

    // REST on a namespace ("game", "rest", "tobrack"); path like "/LEADERBOARD/Destruction".
    Json Get(const std::string& ns, const std::string& path, const std::string& query = "");
    void Put(const std::string& ns, const std::string& path, const Json& value);
    // The same below the game's app node in the rest or the maker's database.
    Json GetApp(const std::string& ns, const std::string& path);
    void PutApp(const std::string& ns, const std::string& path, const Json& value);
    // GET /ext/v1/rank for the "Destruction" section.
    Json Rank(const std::string& key);
    // Analytics events read back with the admin token, oldest first.
    Json Events(const std::string& name, const std::string& userId);

    static std::string AppPath(const std::string& path) { return "/" + Encode(kAppNode) + path; }

    // The refresh token of the player `uid` on this server: the account is made the first time
    // (by the admin, under that uid), so a test knows its player's id before the game runs.
    std::string RefreshTokenFor(const std::string& uid) const;

  private:
    httplib::Client Client() const;

    // Holds the data folder, the token file and the program's output.
    testsupport::TempFolder root_{"smashwick-e2e-server"};
    fs::path data_;
    fs::path tokenFile_;
    int port_ = 0;
    std::vector<std::string> extra_;
    Child child_;
    int starts_ = 0;
    mutable std::mutex accountsMutex_;
    mutable std::map<std::string, std::string> accounts_;  // uid → refresh token
};

// One server-sent event stream read on a thread: every `put` and `patch` event, in order.
class Stream {
  public:
    struct Event {
        std::string kind;
        std::string path;
        Json data;
    };
    Stream(int port, const std::string& pathAndQuery);
    ~Stream();
    // Waits until the first event (the stream's current value) has come.
    bool WaitConnected(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<Event> Events();

  private:
    httplib::Client client_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string buffer_;
    std::vector<Event> events_;
    std::atomic<bool> stop_{false};
};

struct GameOptions {
    long long frames = 120;
    std::string screen = "World";
    std::string script;                    // script text; none when empty
    std::optional<std::string> serverUrl;  // the server's origin unless told
    std::vector<std::string> extraArgs;
    std::vector<std::string> env;  // "LC_ALL=de_DE.UTF-8"
    // Paces frames to the wall clock, for what depends on server round trips, where the game
    // has the flag; a run without it has the same frames.
    bool realtime = false;
};

struct GameResult {
    std::optional<int> exitCode;  // nullopt: it did not end in time
    Json report;                  // null when none was written
    std::string log;              // log.txt of the data folder
    std::string stderrText;
};

// One game with its own data folder: a settings store with consent given, player id `userID`
// and whatever `Seed*` adds before the run.
class Game {
  public:
    explicit Game(std::string userID);
    ~Game();

    void SeedFloat(const std::string& key, float value);
    const std::string& UserID() const { return userID_; }
    const fs::path& DataDir() const { return dir_.Path(); }

    // Starts the game on `server` (or on options.serverUrl when given).
    bool Start(const ServerProcess& server, const GameOptions& options);
    // Starts the game on options.serverUrl alone, for addresses with no server behind them.
    bool Start(const GameOptions& options);
    // Waits for the end and collects the report, the log and the program's stderr.
    GameResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(180));
    GameResult Run(const ServerProcess& server, const GameOptions& options);
    GameResult Run(const GameOptions& options);

  private:
    void WriteSettings();

    std::string userID_;
    testsupport::TempFolder dir_{"smashwick-e2e-game"};
    std::map<std::string, engine::Settings::Value> entries_;
    Child child_;
};

// Whether the game program knows `flag` (asked once through --help).
bool GameHasFlag(const std::string& flag);
// A player id that sorts where the test wants it: "<prefix>…" padded to the 36-character form.
std::string PlayerId(const std::string& prefix);
// Records of an SSE stream's puts at "/" that carry an object, in order.
std::vector<Json> PutRecords(const std::vector<Stream::Event>& events);
// The toasts of a report ("toasts"), an empty list when absent.
std::vector<std::string> Toasts(const Json& report);

}  // namespace e2e
