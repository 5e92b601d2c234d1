#include "engine/audio/audio_system.h"

#include <algorithm>

#include "engine/audio/audio_output.h"
#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/platform/log.h"

namespace engine {

AudioSystem::AudioSystem(Device device) {
    if (device == Device::CAPTURE) {
        capture_ = true;
        return;
    }
    if (device == Device::NONE) {
        Log::Info("audio: null device (no sound output in this run)");
        return;
    }
    std::string why;
    output_ = OpenSdlAudioOutput(mixer_, why);
    // A player at a window should learn why there is no sound; SDL's reason says which driver
    // it tried and what failed.
    if (!output_) Log::Warning("audio: no sound device (" + why + "); playing without sound");
}

AudioSystem::~AudioSystem() {
    output_.reset();  // closes the device, so the audio thread no longer touches the mixer
}

void AudioSystem::SetMuted(bool muted) {
    muted_ = muted;
}

void AudioSystem::Draw() {
    if (output_) output_->Lock();
    mixer_.SetMasterGain(muted_ ? 0.0f : 1.0f);

    // Voices whose source stopped, finished, restarted, went inactive or was destroyed.
    std::erase_if(playing_, [this](Playing& p) {
        AudioSource* s = p.source.Get();
        bool keep =
            s && s->playCount_ == p.play && s->isPlaying() && s->object().ActiveInHierarchy();
        if (keep) {
            mixer_.SetVolume(p.voice, s->volume());
            mixer_.SetLoop(p.voice, s->loop);
        } else {
            mixer_.Stop(p.voice);
            if (s) s->voicePlay_ = 0;
        }
        return !keep;
    });

    for (AudioSource* s : AudioSource::All()) {
        if (s->voicePlay_ == s->playCount_ || !s->isPlaying() || !s->object().ActiveInHierarchy())
            continue;
        // Started this frame, or long ago while inactive: join the clip where game time has it.
        Mixer::VoiceId voice = mixer_.Play(s->clip, s->volume(), s->playPitch_, s->loop, s->time());
        s->voicePlay_ = s->playCount_;
        if (voice) playing_.push_back({s, s->playCount_, voice});
    }
    if (output_) output_->Unlock();
    if (capture_) {
        captureOwed_ += Time::deltaTime() * AudioClip::kSampleRate;
        const int frames = static_cast<int>(captureOwed_);
        captureOwed_ -= frames;
        if (frames > 0) {
            const std::size_t at = captured_.size();
            captured_.resize(at + static_cast<std::size_t>(frames) * 2);
            mixer_.Mix(captured_.data() + at, frames, 2);
        }
    }
}

}  // namespace engine
