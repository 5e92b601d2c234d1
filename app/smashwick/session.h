// One running game: the runtime and its systems (GameSystems, in the engine's frame order) and
// the first screen loaded.
#pragma once

#include <memory>
#include <string>

#include "app/smashwick/game_systems.h"
#include "engine/audio/audio_system.h"
#include "engine/core/runtime.h"
#include "engine/input/input_source.h"
#include "engine/render/renderer.h"

namespace smashwick {

// The screen the game opens on: the privacy consent, which carries STEPPER and forwards to the
// intro at once when the player accepted before.
inline constexpr const char* kFirstScreen = "Consent";

// Registers every screen the program knows. Idempotent.
void RegisterScreens();

class Session {
  public:
    // Opens on the first screen; with another `startScreen` (registered) the first screen is
    // built and started for one frame, so whatever it keeps across screens starts as on a
    // normal start, and then `startScreen` replaces it.
    Session(std::unique_ptr<engine::InputSource> input, std::unique_ptr<engine::Renderer> renderer,
            engine::AudioSystem::Device audioDevice, const std::string& startScreen = kFirstScreen);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Adds the report's own fields: screen, frame, time, physicsTime, objects, screens (every
    // screen load with its frame) and quit (the frame the game was asked to quit in, or null).
    void AddReportFields();

    void Frame(double dt) { runtime_.Frame(dt); }
    // The application quits: the online services finish (writes already on their way get
    // their moment, then the databases go offline), then the network work ends: requests still
    // on their way are abandoned and the worker threads joined. The destructor does it when
    // nobody did.
    void Quit();
    engine::Runtime& runtime() { return runtime_; }
    engine::InputSource& input() { return systems_.input(); }
    engine::Renderer& renderer() { return systems_.renderer(); }

  private:
    engine::Runtime runtime_;
    // After the runtime, so the systems go before it does (and after the quit).
    GameSystems systems_;
};

}  // namespace smashwick
