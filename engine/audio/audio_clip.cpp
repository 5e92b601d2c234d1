#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <cmath>

namespace engine {

AudioClip::AudioClip(std::string clipName, std::vector<float> samples)
    : name(std::move(clipName)), samples_(std::move(samples)) {
    // Generated sounds may overshoot; the mixer assumes every sample is finite and in range.
    for (float& s : samples_) s = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
}

std::shared_ptr<const AudioClip> AudioClip::Make(std::string clipName, std::vector<float> samples) {
    return std::make_shared<const AudioClip>(std::move(clipName), std::move(samples));
}

}  // namespace engine
