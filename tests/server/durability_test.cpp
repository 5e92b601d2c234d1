// The program under SIGKILL: every write it answered must be there after a restart.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>

#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// Runs the real server program as a child process and kills it in the middle of writes, twenty
// times over the same data directory. FreePort finds a port, Launch forks the program and waits
// for /health, and four threads note in a shared map, under a mutex, each write that was answered
// with 200. After a last start the exported tree must hold every noted value. A write that got no
// answer is not noted, so it may be there or not.
const char* kProgram = SMASHWICK_BINARY_DIR "/app/server/smashwick-server";

// Starts the program on `port` and waits until it answers; returns its pid or -1.
pid_t Launch(const std::filesystem::path& data, int port) {
    // Made before the fork: the child only runs the program.
    const std::string store = testsupport::TestStoreFor(data);
    pid_t pid = fork();
    if (pid == 0) {
        std::string portText = std::to_string(port);
        int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::string tokenFile = (data / "admin-token").string();
        if (store.empty())
            execl(kProgram, kProgram, "--port", portText.c_str(), "--data", data.c_str(), "--quiet",
                  "--admin-token-file", tokenFile.c_str(), static_cast<char*>(nullptr));
        else
            execl(kProgram, kProgram, "--port", portText.c_str(), "--data", data.c_str(), "--quiet",
                  "--admin-token-file", tokenFile.c_str(), "--store", store.c_str(),
                  static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and the buffered output that
        // the child copied from the test process.
        _exit(127);
    }
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 100000);
    // The pauses alone give the program five seconds to start (200 times 25 ms); a connection
    // attempt may add up to 100 ms each time.
    for (int i = 0; i < 200; ++i) {
        if (auto r = c.Get("/health"); r && r->status == 200) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Killed and reaped, so that a program that never answered does not keep holding the port or
    // the data directory.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

int FreePort() {
    // Let the library pick a free port, then hand it to the program.
    ServerOptions o;
    o.dataDir = FreshDir("port");
    std::string error;
    auto s = Server::Start(o, &error);
    int port = s ? s->Port() : 0;
    // Ends the server before its directory is removed and before the caller gives the port to the
    // program. A port of 0 tells the caller that no server started.
    s.reset();
    std::filesystem::remove_all(o.dataDir);
    return port;
}

TEST(DurabilityTest, AnsweredWritesSurviveSigkill) {
    ASSERT_TRUE(std::filesystem::exists(kProgram)) << kProgram;
    auto data = FreshDir("durability");
    // The writers write as the operator: the default rules let no player write under /load.
    std::ofstream(data / "admin-token") << "durability-admin\n";
    const httplib::Headers admin = {{"Authorization", "Bearer durability-admin"}};
    int port = FreePort();
    ASSERT_GT(port, 0);
    std::map<std::string, int> answered;  // path → value the server confirmed
    std::mutex mutex;
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        pid_t pid = Launch(data, port);
        ASSERT_GT(pid, 0) << "the server did not start in round " << round;
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", port);
                c.set_read_timeout(2, 0);
                for (int i = 0; i < 2000 && !stop; ++i) {
                    // Round, thread and counter make each path unique, so no write replaces
                    // another and the noted value stays the expected one: round 3, thread 1, write
                    // 7 puts 7 at /load/r3/t1/7.
                    std::string path = "/load/r" + std::to_string(round) + "/t" +
                                       std::to_string(t) + "/" + std::to_string(i);
                    auto r = c.Put(path + ".json", admin, std::to_string(i), "application/json");
                    // Without a 200 the outcome is unknown, so the write is not noted and this
                    // writer ends.
                    if (!r || r->status != 200) break;
                    std::lock_guard lock(mutex);
                    answered[path] = i;
                }
            });
        // 20 to 169 ms, so the kill lands at a different point of the writing in each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 150));
        // The kill comes before `stop` is set, so the writers are still sending when the program
        // dies. waitpid makes sure it is gone before the next round reuses its port and files.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        stop = true;
        for (auto& w : writers) w.join();
    }
    pid_t pid = Launch(data, port);
    ASSERT_GT(pid, 0);
    httplib::Client c("127.0.0.1", port);
    auto all = c.Get("/load.json?format=export", admin);
    ASSERT_TRUE(all);
    Json tree = Json::parse(all->body);
    std::size_t missing = 0;
    for (const auto& [path, value] : answered) {
        Json node = tree;
        std::string rest = path.substr(std::strlen("/load/"));
        std::size_t i = 0;
        // Goes down one key per turn: "r3/t1/7" visits r3, t1 and 7, then i passes the end. A key
        // that is not there turns node into null, which ends the walk and counts as missing.
        while (i <= rest.size() && node.is_object()) {
            std::size_t next = rest.find('/', i);
            if (next == std::string::npos) next = rest.size();
            std::string key = rest.substr(i, next - i);
            node = node.contains(key) ? node[key] : Json();
            i = next + 1;
        }
        if (node != value) ++missing;
    }
    EXPECT_EQ(missing, 0u) << "of " << answered.size() << " answered writes";
    // Without this, a run in which hardly any write was answered would pass with nothing missing.
    EXPECT_GT(answered.size(), 20u);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace server::testing
