// A sound made in memory: mono float samples in -1..1 at 44,100 Hz. Clips are shared
// (std::shared_ptr<const AudioClip>) by the sources that play them and the mixer's voices, so
// a clip outlives every sound still playing it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioClip {
  public:
    static constexpr int kSampleRate = 44100;

    AudioClip(std::string clipName, std::vector<float> samples);
    static std::shared_ptr<const AudioClip> Make(std::string clipName, std::vector<float> samples);

    std::string name;

    const std::vector<float>& Samples() const { return samples_; }
    std::size_t SampleCount() const { return samples_.size(); }
    double Length() const { return static_cast<double>(samples_.size()) / kSampleRate; }  // seconds

  private:
    std::vector<float> samples_;
};

using AudioClipRef = std::shared_ptr<const AudioClip>;

}  // namespace engine
