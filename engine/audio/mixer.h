// The software mixer behind AudioSystem: voices that each play one clip at a volume and pitch,
// summed into the output buffer. It knows no device; the SDL output calls Mix from its audio
// thread while holding the device lock, and AudioSystem takes the same lock around every other
// call, so the mixer itself needs none.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {

class Mixer {
public:
    using VoiceId = std::uint32_t;  // 0 is never a voice

    explicit Mixer(int outputRate = AudioClip::kSampleRate) : outputRate_(outputRate) {}

    // Starts `clip` `offset` seconds in. Volume is clamped to 0..1; pitch scales the playback
    // speed (1 = as recorded) and must be positive.
    VoiceId Play(AudioClipRef clip, float volume, float pitch, bool loop, double offset = 0);
    void Stop(VoiceId id);
    void StopAll();
    void SetVolume(VoiceId id, float volume);
    void SetPitch(VoiceId id, float pitch);
    void SetLoop(VoiceId id, bool loop);
    bool IsPlaying(VoiceId id) const;
    std::size_t VoiceCount() const { return voices_.size(); }

    // Scales everything (0 mutes).
    void SetMasterGain(float gain);

    // Adds the next `frames` frames into `out` (interleaved, `channels` per frame) after
    // clearing it; the mono voices go to every channel alike. Finished voices are dropped.
    void Mix(float* out, int frames, int channels);

private:
    struct Voice {
        VoiceId id;
        AudioClipRef clip;
        double position;  // in clip samples
        float volume, pitch;
        bool loop;
    };
    Voice* Find(VoiceId id);

    int outputRate_;
    float masterGain_ = 1;
    VoiceId nextId_ = 1;
    std::vector<Voice> voices_;
};

}  // namespace engine
