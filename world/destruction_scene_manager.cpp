#include "world/destruction_scene_manager.h"

#include <filesystem>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/game_rules.h"
#include "world/material.h"
#include "world/tobrack_made_scene.h"

namespace {

constexpr std::int32_t kPlayCountBound = 10'000'000;

// The blocks now in play: the ones of the scene in play that have taken their start height. A
// block that has not started would count with its full height. One on its way out this frame
// (swallowed by the sea) still counts: it goes to the departed ones only at the end of the frame.
std::vector<Material*> BlocksInPlay() {
    std::vector<Material*> blocks;
    for (Material* block : GameRules::FindBlocks()) {
        if (block->HasStarted() && block->sceneNumber == GameRules::sceneNumber)
            blocks.push_back(block);
    }
    return blocks;
}

// Blocks subscribe to RemoveMaterial when they start, so the blocks of a scene loaded earlier in
// this same frame never hear it; left alone they would stay inside the next building.
void RemoveUnstartedBlocks() {
    for (Material* block : GameRules::FindBlocks()) {
        if (!block->HasStarted() && !block->object().IsBeingDestroyed())
            engine::Destroy(&block->object());
    }
}

}  // namespace

void DestructionSceneManager::Awake() {
    me = this;
}

void DestructionSceneManager::Start() {
    if (!requestedScene.empty()) {
        const std::string argument = requestedScene;
        requestedScene.clear();
        engine::Result<std::shared_ptr<DestructionScene>> scene = SceneFromArgument(argument);
        if (scene) {
            LoadScene(scene.Value());
            return;
        }
        engine::Log::Error("Scene \"" + argument + "\" not loaded: " + scene.ErrorMessage());
    }
    if (GameRules::currentScene) {
        LoadScene(GameRules::currentScene);
    } else {
        LoadRandomScene();
    }
}

void DestructionSceneManager::OnDestroy() {
    if (me == this) me = nullptr;
}

DestructionSceneManager::~DestructionSceneManager() {
    if (me == this) me = nullptr;
}

void DestructionSceneManager::LoadScene(const std::shared_ptr<DestructionScene>& scene) {
    GameRules::NewScene();
    GameRules::RemoveTool.Raise();
    GameRules::RemoveMaterial.Raise();
    RemoveUnstartedBlocks();
    GameRules::currentScene = scene;
    if (scene) {
        scene->Load();
    } else {
        engine::Log::Warning("No scene to load; the world stays empty");
    }
    GameRules::SetMaterialFriction.Raise(loadDrag);
    if (me) me->ScheduleReduceDrag();
}

void DestructionSceneManager::ScheduleReduceDrag() {
    // Each load starts its own chain; a chain already running goes on (it stops at 0 anyway).
    Invoke("ReduceDrag", dragStepSeconds, [this] { ReduceDrag(); });
}

void DestructionSceneManager::ReduceDrag() {
    if (GameRules::friction > 0) {
        GameRules::SetMaterialFriction.Raise(GameRules::friction - 1);
        ScheduleReduceDrag();
    }
}

void DestructionSceneManager::LoadRandomScene() {
    std::shared_ptr<DestructionScene> next;
    const std::shared_ptr<DestructionScene> current = GameRules::currentScene;
    if (current) {
        std::int32_t fewest = kPlayCountBound;
        for (const auto& scene : Assets::scenes) {
            if (scene->Equals(*current)) continue;
            if (scene->playCount < fewest) {
                fewest = scene->playCount;
                next = scene;
            }
        }
        if (!next) {
            engine::Log::Warning("No other built-in scene to go to; playing '" + current->name +
                                 "' again");
            next = current;
        }
    } else if (!Assets::scenes.empty()) {
        const int r = engine::Device::RandomInt(0, Assets::sceneCount());
        next = Assets::scenes[static_cast<std::size_t>(r)];
    } else {
        engine::Log::Warning("No built-in scenes to choose from; the world stays empty");
    }

    // Measured now, before the new blocks arrive: at SceneChanged the old blocks are still
    // found (they go at the end of the frame) and the new ones count with their full heights.
    GameRules::sceneChangeDestruction = GameRules::GetDestruction(BlocksInPlay());
    if (next) {
        GameRules::currentScene = next;
        LoadScene(next);
    }
    GameRules::SceneChanged.Raise();
    GameRules::sceneChangeDestruction.reset();
}

void DestructionSceneManager::ReloadScene() {
    LoadScene(GameRules::currentScene);
}

engine::Result<std::shared_ptr<DestructionScene>> DestructionSceneManager::SceneFromArgument(
    const std::string& argument) {
    if (std::shared_ptr<DestructionScene> builtIn = Assets::FindScene(argument)) return builtIn;
    const std::filesystem::path file(argument);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return engine::Error{"no built-in scene and no file of that name"};
    }
    engine::Result<std::string> text = engine::ReadTextFile(file);
    if (!text) return engine::Error{text.ErrorMessage()};
    auto asset = std::make_shared<TextAsset>();
    asset->name = file.stem().string();
    asset->text = std::move(text.Value());
    return std::shared_ptr<DestructionScene>(std::make_shared<TobrackMadeScene>(asset));
}

DestructionSceneManager::Report DestructionSceneManager::GetReport() {
    Report report;
    if (GameRules::currentScene) report.scene = GameRules::currentScene->name;
    for (Material* block : GameRules::FindBlocks())
        if (!block->object().IsBeingDestroyed()) ++report.blocks;
    report.destruction = GameRules::GetDestruction(BlocksInPlay());
    report.bucksCount = GameRules::bucksCount;
    return report;
}
