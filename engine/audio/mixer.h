// The software mixer behind AudioSystem: voices that each play one clip at a volume and pitch,
// summed into the output buffer with headroom, then through a limiter, so the output never
// reaches full scale.
//
// A blast sets off dozens of contact sounds at once, mostly of the same few clips. Summed
// plainly they drown the blast and drive the output into hard clipping for half a second, so
// the mix keeps three rules: every voice is scaled by kHeadroom; voices of one clip share a
// crowd gain that follows their number (n voices of a clip are about as loud as kCrowd of them,
// however large n is), ramped over each buffer so it never clicks; voices of one clip that
// would start on the same sample (every contact of a frame does) are spread kStagger apart, as
// the same wave started together adds up in step rather than like a crowd; and a peak limiter
// (instant attack, smooth release) holds whatever is left under kCeiling. At most kMaxVoices play;
// more are refused. It knows no device; the SDL output calls Mix from its audio thread while
// holding the device lock, and AudioSystem takes the same lock around every other call, so the
// mixer itself needs none.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {

class Mixer {
  public:
    using VoiceId = std::uint32_t;  // 0 is never a voice

    // Gain of every voice before the sum: one clip at full volume peaks at its own peak times
    // this, leaving room for the others.
    static constexpr float kHeadroom = 0.5f;
    // Voices of one clip past this many share their loudness instead of adding to it.
    static constexpr float kCrowd = 3;
    // The highest the output goes (about -1 dBFS).
    static constexpr float kCeiling = 0.89f;
    // The limiter's gain recovers with this time constant (seconds) after a peak.
    static constexpr float kRelease = 0.15f;
    static constexpr std::size_t kMaxVoices = 64;
    static constexpr double kStagger = 0.006;  // seconds

    explicit Mixer(int outputRate = AudioClip::kSampleRate) : outputRate_(outputRate) {}

    // Starts `clip` `offset` seconds in. Volume is clamped to 0..1; pitch scales the playback
    // speed (1 = as recorded) and must be positive. 0 (no voice) once kMaxVoices play.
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

    // The limiter's gain now (1 when it does nothing) and the lowest it went since the last
    // ResetLimiterLow, for measuring how hard a mix is pressed.
    float LimiterGain() const { return limiterGain_; }
    float LimiterLow() const { return limiterLow_; }
    void ResetLimiterLow() { limiterLow_ = limiterGain_; }

  private:
    struct Voice {
        VoiceId id;
        AudioClipRef clip;
        double position;  // in clip samples
        float volume, pitch;
        bool loop;
        float crowdGain;  // as of the end of the last buffer
        bool fresh;       // not mixed yet
    };
    Voice* Find(VoiceId id);

    int outputRate_;
    float masterGain_ = 1;
    VoiceId nextId_ = 1;
    std::vector<Voice> voices_;
    float limiterGain_ = 1;
    float limiterLow_ = 1;
};

}  // namespace engine
