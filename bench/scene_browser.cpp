// The shared-scene browser's page reads on a loopback server holding 1,000, 100,000 and
// 1,000,000 records indexed by the rules (as the default rules have them): from a request to
// isReady() for the first page, and for each page walking down the order from the first by the
// cursors, with the bytes read per page. The goals at 1,000,000 records: a page within 100 ms,
// at most 20 kB read for it.

#include "online/scene_browser.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "bench/bench_store.h"
#include "bench/bench_transport.h"
#include "cloud/database.h"
#include "server/core/tree_store.h"
#include "server/server.h"

namespace {

constexpr int kSizes[] = {1'000, 100'000, 1'000'000};

// One node of records per size ("bench1000", ...), written straight into the store the server
// then opens.
bool Seed(const std::filesystem::path& dir, std::string* error) {
    auto store = bench::OpenSeedStore(dir, error);
    if (!store) return false;
    // The fixed seed gives the same records on every run. One generator serves all sizes in turn,
    // so reordering kSizes changes the data.
    std::mt19937 random(7);
    for (int size : kSizes) {
        const bool ok = bench::WriteInChunks(
            *store, size, 20'000,
            [&](server::Txn& txn, int i) {
                const server::Json record{
                    {"Likes", random() % 500},
                    {"Dislikes", random() % 200},
                    {"Downloads", random() % 5000},
                    {"uploadTime", 1'700'000'000'000LL + random() % 100'000'000}};
                // "game" has to match the ns=game in the URL that main opens, or the queries would
                // look in another namespace.
                return txn.Put("game", {"bench" + std::to_string(size), bench::RecordId(i)}, record,
                               error);
            },
            error);
        if (!ok) return false;
    }
    // Closed here because the server opens the same directory next.
    store->Close();
    return true;
}

// Set up in main and reached through the global pointer, since a benchmark function receives only
// its State. The transport is shared with the database options so that the benchmark can read its
// byte counter.
struct Fixture {
    std::unique_ptr<server::Server> srv;
    std::shared_ptr<bench::MeteredTransport> transport =
        std::make_shared<bench::MeteredTransport>();
    cloud::Database db;
};
Fixture* fixture = nullptr;

bool WaitForPage() {
    while (!SceneBrowser::isReady() && !SceneBrowser::queryFailed())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    return SceneBrowser::isReady();
}

// The first page of an order. Argument: the number of records.
void BM_FirstPage(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    SceneBrowser::SetDatabaseReference(fixture->db.Root().Child("bench" + std::to_string(size)));
    std::uint64_t bytes = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const std::uint64_t before = fixture->transport->received;
        SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::LIKES);
        if (!WaitForPage()) {
            state.SkipWithError("the page read failed");
            break;
        }
        rows = SceneBrowser::GetScenes()->size();
        bytes += fixture->transport->received - before;
    }
    if (rows != static_cast<std::size_t>(SceneBrowser::kPageRows))
        state.SkipWithError(("rows " + std::to_string(rows)).c_str());
    state.counters["bytes/page"] =
        static_cast<double>(bytes) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

// Pages 2 to 21 one after the other, each asked for by the cursor the page before read (no
// read ahead: every page is a request of its own). Argument: the number of records.
void BM_NextPages(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    constexpr int kPages = 20;
    SceneBrowser::SetDatabaseReference(fixture->db.Root().Child("bench" + std::to_string(size)));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::DOWNLOADS);
        WaitForPage();
        const std::uint64_t before = fixture->transport->received;
        state.ResumeTiming();
        for (int page = 1; page <= kPages; ++page) {
            SceneBrowser::GetPageAsync(page);
            if (!WaitForPage() || SceneBrowser::GetScenes()->size() !=
                                      static_cast<std::size_t>(SceneBrowser::kPageRows)) {
                state.SkipWithError("a page read failed or came short");
                return;
            }
        }
        bytes += fixture->transport->received - before;
    }
    const double pages = static_cast<double>(kPages) *
                         static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["bytes/page"] = static_cast<double>(bytes) / pages;
    state.SetLabel(std::to_string(kPages) + " pages a run");
}

BENCHMARK(BM_FirstPage)
    ->ArgName("records")
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_NextPages)
    ->ArgName("records")
    ->Arg(1'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture f;
    fixture = &f;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("smashwick-bench-scene-browser-" + std::to_string(std::random_device{}()));
    std::string error;
    if (!Seed(dir, &error)) {
        std::fprintf(stderr, "seeding failed: %s\n", error.c_str());
        return 1;
    }
    // Open access, and the records' index as the default rules have it for "scene".
    {
        std::filesystem::create_directories(dir / "rules");
        std::ofstream rules(dir / "rules" / "game.json");
        rules
            << R"({"rules": {".read": true, ".write": true, "$records": {".indexOn": ["Downloads", "Likes", "Dislikes", "uploadTime"]}}})";
    }
    const auto building = std::chrono::steady_clock::now();
    server::ServerOptions o;
    o.dataDir = dir;
    o.openAccess = true;
    o.writesPerSecondPerIp = 0;
    f.srv = server::Server::Start(o, &error);
    if (!f.srv) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(
        stderr, "indexed in %.1f s\n",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - building).count());
    cloud::DatabaseOptions options;
    options.transport = f.transport;
    auto db = cloud::Database::FromUrl(f.srv->Origin() + "/?ns=game", options);
    if (!db) {
        std::fprintf(stderr, "database: %s\n", db.ErrorMessage().c_str());
        return 1;
    }
    f.db = db.Value();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SceneBrowser::SetDatabaseReference({});
    f.srv->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
