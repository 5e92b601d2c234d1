// smashwick-server on loopback: acknowledged writes from 64 clients, and ordered queries over
// 100,000 children.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "server/server.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

// Picks a fresh name under the temporary folder without creating it. The random suffix keeps runs
// from sharing data.
std::filesystem::path BenchDir(const char* tag) {
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("smashwick-bench-") + tag + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    return dir;
}

// Each iteration: 64 clients each write 20 values and wait for every answer.
void BM_AcknowledgedWrites64Clients(benchmark::State& state) {
    server::ServerOptions o;
    o.dataDir = BenchDir("writes");
    o.openAccess = true;             // plain writes anywhere, as the protocol allows
    o.writesPerSecondPerIp = 0;      // every client writes from loopback
    std::string error;
    auto srv = server::Server::Start(o, &error);
    if (!srv) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One iteration makes 64 * 20 = 1280 writes, and the five iterations make 6400.
    constexpr int kClients = 64, kWrites = 20;
    std::int64_t total = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < kClients; ++t)
            threads.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", srv->Port());
                c.set_read_timeout(30, 0);
                c.set_keep_alive(true);
                // httplib writes a request's head and body apart; with Nagle's delay on, the
                // body waits out the server's delayed ACK (about 40 ms a write).
                c.set_tcp_nodelay(true);
                // Put blocks until the answer arrives, so a client has one write under way at a
                // time and the server sees at most 64 at once.
                for (int i = 0; i < kWrites; ++i) {
                    // Client 3's write 5 puts {"score":5} at /bench/c3/5.json. Later iterations
                    // use the same paths again, so the tree stays at 1280 entries instead of
                    // growing during the measurement.
                    auto r = c.Put("/bench/c" + std::to_string(t) + "/" + std::to_string(i) + ".json",
                                   R"({"score":)" + std::to_string(i) + "}", "application/json");
                    if (!r || r->status != 200) {
                        // The increment yields the old count, so only the first failure in an
                        // iteration prints its details. The rest are just counted.
                        if (failures++ == 0)
                            std::fprintf(stderr, "write %d of client %d failed: %s\n", i, t,
                                         r ? (std::to_string(r->status) + " " + r->body).c_str()
                                           : httplib::to_string(r.error()).c_str());
                    }
                }
            });
        // Joining ends the iteration only when the slowest client has its last answer. It also
        // makes the failure count final before it is read.
        for (auto& th : threads) th.join();
        if (failures) std::fprintf(stderr, "%d failures\n", failures.load());
        if (failures) state.SkipWithError("a write failed");
        total += kClients * kWrites;
    }
    state.counters["writes/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    // Stopped before the folder is removed, so the server is not using files that are being
    // deleted.
    srv->Stop();
    std::filesystem::remove_all(o.dataDir);
}
BENCHMARK(BM_AcknowledgedWrites64Clients)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Each iteration: 64 signed-in players submit 20 leaderboard entries each (their own entry,
// value and priority equal) and wait for every answer. Arg 0: open namespaces (no rules);
// arg 1: the default rules, which check the uid, the value and the priority of every submit.
void BM_LeaderboardSubmits64Players(benchmark::State& state) {
    // Each Arg runs this function anew with its own server and folder, so the two cases share no
    // data.
    const bool rules = state.range(0) != 0;
    server::ServerOptions o;
    o.dataDir = BenchDir("submits");
    o.openAccess = !rules;
    // All players come from loopback and each writes without pause, so limits per address or per
    // player would be measured instead of the writes. The 64 sign-ups also share that one address.
    o.writesPerSecondPerIp = 0;
    o.writesPerSecondPerUid = 0;
    o.signUpsPerMinutePerIp = 0;
    std::string error;
    auto srv = server::Server::Start(o, &error);
    if (!srv) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr int kPlayers = 64, kWrites = 20;
    std::vector<std::pair<std::string, std::string>> players;  // uid, id token
    {
        httplib::Client c("127.0.0.1", srv->Port());
        c.set_tcp_nodelay(true);
        // Players sign up one after another before the timed loop, so account creation does not
        // count towards the write rate.
        for (int i = 0; i < kPlayers; ++i) {
            auto r = c.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})",
                            "application/json");
            if (!r || r->status != 200) {
                state.SkipWithError("sign-up failed");
                return;
            }
            auto body = nlohmann::json::parse(r->body);
            players.emplace_back(body["localId"], body["idToken"]);
        }
    }
    std::int64_t total = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < kPlayers; ++t)
            threads.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", srv->Port());
                c.set_read_timeout(30, 0);
                c.set_keep_alive(true);
                c.set_tcp_nodelay(true);
                // The threads only read `players`, which is complete by now, so they share it
                // without a lock.
                const auto& [uid, token] = players[static_cast<std::size_t>(t)];
                // The uid names the entry and the token goes along as the `auth` parameter. A
                // player's 20 submits all replace that one entry, so the board holds at most 64.
                const std::string path = "/LEADERBOARD/Destruction/" + uid + ".json?auth=" + token;
                for (int i = 0; i < kWrites; ++i) {
                    // Runs from 100.5 for the first submit to 119.5 for the twentieth. The same
                    // text is used for value and priority, so the two are exactly equal.
                    const std::string score = std::to_string(100 + i) + ".5";
                    auto r = c.Put(path, "{\".value\":" + score + ",\".priority\":" + score + "}",
                                   "application/json");
                    if (!r || r->status != 200) failures++;
                }
            });
        for (auto& th : threads) th.join();
        if (failures) state.SkipWithError("a submit failed");
        total += kPlayers * kWrites;
    }
    state.counters["writes/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    srv->Stop();
    std::filesystem::remove_all(o.dataDir);
}
BENCHMARK(BM_LeaderboardSubmits64Players)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One server with one large tree, built once and used by both Args of the query benchmark, because
// loading 100,000 children for each would take far longer than the queries need.
struct QueryFixture {
    std::unique_ptr<server::Server> srv;
    std::filesystem::path dir;
    QueryFixture() {
        server::ServerOptions o;
        // The path is also kept in the fixture because the options are gone by the time the
        // destructor needs it.
        dir = o.dataDir = BenchDir("query");
        o.openAccess = true;
        std::string error;
        srv = server::Server::Start(o, &error);
        nlohmann::json children = nlohmann::json::object();
        // The fixed seed gives the same Likes in every run, so results can be compared. Values
        // fall in 0 to 999, so about 100 children share each one and the ordering has to deal with
        // many ties.
        std::mt19937 random(7);
        for (int i = 0; i < 100000; ++i)
            children["s" + std::to_string(i)] = {{"Likes", static_cast<int>(random() % 1000)},
                                                 {"Downloads", i}};
        httplib::Client c("127.0.0.1", srv->Port());
        c.set_read_timeout(120, 0);
        // The whole tree goes out as a single PUT, which needs more time than an ordinary request.
        c.set_write_timeout(120, 0);
        c.set_tcp_nodelay(true);
        c.Put("/scene.json", children.dump(), "application/json");
    }
    ~QueryFixture() {
        srv->Stop();
        std::filesystem::remove_all(dir);
    }
};

// Built on the first call, so a run that filters out the query benchmark does not load the tree.
// It lasts until the program exits.
QueryFixture& Fixture() {
    static QueryFixture f;
    return f;
}

void BM_OrderByChild100k(benchmark::State& state) {
    // Called ahead of the timed loop, so the loading is not measured.
    auto& f = Fixture();
    httplib::Client c("127.0.0.1", f.srv->Port());
    c.set_read_timeout(120, 0);
    c.set_tcp_nodelay(true);
    // %22 is an encoded double quote, so the server receives orderBy="Likes".
    std::string path = "/scene.json?orderBy=%22Likes%22";
    // Arg 7 adds &limitToFirst=7, while Arg 0 adds nothing and asks for all the children in order.
    if (state.range(0) > 0) path += "&limitToFirst=" + std::to_string(state.range(0));
    for (auto _ : state) {
        auto r = c.Get(path);
        if (!r || r->status != 200) state.SkipWithError("query failed");
        benchmark::DoNotOptimize(r->body.size());
    }
}
// Comparing the two shows what a full answer costs: the time for Arg 0 includes sending the whole
// ordered set over loopback, while Arg 7 returns a few children out of the same 100,000.
BENCHMARK(BM_OrderByChild100k)->Arg(7)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
// clang-format on
