/*
 * Plays sounds in a world that holds little more than a camera, steps it frame by frame and checks
 * how loud they are and when their objects go. PlaySound returns an object at once, but its
 * volume, muting and missing clip are dealt with only when a frame runs, so the tests look before
 * and after Frames. Tests that expect an object to go hold it by Ref, which then reads as empty.
 * The last test needs no world and walks through the sound names and their clips.
 */
#include "world/sounds.h"

#include <gtest/gtest.h>

#include "content/effects.h"
#include "content/sounds.h"
#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "world/game_rules.h"
#include "world/sound.h"

namespace {

using SOUND = Sounds::SOUND;

class SoundsTest : public ::testing::Test {
  protected:
    SoundsTest() {
        content::RegisterEffectTemplates();
        content::RegisterSoundClips();
        engine::Object* cameraObject = runtime.CreateObject("Main Camera");
        cameraObject->tag = "MainCamera";
        cameraObject->AddComponent<engine::Camera>();
        cameraObject->transform().SetPosition({0, 0, -10});
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    static engine::AudioSource* Source(engine::Object* o) {
        return o->GetComponent<engine::AudioSource>();
    }
    engine::Runtime runtime;
};

TEST_F(SoundsTest, LoudnessFallsWithTheDistanceFromTheCameraWhateverWasAsked) {
    struct Case {
        engine::Vec3 at;
        float asked;
        float heard;
    };
    // The volumes heard fit 1 - distance / 30, never below 0: at 15 that is 0.5, at 30 and 40 it
    // is 0. Only x and y count, since the camera's z of -10 takes nothing off the first case.
    const Case cases[] = {{{0, 0, 0}, 0.2f, 1},
                          {{15, 0, 0}, 1, 0.5f},
                          {{0, -15, 3}, 0.1f, 0.5f},
                          {{30, 0, 0}, 1, 0},
                          {{40, 0, 0}, 1, 0}};
    for (const Case& c : cases) {
        engine::Object* sound = Sounds::PlaySound(SOUND::BOMB, c.at, c.asked);
        ASSERT_NE(sound, nullptr);
        EXPECT_FLOAT_EQ(Source(sound)->volume(), c.asked);
        Frames(1);
        EXPECT_NEAR(Source(sound)->volume(), c.heard, 1e-5) << c.at.x << "," << c.at.y;
        // A sound too far away to be heard keeps playing at volume 0.
        EXPECT_TRUE(Source(sound)->isPlaying());
    }
}

TEST_F(SoundsTest, ASoundRemovesItselfWhenItsClipHasEnded) {
    engine::Ref<engine::Object> sound = Sounds::PlaySound(SOUND::CLICK, 1);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->tag, "SoundPrefab");
    EXPECT_EQ(Source(sound.Get())->clip->name, "CLICK");
    const double length = Source(sound.Get())->clip->Length();
    // The cast rounds down, so these frames stay within the clip: 0.11 s would give 6 frames, not
    // 6.6. The three frames after them pass its end.
    Frames(static_cast<int>(length * 60));
    EXPECT_TRUE(sound);
    Frames(3);
    EXPECT_FALSE(sound);
}

TEST_F(SoundsTest, WhenMutedASoundGoesBeforePlaying) {
    GameRules::isMuted = true;
    engine::Ref<engine::Object> sound = Sounds::PlaySound(SOUND::BOMB, 1);
    ASSERT_TRUE(sound);
    engine::Ref<engine::AudioSource> source = Source(sound.Get());
    Frames(1);
    EXPECT_FALSE(sound);
    EXPECT_FALSE(source);
    // A sound that never played leaves no listener behind.
    EXPECT_EQ(Sounds::MuteChanged.Count(), 0u);
}

TEST_F(SoundsTest, AMissingClipRemovesItsSoundAtStart) {
    // Without the fallback clips, BOMB has no clip to play.
    Sounds::fallbackClips.clear();
    engine::Ref<engine::Object> sound = Sounds::PlaySound(SOUND::BOMB, 1);
    ASSERT_TRUE(sound);
    Frames(1);
    EXPECT_FALSE(sound);
}

TEST_F(SoundsTest, StopSoundMatchesClipNamesIgnoringCase) {
    // The clip's name differs from the kind's only in case. The BOMB sound must survive, so the
    // names have to match as a whole, not in part.
    auto fallingClip = engine::AudioClip::Make("Bomb_Falling", std::vector<float>(44100, 0.1f));
    engine::Ref<engine::Object> falling = Sounds::PlaySound(fallingClip, {0, 0, 0}, 1);
    engine::Ref<engine::Object> bomb = Sounds::PlaySound(SOUND::BOMB, 1);
    Frames(1);
    Sounds::StopSound(SOUND::BOMB_FALLING);
    Frames(1);
    EXPECT_FALSE(falling);
    EXPECT_TRUE(bomb);
}

TEST_F(SoundsTest, StopSoundWithoutAKindStopsEverySoundPlaying) {
    engine::Ref<engine::Object> a = Sounds::PlaySound(SOUND::BOMB, 1);
    engine::Ref<engine::Object> b = Sounds::PlaySound(SOUND::METEOR, 1);
    Frames(1);
    EXPECT_EQ(Sounds::MuteChanged.Count(), 2u);
    Sounds::StopSound();
    Frames(1);
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_EQ(Sounds::MuteChanged.Count(), 0u);  // each unsubscribed when it went
}

TEST(SoundNames, EveryMemberHasItsNameAndASynthesisedClip) {
    EXPECT_EQ(Sounds::All().size(), 16u);
    for (SOUND sound : Sounds::All()) {
        const std::string name = Sounds::Name(sound);
        EXPECT_EQ(Sounds::Parse(name), sound);
        // UNDEFINDED has a name that parses back, but no clip is asked of it.
        if (sound == SOUND::UNDEFINDED) continue;
        auto clip = content::SoundClip(sound);
        ASSERT_NE(clip, nullptr) << name;
        EXPECT_EQ(clip->name, name);
        EXPECT_GE(clip->Length(), 0.1) << name;
        EXPECT_LE(clip->Length(), 2.0) << name;
        float peak = 0;
        for (float v : clip->Samples()) peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, content::SoundPeak(sound), 1e-4) << name;
        // A clip that starts or ends far from zero would be heard with a click.
        EXPECT_LT(std::abs(clip->Samples().front()), 0.01f) << name;
        EXPECT_LT(std::abs(clip->Samples().back()), 0.01f) << name;
    }
    EXPECT_EQ(Sounds::Parse("bomb_falling"), SOUND::BOMB_FALLING);
    EXPECT_EQ(Sounds::Parse("FIREWORK"), std::nullopt);
    // A value outside the enum gives an empty name.
    EXPECT_EQ(Sounds::Name(static_cast<SOUND>(99)), "");
}

}  // namespace
