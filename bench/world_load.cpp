// A 2,000-block building on the real island with the real block templates: loading it from its
// text (parse and instantiate), a frame once it has settled, and a frame in the seconds after
// a mega dynamite went off at its foot. The same blast at the foot of the largest built-in
// building measures what a player meets on a phone: game and physics of a frame, without its
// picture.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "bench/play_world.h"
#include "content/blocks.h"
#include "content/effects.h"
#include "content/game_content.h"
#include "content/scenes/built_in_scenes.h"
#include "content/sounds.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "testsupport/play_world.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/material.h"
#include "world/tobrack_made_scene.h"

namespace {

constexpr int kRows = 22;
constexpr float kSide = 0.3f;  // blocks at 0.3 scale
// Columns stand a hair apart: touching boxes would push each other out and spread the building.
constexpr float kPitch = 0.31f;

// Columns of half-size crates and concrete blocks across the island, each standing on the curved
// ground (so neighbours sit a little staggered, like bricks).
std::string BuildingText(int blocks) {
    const int columns = (blocks + kRows - 1) / kRows;
    std::ostringstream text;
    for (int c = 0; c < columns; ++c) {
        const float x = (c - columns / 2.0f + 0.5f) * kPitch;
        const float ground = -250 + std::sqrt(245.0f * 245.0f - x * x);
        for (int r = 0; r < kRows && c * kRows + r < blocks; ++r) {
            const char* kind = (r + c) % 3 == 0 ? "ConcreteBlock" : "Crate";
            const float y = ground + kSide * (r + 0.5f) + 0.01f * r;
            text << kind << "|1|0|" << kSide << '|' << kSide << '|' << x << '|' << y << '\n';
        }
    }
    return text.str();
}

std::shared_ptr<const TextAsset> Building(int blocks) {
    return std::make_shared<const TextAsset>(TextAsset{"Block City", BuildingText(blocks)});
}

using bench::LargestBuiltInScene;

// The play screen's world without its UI, and a building of `blocks` loaded into it.
struct PlayWorld : bench::PlayWorld {
    void Load(int blocks = 2000) {
        DestructionSceneManager::LoadScene(std::make_shared<TobrackMadeScene>(Building(blocks)));
    }
};

// Sets off a mega dynamite on the ground just beside the building's left foot, where a player
// drops one, and times each frame of the 3 s after it: the counters give the mean, the 99th
// percentile and the worst frame over all iterations, each a fresh world, and the physics
// steps the frame budget left out (the slow motion).
// `load` builds the building and returns its name for the label.
void FramesAfterMegaDynamite(benchmark::State& state, std::string (*load)(PlayWorld&)) {
    std::vector<double> ms;
    long long skipped = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<PlayWorld>();
        state.SetLabel(load(*world));
        world->Run(4);  // the drag steps are over and the building has come to rest
        bench::SetOffMegaDynamite();
        const long long skippedBefore = world->runtime.SkippedFixedSteps();
        state.ResumeTiming();
        for (int frame = 0; frame < 180; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            world->runtime.Frame(1.0 / 60);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        state.PauseTiming();
        skipped += world->runtime.SkippedFixedSteps() - skippedBefore;
        state.counters["blocks"] = static_cast<double>(GameRules::FindBlocks().size());
        world.reset();
        state.ResumeTiming();
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    state.counters["max_ms"] = sorted.back();
    state.counters["skipped_steps"] = static_cast<double>(skipped);
}

void BM_LoadBuilding2000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<PlayWorld>();
        state.ResumeTiming();
        world->Load();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadBuilding2000)->Unit(benchmark::kMillisecond);

void BM_FrameSettled2000(benchmark::State& state) {
    PlayWorld world;
    world.Load();
    world.Run(0.05);
    state.counters["loaded"] = static_cast<double>(GameRules::FindBlocks().size());
    world.Run(4);  // the drag steps are over and the columns have come to rest
    for (auto _ : state) world.runtime.Frame(1.0 / 60);
    state.counters["blocks"] = static_cast<double>(GameRules::FindBlocks().size());
}
BENCHMARK(BM_FrameSettled2000)->Unit(benchmark::kMillisecond);

void BM_FrameAfterMegaDynamite2000(benchmark::State& state) {
    FramesAfterMegaDynamite(state, [](PlayWorld& world) {
        world.Load();
        return std::string("Block City");
    });
}
BENCHMARK(BM_FrameAfterMegaDynamite2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A smaller building of the same small blocks: here a frame holds at most one physics step, so
// the worst frame is the worst step.
void BM_FrameAfterMegaDynamite400(benchmark::State& state) {
    FramesAfterMegaDynamite(state, [](PlayWorld& world) {
        world.Load(400);
        return std::string("Block Town");
    });
}
BENCHMARK(BM_FrameAfterMegaDynamite400)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FrameAfterMegaDynamiteLargestScene(benchmark::State& state) {
    FramesAfterMegaDynamite(state, [](PlayWorld&) {
        const auto scene = PlayWorld::LargestBuiltInScene();
        DestructionSceneManager::LoadScene(scene);
        return scene->name;
    });
}
BENCHMARK(BM_FrameAfterMegaDynamiteLargestScene)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
