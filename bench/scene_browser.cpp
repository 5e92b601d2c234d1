// The shared-scene query on a loopback server: from GetScenesAsync to isReady() over 1,000,
// 10,000 and 100,000 records, with the bytes read per query. The goal is a list ready within
// 0.5 s at 10,000 records.

#include "online/scene_browser.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "bench/bench_store.h"
#include "bench/bench_transport.h"
#include "cloud/database.h"
#include "server/core/tree_store.h"
#include "server/server.h"

namespace {

constexpr int kSizes[] = {1'000, 10'000, 100'000};

// One node of records per size ("bench1000", ...), written straight into the store the server
// then opens.
bool Seed(const std::filesystem::path& dir, std::string* error) {
    auto store = bench::OpenSeedStore(dir, error);
    if (!store) return false;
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
                return txn.Put("game", {"bench" + std::to_string(size), bench::RecordId(i)}, record,
                               error);
            },
            error);
        if (!ok) return false;
    }
    store->Close();
    return true;
}

struct Fixture {
    std::unique_ptr<server::Server> srv;
    std::shared_ptr<bench::MeteredTransport> transport =
        std::make_shared<bench::MeteredTransport>();
    cloud::Database db;
};
Fixture* fixture = nullptr;

// Argument: the number of records.
void BM_QueryToReady(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    SceneBrowser::SetDatabaseReference(fixture->db.Root().Child("bench" + std::to_string(size)));
    std::uint64_t bytes = 0;
    std::size_t listed = 0;
    bool failed = false;
    for (auto _ : state) {
        const std::uint64_t before = fixture->transport->received;
        SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::LIKES);
        while (!SceneBrowser::isReady() && !SceneBrowser::queryFailed())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (SceneBrowser::queryFailed()) {
            state.SkipWithError("the query failed");
            failed = true;
            break;
        }
        listed = SceneBrowser::GetScenes()->size();
        bytes += fixture->transport->received - before;
    }
    if (listed != static_cast<std::size_t>(size) && !failed)
        state.SkipWithError(("listed " + std::to_string(listed)).c_str());
    state.counters["scenes"] = static_cast<double>(listed);
    state.counters["bytes/query"] =
        static_cast<double>(bytes) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

BENCHMARK(BM_QueryToReady)
    ->ArgName("records")
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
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
    server::ServerOptions o;
    o.dataDir = dir;
    o.openAccess = true;
    o.writesPerSecondPerIp = 0;
    f.srv = server::Server::Start(o, &error);
    if (!f.srv) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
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
