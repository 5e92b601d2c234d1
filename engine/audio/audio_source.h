// A component that plays one clip. Its timing is game time, whatever the device: a source
// played at game time t without loop reports isPlaying() until t + clip length / pitch, on a
// real sound card and on the null device alike. The AudioSystem turns playing sources into
// mixer voices once per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"

namespace engine {

class AudioSource : public Component {
  public:
    AudioSource();
    ~AudioSource() override;

    AudioClipRef clip;
    float pitch = 1;  // playback speed; read when Play is called; non-positive means 1
    bool loop = false;
    bool playOnAwake = false;  // Play as soon as the component awakes (when it has a clip)

    float volume() const { return volume_; }
    void SetVolume(float v);  // clamped to 0..1

    // Starts the clip from its beginning (restarting it if it is playing). Without a clip it
    // plays nothing and isPlaying() stays false.
    void Play();
    void Stop();
    bool isPlaying() const;
    // Seconds into the clip; 0 when not playing.
    double time() const;

    void Awake() override;
    void OnDestroy() override;

    // Every live source, for the AudioSystem.
    static const std::vector<AudioSource*>& All() { return all_; }

  private:
    friend class AudioSystem;
    double Elapsed() const;  // clip seconds since Play

    float volume_ = 1;
    bool playing_ = false;
    double startTime_ = 0;
    float playPitch_ = 1;
    std::uint64_t playCount_ = 0;  // bumped by every Play, so a restart gets a fresh voice
    std::uint64_t voicePlay_ = 0;  // the play that has a voice in the mixer, or 0

    static inline std::vector<AudioSource*> all_;
};

}  // namespace engine
