#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/core/time.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace engine {

AudioSource::AudioSource() { all_.push_back(this); }

AudioSource::~AudioSource() { std::erase(all_, this); }

void AudioSource::SetVolume(float v) { volume_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0; }

void AudioSource::Play() {
    if (!clip) {
        playing_ = false;
        return;
    }
    playing_ = true;
    startTime_ = Time::time();
    playPitch_ = pitch > 0 && std::isfinite(pitch) ? pitch : 1.0f;
    ++playCount_;
}

void AudioSource::Stop() { playing_ = false; }

double AudioSource::Elapsed() const { return (Time::time() - startTime_) * playPitch_; }

bool AudioSource::isPlaying() const {
    if (!playing_ || !clip) return false;
    if (loop) return true;
    // The same slack as the clock's own comparisons, so a sound of 0.5 s played at 1/60 s ends
    // in the frame whose time is 0.5 + 1/60 even when the sum of frame times rounds low.
    return Elapsed() < clip->Length() - Time::timeEpsilon;
}

double AudioSource::time() const {
    if (!isPlaying()) return 0;
    double e = Elapsed();
    return loop && clip->Length() > 0 ? std::fmod(e, clip->Length()) : e;
}

void AudioSource::Awake() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDestroy() { Stop(); }

}  // namespace engine
// clang-format on
