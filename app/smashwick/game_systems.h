// The runtime's systems of a game, in the frame order the engine expects: the input source, the
// ad's input guard, UI, the online services' main-thread queue, physics, audio and the renderer.
// Made, they are registered on the runtime in that order; destroyed, they are taken off it
// again in the opposite order. The program's session holds one, and so does the benchmark that
// plays the game undrawn, so both run the frame in the same order.
#pragma once

#include <memory>

#include "cloud/main_thread.h"
#include "engine/audio/audio_system.h"
#include "engine/core/runtime.h"
#include "engine/input/input_source.h"
#include "engine/physics/physics_world.h"
#include "engine/render/renderer.h"
#include "engine/render/ui_system.h"
#include "online/admob.h"

namespace smashwick {

class GameSystems {
  public:
    // `runtime` outlives the systems.
    GameSystems(engine::Runtime& runtime, std::unique_ptr<engine::InputSource> input,
                std::unique_ptr<engine::Renderer> renderer,
                engine::AudioSystem::Device audioDevice);
    ~GameSystems();
    GameSystems(const GameSystems&) = delete;
    GameSystems& operator=(const GameSystems&) = delete;

    engine::InputSource& input() { return *input_; }
    engine::Renderer& renderer() { return *renderer_; }

  private:
    engine::Runtime& runtime_;
    std::unique_ptr<engine::InputSource> input_;
    ADMOB::InputGuard adGuard_;
    engine::UiSystem ui_;
    cloud::MainThreadSystem mainThread_;
    std::unique_ptr<engine::PhysicsWorld> physics_;
    engine::AudioSystem audio_;
    std::unique_ptr<engine::Renderer> renderer_;
};

}  // namespace smashwick
