// The leaderboard's rank of one player in a section of 1,000,000 entries on a loopback server
// whose rules index the sections by priority (as the default rules do): by the server's count
// (GET /ext/v1/rank, counted from the persistent index) against a read of the whole section
// ordered by priority. Each run reports bytes moved per rank and checks both methods give the
// same rank; main() also prints how long the first start took to build the index, the first
// rank right after a restart (the goal: within 1 ms, nothing to warm up) and the section read's
// peak memory.

#include "online/leaderboard.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_store.h"
#include "bench/bench_transport.h"
#include "cloud/database.h"
#include "server/core/tree_store.h"
#include "server/server.h"

namespace {

constexpr int kEntries = 1'000'000;
constexpr int kStride = 7919;  // coprime with kEntries: scores are a permutation of 0..N-1

double ScoreOf(int i) {
    return static_cast<double>((static_cast<std::int64_t>(i) * kStride) % kEntries) + 0.5;
}

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<server::Server> srv;
    std::shared_ptr<bench::MeteredTransport> transport =
        std::make_shared<bench::MeteredTransport>(true);
    std::vector<int> userOfScore = std::vector<int>(kEntries);  // whole score → user
};
Fixture* fixture = nullptr;

// Writes the section straight into the store the server then opens.
bool Seed(const std::filesystem::path& dir, std::string* error) {
    auto store = bench::OpenSeedStore(dir, error);
    if (!store) return false;
    const bool ok = bench::WriteInChunks(
        *store, kEntries, 50'000,
        [&](server::Txn& txn, int i) {
            const double s = ScoreOf(i);
            return txn.Put("game", {"LEADERBOARD", "Destruction", bench::RecordId(i)},
                           server::Json{{".value", s}, {".priority", s}}, error);
        },
        error);
    if (!ok) return false;
    for (int i = 0; i < kEntries; ++i) fixture->userOfScore[static_cast<int>(ScoreOf(i))] = i;
    store->Close();
    return true;
}

long ProcStatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// The rank LEADERBOARD shows after one query, or -1 when it did not arrive.
int RankOnce(const std::string& user) {
    LEADERBOARD::GetRankAsync("Destruction", user);
    for (int i = 0; i < 1'200'000 && !LEADERBOARD::hasResult(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (!LEADERBOARD::hasResult()) return -1;
    auto ranks = LEADERBOARD::ranks();
    auto it = ranks->find("Destruction");
    return it == ranks->end() ? -1 : it->second;
}

// Arguments: the method (0 count, 1 section) and the player (0 top, 1 median, 2 bottom).
void BM_Rank(benchmark::State& state) {
    const bool bySection = state.range(0) == 1;
    const int wholeScore = state.range(1) == 0   ? kEntries - 1
                           : state.range(1) == 1 ? kEntries / 2
                                                 : 0;
    const std::string user = bench::RecordId(fixture->userOfScore[wholeScore]);
    const int expected = kEntries - wholeScore;
    LEADERBOARD::ForceSectionMethod(bySection);
    std::uint64_t bytes = 0;
    int rank = 0;
    for (auto _ : state) {
        const std::uint64_t before = fixture->transport->sent + fixture->transport->received;
        rank = RankOnce(user);
        bytes += fixture->transport->sent + fixture->transport->received - before;
        if (rank != expected) {
            state.SkipWithError(
                ("rank " + std::to_string(rank) + ", expected " + std::to_string(expected))
                    .c_str());
            break;
        }
    }
    state.counters["rank"] = rank;
    state.counters["bytes/rank"] =
        static_cast<double>(bytes) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.SetLabel(LEADERBOARD::rankMethod());
}

BENCHMARK(BM_Rank)
    ->ArgNames({"section", "player"})
    ->ArgsProduct({{0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Rank)
    ->ArgNames({"section", "player"})
    ->ArgsProduct({{1}, {0, 1, 2}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture f;
    fixture = &f;
    f.dir = std::filesystem::temp_directory_path() /
            ("smashwick-bench-leaderboard-" + std::to_string(std::random_device{}()));
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    if (!Seed(f.dir, &error)) {
        std::fprintf(stderr, "seeding failed: %s\n", error.c_str());
        return 1;
    }
    auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    std::fprintf(stderr, "seeded %d entries in %.1f s\n", kEntries, seconds(t0));
    // Open access (seeded from one address, read by the client under test) and the default
    // rules' index of the sections.
    std::filesystem::create_directories(f.dir / "rules");
    std::ofstream(f.dir / "rules" / "game.json") << R"({"rules": {".read": true, ".write": true,
               "LEADERBOARD": {"$section": {".indexOn": ".priority"}}}})";
    server::ServerOptions o;
    o.dataDir = f.dir;
    o.openAccess = true;
    o.writesPerSecondPerIp = 0;
    auto start = [&] {
        f.srv = server::Server::Start(o, &error);
        if (!f.srv) return false;
        const std::string url = f.srv->Origin() + "/?ns=game";
        cloud::DatabaseOptions dbo;
        dbo.transport = f.transport;
        dbo.requestTimeout = std::chrono::milliseconds(120000);
        auto db = cloud::Database::FromUrl(url, dbo);
        LEADERBOARD::SetRoot(db.Value().Root(), url, f.transport);
        return true;
    };
    // The first start builds the index of the entries written before it.
    t0 = std::chrono::steady_clock::now();
    if (!start()) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "first start, building the index: %.2f s\n", seconds(t0));
    f.srv->Stop();
    f.srv.reset();
    {
        // The count itself, in the store just opened, without the server and the wire.
        auto store =
            server::TreeStore::Open(f.dir / "database.sqlite", server::StoreOptions{false}, &error);
        server::IndexRules rules = {{"game", {{{"LEADERBOARD", "$"}, {".priority"}}}}};
        if (!store || !store->SetIndexes(rules, &error)) {
            std::fprintf(stderr, "store: %s\n", error.c_str());
            return 1;
        }
        for (int player : {kEntries / 2, kEntries - 1, 0}) {
            std::int64_t count = 0;
            std::optional<std::int64_t> before;
            bool answered = false;
            t0 = std::chrono::steady_clock::now();
            store->Read(
                [&](server::TreeReader& r) {
                    return r.IndexedCount("game", {"LEADERBOARD", "Destruction"}, ".priority",
                                          bench::RecordId(f.userOfScore[player]), &count, &before,
                                          &answered, &error);
                },
                &error);
            std::fprintf(stderr, "count in the store just opened: rank %lld of %lld in %.3f ms\n",
                         static_cast<long long>(before ? count - *before : -1),
                         static_cast<long long>(count), seconds(t0) * 1000);
        }
        store->Close();
    }
    t0 = std::chrono::steady_clock::now();
    if (!start()) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "restart: %.3f s\n", seconds(t0));

    // Right after the restart: nothing to build before the count.
    long rssBefore = ProcStatusKb("VmRSS:");
    for (int player : {kEntries / 2, 0}) {
        t0 = std::chrono::steady_clock::now();
        int first = RankOnce(bench::RecordId(f.userOfScore[player]));
        std::fprintf(stderr, "rank right after the restart: %d in %.3f ms, RSS +%ld MB\n", first,
                     seconds(t0) * 1000, (ProcStatusKb("VmRSS:") - rssBefore) / 1024);
    }

    // The section read's peak, measured alone on a fresh heap: reset the high-water mark, read
    // once. Tearing down its million-node snapshot goes on for about a second after the result
    // is published and slows every request meanwhile, so the runs start after a pause.
    std::ofstream("/proc/self/clear_refs") << "5";
    long base = ProcStatusKb("VmRSS:");
    LEADERBOARD::ForceSectionMethod(true);
    t0 = std::chrono::steady_clock::now();
    int bySection = RankOnce(bench::RecordId(f.userOfScore[0]));
    std::fprintf(stderr, "section read: rank %d in %.2f s, peak RSS +%ld MB above %ld MB\n",
                 bySection, seconds(t0), (ProcStatusKb("VmHWM:") - base) / 1024, base / 1024);
    LEADERBOARD::ForceSectionMethod(false);
    std::this_thread::sleep_for(std::chrono::seconds(5));

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    f.srv->Stop();
    f.srv.reset();
    std::error_code ec;
    std::filesystem::remove_all(f.dir, ec);
    return 0;
}
