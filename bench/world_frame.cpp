// One frame of play at its costliest: the largest built-in building, settled on the island,
// blown up at its foot by a mega dynamite (the real tool, fuse and all). Every iteration is one
// whole frame of the 3 s after the blast: update, physics and the headless draw of the frame.
// The counters give the mean, the 99th percentile and the worst frame over those 3 s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "content/blocks.h"
#include "content/effects.h"
#include "content/game_content.h"
#include "content/scenes/built_in_scenes.h"
#include "content/sounds.h"
#include "content/tools.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "testsupport/play_world.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

using testsupport::PlayWorld;

void BM_FrameAfterMegaDynamite(benchmark::State& state) {
    // The play screen's world and camera without its UI; the frame time includes its picture.
    PlayWorld world({.seed = 5, .quiet = true, .pictureWidth = 1920, .pictureHeight = 1080});
    const auto scene = PlayWorld::LargestBuiltInScene();
    DestructionSceneManager::LoadScene(scene);
    world.Run(4);  // the drag steps are over and the building has come to rest
    float left = std::numeric_limits<float>::max();
    for (Material* block : GameRules::FindBlocks())
        left = std::min(left, block->transform().Position().x);
    engine::Instantiate(*engine::Templates::Find("MegaDynamiteTool"), {left - 0.6f, -4.4f, -1});
    while (world.runtime.FindObjectsOfType<engine::RadialForceEffector>().empty())
        world.runtime.Frame(1.0 / 60);

    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        world.runtime.Frame(1.0 / 60);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    state.counters["blocks"] = static_cast<double>(GameRules::FindBlocks().size());
    state.counters["destruction"] = GameRules::GetDestruction();
    state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    state.counters["max_ms"] = sorted.back();
    state.SetLabel(scene->name);
}
BENCHMARK(BM_FrameAfterMegaDynamite)->Unit(benchmark::kMillisecond)->Iterations(180);

}  // namespace

BENCHMARK_MAIN();
