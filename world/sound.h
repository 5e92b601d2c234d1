// Sound: the component of the sound template. It plays its object's audio source once, at a
// loudness that falls with the distance from the main camera, and destroys the object when the
// clip has ended, when a mute stops every sound, or at once when the game is muted.
#pragma once

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace engine {
class AudioSource;
}

class Sound : public engine::Component {
  public:
    // From this distance to the main camera (world units) on, a sound is silent.
    static constexpr float hearingDistance = 30;

    void Start() override;
    void OnDestroy() override;

    // Handler of Sounds::MuteChanged.
    void OnMuteChanged(bool isMuted);
    // Destroys the sound's object.
    void Stop();

  private:
    engine::Ref<engine::AudioSource> audioSourceComponent;
    bool subscribed_ = false;
};
