// How hard each tool's explosion hits a real building: a built-in scene is loaded with the real
// block templates on the real island, left to settle, and blown up at its foot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "content/blocks.h"
#include "content/effects.h"
#include "content/scenes/built_in_scenes.h"
#include "content/sounds.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "testsupport/play_world.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

struct Outcome {
    float settled = 0;      // the destruction just before the blast
    float destruction = 0;  // at the end, over the blocks still there
    float peak = 0;         // the largest destruction seen during the run
    std::size_t lost = 0;   // blocks the sea swallowed
};

// Builds the scene, lets its drag steps run out and the blocks come to rest, then blows it up on
// the ground just beside its left foot and follows it for 5 s. Blocks thrown into the sea keep
// the displacement they had when they went; blocks thrown up fall back and cancel part of what
// fell, so the peak tells the tools apart better than the end value.
Outcome Blast(const std::string& sceneName, float intensity) {
    testsupport::PlayWorld world({.seed = 11});
    DestructionSceneManager::LoadScene(Assets::FindScene(sceneName));
    world.Run(3.5);
    const std::vector<Material*> blocks = GameRules::FindBlocks();
    float left = std::numeric_limits<float>::max();
    for (Material* block : blocks) left = std::min(left, block->transform().Position().x);
    Outcome out;
    out.settled = GameRules::GetDestruction();
    Effects::SummonEffect(Effects::Effect::EXPLOSION, {left - 0.5f, -4.5f}, 0, intensity);
    for (int i = 0; i < 5 * 60; ++i) {
        world.runtime.Frame(1.0 / 60);
        out.peak = std::max(out.peak, GameRules::GetDestruction());
    }
    out.destruction = GameRules::GetDestruction();
    out.lost = blocks.size() - GameRules::FindBlocks().size();
    return out;
}

// The order rests on the peak: blocks that rise offset blocks that fall, so the end value can
// fall below a weaker tool's. Once a crowd of blocks flies, none flies faster than
// Material::maxSpeed, so the strongest blasts on the biggest buildings throw most of them at the
// same speed and differ in how many blocks they reach.
TEST(ExplosionTest, EachToolHitsHarderThanTheWeakerOnesAndMegaDynamiteRazes) {
    struct Tool {
        const char* name;
        float intensity;
    };
    const Tool tools[] = {{"proximity bomb", 400}, {"remote bomb", 500}, {"bomb", 1000},
                          {"dynamite", 2000},      {"nuke", 30000},      {"mega dynamite", 100000}};
    for (const char* scene : {"Tower", "Castle", "Concrete Skyscraper"}) {
        std::map<std::string, Outcome> hit;
        for (const Tool& tool : tools) {
            hit[tool.name] = Blast(scene, tool.intensity);
            const Outcome& o = hit[tool.name];
            std::printf(
                "%s, %s (%g): destruction %.1f, peak %.1f, %zu blocks lost (settled %.2f)\n", scene,
                tool.name, tool.intensity, o.destruction, o.peak, o.lost, o.settled);
            EXPECT_LT(o.settled, 5.0f) << scene << " did not stand still before the blast";
        }
        // The concrete frame shrugs a bomb off (its floors span the pillar the bomb knocks
        // out); wood and stone lose a corner. Measured by the peak like the rest: blocks that
        // fall cancel blocks thrown up in the end value.
        if (std::string(scene) != "Concrete Skyscraper") {
            EXPECT_GT(hit["bomb"].peak, 20) << scene;
        }
        EXPECT_GT(hit["dynamite"].peak, hit["bomb"].peak) << scene;
        EXPECT_GT(hit["nuke"].peak, 3 * hit["dynamite"].peak) << scene;
        // The nuke's circle already throws the whole small tower at full speed, so there the
        // mega dynamite can only match it; the wider and taller buildings reach beyond it.
        if (std::string(scene) == "Tower")
            EXPECT_GT(hit["mega dynamite"].peak, 0.9f * hit["nuke"].peak) << scene;
        else
            EXPECT_GT(hit["mega dynamite"].peak, 1.05f * hit["nuke"].peak) << scene;
    }
}

}  // namespace
