// Ordered queries with a limit on a loopback server: `orderBy="Likes"&limitToFirst=7` (and the
// browser's page shape, `limitToLast=8` up to a cursor) over 100,000 and 1,000,000 children whose
// rules index them, against the same 100,000 children with no index (the whole node read and
// sorted). main() prints how long the first start took to build the indexes.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_store.h"
#include "bench/bench_transport.h"
#include "server/core/tree_store.h"
#include "server/server.h"

namespace {

// Times ordered, limited HTTP queries against a server running in the same process. main() fills a
// temporary directory through Seed(), which writes the records straight into the store and then
// the rules file, and only afterwards starts the server on that directory, so the first start
// finds both the data and the index rules. The benchmarks then reach the server through the global
// srv, which has to be set before they run. Their first argument is a position in kShelves, so
// reordering that table changes what each registration measures.
struct Shelf {
    const char* node;
    int records;
};
constexpr Shelf kShelves[] = {
    {"indexed100k", 100'000}, {"indexed1m", 1'000'000}, {"plain100k", 100'000}};

std::unique_ptr<server::Server> srv;

bool Seed(const std::filesystem::path& dir, std::string* error) {
    auto store = bench::OpenSeedStore(dir, error);
    if (!store) return false;
    // The fixed seed makes every run store the same values, so timings of separate runs stay
    // comparable.
    std::mt19937 random(7);
    for (const Shelf& shelf : kShelves) {
        const bool ok = bench::WriteInChunks(
            *store, shelf.records, 50'000,
            [&](server::Txn& txn, int i) {
                // With 1,000 possible values, about 100 children of a 100,000 shelf share each
                // Likes count, so an order by Likes has many ties.
                const server::Json record{{"Likes", random() % 1000},
                                          {"Dislikes", random() % 200},
                                          {"Downloads", random() % 5000},
                                          {"uploadTime", 1'700'000'000'000LL + i}};
                return txn.Put("game", {shelf.node, bench::RecordId(i)}, record, error);
            },
            error);
        if (!ok) return false;
    }
    // The store is closed before the server opens the same directory.
    store->Close();
    std::filesystem::create_directories(dir / "rules");
    std::ofstream rules(dir / "rules" / "game.json");
    // Only two shelves get an .indexOn; plain100k is left out on purpose, as the unindexed case.
    rules << R"({"rules": {".read": true, ".write": true,
      "indexed100k": {".indexOn": ["Downloads", "Likes", "Dislikes", "uploadTime"]},
      "indexed1m": {".indexOn": ["Downloads", "Likes", "Dislikes", "uploadTime"]}}})";
    return static_cast<bool>(rules);
}

// Arguments: the shelf, and the query (0: the first seven, 1: a page of eight up to a cursor
// in the middle of the order).
void BM_OrderByLimit(benchmark::State& state) {
    const Shelf& shelf = kShelves[state.range(0)];
    httplib::Client c("127.0.0.1", srv->Port());
    c.set_read_timeout(120, 0);
    c.set_tcp_nodelay(true);
    std::string path = std::string("/") + shelf.node + ".json?orderBy=%22Likes%22";
    // The cursor names a key besides the value 500, because many children tie at 500 and the value
    // alone would not mark one place among them.
    path += state.range(1) == 0 ? "&limitToFirst=7"
                                : "&limitToLast=8&endAt=500,%22" + bench::RecordId(12345) + "%22";
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto r = c.Get(path);
        if (!r || r->status != 200) {
            state.SkipWithError("query failed");
            break;
        }
        bytes = r->body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(std::string(shelf.node) +
                   (state.range(1) == 0 ? ", first 7" : ", page at a cursor"));
}
BENCHMARK(BM_OrderByLimit)
    ->ArgNames({"shelf", "query"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Shelf 2 has no index, so each query is slow; five fixed iterations keep the library from
// choosing a count itself.
BENCHMARK(BM_OrderByLimit)
    ->ArgNames({"shelf", "query"})
    ->Args({2, 0})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("smashwick-bench-indexed-" + std::to_string(std::random_device{}()));
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    if (!Seed(dir, &error)) {
        std::fprintf(stderr, "seeding failed: %s\n", error.c_str());
        return 1;
    }
    auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    std::fprintf(stderr, "seeded in %.1f s\n", seconds(t0));
    server::ServerOptions o;
    o.dataDir = dir;
    o.openAccess = true;
    t0 = std::chrono::steady_clock::now();
    srv = server::Server::Start(o, &error);
    if (!srv) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    // The figures are written by hand: four fields on two shelves make 8 indexes, and 100,000 +
    // 1,000,000 children make 1,100,000. Change them along with kShelves or the rules.
    std::fprintf(stderr, "first start, building 8 indexes over 1,100,000 children: %.1f s\n",
                 seconds(t0));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    srv->Stop();
    // As a global, srv would otherwise be destroyed only after main() returns, when its directory
    // is already gone.
    srv.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
