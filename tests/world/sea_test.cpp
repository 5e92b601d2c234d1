/*
 * Drops tagged bodies into a trigger box and records what the water does with them. The physics
 * step finds the contact during a frame, and the sea then calls its static splash and tool hooks,
 * which the fixture points at two lists. The tests compare those lists with whether the body still
 * exists.
 */
#include "world/sea.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"

namespace {

using engine::Vec2;

class SeaTest : public ::testing::Test {
  protected:
    // The water is 20 wide and 2 high around the origin, so its surface is at y = 1. The splash
    // hook also checks duration and intensity, which covers each splash in these tests.
    SeaTest() {
        Sea::summonSplash = [this](Vec2 at, float duration, float intensity) {
            EXPECT_FLOAT_EQ(duration, 0.7f);
            EXPECT_EQ(intensity, 1);
            splashes.push_back(at);
            return nullptr;
        };
        Sea::destructTool = [this](engine::Object& tool) {
            destructed.push_back(&tool);
            engine::Destroy(&tool, 1);  // a tool may leave in its own time
        };
        engine::Object* water = runtime.CreateObject("Sea");
        auto* box = water->AddComponent<engine::BoxCollider2D>();
        box->size = {20, 2};
        box->isTrigger = true;
        water->AddComponent<Sea>();
    }
    // The hooks are static and capture this fixture, so they must be cleared before it goes.
    ~SeaTest() override {
        Sea::summonSplash = nullptr;
        Sea::destructTool = nullptr;
    }
    engine::Object* Faller(const char* tag, Vec2 at, Vec2 velocity) {
        engine::Object* o = runtime.CreateObject("Crate(Clone)");
        o->tag = tag;
        o->transform().SetPosition({at, 0});
        o->AddComponent<engine::Rigidbody2D>()->velocity = velocity;
        o->AddComponent<engine::BoxCollider2D>();
        return o;
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) runtime.Frame(1.0 / 60);
    }

    engine::Runtime runtime;
    engine::PhysicsWorld physics;
    std::vector<Vec2> splashes;
    std::vector<engine::Object*> destructed;
};

// From y = 4 at 10 units a second the block is in the water within 0.3 s, and 30 frames give it
// 0.5 s. A single splash shows that the contact is not reported again on later frames.
TEST_F(SeaTest, DestroysABlockThatFallsInWithOneSplashWhereItWas) {
    engine::Ref<engine::Object> block = Faller("Material", {3, 4}, {0, -10});
    Run(30);
    EXPECT_FALSE(block);
    ASSERT_EQ(splashes.size(), 1u);
    EXPECT_NEAR(splashes[0].x, 3, 0.05f);
    EXPECT_NEAR(splashes[0].y, 1.5f, 0.5f);  // where it first touched the water
    EXPECT_TRUE(destructed.empty());
}

TEST_F(SeaTest, HandsAToolToItsOwnDestructAndSplashes) {
    engine::Ref<engine::Object> tool = Faller("Tool", {-3, 4}, {0, -10});
    Run(30);
    ASSERT_EQ(destructed.size(), 1u);
    // The hook asked for a delay of 1 s and half a second has run, so the tool lives on and has
    // still splashed just once.
    EXPECT_TRUE(tool);  // still there: its Destruct takes its time
    EXPECT_EQ(splashes.size(), 1u);
}

TEST_F(SeaTest, WithoutAToolHookAToolIsDestroyedLikeAnythingElse) {
    Sea::destructTool = nullptr;
    engine::Ref<engine::Object> tool = Faller("Tool", {0, 4}, {0, -10});
    Run(30);
    EXPECT_FALSE(tool);
    EXPECT_EQ(splashes.size(), 1u);
}

}  // namespace
