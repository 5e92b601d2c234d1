// The play screen's world without its UI (island, sea, Assets and the scene manager) and the
// blast the frame benchmarks time: shared by bench_world_load and the side-by-side blast
// program that runs natively and in wasm.
#pragma once

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "bench/bench_folder.h"
#include "content/effects.h"
#include "content/game_content.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace bench {

struct PlayWorld {
    PlayWorld() {
        engine::DataDirectory::Set(folder.path);
        engine::Settings::Open(folder.path / "settings.txt");
        engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
        engine::Device::Seed(5);
        GameRules::Init();
        content::BuildWorld();
        engine::Object* object = runtime.CreateObject("Assets");
        runtime.BeginBuild();
        Assets* assets = object->AddComponent<Assets>();
        content::FillAssets(*assets);
        runtime.EndBuild();
        runtime.CreateObject("SceneManager")->AddComponent<DestructionSceneManager>();
    }
    void Run(double seconds) {
        for (int i = 0; i < seconds * 60; ++i) runtime.Frame(1.0 / 60);
    }

    Folder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
};

// The built-in scene with the most blocks.
inline std::shared_ptr<DestructionScene> LargestBuiltInScene() {
    std::string best;
    std::ptrdiff_t most = 0;
    for (const auto& text : Assets::me->sceneTextAssets) {
        const std::ptrdiff_t lines = std::count(text->text.begin(), text->text.end(), '\n');
        if (lines > most) most = lines, best = text->name;
    }
    return Assets::FindScene(best);
}

// A mega dynamite on the ground just beside the building's left foot, where a player drops one.
inline void SetOffMegaDynamite() {
    float left = std::numeric_limits<float>::max();
    for (Material* block : GameRules::FindBlocks())
        left = std::min(left, block->transform().Position().x);
    Effects::SummonEffect(Effects::Effect::EXPLOSION, {left - 0.5f, -4.5f}, 0, 100000);
}

}  // namespace bench
