/*
 * Builds the play world in its constructor, steps it in fixed frames and picks the largest
 * built-in scene. The data folder and settings are set first, so that what is built later finds
 * the fresh ones. The scene manager comes last, when the island and the filled Assets are already
 * there.
 */
#include "testsupport/play_world.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "content/game_content.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "world/assets.h"
#include "world/destruction_scene.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"

namespace testsupport {

PlayWorld::PlayWorld(const PlayWorldOptions& options) {
    engine::DataDirectory::Set(folder.Path());
    engine::Settings::Open(folder / "settings.txt");
    if (options.quiet) engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
    engine::Device::Seed(options.seed);
    // The width alone decides whether there is a renderer and a camera; the height is not looked
    // at.
    if (options.pictureWidth > 0) {
        auto made = engine::Renderer::CreateHeadless(options.pictureWidth, options.pictureHeight);
        if (!made) throw std::runtime_error("no headless renderer: " + made.ErrorMessage());
        renderer = std::move(made.Value());
        renderer->SetDrawEveryFrame(true);
        runtime.AddSystem(renderer.get());
    }
    GameRules::Init();
    if (renderer) {
        engine::Object* camera = runtime.CreateObject("Main Camera");
        camera->tag = "MainCamera";
        camera->transform().SetPosition({0, 3, -10});
        camera->AddComponent<engine::Camera>()->orthographicSize = 12;
    }
    content::BuildWorld();
    engine::Object* object = runtime.CreateObject("Assets");
    // Awake waits for EndBuild, so Assets wakes with its fields already filled.
    runtime.BeginBuild();
    Assets* assets = object->AddComponent<Assets>();
    content::FillAssets(*assets);
    runtime.EndBuild();
    runtime.CreateObject("SceneManager")->AddComponent<DestructionSceneManager>();
}

PlayWorld::~PlayWorld() {
    // Members go in reverse order, the renderer before the runtime, which would otherwise be left
    // holding a pointer to it.
    if (renderer) runtime.RemoveSystem(renderer.get());
}

void PlayWorld::Run(double seconds) {
    // A part of a frame counts as a whole one: 0.51 s is 30.6 frames, so 31 are run.
    for (int i = 0; i < seconds * 60; ++i) runtime.Frame(1.0 / 60);
}

std::shared_ptr<DestructionScene> PlayWorld::LargestBuiltInScene() {
    std::string best;
    std::ptrdiff_t most = 0;
    for (const auto& text : Assets::me->sceneTextAssets) {
        // Blocks are counted by their line ends. Of equal scenes the first one wins, and
        // Assets::me must exist by now.
        const std::ptrdiff_t lines = std::count(text->text.begin(), text->text.end(), '\n');
        if (lines > most) most = lines, best = text->name;
    }
    return Assets::FindScene(best);
}

}  // namespace testsupport
