/*
 * Runs the game and server programs as child processes and gathers what they leave behind: exit
 * codes, reports, logs and streamed database events. Child does the spawning and reaping for both.
 * ServerProcess keeps one port and one data folder over its restarts and is spoken to over
 * loopback HTTP, while Game turns its entries and options into a settings file and a command line,
 * then reads the results back from its folder. Start the server before a game or a Stream that
 * uses its port. A Stream collects events on its own thread, so its buffer and event list are
 * shared under a mutex.
 */
#include "tests/e2e/e2e_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "testsupport/test_store.h"

// POSIX leaves this declaration to the program. Spawn copies the test's own environment from it.
extern char** environ;

namespace e2e {

namespace {

// Both paths are fixed at build time by macros that must expand to string literals.
const char* kGameProgram = SMASHWICK_GAME_PROGRAM;
const char* kServerProgram = SMASHWICK_SERVER_PROGRAM;

}  // namespace

// Binding to port 0 makes the kernel pick an unused port. The socket is closed again so that a
// server can bind the number. A result of 0 means failure, which fits ServerProcess, where 0
// stands for "no port chosen yet".
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof addr;
    // getsockname is what reveals the kernel's choice; addr still holds 0 after bind.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// The socket is bound but never listens, so connections to the port are refused while the object
// keeps the number occupied. port_ is set only if both calls succeed, so tests check Port() first.
RefusedPort::RefusedPort() {
    // No SO_REUSEADDR here: a server that sets it still cannot bind beside this socket.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

RefusedPort::~RefusedPort() {
    if (fd_ >= 0) ::close(fd_);
}

// Percent-encodes one path segment or query value, byte by byte. A slash (0x2F) becomes %2F, so it
// can't split the segment, and a dot is encoded too. The unsigned char matters: a UTF-8 byte such
// as 0xC3 must not turn negative for isalnum or for the shift that indexes kHex.
std::string Encode(const std::string& segment) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A missing file reads as an empty string, which Finish and Log rely on when a child ended before
// writing anything.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. A
// slow condition can overrun the deadline, since it is not interrupted.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- Child

Child::~Child() {
    // A test that returns early on a failed assertion still leaves no process behind.
    if (Running()) Stop(std::chrono::seconds(2));
}

// Entries of env are "NAME=value" and replace inherited ones of the same name. argv[0] must be a
// path, because posix_spawn doesn't search PATH.
bool Child::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const fs::path& out, const fs::path& err) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& extra : env) replaced |= extra.substr(0, extra.find('=')) == name;
        if (!replaced) environment.push_back(entry);
    }
    for (const std::string& extra : env) environment.push_back(extra);

    // The pointers refer into argv and environment, so both must be complete by now: another
    // push_back could move the strings. Each array ends with a null pointer, as posix_spawn
    // expects.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Input comes from /dev/null, so a child that reads it gets end of file instead of waiting on
    // the terminal. Output files are truncated, so each spawn needs its own names if older output
    // is to survive.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
        return false;
    }
    pid_ = pid;
    return true;
}

// Gives no value both when nothing is running and when time runs out. After a timeout pid_ is
// kept, so the caller can still Stop the child.
std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
    if (!Running()) return std::nullopt;
    int status = 0;
    const bool ended = WaitUntil(
        [&] {
            // With WNOHANG, waitpid returns 0 while the child is still running, which keeps the
            // polling going.
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            return r == pid_ || r < 0;
        },
        timeout);
    if (!ended) return std::nullopt;
    // The child is reaped and its pid may be reused, so it must not be signalled again.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child ended by SIGKILL (9) reports 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Asks with SIGTERM first, so the child can shut down in order, and sends SIGKILL, which can't be
// caught, only after the grace period. Returns the code from Wait, or -1 if nothing was running.
int Child::Stop(std::chrono::milliseconds grace) {
    if (!Running()) return -1;
    const pid_t pid = pid_;
    ::kill(pid, SIGTERM);
    if (auto code = Wait(grace)) return *code;
    ::kill(pid, SIGKILL);
    return Wait(std::chrono::seconds(10)).value_or(-1);
}

// ---- ServerProcess

ServerProcess::ServerProcess() : data_(root_ / "data") {
    fs::create_directories(data_);
    tokenFile_ = root_ / "admin-token";
    // The server reads its admin token from this file; Events sends the same constant as its
    // bearer token.
    WriteFile(tokenFile_, std::string(kAdminToken) + "\n");
}

ServerProcess::~ServerProcess() {
    Stop();
}

bool ServerProcess::Start(const std::vector<std::string>& extra) {
    extra_ = extra;
    // The port is chosen once and kept, so games and streams can reconnect to the same address
    // after Restart.
    if (port_ == 0) port_ = FreePort();
    std::vector<std::string> argv = {
        kServerProgram, "--port", std::to_string(port_), "--data", data_.string(), "--bind",
        "127.0.0.1", "--admin-token-file", tokenFile_.string(),
        // Every game of a test plays from loopback: one address for all of them.
        "--writes-per-address", "0"};
    // The run's test store: the data folder's SQLite file, or a PostgreSQL schema of its own.
    if (const std::string store = testsupport::TestStoreFor(data_); !store.empty()) {
        argv.push_back("--store");
        argv.push_back(store);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Numbers the output files (err1.txt, err2.txt), as reusing a name would truncate the log of
    // the run before.
    ++starts_;
    const std::string run = std::to_string(starts_);
    if (!child_.Spawn(argv, {}, root_ / ("out" + run + ".txt"), root_ / ("err" + run + ".txt")))
        return false;
    httplib::Client c = Client();
    // 200,000 microseconds, or 0.2 s, so that a probe made before the server listens gives up soon
    // and WaitUntil can try again.
    c.set_connection_timeout(0, 200000);
    const bool healthy = WaitUntil([&] {
        auto r = c.Get("/health");
        return r && r->status == 200;
    });
    if (!healthy) ADD_FAILURE() << "smashwick-server did not answer /health on port " << port_;
    return healthy;
}

void ServerProcess::Stop() {
    if (child_.Running()) child_.Stop();
}

bool ServerProcess::Restart() {
    Stop();
    // Start assigns its argument to extra_, here a self-assignment, which leaves the vector as it
    // was.
    return Start(extra_);
}

// Joins the error output of every start in order, so requests counted in it include those from
// before a restart.
std::string ServerProcess::Log() const {
    std::string all;
    for (int i = 1; i <= starts_; ++i)
        all += ReadFile(root_ / ("err" + std::to_string(i) + ".txt"));
    return all;
}

// Each call builds a new client, so requests share no connection and none is left over from before
// a restart.
httplib::Client ServerProcess::Client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    return c;
}

// The query is appended as given, so callers encode it themselves. No answer yields null after a
// recorded failure; a body that isn't JSON yields a discarded value, not an exception.
Json ServerProcess::Get(const std::string& ns, const std::string& path, const std::string& query) {
    auto r =
        Client().Get(path + ".json?ns=" + ns + (query.empty() ? "" : "&" + query), AdminHeaders());
    EXPECT_TRUE(r) << "GET " << path;
    if (!r) return Json();
    EXPECT_EQ(r->status, 200) << "GET " << path << ": " << r->body;
    return Json::parse(r->body, nullptr, false);
}

void ServerProcess::Put(const std::string& ns, const std::string& path, const Json& value) {
    auto r =
        Client().Put(path + ".json?ns=" + ns, AdminHeaders(), value.dump(), "application/json");
    // A failed ASSERT leaves only this function; the calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(r) << "PUT " << path;
    ASSERT_EQ(r->status, 200) << "PUT " << path << ": " << r->body;
}

std::string ServerProcess::RefreshTokenFor(const std::string& uid) const {
    // Held during the sign-up request too, so two threads asking for the same uid create one
    // account. A failed sign-up isn't cached, and the next call tries again.
    std::lock_guard lock(accountsMutex_);
    auto known = accounts_.find(uid);
    if (known != accounts_.end()) return known->second;
    const Json body = {{"returnSecureToken", true}, {"localId", uid}};
    auto r = Client().Post("/v1/accounts:signUp", AdminHeaders(), body.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 200)
        << "sign-up of " << uid << ": " << (r ? r->body : "no answer");
    if (!r || r->status != 200) return {};
    const std::string token = Json::parse(r->body, nullptr, false).value("refreshToken", "");
    accounts_[uid] = token;
    return token;
}

Json ServerProcess::GetApp(const std::string& ns, const std::string& path) {
    return Get(ns, AppPath(path));
}

void ServerProcess::PutApp(const std::string& ns, const std::string& path, const Json& value) {
    Put(ns, AppPath(path), value);
}

Json ServerProcess::Rank(const std::string& key) {
    // Sent without the admin headers, unlike Get and Put.
    auto r = Client().Get("/ext/v1/rank?ns=game&path=/LEADERBOARD/Destruction&key=" + Encode(key));
    EXPECT_TRUE(r);
    if (!r) return Json();
    EXPECT_EQ(r->status, 200) << r->body;
    return Json::parse(r->body, nullptr, false);
}

// An empty name or userId leaves that filter out. The result is always an array, so callers can
// loop over it even after a failure.
Json ServerProcess::Events(const std::string& name, const std::string& userId) {
    std::string query = "/analytics/v1/events?since=0";
    if (!name.empty()) query += "&name=" + Encode(name);
    if (!userId.empty()) query += "&userId=" + Encode(userId);
    auto r = Client().Get(query, {{"Authorization", std::string("Bearer ") + kAdminToken}});
    EXPECT_TRUE(r);
    if (!r) return Json::array();
    EXPECT_EQ(r->status, 200) << r->body;
    Json events = Json::parse(r->body, nullptr, false);
    return events.is_array() ? events : Json::array();
}

// ---- Stream

Stream::Stream(int port, const std::string& pathAndQuery) : client_("127.0.0.1", port) {
    // A stream may stay silent for long stretches between events, hence a far longer limit than
    // the 10 s of ordinary requests.
    client_.set_read_timeout(120, 0);
    worker_ = std::thread([this, pathAndQuery] {
        // The operator's stream: the rules keep players from reading, say, statistics.
        httplib::Headers headers = AdminHeaders();
        headers.emplace("Accept", "text/event-stream");
        client_.Get(pathAndQuery, headers, [this](const char* data, std::size_t size) {
            std::lock_guard lock(mutex_);
            // Network chunks don't line up with events: one may hold half a frame or several.
            // Complete frames, ended by a blank line, are taken off the front, and the rest waits
            // for the next chunk.
            buffer_.append(data, size);
            for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
                const std::string frame = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                std::string kind, payload;
                std::istringstream lines(frame);
                for (std::string line; std::getline(lines, line);) {
                    if (line.rfind("event: ", 0) == 0) kind = line.substr(7);
                    if (line.rfind("data: ", 0) == 0) payload = line.substr(6);
                }
                // Other event kinds, such as keep-alives, carry no data change.
                if (kind != "put" && kind != "patch") continue;
                Json data = Json::parse(payload, nullptr, false);
                if (!data.is_object()) continue;
                events_.push_back({kind, data.value("path", ""), data["data"]});
            }
            changed_.notify_all();
            // Returning false makes httplib abandon the transfer.
            return !stop_.load();
        });
    });
}

Stream::~Stream() {
    // The flag comes first so that a chunk arriving now ends the transfer, then stop() breaks a
    // blocked read. Without it join could wait for the read timeout, and destroying an unjoined
    // thread would terminate the program.
    stop_ = true;
    client_.stop();
    worker_.join();
}

bool Stream::WaitConnected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Connected means that the first put or patch has been stored, not just that the socket is
    // open. The predicate also covers an event that came before this call.
    return changed_.wait_for(lock, timeout, [&] { return !events_.empty(); });
}

std::vector<Stream::Event> Stream::Events() {
    // Returns a copy, as the worker may append while the caller iterates.
    std::lock_guard lock(mutex_);
    return events_;
}

// ---- Game

Game::Game(std::string userID) : userID_(std::move(userID)) {
    // Consent is given, so a consent screen in front of the game lets the services start.
    const std::string accepted = "Privacy Policy (GDPR) accepted";
    entries_["ACCEPTED"] = accepted;
    entries_["Accepted"] = accepted;
    entries_["USERID"] = userID_;
}

Game::~Game() {
    if (child_.Running()) child_.Stop(std::chrono::seconds(2));
}

// Only changes entries_ in memory; call it before Start, which writes the file.
void Game::SeedFloat(const std::string& key, float value) {
    entries_[key] = value;
}

// Replaces the whole settings file on each Start, so whatever an earlier run left in it is gone.
// Other files in the folder stay for the next run.
void Game::WriteSettings() {
    WriteFile(dir_ / "settings.txt", engine::Settings::FileText(entries_));
}

bool Game::Start(const ServerProcess& server, const GameOptions& options) {
    GameOptions withServer = options;
    // A serverUrl set by the test wins, and then no account is made either. The sign-in entries
    // must be in place before the other Start writes the settings.
    if (!withServer.serverUrl) {
        withServer.serverUrl = server.Origin();
        // The game signs in as the account made for its player id, as a returning player's
        // game does with the refresh token it keeps.
        const std::string refresh = server.RefreshTokenFor(userID_);
        if (!refresh.empty()) {
            entries_["AUTHREFRESHTOKEN"] = refresh;
            entries_["AUTHUID"] = userID_;
        }
    }
    return Start(withServer);
}

bool Game::Start(const GameOptions& options) {
    if (!options.serverUrl) {
        ADD_FAILURE() << "a game needs a server address";
        return false;
    }
    WriteSettings();
    std::vector<std::string> argv = {kGameProgram, "--headless",
                                     "--frames",   std::to_string(options.frames),
                                     "--data-dir", dir_.Path().string(),
                                     "--server",   *options.serverUrl,
                                     "--report",   (dir_ / "r.json").string()};
    if (!options.screen.empty()) argv.insert(argv.end(), {"--screen", options.screen});
    if (!options.script.empty()) {
        WriteFile(dir_ / "s.txt", options.script);
        argv.insert(argv.end(), {"--script", (dir_ / "s.txt").string()});
    }
    // Passed only if the program's help lists the flag, so a build without it still starts.
    if (options.realtime && GameHasFlag("--realtime")) argv.push_back("--realtime");
    argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    return child_.Spawn(argv, options.env, dir_ / "stdout.txt", dir_ / "stderr.txt");
}

GameResult Game::Finish(std::chrono::milliseconds timeout) {
    GameResult result;
    result.exitCode = child_.Wait(timeout);
    // On a timeout exitCode stays empty and the game is stopped, but its files are still read so
    // that a failing test can print them.
    if (!result.exitCode) child_.Stop(std::chrono::seconds(2));
    const std::string report = ReadFile(dir_ / "r.json");
    result.report = report.empty() ? Json() : Json::parse(report, nullptr, false);
    result.log = ReadFile(dir_ / "log.txt");
    result.stderrText = ReadFile(dir_ / "stderr.txt");
    return result;
}

GameResult Game::Run(const ServerProcess& server, const GameOptions& options) {
    // A game that didn't start gives an empty result, with the failure already recorded by Start
    // or Spawn.
    if (!Start(server, options)) return {};
    return Finish();
}

GameResult Game::Run(const GameOptions& options) {
    if (!Start(options)) return {};
    return Finish();
}

// ---- helpers

bool GameHasFlag(const std::string& flag) {
    // The help text is fetched once and shared by later calls. The lock is held while the child
    // runs, so parallel callers wait for that one answer.
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    static std::string help;
    std::lock_guard lock(mutex);
    if (auto it = known.find(flag); it != known.end()) return it->second;
    if (help.empty()) {
        const testsupport::TempFolder dir("smashwick-e2e-help");
        Child child;
        if (child.Spawn({kGameProgram, "--help"}, {}, dir / "out.txt", dir / "err.txt"))
            child.Wait(std::chrono::seconds(60));
        help = ReadFile(dir / "out.txt");
    }
    // The character after the flag must be a space or newline, so "--frame" isn't found inside
    // "--frames".
    return known[flag] = help.find(flag + " ") != std::string::npos ||
                         help.find(flag + "\n") != std::string::npos;
}

// Lays the prefix over the digits of a fixed id and steps over the dashes: "7" gives
// 70000000-0000-4000-8000-000000000000, and "0123456789" starts 01234567-8900. Distinct prefixes
// can still collide, as "7" and "70" do.
std::string PlayerId(const std::string& prefix) {
    std::string id = "00000000-0000-4000-8000-000000000000";
    for (std::size_t i = 0, j = 0; i < id.size() && j < prefix.size(); ++i)
        if (id[i] != '-') id[i] = prefix[j++];
    return id;
}

// Keeps only puts of the whole record. The null sent for a record that doesn't exist yet, patches
// and writes below the root are dropped.
std::vector<Json> PutRecords(const std::vector<Stream::Event>& events) {
    std::vector<Json> out;
    for (const auto& e : events)
        if (e.kind == "put" && e.path == "/" && e.data.is_object()) out.push_back(e.data);
    return out;
}

// A missing or malformed list gives no toasts; an entry that isn't a string is returned as its
// JSON text.
std::vector<std::string> Toasts(const Json& report) {
    std::vector<std::string> out;
    if (report.is_object() && report.contains("toasts") && report["toasts"].is_array())
        for (const Json& t : report["toasts"])
            out.push_back(t.is_string() ? t.get<std::string>() : t.dump());
    return out;
}

}  // namespace e2e
