// A blast as the player sees and hears it: the particles and scorch marks each explosive leaves
// on a real building, the pictures of two identical runs, and the mix that reaches the sound card.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/effects.h"
#include "content/game_content.h"
#include "content/sounds.h"
#include "content/world.h"
#include "engine/audio/audio_system.h"
#include "engine/audio/mixer.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "testsupport/temp_folder.h"
#include "tools/explosive_tools.h"
#include "world/assets.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

using content::BlastLook;
using engine::Vec2;

// The play screen's world without its UI, a camera on the building, and optionally the sound
// captured and the frames drawn.
struct Playground {
    explicit Playground(bool draw = false, bool hear = false,
                        engine::AudioSystem::Device device = engine::AudioSystem::Device::CAPTURE) {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Device::Seed(5);
        GameRules::Init();
        if (draw) renderer = std::move(engine::Renderer::CreateHeadless(480, 270).Value());
        if (hear) {
            audio = std::make_unique<engine::AudioSystem>(device);
            runtime.AddSystem(audio.get());
        }
        if (renderer) runtime.AddSystem(renderer.get());
        content::BuildWorld();
        engine::Object* cam = runtime.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        cam->transform().SetPosition({0, 4, -10});
        cam->AddComponent<engine::Camera>()->orthographicSize = 12;
        engine::Object* object = runtime.CreateObject("Assets");
        runtime.BeginBuild();
        content::FillAssets(*object->AddComponent<Assets>());
        runtime.EndBuild();
        runtime.CreateObject("SceneManager")->AddComponent<DestructionSceneManager>();
    }
    ~Playground() {
        if (renderer) runtime.RemoveSystem(renderer.get());
        if (audio) runtime.RemoveSystem(audio.get());
    }
    void Run(double seconds) {
        for (int i = 0; i < std::lround(seconds * 60); ++i) runtime.Frame(1.0 / 60);
    }
    // Castle, settled; returns the foot of its left side, where the tests set blasts off.
    Vec2 Castle() {
        DestructionSceneManager::LoadScene(Assets::FindScene("Castle"));
        Run(3.5);
        float left = std::numeric_limits<float>::max();
        for (Material* block : GameRules::FindBlocks())
            left = std::min(left, block->transform().Position().x);
        return {left - 0.5f, -4.5f};
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
    std::unique_ptr<engine::Renderer> renderer;
    std::unique_ptr<engine::AudioSystem> audio;
};

// How far the smoke reaches above the blast, along the world's up there.
float PlumeTop(Vec2 centre) {
    const Vec2 up = (centre - Material::worldCentre).Normalized();
    float top = 0;
    for (const engine::Particle& p : content::BlastSmoke()->Particles())
        top = std::max(top, Vec2::Dot(p.position - centre, up));
    return top;
}

TEST(BlastLook, EachExplosiveHasItsOwnCharacterAndTheSizeFollowsTheIntensity) {
    struct Case {
        float intensity;
        BlastLook::Kind kind;
    };
    const Case cases[] = {{ProximityBombTool::intensity, BlastLook::Kind::SMALL},
                          {RemoteBombTool::intensity, BlastLook::Kind::SMALL},
                          {BombTool::intensity, BlastLook::Kind::BOMB},
                          {DynamiteTool::intensity, BlastLook::Kind::DYNAMITE},
                          {NukeTool::intensity, BlastLook::Kind::NUKE},
                          {MegaDynamiteTool::intensity, BlastLook::Kind::MEGA},
                          {1000000, BlastLook::Kind::MEGA}};
    BlastLook last = content::BlastLookFor(0);
    for (const Case& c : cases) {
        const BlastLook look = content::BlastLookFor(c.intensity);
        EXPECT_EQ(look.kind, c.kind) << c.intensity;
        EXPECT_GT(look.fireballRadius, last.fireballRadius) << c.intensity;
        EXPECT_GE(look.smokePuffs + look.sparks, last.smokePuffs + last.sparks) << c.intensity;
        EXPECT_GT(look.scorchReach, 0) << c.intensity;
        EXPECT_EQ(look.columnPuffs > 0, c.kind == BlastLook::Kind::NUKE) << c.intensity;
        last = look;
    }
    // Bomb and dynamite are close in size; the dynamite's sparks and pale smoke tell it apart.
    const BlastLook bomb = content::BlastLookFor(BombTool::intensity);
    const BlastLook dynamite = content::BlastLookFor(DynamiteTool::intensity);
    EXPECT_GT(dynamite.sparks, 1.8f * bomb.sparks);
    EXPECT_GT(dynamite.smokeColor.r, 2 * bomb.smokeColor.r);
}

// The nuke's column climbs far above its fireball and higher than the stronger mega
// dynamite's smoke; round the side of the world both still rise away from its centre.
TEST(Blast, TheNukeGrowsAMushroomAndEverySmokeRisesAwayFromTheWorldsCentre) {
    for (float angle : {0.0f, 40.0f}) {
        // On the ground circle, `angle` degrees round from the top.
        const Vec2 centre = Material::worldCentre + Vec2{0, Material::groundRadius}.Rotated(angle);
        float plume[2];
        const float intensities[2] = {NukeTool::intensity, MegaDynamiteTool::intensity};
        for (int i = 0; i < 2; ++i) {
            Playground world;
            content::SetOffBlast(centre, intensities[i]);
            world.Run(0.05);
            const float early = PlumeTop(centre);
            world.Run(2);
            plume[i] = PlumeTop(centre);
            EXPECT_GT(plume[i], early + 2) << intensities[i] << " at " << angle;
        }
        const float nukeFireball = content::BlastLookFor(NukeTool::intensity).fireballRadius;
        EXPECT_GT(plume[0], 3 * nukeFireball) << angle;
        EXPECT_GT(plume[0], 1.3f * plume[1]) << angle;
    }
}

TEST(Blast, ParticlesLiveOnAfterThePushAndAreGoneAfterAFewSeconds) {
    Playground world;
    const Vec2 at = world.Castle();
    Effects::SummonEffect(Effects::Effect::EXPLOSION, at, 0, BombTool::intensity);
    world.Run(0.1);
    ASSERT_NE(content::BlastFire(), nullptr);
    EXPECT_GT(content::BlastFire()->Count(), 20);
    world.Run(0.5);  // the explosion object is gone, its fire and smoke are not
    EXPECT_GT(content::BlastFire()->Count() + content::BlastSmoke()->Count(), 10);
    world.Run(6);
    EXPECT_EQ(content::BlastFire()->Count(), 0);
    EXPECT_EQ(content::BlastSmoke()->Count(), 0);
}

TEST(Blast, BlocksNearTheBlastAreScorchedCloserOnesDarkerAndBlastsAddUp) {
    Playground world;
    const Vec2 at = world.Castle();
    std::vector<Material*> blocks = GameRules::FindBlocks();
    std::sort(blocks.begin(), blocks.end(), [at](Material* a, Material* b) {
        return Vec2::Distance(a->transform().Position().xy(), at) <
               Vec2::Distance(b->transform().Position().xy(), at);
    });
    const float reach = content::BlastLookFor(BombTool::intensity).scorchReach;
    Material* nearest = blocks.front();
    Material* farthest = blocks.back();
    ASSERT_LT(Vec2::Distance(nearest->transform().Position().xy(), at), reach * 0.5f);
    ASSERT_GT(Vec2::Distance(farthest->transform().Position().xy(), at), reach);
    content::SetOffBlast(at, BombTool::intensity);
    const float first = content::ScorchOf(nearest->object());
    EXPECT_GT(first, 0.2f);
    EXPECT_EQ(content::ScorchOf(farthest->object()), 0);
    for (Material* block : blocks) {
        const float d = Vec2::Distance(block->transform().Position().xy(), at);
        if (d > reach * 0.8f && d < reach) EXPECT_LT(content::ScorchOf(block->object()), first);
    }
    content::SetOffBlast(at, BombTool::intensity);
    EXPECT_GT(content::ScorchOf(nearest->object()), first);
    EXPECT_LE(content::ScorchOf(nearest->object()), 0.9f);
}

// Two runs of the same blast draw the same pixels, and the blast is in them.
TEST(Blast, TheSameRunDrawsTheSamePicture) {
    auto shot = [](bool blast) {
        Playground world(true);
        const Vec2 at = world.Castle();
        if (blast) Effects::SummonEffect(Effects::Effect::EXPLOSION, at, 0, NukeTool::intensity);
        world.Run(0.25);
        return world.renderer->Capture().rgba;
    };
    const std::vector<std::uint8_t> a = shot(true), b = shot(true), quiet = shot(false);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == quiet);
}

// --- Sound

// Peak and level of a stereo mix; the level is the loudest 50 ms (RMS), what the ear takes
// for a sound's loudness better than an average over a long tail.
struct Level {
    float peak = 0, level = 0;
};
Level LevelOf(const std::vector<float>& samples) {
    Level l;
    const std::size_t window = 2 * engine::AudioClip::kSampleRate / 20;
    for (std::size_t at = 0; at < samples.size(); at += window / 2) {
        double sum = 0;
        const std::size_t end = std::min(samples.size(), at + window);
        for (std::size_t i = at; i < end; ++i) {
            l.peak = std::max(l.peak, std::abs(samples[i]));
            sum += double(samples[i]) * samples[i];
        }
        l.level = std::max(l.level, static_cast<float>(std::sqrt(sum / window)));
    }
    return l;
}

std::vector<float> MixAlone(Sounds::SOUND sound, int copies = 1) {
    engine::Mixer mixer;
    auto clip = content::SoundClip(sound);
    for (int i = 0; i < copies; ++i) mixer.Play(clip, 1, 1, false);
    const int frames = static_cast<int>(clip->SampleCount()) + engine::AudioClip::kSampleRate / 2;
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    mixer.Mix(out.data(), frames, 2);
    return out;
}

// Every sound on its own through the mixer: under the ceiling untouched by the limiter, the
// blast the loudest, a block's knock well below it.
TEST(Mix, EachSoundAloneHasItsLevelAndTheBlastIsTheLoudest) {
    using S = Sounds::SOUND;
    const float bomb = LevelOf(MixAlone(S::BOMB)).level;
    for (S sound : Sounds::All()) {
        if (sound == S::UNDEFINDED) continue;
        const Level l = LevelOf(MixAlone(sound));
        std::printf("%-14s peak %.3f (%.1f dBFS), level %.3f (%.1f dBFS)\n",
                    Sounds::Name(sound).c_str(), l.peak, 20 * std::log10(l.peak), l.level,
                    20 * std::log10(l.level));
        EXPECT_NEAR(l.peak, content::SoundPeak(sound) * engine::Mixer::kHeadroom, 1e-3)
            << Sounds::Name(sound);
        EXPECT_GT(l.level, 0.02f) << Sounds::Name(sound);
        if (sound != S::BOMB && sound != S::METEOR) EXPECT_LT(l.level, bomb) << Sounds::Name(sound);
    }
}

// Fifty knocks of each kind starting together, the worst a frame of contacts can bring.
TEST(Mix, FiftySimultaneousContactsStayUnderTheCeiling) {
    for (Sounds::SOUND sound :
         {Sounds::SOUND::CONCRETE, Sounds::SOUND::ROCK, Sounds::SOUND::WOODENCRACK}) {
        const Level crowd = LevelOf(MixAlone(sound, 50));
        const Level one = LevelOf(MixAlone(sound));
        EXPECT_LE(crowd.peak, engine::Mixer::kCeiling) << Sounds::Name(sound);
        // About as loud as a handful, not fifty.
        EXPECT_LT(crowd.level, 3 * one.level) << Sounds::Name(sound);
    }
}

// The whole game's mix of a bomb at Castle's foot, blast and every contact sound it sets off,
// as the sound card would get it: never at full scale, and the blast not squashed under the
// knocks.
TEST(Mix, ABombOnCastleNeverReachesFullScale) {
    Playground world(false, true);
    const Vec2 at = world.Castle();
    const std::size_t before = world.audio->Captured().size();
    Effects::SummonEffect(Effects::Effect::EXPLOSION, at, 0, BombTool::intensity);
    world.Run(3);
    const std::vector<float>& all = world.audio->Captured();
    const std::vector<float> blast(all.begin() + static_cast<long>(before), all.end());
    const Level l = LevelOf(blast);
    int full = 0;
    for (float s : blast) full += std::abs(s) >= 0.999f;
    std::printf("bomb on Castle: peak %.3f, level %.3f, limiter low %.2f\n", l.peak, l.level,
                world.audio->LimiterLow());
    EXPECT_EQ(full, 0);
    EXPECT_LE(l.peak, engine::Mixer::kCeiling);
    EXPECT_GT(l.peak, 0.3f) << "the blast is heard";
    EXPECT_GT(world.audio->LimiterLow(), 0.5f) << "the limiter presses the blast flat";
}

// The same bomb through SDL's own output, its disk driver standing in for the sound card, paced
// at the wall clock as a player hears it: the file holds what the card would play.
TEST(Mix, ABombOnCastleThroughSdlsDiskDriverNeverReachesFullScale) {
    testsupport::TempFolder out;
    const std::string file = (out / "card.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    bool opened = false;
    {
        Playground world(false, true, engine::AudioSystem::Device::DEFAULT);
        opened = world.audio->HasDevice();
        if (opened) {
            const Vec2 at = world.Castle();
            Effects::SummonEffect(Effects::Effect::EXPLOSION, at, 0, BombTool::intensity);
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 1; frame <= 180; ++frame) {
                world.runtime.Frame(1.0 / 60);
                std::this_thread::sleep_until(start + frame * std::chrono::microseconds(16667));
            }
        }
    }  // closing the device writes out the file
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    if (!opened) GTEST_SKIP() << "this SDL has no disk audio driver";

    std::vector<float> samples;
    {
        std::ifstream raw(file, std::ios::binary);
        raw.seekg(0, std::ios::end);
        samples.resize(static_cast<std::size_t>(raw.tellg()) / sizeof(float));
        raw.seekg(0);
        raw.read(reinterpret_cast<char*>(samples.data()),
                 static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    // Float stereo at the clips' rate, for at least the paced three seconds.
    ASSERT_GE(samples.size(), std::size_t{2} * engine::AudioClip::kSampleRate * 3);
    const Level l = LevelOf(samples);
    int full = 0;
    for (float s : samples) full += !(std::abs(s) < 0.999f);  // NaN counts as clipped
    std::printf("bomb on Castle through the disk driver: peak %.3f (%.1f dBFS), level %.3f\n",
                l.peak, 20 * std::log10(l.peak), l.level);
    EXPECT_EQ(full, 0);
    EXPECT_LE(l.peak, engine::Mixer::kCeiling);
    EXPECT_GT(l.peak, 0.3f) << "the blast is heard";
}

}  // namespace
