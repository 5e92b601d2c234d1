// Player accounts: sign-ups and token refreshes over loopback HTTP from 1 and 8 clients, and id
// token checks in-process, which every signed-in request pays.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "server/core/accounts.h"
#include "server/core/tree_store.h"
#include "server/server.h"

namespace {

// The folder is only named here, not created. The random number in the name keeps separate runs
// apart, and remove_all clears anything left under the same name, so a benchmark begins without
// old data.
std::filesystem::path BenchDir(const char* tag) {
    auto dir = std::filesystem::temp_directory_path() /
               (std::string("smashwick-bench-") + tag + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    return dir;
}

// Gives back a null pointer when the server does not start, with the reason in `error`, so callers
// test the pointer before they ask for the port.
std::unique_ptr<server::Server> StartServer(const std::filesystem::path& dir, std::string* error) {
    server::ServerOptions o;
    o.dataDir = dir;
    o.signUpsPerMinutePerIp = 0;  // every request comes from one address here
    return server::Server::Start(o, error);
}

httplib::Client Client(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    return c;
}

// Runs `perClient` requests on each of state.range(0) clients per iteration; `send` answers
// whether one request succeeded.
template <typename Send>
void RunClients(benchmark::State& state, int port, int perClient, Send send, const char* counter) {
    // The benchmark's Arg, 1 or 8 in this file.
    const int clients = static_cast<int>(state.range(0));
    std::int64_t total = 0;
    for (auto _ : state) {
        // Atomic because the client threads add to it concurrently, and new for each iteration.
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        // `t` is copied because the loop goes on changing it while threads run. The rest is
        // captured by reference, which holds because the threads are joined before those locals go
        // away.
        for (int t = 0; t < clients; ++t)
            threads.emplace_back([&, t] {
                // Each thread makes its own client in each iteration, so the measured time
                // includes connecting as well as the requests.
                httplib::Client c = Client(port);
                for (int i = 0; i < perClient; ++i)
                    if (!send(c, t, i)) ++failures;
            });
        for (auto& th : threads) th.join();
        if (failures) {
            // Returning leaves the timed loop and sets no rate. The caller still goes on to stop
            // its server and remove the folder.
            state.SkipWithError("a request failed");
            return;
        }
        total += static_cast<std::int64_t>(clients) * perClient;
    }
    // The library divides the total by the measured time. With 8 clients, 100 requests each and 5
    // iterations, the total is 4000.
    state.counters[counter] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

void BM_SignUpsOverHttp(benchmark::State& state) {
    auto dir = BenchDir("signups");
    std::string error;
    auto srv = StartServer(dir, &error);
    if (!srv) {
        state.SkipWithError(error.c_str());
        return;
    }
    RunClients(
        state, srv->Port(), 100,
        [](httplib::Client& c, int, int) {
            auto r =
                c.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json");
            // `r` is false when no answer came, so it is tested before the status is read.
            return r && r->status == 200;
        },
        "signUps/s");
    // The server stops first, so that its data folder is no longer in use when it is deleted.
    srv->Stop();
    std::filesystem::remove_all(dir);
}
// UseRealTime matters because the benchmark's own thread mostly waits in join, and its CPU time
// would say little about the requests.
BENCHMARK(BM_SignUpsOverHttp)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_RefreshesOverHttp(benchmark::State& state) {
    auto dir = BenchDir("refresh");
    std::string error;
    auto srv = StartServer(dir, &error);
    if (!srv) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One account per client, as each game refreshes its own token.
    std::vector<std::string> bodies;
    httplib::Client setup = Client(srv->Port());
    // These sign-ups run before the timed loop, so only refreshes are measured.
    for (int t = 0; t < state.range(0); ++t) {
        auto r = setup.Post("/v1/accounts:signUp", "", "application/json");
        if (!r || r->status != 200) {
            state.SkipWithError("sign-up failed");
            return;
        }
        // The body is built once and sent again for each refresh, 200 per iteration and 1000 over
        // 5 iterations, so the benchmark relies on a refresh token still working after it has been
        // used.
        bodies.push_back("grant_type=refresh_token&refresh_token=" +
                         nlohmann::json::parse(r->body)["refreshToken"].get<std::string>());
    }
    RunClients(
        state, srv->Port(), 200,
        [&](httplib::Client& c, int t, int) {
            // Client `t` only reads its own entry, and the vector is complete before the threads
            // start, so no lock is needed.
            auto r = c.Post("/v1/token", bodies[static_cast<std::size_t>(t)],
                            "application/x-www-form-urlencoded");
            return r && r->status == 200;
        },
        "refreshes/s");
    srv->Stop();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RefreshesOverHttp)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Accounts over their own store, shared by the threads of BM_Verify.
struct VerifyFixture {
    std::filesystem::path dir = BenchDir("verify");
    std::unique_ptr<server::TreeStore> store;
    std::unique_ptr<server::Accounts> accounts;
    std::string idToken;
    // Each step runs only if the one before it succeeded. Any failure leaves `idToken` empty,
    // which is what BM_Verify tests.
    VerifyFixture() {
        std::string error;
        std::filesystem::create_directories(dir);
        store = server::TreeStore::Open(dir / "database.sqlite", server::StoreOptions{}, &error);
        if (store)
            accounts = server::Accounts::Open(*store, std::string(64, 'k'),
                                              server::AccountOptions{}, &error);
        server::IssuedTokens tokens;
        // SignUp is given milliseconds, hence the factor of 1000, while Verify is given plain
        // seconds.
        if (accounts && accounts->SignUp(Now() * 1000, &tokens, &error)) idToken = tokens.idToken;
        if (idToken.empty()) std::fprintf(stderr, "no account to verify: %s\n", error.c_str());
    }
    // Accounts was opened on the store, so it goes first. The store is then closed and released
    // before its folder is deleted.
    ~VerifyFixture() {
        accounts.reset();
        if (store) store->Close();
        store.reset();
        std::filesystem::remove_all(dir);
    }
    static std::int64_t Now() {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
};

void BM_Verify(benchmark::State& state) {
    // Built by the first thread to arrive while others wait, then kept for the later thread
    // counts, so there is one sign-up for the whole program.
    static VerifyFixture fixture;
    if (fixture.idToken.empty()) {
        state.SkipWithError("no account to verify");
        return;
    }
    // Read once per thread before the loop, so that the clock call is not part of the measured
    // time.
    const std::int64_t now = VerifyFixture::Now();
    for (auto _ : state) {
        std::string uid = fixture.accounts->Verify(fixture.idToken, now);
        if (uid.empty()) state.SkipWithError("the token did not verify");
        benchmark::DoNotOptimize(uid);
    }
    // Each thread reports its own iterations and the library adds them up, so with two threads the
    // rate is for both together.
    state.counters["verifies/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Verify)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
