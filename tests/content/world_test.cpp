#include "content/world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "content/blocks.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/png.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"
#include "world/material.h"
#include "world/sea.h"

namespace {

using engine::Vec2;

struct Placed {
    const char* name;
    Vec2 at;
    float rotation;
};

// A small building on the island: two pillars under a plank, crates and a block on it, and a
// log, a rock and a crate beside it.
const Placed kBuilding[] = {
    {"ConcretePillar", {-0.8f, -4}, 0},
    {"ConcretePillar", {0.8f, -4}, 0},
    {"Plank", {0, -2.87f}, 0},
    {"Crate", {-0.5f, -2.24f}, 0},
    {"ConcreteBlock", {0.6f, -2.24f}, 0},
    {"Crate", {0, -1.2f}, 0},
    {"Log", {-4, -4.75f}, 0},
    {"Rock", {4, -4.5f}, 0},
    {"Crate", {6, -4.5f}, 0},
    {"Plank", {-6.5f, -4.85f}, 0},
};

class WorldTest : public ::testing::Test {
  protected:
    engine::Runtime runtime;
    engine::PhysicsWorld physics;

    engine::Object* Place(const Placed& p, engine::Object* parent) {
        return engine::Instantiate(*engine::Templates::Find(p.name), {p.at, 0}, p.rotation, parent);
    }
    void Run(double seconds) {
        for (int i = 0; i < seconds * 60; ++i) runtime.Frame(1.0 / 60);
    }
};

TEST_F(WorldTest, BuildsTheGroundCircleTheSeaAndTheHolder) {
    content::WorldObjects world = content::BuildWorld();
    ASSERT_NE(world.ground, nullptr);
    ASSERT_NE(world.sea, nullptr);
    ASSERT_NE(world.materialHolder, nullptr);
    EXPECT_EQ(world.materialHolder->name, "MaterialHolder");
    auto* circle = world.ground->GetComponent<engine::CircleCollider2D>();
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->radius, Material::groundRadius);
    EXPECT_EQ(world.ground->transform().Position().xy(), Material::worldCentre);
    EXPECT_NE(world.sea->GetComponent<Sea>(), nullptr);
}

// Blocks resting on the island stay; blocks dropped beyond either shore, near or far round the
// planet, are swallowed by the sea.
TEST_F(WorldTest, TheSeaTakesWhatLandsBeyondTheShoresAndLeavesTheIsland) {
    content::RegisterBlockTemplates();
    content::WorldObjects world = content::BuildWorld();
    struct Case {
        float arc;  // arc length from the top of the planet, along the ground
        bool kept;
    };
    const Case cases[] = {{0, true},
                          {-9, true},
                          {content::kIslandHalfWidth - 0.6f, true},
                          {-(content::kIslandHalfWidth - 0.6f), true},
                          {17, false},
                          {-17, false},
                          {60, false},
                          {-300, false},
                          {770, false}};
    std::vector<engine::Ref<engine::Object>> blocks;
    for (const Case& c : cases) {
        float angle = c.arc / Material::groundRadius;
        Vec2 up{std::sin(angle), std::cos(angle)};
        Vec2 at = Material::worldCentre + up * (Material::groundRadius + 0.6f);
        blocks.emplace_back(Place({"Crate", at, -angle * engine::kRad2Deg}, world.materialHolder));
    }
    Run(3);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(static_cast<bool>(blocks[i]), cases[i].kept) << "at arc " << cases[i].arc;
}

// Renders the island with a building on it and checks the picture reads right: sky above, grass
// under the building, water beyond the shores. With SMASHWICK_SHOT set, the frame is saved there
// as a PNG to look at.
TEST_F(WorldTest, DrawsGrassUnderTheBuildingAndWaterBeyondTheShores) {
    engine::Object* cameraObject = runtime.CreateObject("Main Camera");
    cameraObject->tag = "MainCamera";
    cameraObject->transform().SetPosition({0, 0, -10});
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->orthographicSize = 12;
    camera->backgroundColor = {0.55f, 0.78f, 0.93f, 1};

    content::RegisterBlockTemplates();
    content::WorldObjects world = content::BuildWorld();
    for (const Placed& p : kBuilding) Place(p, world.materialHolder);
    Run(2.5);
    // Only the settled frame is drawn: the software renderer is slow at this size.
    auto renderer = engine::Renderer::CreateHeadless(1920, 1080);
    if (!renderer.Ok()) GTEST_SKIP() << "no headless renderer";
    runtime.AddSystem(renderer.Value().get());
    engine::Image frame = renderer.Value()->Capture();
    runtime.RemoveSystem(renderer.Value().get());
    ASSERT_EQ(frame.width, 1920);

    auto at = [&](Vec2 world) {
        engine::Vec3 s = camera->WorldToScreenPoint({world, 0});
        const std::uint8_t* p =
            frame.Pixel(static_cast<int>(s.x), frame.height - 1 - static_cast<int>(s.y));
        return engine::Color{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
    };
    engine::Color sky = at({-12, 8}), grass = at({-10, -5.35f}), sea = at({-21, -7.5f}),
                  earth = at({0, -9});
    EXPECT_NEAR(sky.b, 0.93f, 0.02f);
    EXPECT_GT(grass.g, grass.r + 0.15f);
    EXPECT_GT(grass.g, grass.b + 0.15f);
    EXPECT_GT(sea.b, sea.r + 0.3f);
    EXPECT_GT(earth.r, earth.b);

    if (const char* dir = std::getenv("SMASHWICK_SHOT")) {
        EXPECT_TRUE(engine::SavePngFile(frame, std::string(dir) + "/world.png").Ok());
        // Closer views of the blocks and the shore, and the planet from far out.
        runtime.AddSystem(renderer.Value().get());
        const struct {
            Vec2 at;
            float size;
            const char* file;
        } views[] = {
            {{0, -3}, 3, "/blocks.png"}, {{-15, -6}, 4, "/shore.png"}, {{0, -20}, 60, "/far.png"}};
        for (const auto& view : views) {
            cameraObject->transform().SetPosition({view.at, -10});
            camera->orthographicSize = view.size;
            EXPECT_TRUE(
                engine::SavePngFile(renderer.Value()->Capture(), std::string(dir) + view.file)
                    .Ok());
        }
        runtime.RemoveSystem(renderer.Value().get());
    }
}

}  // namespace
