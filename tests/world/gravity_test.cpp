#include "world/gravity.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

using engine::Vec2;

class GravityTest : public ::testing::Test {
  protected:
    engine::Rigidbody2D* Body(Vec2 at, float mass, Vec2 size = {1, 1}) {
        engine::Object* o = runtime.CreateObject("Crate(Clone)");
        o->transform().SetPosition({at, 0});
        auto* body = o->AddComponent<engine::Rigidbody2D>();
        body->mass = mass;
        o->AddComponent<engine::BoxCollider2D>()->size = size;
        o->AddComponent<Gravity>();
        return body;
    }
    // Frames of 0.02 s run exactly one physics step each.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) runtime.Frame(0.02);
    }

    engine::Runtime runtime;
    engine::PhysicsWorld physics;
};

// One step of the pull from rest gives every body the same speed, 1000 x 0.02 x 0.02 = 0.4,
// towards the world centre, whatever its mass.
TEST_F(GravityTest, PullsTowardsTheCentreWithTheSameAccelerationForEveryMass) {
    struct Case {
        Vec2 at;
        float mass;
        Vec2 direction;
    };
    const Case cases[] = {
        {{0, 0}, 1, {0, -1}},
        {{-250, -250}, 4, {1, 0}},
        {{300, -250}, 0.6f, {-1, 0}},
        {{0, -600}, 2.5f, {0, 1}},
    };
    std::vector<engine::Rigidbody2D*> bodies;
    for (const Case& c : cases) bodies.push_back(Body(c.at, c.mass));
    Steps(1);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_NEAR(bodies[i]->velocity.x, cases[i].direction.x * 0.4f, 1e-4) << i;
        EXPECT_NEAR(bodies[i]->velocity.y, cases[i].direction.y * 0.4f, 1e-4) << i;
    }
}

TEST_F(GravityTest, AddsNothingWhileGravityIsOffAndResumesAtTheNextStep) {
    engine::Rigidbody2D* body = Body({0, 0}, 1);
    GameRules::isGravityOff = true;
    Steps(3);
    EXPECT_EQ(body->velocity, (Vec2{0, 0}));
    GameRules::isGravityOff = false;
    Steps(1);
    EXPECT_NEAR(body->velocity.y, -0.4f, 1e-4);
}

// What keeps a standing building cheap: once the stack has settled and fallen asleep, the pull
// (added without waking) leaves it asleep and in place; a push wakes it as usual.
TEST_F(GravityTest, ASettledStackFallsAsleepStaysAsleepAndWakesOnAnImpulse) {
    engine::Object* ground = runtime.CreateObject("Ground");
    ground->transform().SetPosition({Material::worldCentre, 0});
    ground->AddComponent<engine::CircleCollider2D>()->radius = Material::groundRadius;
    std::vector<engine::Rigidbody2D*> stack{
        Body({0, -4.5f}, 1),
        Body({0.1f, -3.5f}, 1),
        Body({-0.1f, -2.5f}, 1),
        Body({0, -1.85f}, 0.6f, {2, 0.25f}),
    };
    Steps(5 * 50);
    for (auto* body : stack) ASSERT_FALSE(body->IsAwake()) << body->Position().y;

    std::vector<Vec2> rest;
    for (auto* body : stack) rest.push_back(body->Position());
    Steps(5 * 50);
    for (std::size_t i = 0; i < stack.size(); ++i) {
        EXPECT_FALSE(stack[i]->IsAwake());
        EXPECT_EQ(stack[i]->Position(), rest[i]);
    }

    stack.back()->AddForce({0, 3}, engine::ForceMode::IMPULSE);
    Steps(1);
    EXPECT_TRUE(stack.back()->IsAwake());
    EXPECT_GT(stack.back()->Position().y, rest.back().y);
}

}  // namespace
