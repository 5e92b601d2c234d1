/*
 * Exercises the effect spawner against a live runtime and physics world: tests summon explosions,
 * debris or splashes, then read the components at once or step frames to see how bodies, sounds
 * and lifetimes come out. The fixture registers templates and sound clips and seeds the random
 * source before a test body runs. Explosion strength also depends on the feature registry, which
 * is shared state outside the fixture. The last two tests cover the allowance of sounds and debris
 * per frame, first by drawing on it directly and then through block contacts.
 */
#include "world/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/effects.h"
#include "content/sounds.h"
#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/device.h"
#include "engine/render/sprite_renderer.h"
#include "views/world_view.h"
#include "world/camera_shake_script.h"
#include "world/features.h"
#include "world/material.h"

namespace {

using engine::Vec2;
using Effect = Effects::Effect;

// The runtime is declared before the physics world, so it is built first and torn down last; both
// exist by the time the constructor body registers anything. The fixed seed makes the random draws
// repeat from run to run.
class EffectsTest : public ::testing::Test {
  protected:
    EffectsTest() {
        content::RegisterEffectTemplates();
        content::RegisterSoundClips();
        engine::Device::Seed(7);
    }
    // Whole frames of 1/60 s: Frames(15) is a quarter of a second.
    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
};

// The last row shows both factors at work: 2 x 400 x 0.5 = 400.
TEST_F(EffectsTest, ExplosionForceIsTwiceIntensityTimesTheFactor) {
    struct Case {
        const char* factor;  // the remote feature, or nullptr for none
        float intensity;
        float force;
    };
    const Case cases[] = {
        {nullptr, 1000, 2000}, {"1.5", 1000, 3000}, {nullptr, 100000, 200000}, {"0.5", 400, 400}};
    for (const Case& c : cases) {
        // The factor is published as text, so the registry's reading of numbers is covered too.
        // The null branch matters as well: it clears the factor of the row before, without which
        // the third row would still be scaled by 1.5 and give 300000 in place of 200000.
        if (c.factor) {
            FeatureRegistry::SetFeatures(std::make_shared<const FeatureRegistry::FeatureList>(
                FeatureRegistry::FeatureList{{"ExplosionFactor", cloud::Variant(c.factor),
                                              FeatureRegistry::FEATURE::SEVERITY::CRITICAL}}));
        } else {
            FeatureRegistry::SetFeatures(nullptr);
        }
        engine::Object* blast = Effects::SummonEffect(Effect::EXPLOSION, {3, -4}, 0, c.intensity);
        ASSERT_NE(blast, nullptr);
        auto* effector = blast->GetComponentInChildren<engine::RadialForceEffector>();
        ASSERT_NE(effector, nullptr);
        EXPECT_FLOAT_EQ(effector->forceMagnitude, c.force) << c.intensity;
    }
}

// The expected radius is half the cube root of the intensity, held between 3 and 45. Intensity
// 1000 gives 10 / 2 = 5; intensity 1 would give 0.5 and is raised to 3; 1000000 would give 50 and
// is cut to 45.
TEST_F(EffectsTest, ExplosionReachGrowsWithTheCubeRootOfTheIntensity) {
    struct Case {
        float intensity;
        float radius;
    };
    // From the weakest push to the intro's title, which the island's width caps.
    const Case cases[] = {{1, 3},           {400, 3.684f},     {1000, 5},    {2000, 6.300f},
                          {30000, 15.536f}, {100000, 23.208f}, {1000000, 45}};
    // Carries the last radius to the next row, so the rows must stay in order of rising intensity.
    float previous = 0;
    for (const Case& c : cases) {
        engine::Object* blast = Effects::SummonEffect(Effect::EXPLOSION, {3, -4}, 0, c.intensity);
        ASSERT_NE(blast, nullptr);
        auto* effector = blast->GetComponentInChildren<engine::RadialForceEffector>();
        ASSERT_NE(effector, nullptr);
        EXPECT_NEAR(effector->radius, c.radius, 1e-3) << c.intensity;
        EXPECT_EQ(effector->falloff, 2) << c.intensity;
        EXPECT_GE(effector->radius, previous) << c.intensity;
        previous = effector->radius;
    }
}

// A bomb throws what stands beside it and only nudges what stands near its edge.
TEST_F(EffectsTest, ExplosionThrowsTheNearAndNudgesTheFar) {
    // Each in its own direction, so none is thrown into another. The bomb's radius is 5.
    const Vec2 places[] = {{1, 0}, {0, 4.5f}, {-6, 0}};
    // Kept in the order of the places: index 0 is close to the bomb, 1 is half a unit inside its
    // edge and 2 is one unit outside.
    std::vector<engine::Rigidbody2D*> bodies;
    for (Vec2 at : places) {
        engine::Object* crate = runtime.CreateObject("Crate");
        crate->transform().SetPosition({at, 0});
        bodies.push_back(crate->AddComponent<engine::Rigidbody2D>());
        // Small boxes keep the distances clear: with a half width of 0.1, the nearest side of the
        // outer crate is still 5.9 from the blast.
        crate->AddComponent<engine::BoxCollider2D>()->size = {0.2f, 0.2f};
    }
    Effects::SummonEffect(Effect::EXPLOSION, {0, 0}, 0, 1000);
    // A quarter of a second outlasts the blast's fifth, so the whole push has been given before
    // the velocities are read.
    Frames(15);
    EXPECT_GT(bodies[0]->velocity.x, 50);
    EXPECT_GT(bodies[1]->velocity.y, 0.5f);
    EXPECT_LT(bodies[1]->velocity.y, 10);
    // Compared exactly, because a body out of reach must get no force at all, not merely a weak
    // one.
    EXPECT_EQ(bodies[2]->velocity, Vec2{});
}

TEST_F(EffectsTest, ExplosionSoundsShakesAndLastsAFifthOfASecond) {
    engine::Object* camera = runtime.CreateObject("Main Camera");
    // The shake script has to be in place before the blast: its start values are read right after
    // the summon, with no frame in between.
    auto* shake = camera->AddComponent<CameraShake_Script>();

    // Held by Ref because the object is destroyed during the test. The reference then tests false,
    // where a raw pointer would dangle.
    engine::Ref<engine::Object> blast = Effects::SummonEffect(Effect::EXPLOSION, {3, -4}, 0, 1000);
    ASSERT_TRUE(blast);
    EXPECT_EQ(blast->transform().Position(), (engine::Vec3{3, -4, 0}));
    EXPECT_EQ(shake->startAmount, 2);
    EXPECT_EQ(shake->startDuration, 1.5f);

    auto sounds = engine::FindObjectsWithTag("SoundPrefab");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->GetComponent<engine::AudioSource>()->clip->name, "BOMB");
    EXPECT_EQ(sounds[0]->transform().Position(), (engine::Vec3{3, -4, 0}));

    Frames(11);  // 0.183 s
    EXPECT_TRUE(blast);
    // Thirteen frames make 0.217 s, just past the lifetime of 0.2 s.
    Frames(2);
    EXPECT_FALSE(blast);
}

TEST_F(EffectsTest, AnExplosionPushesABodyAway) {
    engine::Object* crate = runtime.CreateObject("Crate");
    crate->transform().SetPosition({1, 0});
    auto* body = crate->AddComponent<engine::Rigidbody2D>();
    crate->AddComponent<engine::BoxCollider2D>()->size = {1, 1};
    Effects::SummonEffect(Effect::EXPLOSION, {0, 0}, 0, 1000);
    Frames(15);
    EXPECT_GT(body->velocity.x, 1);
    // The crate stands level with the blast, so by symmetry the push has no vertical part.
    EXPECT_NEAR(body->velocity.y, 0, 1e-3);
}

TEST_F(EffectsTest, DebrisGetsWholeRandomSpinAndTurnAndLivesSevenTenths) {
    for (int i = 0; i < 40; ++i) {
        engine::Object* piece = Effects::SummonEffect(Effect::PARTICLE, {1, 2}, 1, 1);
        ASSERT_NE(piece, nullptr);
        // No frame has run since the summon, so the body still holds the drawn value and can be
        // compared exactly with a whole number.
        const float spin = piece->GetComponent<engine::Rigidbody2D>()->angularVelocity;
        EXPECT_EQ(spin, std::round(spin));
        EXPECT_GE(spin, -5);
        EXPECT_LE(spin, 4);
        // Rotations are reported in (-180, 180]; the turn drawn was a whole 0..359.
        const float turn = std::fmod(piece->transform().Rotation() + 360, 360.0f);
        EXPECT_NEAR(turn, std::round(turn), 1e-3);
    }
    engine::Ref<engine::Object> last = Effects::SummonEffect(Effect::PARTICLE, {1, 2}, 1, 1);
    Frames(1);
    // The force acts over the first step: the piece moves, at most 100 N on its mass for 0.02 s.
    const engine::Vec2 v = last->GetComponent<engine::Rigidbody2D>()->velocity;
    // The limit is 3: 100 x 0.02 = 2, as for a mass of 1, plus 1 of slack.
    EXPECT_LE(std::abs(v.x), 100 * 0.02f + 1);
    // With the frame above this makes 41 / 60 = 0.683 s, short of the 0.7 s lifetime; three more
    // frames reach 0.733 s.
    Frames(40);  // 0.7 s
    EXPECT_TRUE(last);
    Frames(3);
    EXPECT_FALSE(last);
}

TEST_F(EffectsTest, SplashStandsOnTheSeaFacingAwayFromTheCentre) {
    const Vec2 places[] = {{0, -5}, {245, -250}, {-30, -10}, {0, -495}, {100, -400}};
    for (Vec2 at : places) {
        engine::Object* splash = Effects::SummonEffect(Effect::SPLASH, at, 0.7f, 1);
        ASSERT_NE(splash, nullptr);
        // Directions are compared instead of angles, so a splash straight below the centre does
        // not fail over 180 against -180 degrees.
        const Vec2 up = Vec2{0, 1}.Rotated(splash->transform().Rotation());
        const Vec2 outward = (at - Material::worldCentre).Normalized();
        EXPECT_NEAR(up.x, outward.x, 1e-4) << at.x << "," << at.y;
        EXPECT_NEAR(up.y, outward.y, 1e-4) << at.x << "," << at.y;
    }
}

TEST_F(EffectsTest, KindsWithoutAnEffectMakeNothing) {
    // The object count is compared as well as the result, so an object made and then abandoned
    // would be noticed. The value 9 stands for a kind outside the handled ones.
    const std::size_t before = runtime.ObjectCount();
    EXPECT_EQ(Effects::SummonEffect(Effect::UNDEFINDED, {0, 0}, 1, 1), nullptr);
    EXPECT_EQ(Effects::SummonEffect(Effect::SMOKE, {0, 0}, 1, 1), nullptr);
    EXPECT_EQ(Effects::SummonEffect(static_cast<Effect>(9)), nullptr);
    EXPECT_EQ(runtime.ObjectCount(), before);
}

TEST_F(EffectsTest, EffectsJoinTheParticleHolderOfThePlayScreen) {
    engine::Object* view = runtime.CreateObject("WorldView");
    auto* world = view->AddComponent<WorldView>();
    engine::Object* holder = runtime.CreateObject("ParticleHolder");
    // The holder is moved off the origin to tell world from local position: an effect at (2, 3)
    // must stay there and not land at (12, 13).
    holder->transform().SetPosition({10, 10});
    world->particleHolder = holder;

    for (Effect kind : {Effect::EXPLOSION, Effect::PARTICLE, Effect::SPLASH}) {
        engine::Object* made = Effects::SummonEffect(kind, {2, 3}, 0, 1);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->transform().Parent(), holder);
        EXPECT_EQ(made->transform().Position(), (engine::Vec3{2, 3, 0}));
    }

    // Once the play screen is gone, effects stay at the top level again.
    runtime.Destroy(view);
    // The destroyed view goes away with this frame. The holder itself still exists, so the missing
    // parent below comes from the absent view.
    Frames(1);
    ASSERT_EQ(WorldView::me, nullptr);
    engine::Object* made = Effects::SummonEffect(Effect::PARTICLE, {2, 3}, 0, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->transform().Parent(), nullptr);
}

TEST_F(EffectsTest, HardContactBudgetGrantsAFewPerFrameAndRefillsEachFrame) {
    struct Case {
        bool (*take)();
        int perFrame;
    };
    const Case cases[] = {{&HardContactBudget::TakeSound, HardContactBudget::soundsPerFrame},
                          {&HardContactBudget::TakeDebris, HardContactBudget::debrisPerFrame}};
    for (const Case& c : cases) {
        // Each row starts on a new frame, so nothing taken earlier has eaten into its allowance.
        Frames(1);
        int granted = 0;
        // Asks for three times the allowance, so refusals are certain to occur.
        for (int i = 0; i < 3 * c.perFrame; ++i) granted += c.take() ? 1 : 0;
        EXPECT_EQ(granted, c.perFrame);
        Frames(1);
        EXPECT_TRUE(c.take());
    }
    // A sound refused leaves the debris allowance alone.
    Frames(1);
    // Uses up the sounds of this frame; the loop ends at the first refusal.
    while (HardContactBudget::TakeSound()) {
    }
    EXPECT_TRUE(HardContactBudget::TakeDebris());
}

// After a big blast a whole building strikes itself in one frame: the first blocks sound and shed
// debris, the rest of that frame stays quiet, and the next frame is heard again.
TEST_F(EffectsTest, ABlockPileUpInOneFrameStaysWithinTheBudget) {
    int sounds = 0, debris = 0;
    // Both hooks count in place of the real feedback and capture locals by reference, so they must
    // be cleared before the test returns.
    MaterialFeedback::playSound = [&](const std::string&, float) { ++sounds; };
    MaterialFeedback::summonParticle = [&](Vec2, float, float) {
        ++debris;
        return runtime.CreateObject("Particle(Clone)");
    };
    std::vector<Material*> blocks;
    for (int i = 0; i < 40; ++i) {
        engine::Object* block = runtime.CreateObject("Crate(Clone)");
        block->AddComponent<engine::SpriteRenderer>();
        blocks.push_back(block->AddComponent<Material>());
    }
    engine::Contact hard;
    hard.relativeVelocity = {0, 30};
    // Lets the new blocks start and opens a full allowance before the contacts.
    Frames(1);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Blocks strike in a ring, the last one meeting the first, so there are 40 contacts and no
        // block meets itself.
        hard.other = &blocks[(i + 1) % blocks.size()]->object();
        blocks[i]->OnContactBegin(hard);
    }
    EXPECT_EQ(sounds, HardContactBudget::soundsPerFrame);
    EXPECT_EQ(debris, HardContactBudget::debrisPerFrame);
    Frames(1);
    blocks[0]->OnContactBegin(hard);
    EXPECT_EQ(sounds, HardContactBudget::soundsPerFrame + 1);
    EXPECT_EQ(debris, HardContactBudget::debrisPerFrame + 1);
    MaterialFeedback::playSound = nullptr;
    MaterialFeedback::summonParticle = nullptr;
}

}  // namespace
