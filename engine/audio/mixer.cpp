/*
 * Sums a list of voices into an output buffer, each reading its clip from its own fractional
 * position. Play appends a voice and hands out its id; the setters look that id up and do nothing
 * once the voice is gone. Mix advances the positions and drops voices that run out, so an id can
 * go stale between calls.
 */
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
    VoiceId id = nextId_++;
    // Skips 0 when the counter wraps, because 0 is the result for a clip that cannot play.
    if (nextId_ == 0) nextId_ = 1;
    // An offset of 0.5 s starts at sample 22050. Without loop, an offset past the end adds no
    // sound and the next Mix drops the voice.
    double position = std::max(0.0, offset) * AudioClip::kSampleRate;
    if (loop) position = std::fmod(position, static_cast<double>(clip->SampleCount()));
    voices_.push_back({id, std::move(clip), position, std::clamp(volume, 0.0f, 1.0f),
                       pitch > 0 ? pitch : 1.0f, loop});
    return id;
}

void Mixer::Stop(VoiceId id) {
    std::erase_if(voices_, [id](const Voice& v) { return v.id == id; });
}

void Mixer::StopAll() { voices_.clear(); }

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

void Mixer::SetMasterGain(float gain) { masterGain_ = std::max(0.0f, gain); }

void Mixer::Mix(float* out, int frames, int channels) {
    std::fill(out, out + static_cast<std::size_t>(frames) * channels, 0.0f);
    double rateRatio = static_cast<double>(AudioClip::kSampleRate) / outputRate_;
    for (auto& v : voices_) {
        const auto& samples = v.clip->Samples();
        double length = static_cast<double>(samples.size());
        double step = v.pitch * rateRatio;
        float gain = v.volume * masterGain_;
        for (int f = 0; f < frames && v.position < length; ++f) {
            // Linear interpolation keeps pitched and resampled voices free of stair-step noise.
            auto i = static_cast<std::size_t>(v.position);
            // Position 2.25 between samples 0.4 and 0.8 gives 0.5 before gain.
            double frac = v.position - static_cast<double>(i);
            float a = samples[i];
            float b = i + 1 < samples.size() ? samples[i + 1] : (v.loop ? samples[0] : 0.0f);
            float s = static_cast<float>(a + (b - a) * frac) * gain;
            for (int c = 0; c < channels; ++c) out[f * channels + c] += s;
            v.position += step;
            // The remainder keeps the overshoot, and holds even when one step is longer than the
            // whole clip.
            if (v.loop && v.position >= length) v.position = std::fmod(v.position, length);
        }
    }
    std::erase_if(voices_, [](const Voice& v) {
        return !v.loop && v.position >= static_cast<double>(v.clip->SampleCount());
    });
    // Voices add up, so two at 0.8 reach 1.6 and are cut to 1.
    for (std::size_t i = 0, n = static_cast<std::size_t>(frames) * channels; i < n; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace engine
