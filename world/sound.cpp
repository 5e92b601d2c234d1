#include "world/sound.h"

#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "world/game_rules.h"
#include "world/sounds.h"

void Sound::Start() {
    if (GameRules::isMuted) {
        engine::Destroy(&object());
        return;
    }
    if (!audioSourceComponent) audioSourceComponent = object().GetComponent<engine::AudioSource>();
    engine::AudioSource* source = audioSourceComponent.Get();
    // Assets has already logged the missing clip; a silent object would only linger.
    if (!source || !source->clip) {
        engine::Destroy(&object());
        return;
    }

    source->Play();
    Sounds::MuteChanged.Subscribe(this, &Sound::OnMuteChanged);
    subscribed_ = true;
    Invoke("Stop", source->clip->Length(), [this] { Stop(); });

    // Loudness by the distance to the listener; the volume asked for is replaced. Without a
    // camera there is no listener to measure from, and that volume stands.
    if (engine::Camera* camera = engine::Camera::main()) {
        const float d = engine::Vec2::Distance(camera->transform().Position().xy(),
                                               transform().Position().xy());
        source->SetVolume(1 - d / hearingDistance);
    }
}

void Sound::OnDestroy() {
    if (subscribed_) Sounds::MuteChanged.Unsubscribe(this, &Sound::OnMuteChanged);
    subscribed_ = false;
}

void Sound::OnMuteChanged(bool isMuted) {
    if (isMuted) Stop();
}

void Sound::Stop() {
    engine::Destroy(&object());
}
