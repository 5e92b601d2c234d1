// Client-side work of the hosted-database client: re-sorting an ordered answer (a rank query
// reads the whole leaderboard section), parsing the event stream, and applying stream events
// to the listened copy.
#include <benchmark/benchmark.h>

#include <random>

#include "cloud/json_tree.h"
#include "cloud/snapshot.h"
#include "cloud/sse.h"

namespace {

// A leaderboard section in export form, as the server answers an ordered read.
std::string LeaderboardAnswer(int entries) {
    // A fixed seed, so repeated runs of one build measure the same board.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> score(0, 100000);
    nlohmann::json board = nlohmann::json::object();
    for (int i = 0; i < entries; ++i) {
        double s = score(rng);
        // The index at the end keeps keys distinct even if the generator repeats a number. The
        // score is stored as the priority too, which is what BM_RankQueryResult sorts by.
        board["user-" + std::to_string(rng()) + "-" + std::to_string(i)] = {{".value", s},
                                                                            {".priority", s}};
    }
    return board.dump();
}

// Times parsing, building the snapshot and sorting together; the text is made once, outside the
// loop.
void BM_RankQueryResult(benchmark::State& state) {
    std::string text = LeaderboardAnswer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto j = nlohmann::json::parse(text);
        auto s =
            cloud::Snapshot::FromJson("Destruction", j).Sorted({cloud::OrderKind::PRIORITY, ""});
        benchmark::DoNotOptimize(s.ChildrenCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RankQueryResult)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SseParse(benchmark::State& state) {
    std::string stream;
    // Adds whole pairs of events, 91 bytes each, so the stream ends on an event boundary just past
    // 1 MiB.
    while (stream.size() < (1u << 20))
        stream +=
            "event: put\ndata: {\"path\":\"/Users/ActiveUsers\",\"data\":12345}\n\n"
            "event: keep-alive\ndata: null\n\n";
    std::size_t chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        cloud::SseParser parser;
        std::size_t events = 0;
        // Chunks ignore event boundaries: the first event is 61 bytes, so a 64-byte chunk ends 3
        // bytes into the second and the parser must carry the rest over. substr shortens the last
        // chunk.
        for (std::size_t i = 0; i < stream.size(); i += chunk)
            events += parser.Feed(std::string_view(stream).substr(i, chunk)).size();
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_SseParse)->Arg(64)->Arg(16384);

void BM_ApplyPutToListenedTree(benchmark::State& state) {
    nlohmann::json tree;
    cloud::ApplyPut(tree, "/", nlohmann::json::parse(LeaderboardAnswer(1000)));
    int i = 0;
    for (auto _ : state) {
        // The index wraps at 1000, so the tree grows from 1,000 children to at most 2,000, and
        // later puts land on existing paths.
        cloud::ApplyPut(tree, "/user-x-" + std::to_string(i++ % 1000) + "/score", i);
        benchmark::DoNotOptimize(tree.size());
    }
}
BENCHMARK(BM_ApplyPutToListenedTree);

}  // namespace

BENCHMARK_MAIN();
