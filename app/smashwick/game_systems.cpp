#include "app/smashwick/game_systems.h"

namespace smashwick {

GameSystems::GameSystems(engine::Runtime& runtime, std::unique_ptr<engine::InputSource> input,
                         std::unique_ptr<engine::Renderer> renderer,
                         engine::AudioSystem::Device audioDevice)
    : runtime_(runtime),
      input_(std::move(input)),
      audio_(audioDevice),
      renderer_(std::move(renderer)) {
    // The physics world adds itself when made, so it is made between the UI and the audio.
    runtime_.AddSystem(input_.get());
    runtime_.AddSystem(&adGuard_);
    runtime_.AddSystem(&ui_);
    runtime_.AddSystem(&mainThread_);
    physics_ = std::make_unique<engine::PhysicsWorld>(runtime_);
    runtime_.AddSystem(&audio_);
    runtime_.AddSystem(renderer_.get());
}

GameSystems::~GameSystems() {
    // The physics world takes itself off when it goes, after these.
    runtime_.RemoveSystem(renderer_.get());
    runtime_.RemoveSystem(&audio_);
    runtime_.RemoveSystem(&mainThread_);
    runtime_.RemoveSystem(&ui_);
    runtime_.RemoveSystem(&adGuard_);
    runtime_.RemoveSystem(input_.get());
}

}  // namespace smashwick
