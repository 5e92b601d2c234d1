// The play world the frame benchmarks time (the test-support one, quiet, seed 5) and the blast
// they time: shared by bench_world_load and the side-by-side blast program that runs natively
// and in wasm.
#pragma once

#include <algorithm>
#include <limits>
#include <memory>

#include "testsupport/play_world.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace bench {

struct PlayWorld : testsupport::PlayWorld {
    PlayWorld() : testsupport::PlayWorld({.seed = 5, .quiet = true}) {}
};

// The built-in scene with the most blocks.
inline std::shared_ptr<DestructionScene> LargestBuiltInScene() {
    return testsupport::PlayWorld::LargestBuiltInScene();
}

// A mega dynamite on the ground just beside the building's left foot, where a player drops one.
inline void SetOffMegaDynamite() {
    float left = std::numeric_limits<float>::max();
    for (Material* block : GameRules::FindBlocks())
        left = std::min(left, block->transform().Position().x);
    Effects::SummonEffect(Effects::Effect::EXPLOSION, {left - 0.5f, -4.5f}, 0, 100000);
}

}  // namespace bench
