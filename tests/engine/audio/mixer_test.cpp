/*
 * Feeds a bare mixer, with no device or runtime, clips whose samples are simple enough to work out
 * the result by hand. Play adds a voice, and Mix renders into a local array and moves the voices
 * on. Whether a voice has ended is therefore asked after a Mix.
 */
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

AudioClipRef Constant(float value, std::size_t samples) {
    return AudioClip::Make("c", std::vector<float>(samples, value));
}

// Each sample is 0.5 * 0.5 + 0.2 * 1 = 0.45, written to both channels.
TEST(Mixer, SumsVoicesWithVolumeAndMasterGainIntoEveryChannel) {
    Mixer mixer;
    mixer.Play(Constant(0.5f, 100), 0.5f, 1, false);
    mixer.Play(Constant(0.2f, 100), 1.0f, 1, false);
    float out[8];
    mixer.Mix(out, 4, 2);
    for (float s : out) EXPECT_FLOAT_EQ(s, 0.45f);
    mixer.SetMasterGain(0);
    // The voices have 96 samples left, so the silence comes from the gain; Mix must also overwrite
    // the old 0.45.
    mixer.Mix(out, 4, 2);
    for (float s : out) EXPECT_EQ(s, 0);
}

TEST(Mixer, FinishedVoicesAreDroppedAndTheSumIsClipped) {
    Mixer mixer;
    auto a = mixer.Play(Constant(1.0f, 3), 1, 1, false);
    mixer.Play(Constant(1.0f, 3), 1, 1, false);
    float out[5];
    mixer.Mix(out, 5, 1);
    EXPECT_EQ(out[0], 1.0f) << "two full-scale voices clip at 1";
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_FALSE(mixer.IsPlaying(a));
    EXPECT_EQ(mixer.VoiceCount(), 0u);
}

TEST(Mixer, LoopingVoiceWrapsAndOffsetSkipsIn) {
    Mixer mixer;
    std::vector<float> ramp{0.0f, 0.1f, 0.2f, 0.3f};
    // The offset is in seconds: two sample lengths start the voice at index 2.
    auto id = mixer.Play(AudioClip::Make("ramp", ramp), 1, 1, true, 2.0 / AudioClip::kSampleRate);
    float out[6];
    mixer.Mix(out, 6, 1);
    const float expected[6] = {0.2f, 0.3f, 0.0f, 0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], expected[i], 1e-6) << i;
    EXPECT_TRUE(mixer.IsPlaying(id));
}

TEST(Mixer, EmptyClipMakesNoVoice) {
    Mixer mixer;
    EXPECT_EQ(mixer.Play(nullptr, 1, 1, false), 0u);
    EXPECT_EQ(mixer.Play(Constant(0, 0), 1, 1, false), 0u);
}

}  // namespace
}  // namespace engine
