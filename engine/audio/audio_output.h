// Where the mixer's sound goes: the SDL audio device, or nowhere (the null device). Internal to
// engine/audio.
#pragma once

#include <memory>
#include <string>

namespace engine {

class Mixer;

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // The device thread calls Mixer::Mix; every other mixer call goes between Lock and Unlock.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual int SampleRate() const = 0;
};

// Opens the default SDL audio device feeding from `mixer` (which must outlive the output).
// nullptr with `why` set when there is no usable device.
std::unique_ptr<AudioOutput> OpenSdlAudioOutput(Mixer& mixer, std::string& why);

}  // namespace engine
