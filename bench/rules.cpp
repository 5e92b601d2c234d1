// The cost of one access-rules check, as every database request pays it: the leaderboard's
// write rule (a player writes their own score, which must be a number carrying itself as
// priority) and reads, over an in-memory section of 10,000 scores. Also the regex of a rule on
// a 10,000-character string that would make a backtracking matcher explode.

#include "server/core/rules.h"

#include <benchmark/benchmark.h>

#include <string>

#include "server/core/rule_regex.h"

namespace {

const char* const kRules = R"J({"rules": {
    "LEADERBOARD": {".read": true, "$section": {"$uid": {
        ".write": "auth != null && auth.uid == $uid",
        ".validate": "newData.isNumber() && newData.val() >= 0 && newData.getPriority() == newData.val()"
    }}},
    "scene": {"$name": {
        ".read": "root.child('scene/' + $name + '/owner').val() == auth.uid",
        ".write": "!data.exists() || data.child('owner').val() == auth.uid"
    }}
}})J";

constexpr int kScores = 10'000;
const std::string kPlayer = "Xb3kP9qLmT2vRw7yZc4nHs8dFg1j";  // a uid of the usual length

std::string PlayerId(int i) {
    return "player" + std::to_string(i) + "-0123456789abcdefghij";
}

struct Fixture {
    std::unique_ptr<server::Rules> rules;
    server::MemoryRuleTree tree{nullptr};

    Fixture() {
        std::string error;
        rules = server::Rules::Parse(kRules, &error);
        if (!rules) std::abort();
        server::Json section = server::Json::object();
        for (int i = 0; i < kScores; ++i) section[PlayerId(i)] = {{".value", i}, {".priority", i}};
        section[kPlayer] = {{".value", 5}, {".priority", 5}};
        server::Json scenes = server::Json::object();
        for (int i = 0; i < 100; ++i)
            scenes["scene" + std::to_string(i)] = {{"owner", PlayerId(i)}, {"title", "Tower"}};
        scenes["mine"] = {{"owner", kPlayer}, {"title", "Bridge"}};
        tree = server::MemoryRuleTree(
            {{"LEADERBOARD", {{"Destruction", std::move(section)}}}, {"scene", std::move(scenes)}});
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

const server::Path kScorePath = {"LEADERBOARD", "Destruction", kPlayer};
const server::RuleContext kCtx{{kPlayer}, 1700000000000};

void BM_CanWriteLeaderboard(benchmark::State& state) {
    Fixture& f = TheFixture();
    server::OverlayTree after(f.tree, {{kScorePath, {{".value", 42}, {".priority", 42}}}});
    const std::vector<server::Path> changed = {kScorePath};
    for (auto _ : state) {
        server::RuleVerdict v = f.rules->CanWrite(kCtx, changed, f.tree, after);
        if (!v) state.SkipWithError(v.reason.c_str());
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CanWriteLeaderboard);

// As the server runs it: the overlay of the planned write is built for each request.
void BM_CanWriteLeaderboardWithOverlay(benchmark::State& state) {
    Fixture& f = TheFixture();
    const std::vector<server::Path> changed = {kScorePath};
    for (auto _ : state) {
        server::OverlayTree after(f.tree, {{kScorePath, {{".value", 42}, {".priority", 42}}}});
        server::RuleVerdict v = f.rules->CanWrite(kCtx, changed, f.tree, after);
        if (!v) state.SkipWithError(v.reason.c_str());
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CanWriteLeaderboardWithOverlay);

void BM_CanWriteLeaderboardRefused(benchmark::State& state) {
    Fixture& f = TheFixture();
    server::OverlayTree after(f.tree, {{kScorePath, {{".value", 42}, {".priority", 41}}}});
    const std::vector<server::Path> changed = {kScorePath};
    for (auto _ : state) {
        server::RuleVerdict v = f.rules->CanWrite(kCtx, changed, f.tree, after);
        if (v) state.SkipWithError("a wrong priority was accepted");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CanWriteLeaderboardRefused);

// The leaderboard's query: granted by a constant above, no data read.
void BM_CanReadSection(benchmark::State& state) {
    Fixture& f = TheFixture();
    const server::Path path = {"LEADERBOARD", "Destruction"};
    for (auto _ : state) {
        server::RuleVerdict v = f.rules->CanRead(kCtx, path, f.tree);
        if (!v) state.SkipWithError(v.reason.c_str());
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CanReadSection);

// A read whose rule reads the data: the scene's owner, found through root.child().
void BM_CanReadOwnedScene(benchmark::State& state) {
    Fixture& f = TheFixture();
    const server::Path path = {"scene", "mine"};
    for (auto _ : state) {
        server::RuleVerdict v = f.rules->CanRead(kCtx, path, f.tree);
        if (!v) state.SkipWithError(v.reason.c_str());
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CanReadOwnedScene);

void BM_RegexPathological10k(benchmark::State& state) {
    std::string error;
    auto re = server::RuleRegex::Compile("(a*)*b", "", &error);
    const std::string text(10'000, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(re->Search(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 10'000);
}
BENCHMARK(BM_RegexPathological10k);

}  // namespace

BENCHMARK_MAIN();
