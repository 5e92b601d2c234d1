// Sound: turns playing AudioSources into voices of a software mixer and sends the mix to the
// SDL audio device. Without a device (headless runs, CI, no sound card) it runs on the null
// device: sources keep their game-time timing and nothing is heard. Register it after physics
// and before the renderer; it syncs the voices in Draw, after every Play of the frame.
#pragma once

#include <memory>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/core/ref.h"
#include "engine/core/system.h"

namespace engine {

class AudioOutput;
class AudioSource;

class AudioSystem : public System {
  public:
    // NONE: the null device, as in headless runs. CAPTURE: no device either, but every frame
    // mixes the frame's share of samples (stereo, at the clips' rate) into Captured(), so tests
    // and tools hear exactly what a sound card would be sent.
    enum class Device { DEFAULT, NONE, CAPTURE };

    explicit AudioSystem(Device device = Device::DEFAULT);
    ~AudioSystem() override;

    // The game's mute; kept across AudioSystems (the setting outlives a device reopen).
    static void SetMuted(bool muted);
    static bool IsMuted() { return muted_; }

    bool HasDevice() const { return output_ != nullptr; }
    // Voices in the mixer (the sounds being heard, or that would be on a real device).
    std::size_t VoiceCount() const { return mixer_.VoiceCount(); }

    void Draw() override;

    // The interleaved stereo samples a CAPTURE device mixed so far; empty for the others.
    const std::vector<float>& Captured() const { return captured_; }
    // The mixer's limiter, as Mixer::LimiterLow reads it.
    float LimiterLow() const { return mixer_.LimiterLow(); }

  private:
    struct Playing {
        Ref<AudioSource> source;
        std::uint64_t play;
        Mixer::VoiceId voice;
    };

    Mixer mixer_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<Playing> playing_;
    bool capture_ = false;
    std::vector<float> captured_;
    double captureOwed_ = 0;  // frames of samples due but not yet mixed
    static inline bool muted_ = false;
};

}  // namespace engine
