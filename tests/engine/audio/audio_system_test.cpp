/*
 * Tests that audio sources start, end, loop and stop on the right frame, and that the audio
 * system's voice count follows them. Most tests share a fixture that drives a runtime by hand with
 * a fixed step and no sound device, so time moves only when a test asks and frame numbers can be
 * checked exactly. One test instead opens the default device to check what is printed when that
 * fails, and the last checks volume limits without an audio system.
 */
#include "engine/audio/audio_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace engine {
namespace {

// A 440 Hz sine at half of full scale. The sample count is the length times the sample rate,
// rounded down, so the clip's duration is what the timing tests count frames against.
AudioClipRef Tone(double seconds, const char* name = "Tone") {
    std::vector<float> samples(static_cast<std::size_t>(seconds * AudioClip::kSampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(2 * kPi * 440.0f * i / AudioClip::kSampleRate);
    return AudioClip::Make(name, std::move(samples));
}

class NullDevice : public ::testing::Test {
  protected:
    NullDevice() { runtime_.AddSystem(&audio_); }
    // The runtime holds a pointer to audio_, which is destroyed before runtime_ because it is
    // declared after it. Removing the system here keeps the runtime from being left with a
    // dangling pointer.
    ~NullDevice() override { runtime_.RemoveSystem(&audio_); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) runtime_.Frame(Time::headlessFrameTime);
    }
    Runtime runtime_;
    AudioSystem audio_{AudioSystem::Device::NONE};
};

TEST_F(NullDevice, SourcePlaysForExactlyItsClipsLength) {
    auto* source = runtime_.CreateObject("Sound")->AddComponent<AudioSource>();
    source->clip = Tone(0.5);
    Frames(1);  // time 1/60
    source->Play();
    // The clock now reads 2/60, but the source began at 1/60, so its own time is 1/60.
    Frames(1);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_EQ(audio_.VoiceCount(), 1u);
    EXPECT_NEAR(source->time(), 1.0 / 60, 1e-9);
    // Started at 1/60 s, so it ends in the first frame whose time reaches 0.5 + 1/60: frame 31.
    Frames(28);  // frame 30
    EXPECT_TRUE(source->isPlaying());
    Frames(1);  // frame 31
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->time(), 0);
    EXPECT_EQ(audio_.VoiceCount(), 0u);
}

TEST_F(NullDevice, LoopStopAndRestart) {
    auto* source = runtime_.CreateObject("Loop")->AddComponent<AudioSource>();
    source->clip = Tone(0.1);
    source->loop = true;
    source->Play();
    Frames(30);  // half a second: five times round
    EXPECT_TRUE(source->isPlaying());
    EXPECT_LT(source->time(), 0.1);
    source->Stop();
    Frames(1);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(audio_.VoiceCount(), 0u);
    source->Play();
    Frames(1);
    EXPECT_EQ(audio_.VoiceCount(), 1u);
}

TEST_F(NullDevice, PitchShortensThePlay) {
    auto* source = runtime_.CreateObject("Fast")->AddComponent<AudioSource>();
    source->clip = Tone(1.0);
    source->pitch = 2;
    source->Play();  // at time 0
    // After 29 frames the source has covered 29/60 * 2 = 0.967 s of its one-second clip, so it
    // must still be playing.
    Frames(29);
    EXPECT_TRUE(source->isPlaying());
    Frames(1);  // time 0.5: the whole clip has played at double speed
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(NullDevice, DestroyedSourceLeavesTheMixer) {
    Object* o = runtime_.CreateObject("Gone");
    auto* source = o->AddComponent<AudioSource>();
    source->clip = Tone(2);
    source->Play();
    Frames(1);
    EXPECT_EQ(audio_.VoiceCount(), 1u);
    runtime_.Destroy(o);
    // The two-second clip would sound for 120 frames, so a count of zero this early can only come
    // from the destruction.
    Frames(2);
    EXPECT_EQ(audio_.VoiceCount(), 0u);
}

TEST_F(NullDevice, PlayOnAwakeAndMissingClip) {
    Object* o = runtime_.CreateObject("Awake");
    runtime_.BeginBuild();
    auto* source = o->AddComponent<AudioSource>();
    // Clip and flag are set before EndBuild, which has to start the source by itself: no frame
    // runs before the check.
    source->clip = Tone(1);
    source->playOnAwake = true;
    runtime_.EndBuild();
    EXPECT_TRUE(source->isPlaying());

    auto* silent = runtime_.CreateObject("Silent")->AddComponent<AudioSource>();
    silent->Play();
    EXPECT_FALSE(silent->isPlaying());
}

// Without a sound card (a CI machine, a server) the default device fails to open. The sound
// library's own messages about the missing card stay off the terminal; the engine's one warning
// says what happened.
TEST(DefaultDevice, AMissingCardIsOneWarningOfTheEngines) {
    ::testing::internal::CaptureStderr();
    bool opened = false;
    {
        // The inner scope destroys the system before the captured text is read, so anything
        // printed while closing counts too.
        AudioSystem audio(AudioSystem::Device::DEFAULT);
        opened = audio.HasDevice();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (opened) GTEST_SKIP() << "this machine has a sound device";
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("audio: no sound device ("), std::string::npos) << err;
}

TEST(AudioSource, VolumeIsClamped) {
    Runtime runtime;
    auto* source = runtime.CreateObject("V")->AddComponent<AudioSource>();
    // NAN needs its own case because every ordered comparison with it is false, so a plain clamp
    // would let it through.
    for (auto [in, out] : {std::pair{-0.5f, 0.0f}, {0.25f, 0.25f}, {3.0f, 1.0f}, {NAN, 0.0f}}) {
        source->SetVolume(in);
        EXPECT_EQ(source->volume(), out) << in;
    }
}

}  // namespace
}  // namespace engine
