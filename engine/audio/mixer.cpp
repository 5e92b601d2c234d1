#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

Mixer::Voice* Mixer::Find(VoiceId id) {
    for (auto& v : voices_)
        if (v.id == id) return &v;
    return nullptr;
}

Mixer::VoiceId Mixer::Play(AudioClipRef clip, float volume, float pitch, bool loop, double offset) {
    if (!clip || clip->SampleCount() == 0) return 0;
    if (voices_.size() >= kMaxVoices) return 0;
    VoiceId id = nextId_++;
    if (nextId_ == 0) nextId_ = 1;
    double position = std::max(0.0, offset) * AudioClip::kSampleRate;
    if (loop) position = std::fmod(position, static_cast<double>(clip->SampleCount()));
    // A negative position is a wait before the clip begins.
    int together = 0;
    for (const auto& v : voices_) together += v.fresh && v.clip == clip;
    position -= together * kStagger * AudioClip::kSampleRate;
    voices_.push_back({id, std::move(clip), position, std::clamp(volume, 0.0f, 1.0f),
                       pitch > 0 ? pitch : 1.0f, loop, -1.0f, true});
    return id;
}

void Mixer::Stop(VoiceId id) {
    std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

void Mixer::StopAll() {
    voices_.clear();
}

void Mixer::SetVolume(VoiceId id, float volume) {
    if (Voice* v = Find(id)) v->volume = std::clamp(volume, 0.0f, 1.0f);
}

void Mixer::SetPitch(VoiceId id, float pitch) {
    if (Voice* v = Find(id); v && pitch > 0) v->pitch = pitch;
}

void Mixer::SetLoop(VoiceId id, bool loop) {
    if (Voice* v = Find(id)) v->loop = loop;
}

bool Mixer::IsPlaying(VoiceId id) const {
    return std::any_of(voices_.begin(), voices_.end(), [id](const Voice& v) { return v.id == id; });
}

void Mixer::SetMasterGain(float gain) {
    masterGain_ = std::max(0.0f, gain);
}

void Mixer::Mix(float* out, int frames, int channels) {
    const std::size_t total = static_cast<std::size_t>(std::max(frames, 0)) * channels;
    std::fill(out, out + total, 0.0f);
    if (frames <= 0 || channels <= 0) return;
    double rateRatio = static_cast<double>(AudioClip::kSampleRate) / outputRate_;

    for (auto& v : voices_) {
        const auto& samples = v.clip->Samples();
        double length = static_cast<double>(samples.size());
        double step = v.pitch * rateRatio;
        // Voices of this clip (a count, not a map: the audio thread must not allocate, and there
        // are at most kMaxVoices).
        int n = 0;
        for (const auto& other : voices_) n += other.clip == v.clip;
        const float target = n > kCrowd ? std::sqrt(kCrowd / static_cast<float>(n)) : 1.0f;
        // A new voice starts at its crowd's gain; a changing crowd glides across the buffer.
        const float from = v.crowdGain < 0 ? target : v.crowdGain;
        const float base = v.volume * masterGain_ * kHeadroom;
        const float slope = (target - from) / static_cast<float>(frames);
        for (int f = 0; f < frames && v.position < length; ++f) {
            if (v.position < 0) {
                v.position += step;
                continue;
            }
            // Linear interpolation keeps pitched and resampled voices free of stair-step noise.
            auto i = static_cast<std::size_t>(v.position);
            double frac = v.position - static_cast<double>(i);
            float a = samples[i];
            float b = i + 1 < samples.size() ? samples[i + 1] : (v.loop ? samples[0] : 0.0f);
            float gain = base * (from + slope * static_cast<float>(f + 1));
            float s = static_cast<float>(a + (b - a) * frac) * gain;
            for (int c = 0; c < channels; ++c) out[f * channels + c] += s;
            v.position += step;
            if (v.loop && v.position >= length) v.position = std::fmod(v.position, length);
        }
        v.crowdGain = target;
        v.fresh = false;
    }
    std::erase_if(voices_, [](const Voice& v) {
        return !v.loop && v.position >= static_cast<double>(v.clip->SampleCount());
    });

    // The limiter: the gain drops at once to what keeps this frame under the ceiling and
    // recovers exponentially. The final clamp only guards against rounding.
    const float recover = 1 - std::exp(-1.0f / (kRelease * static_cast<float>(outputRate_)));
    float gain = limiterGain_;
    for (int f = 0; f < frames; ++f) {
        float* frame = out + static_cast<std::size_t>(f) * channels;
        float peak = 0;
        for (int c = 0; c < channels; ++c) peak = std::max(peak, std::abs(frame[c]));
        gain += (1 - gain) * recover;
        if (peak * gain > kCeiling) gain = kCeiling / peak;
        limiterLow_ = std::min(limiterLow_, gain);
        for (int c = 0; c < channels; ++c)
            frame[c] = std::clamp(frame[c] * gain, -kCeiling, kCeiling);
    }
    limiterGain_ = gain;
}

}  // namespace engine
