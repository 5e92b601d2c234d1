/*
 * Puts a ParticleSystem on an object of a real Runtime and checks which particles it accepts, how
 * it moves them and which quads it writes. Particles go in through Emit, time passes either by
 * Runtime::Frame or by a direct call of Simulate with a chosen step, and the results are read back
 * from Count, Particles and WriteQuads.
 */
#include "engine/render/particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace engine {
namespace {

Particle Dot(Vec2 at, float life = 1) {
    Particle p;
    p.position = at;
    p.life = life;
    // Both ends of the life have the same colour, so a particle fades only in a test that sets
    // them apart.
    p.startColor = p.endColor = Color::White();
    return p;
}

struct Pool : ::testing::Test {
    Pool() { system = runtime.CreateObject("Particles")->AddComponent<ParticleSystem>(); }
    Runtime runtime;
    ParticleSystem* system;
};

TEST_F(Pool, RefusesPastTheFramesAllowanceAndTheCapacity) {
    system->SetCapacity(10);
    system->emitsPerFrame = 4;
    runtime.Frame(Time::headlessFrameTime);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(system->Emit(Dot({0, 0})));
    EXPECT_FALSE(system->Emit(Dot({0, 0}))) << "the frame's allowance is spent";
    EXPECT_EQ(system->EmitsLeft(), 0);
    int accepted = 0;
    // Four of the ten places are taken, so of the 4 + 4 + 4 that three frames would allow, only 4
    // + 2 + 0 = 6 get in. The final count of 10 also needs the earliest particles, with their life
    // of 1, to be still alive.
    for (int frame = 0; frame < 3; ++frame) {
        runtime.Frame(Time::headlessFrameTime);
        while (system->Emit(Dot({0, 0}))) ++accepted;
    }
    EXPECT_EQ(accepted, 6) << "the next frames fill the pool up to its capacity, no further";
    EXPECT_EQ(system->Count(), 10);
}

TEST_F(Pool, RefusesParticlesThatCouldNotBeDrawn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(system->Emit(Dot({0, 0}, 0)));
    // One coordinate that is not a number is enough for a refusal.
    EXPECT_FALSE(system->Emit(Dot({nan, 0})));
    EXPECT_EQ(system->Count(), 0);
}

TEST_F(Pool, MovesByVelocityAccelerationAndDragAndDropsTheDeadInOrder) {
    Particle moving = Dot({0, 0}, 2);
    moving.velocity = {2, 0};
    moving.acceleration = {0, -10};
    // The short-lived particle goes in first, so its removal has to close a gap at the front:
    // moving must end up at index 0 and slowed at 1, in the order they were emitted.
    system->Emit(Dot({5, 5}, 0.05f));
    system->Emit(moving);
    Particle slowed = Dot({0, 0}, 2);
    slowed.velocity = {1, 0};
    slowed.drag = 1;
    system->Emit(slowed);
    // Ten steps make 0.1 s, twice the short life. By then x is 2 x 0.1 = 0.2, the vertical speed
    // is -10 x 0.1 = -1, and a drag of 1 leaves exp(-0.1), about 0.905, of the speed.
    for (int i = 0; i < 10; ++i) system->Simulate(0.01f);
    ASSERT_EQ(system->Count(), 2) << "the short-lived one is gone";
    const Particle& a = system->Particles()[0];
    EXPECT_NEAR(a.position.x, 0.2f, 1e-4);
    EXPECT_NEAR(a.velocity.y, -1.0f, 1e-4);
    EXPECT_LT(a.position.y, 0);
    EXPECT_NEAR(system->Particles()[1].velocity.x, std::exp(-0.1f), 1e-4);
}

TEST_F(Pool, QuadsSampleTheirCellFadeAndStretchAlongTheMotion) {
    system->columns = 4;
    system->rows = 2;
    Particle spark = Dot({0, 0});
    spark.frame = 6;  // the second row, third column
    spark.velocity = {0, 10};
    spark.stretch = 0.1f;
    spark.startSize = spark.endSize = 0.5f;
    spark.startColor = {1, 1, 1, 1};
    spark.endColor = {1, 1, 1, 0};
    system->Emit(spark);
    Particle gone = Dot({0, 0});
    gone.startColor = gone.endColor = Color::Clear();
    system->Emit(gone);
    // Half of the life of 1, so the alpha is midway between 1 and 0.
    system->Simulate(0.5f);
    std::vector<ParticleSystem::Quad> quads;
    system->WriteQuads(quads);
    ASSERT_EQ(quads.size(), 1u) << "an invisible particle is not drawn";
    const ParticleSystem::Quad& q = quads[0];
    // Frame 6 in four columns is column 6 % 4 = 2 and row 6 / 4 = 1. Column 2 spans u from 2/4 to
    // 3/4; row 1 of two spans v from 0.5 to 1, with the larger end in v0.
    EXPECT_NEAR(q.u0, 0.5f, 1e-6);
    EXPECT_NEAR(q.u1, 0.75f, 1e-6);
    EXPECT_NEAR(q.v0, 1.0f, 1e-6);
    EXPECT_NEAR(q.v1, 0.5f, 1e-6);
    EXPECT_NEAR(q.color.a, 0.5f, 1e-4);
    // 0.5 across, 0.5 + 0.1 s x 10 units/s along the motion (up).
    EXPECT_NEAR(Vec2::Distance(q.corners[0], q.corners[1]), 1.5f, 1e-4);
    EXPECT_NEAR(Vec2::Distance(q.corners[1], q.corners[2]), 0.5f, 1e-4);
    EXPECT_NEAR(q.corners[1].y - q.corners[0].y, 1.5f, 1e-4);
}

}  // namespace
}  // namespace engine
