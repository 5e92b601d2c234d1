#include "world/material.h"

#include <gtest/gtest.h>

#include "engine/core/object.h"
#include "engine/core/runtime.h"

namespace {

TEST(MaterialHeight, IsTheAltitudeAboveTheGroundCircle) {
    struct Case {
        engine::Vec3 position;
        float height;
    };
    const Case cases[] = {
        {{0, -5, 0}, 0},      {{0, 5, 0}, 10},       {{245, -250, 0}, 0},
        {{0, -250, 0}, -245}, {{-300, -250, 0}, 55}, {{0, -5, 9}, 0},
    };
    engine::Runtime runtime;
    for (const Case& c : cases) {
        engine::Object* block = runtime.CreateObject("Crate(Clone)");
        block->transform().SetPosition(c.position);
        EXPECT_FLOAT_EQ(block->AddComponent<Material>()->GetHeight(), c.height)
            << c.position.x << ", " << c.position.y;
    }
}

TEST(MaterialHeight, UsesTheWorldPosition) {
    engine::Runtime runtime;
    engine::Object* holder = runtime.CreateObject("Building");
    holder->transform().SetPosition({0, 5, 0});
    engine::Object* block = runtime.CreateObject("Log(Clone)", holder);
    block->transform().SetLocalPosition({0, 10, 0});
    EXPECT_FLOAT_EQ(block->AddComponent<Material>()->GetHeight(), 20);
}

TEST(MaterialStart, TakesTheStartHeightOnceBeforeTheFirstFrame) {
    engine::Runtime runtime;
    engine::Object* block = runtime.CreateObject("Rock(Clone)");
    block->transform().SetPosition({0, 5, 0});
    auto* material = block->AddComponent<Material>();
    EXPECT_EQ(material->startHeight, 0);

    block->transform().SetPosition({0, 15, 0});
    runtime.Frame(1.0 / 60);
    EXPECT_FLOAT_EQ(material->startHeight, 20);

    block->transform().SetPosition({0, -5, 0});
    runtime.Frame(1.0 / 60);
    EXPECT_FLOAT_EQ(material->startHeight, 20);
    EXPECT_FLOAT_EQ(material->GetHeight(), 0);
}

}  // namespace
