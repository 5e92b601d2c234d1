// One score written to a scene's board of N players, with the hook that keeps the board's best,
// in the store's own transactions. Arg 0: players on the board; arg 1: 0 a player below the top
// raises their score (the usual write), 1 the top entry goes down (the board is read whole).

#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_store.h"
#include "server/core/moderation.h"
#include "testsupport/temp_folder.h"

namespace {

std::string Player(int i) {
    return "player-" + std::to_string(i);
}

void BM_SceneBoardWrite(benchmark::State& state) {
    const int players = static_cast<int>(state.range(0));
    const bool lowerTheTop = state.range(1) != 0;
    testsupport::TempFolder folder("smashwick-scene-board");
    std::string error;
    auto store = bench::OpenSeedStore(folder.Path(), &error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string ns = "game";
    auto entry = [](double v) { return server::Json{{".value", v}, {".priority", v}}; };
    // The top player stands far ahead, so lowering their entry round after round keeps them
    // the top entry that went down.
    auto score = [players](int i) { return i == players - 1 ? 1e9 : 1000.0 + i; };
    if (!bench::WriteInChunks(
            *store, players, 5000,
            [&](server::Txn& txn, int i) {
                return txn.Put(ns, {server::kSceneScoresRoot, "Pyramid", Player(i)},
                               entry(score(i)), &error);
            },
            &error) ||
        !store->Write(
            [&](server::Txn& txn) {
                return txn.Put(ns, {server::kSceneBestRoot, "Pyramid"}, score(players - 1), &error);
            },
            &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const server::CommitHook hook = server::SceneBestHook(ns);
    int round = 0;
    for (auto _ : state) {
        const int who = lowerTheTop ? players - 1 : (round * 7919) % (players - 1);
        const server::Path path = {server::kSceneScoresRoot, "Pyramid", Player(who)};
        const double before = lowerTheTop ? score(who) - round : score(who);
        const double after = lowerTheTop ? before - 1 : before + 0.5;
        const bool ok = store->Write(
            [&](server::Txn& txn) {
                const bool done = txn.Put(ns, path, entry(after), &error) &&
                                  hook.apply(txn, ns, path, entry(before), entry(after), &error);
                txn.touched.clear();  // nobody listens
                return done;
            },
            &error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        ++round;
    }
}

BENCHMARK(BM_SceneBoardWrite)
    ->ArgsProduct({{1000, 100000}, {0, 1}})
    ->ArgNames({"players", "lowerTheTop"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
