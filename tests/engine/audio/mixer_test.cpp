/*
 * Checks the mixer directly, with no runtime or device: voices are queued with Play, then Mix
 * renders them into a buffer whose samples are compared with values worked out by hand. Clips of
 * one constant value make each expected sample a simple product of clip value, volume and gains.
 * Play returns an id, with 0 meaning that no voice was made.
 */
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {
namespace {

AudioClipRef Constant(float value, std::size_t samples) {
    return AudioClip::Make("c", std::vector<float>(samples, value));
}

// The voices add up to 0.5 * 0.5 + 0.2 * 1.0 = 0.45. Four frames of two channels fill all eight
// floats, and both channels carry the same sum.
TEST(Mixer, SumsVoicesWithVolumeHeadroomAndMasterGainIntoEveryChannel) {
    Mixer mixer;
    mixer.Play(Constant(0.5f, 100), 0.5f, 1, false);
    mixer.Play(Constant(0.2f, 100), 1.0f, 1, false);
    float out[8];
    mixer.Mix(out, 4, 2);
    for (float s : out) EXPECT_FLOAT_EQ(s, 0.45f * Mixer::kHeadroom);
    mixer.SetMasterGain(0);
    mixer.Mix(out, 4, 2);
    for (float s : out) EXPECT_EQ(s, 0);
}

TEST(Mixer, FinishedVoicesAreDropped) {
    Mixer mixer;
    // Three samples in a five-sample buffer: the voice ends inside the block, the rest must be
    // silence, and the voice is gone as soon as Mix returns.
    auto a = mixer.Play(Constant(0.2f, 3), 1, 1, false);
    float out[5];
    mixer.Mix(out, 5, 1);
    EXPECT_FLOAT_EQ(out[0], 0.2f * Mixer::kHeadroom);
    EXPECT_EQ(out[4], 0.0f);
    EXPECT_FALSE(mixer.IsPlaying(a));
    EXPECT_EQ(mixer.VoiceCount(), 0u);
}

// However many full-scale voices sound, the output stays under the ceiling: the limiter takes
// the loud stretch down, then lets go.
TEST(Mixer, TheLimiterHoldsAnyPileOfVoicesUnderTheCeilingAndRecovers) {
    for (int voices : {2, 10, 64}) {
        Mixer mixer;
        // Different clips, so the crowd gain leaves them at full strength.
        for (int i = 0; i < voices; ++i) mixer.Play(Constant(1.0f, 4410), 1, 1, false);
        std::vector<float> out(4410 * 2);
        mixer.Mix(out.data(), 4410, 2);
        float peak = 0;
        for (float s : out) peak = std::max(peak, std::abs(s));
        EXPECT_LE(peak, Mixer::kCeiling) << voices;
        // The lower bound matters as well: a limiter that cut far too deep would also pass the
        // ceiling check.
        EXPECT_GT(peak, Mixer::kCeiling * 0.95f) << voices;
        EXPECT_LT(mixer.LimiterLow(), 1) << voices;
        // The first Mix used up all 4410 samples of each clip, so this block is silent and gives
        // the gain time to climb back.
        std::vector<float> after(44100);
        mixer.Mix(after.data(), 44100, 1);
        EXPECT_GT(mixer.LimiterGain(), 0.99f) << voices;
    }
}

TEST(Mixer, VoicesOfOneClipStartedTogetherAreSpreadAndShareTheirLoudness) {
    Mixer mixer;
    auto clip = Constant(0.1f, 44100);
    for (int i = 0; i < 12; ++i) mixer.Play(clip, 1, 1, false);
    const int stagger = static_cast<int>(Mixer::kStagger * AudioClip::kSampleRate);
    // Twelve stagger steps and 100 samples more put the last sample past the start of the twelfth
    // voice, while the first is still sounding.
    std::vector<float> out(static_cast<std::size_t>(stagger) * 12 + 100);
    mixer.Mix(out.data(), static_cast<int>(out.size()), 1);
    // The first voice alone at first, at its crowd's share; all twelve together later.
    const float share = std::sqrt(Mixer::kCrowd / 12);
    EXPECT_NEAR(out[10], 0.1f * Mixer::kHeadroom * share, 1e-5);
    EXPECT_NEAR(out.back(), 12 * 0.1f * Mixer::kHeadroom * share, 1e-4);
}

TEST(Mixer, RefusesVoicesPastItsBudget) {
    Mixer mixer;
    auto clip = Constant(0.1f, 100);
    for (std::size_t i = 0; i < Mixer::kMaxVoices; ++i)
        EXPECT_NE(mixer.Play(clip, 1, 1, false), 0u);
    // A refused voice must not push out one already playing, so the count stays at the limit.
    EXPECT_EQ(mixer.Play(clip, 1, 1, false), 0u);
    EXPECT_EQ(mixer.VoiceCount(), Mixer::kMaxVoices);
}

TEST(Mixer, LoopingVoiceWrapsAndOffsetSkipsIn) {
    Mixer mixer;
    std::vector<float> ramp{0.0f, 0.1f, 0.2f, 0.3f};
    // The offset is in seconds: two sample lengths skip 0.0 and 0.1, so output starts at 0.2 and
    // wraps to 0.0 after 0.3.
    auto id = mixer.Play(AudioClip::Make("ramp", ramp), 1, 1, true, 2.0 / AudioClip::kSampleRate);
    float out[6];
    mixer.Mix(out, 6, 1);
    const float expected[6] = {0.2f, 0.3f, 0.0f, 0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], expected[i] * Mixer::kHeadroom, 1e-6) << i;
    EXPECT_TRUE(mixer.IsPlaying(id));
}

TEST(Mixer, EmptyClipMakesNoVoice) {
    Mixer mixer;
    EXPECT_EQ(mixer.Play(nullptr, 1, 1, false), 0u);
    // A clip that exists but has no samples is refused just like a null one.
    EXPECT_EQ(mixer.Play(Constant(0, 0), 1, 1, false), 0u);
}

}  // namespace
}  // namespace engine
