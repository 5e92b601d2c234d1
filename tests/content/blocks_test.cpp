/*
 * Checks the block templates through the calls the scene loader relies on: registration, lookup by
 * name, instantiation and the shared sprites. The first test compares the registered list with the
 * scene format's names, and the second builds a block of each kind and measures it against its
 * table row. Registration has to come before a lookup, so that test registers the templates itself
 * instead of counting on another test having run.
 */
#include "content/blocks.h"

#include <gtest/gtest.h>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "world/gravity.h"
#include "world/material.h"
#include "world/scene_format.h"

namespace {

TEST(BlockTemplates, RegisterTheSixKindsOnceInPaletteOrder) {
    const auto first = content::RegisterBlockTemplates();
    const auto again = content::RegisterBlockTemplates();
    ASSERT_EQ(first.size(), 6u);
    // Equal lists mean the second call handed back the same template pointers, so registering
    // twice is harmless.
    EXPECT_EQ(first, again);
    // The scene format's list is what the server lets players share: it must name these six.
    const auto& names = SceneFormat::blockTemplates;
    // Stops here on a wrong count, because the loop below indexes both lists up to 5.
    ASSERT_EQ(std::size(names), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(first[i]->name, names[i]);
        EXPECT_EQ(engine::Templates::Find(std::string(names[i])), first[i]);
    }
}

// Every block is what the scene loader and the destruction measure expect, and its sprite and
// collider both fill the nominal size the scene texts are written for.
TEST(BlockTemplates, BuildTaggedBlocksWhoseSpriteAndColliderFitTheNominalSize) {
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
    content::RegisterBlockTemplates();
    for (const content::BlockKind& kind : content::BlockKinds()) {
        SCOPED_TRACE(kind.name);
        engine::Object* block = engine::Instantiate(*engine::Templates::Find(kind.name), {0, 3, 0});
        EXPECT_EQ(block->name, std::string(kind.name) + "(Clone)");
        EXPECT_EQ(block->tag, "Material");
        ASSERT_NE(block->GetComponent<Material>(), nullptr);
        ASSERT_NE(block->GetComponent<Gravity>(), nullptr);
        auto* body = block->GetComponent<engine::Rigidbody2D>();
        ASSERT_NE(body, nullptr);
        EXPECT_FLOAT_EQ(body->mass, kind.mass);
        auto* collider = block->GetComponent<engine::Collider2D>();
        ASSERT_NE(collider, nullptr);
        EXPECT_FALSE(collider->isTrigger);
        auto* look = block->GetComponent<engine::SpriteRenderer>();
        ASSERT_NE(look, nullptr);
        ASSERT_NE(look->sprite, nullptr);
        EXPECT_NEAR(look->WorldSize().x, kind.size.x, 1e-4);
        EXPECT_NEAR(look->WorldSize().y, kind.size.y, 1e-4);

        // The collider's extent, probed with points just inside and just outside its edges.
        runtime.Frame(1.0 / 60);
        // The centre is read after the frame, so the probes follow the block if that step moved it
        // from its starting height of 3.
        const engine::Vec2 c = block->transform().Position().xy();
        const engine::Vec2 half = kind.size * 0.5f;
        auto hits = [&](engine::Vec2 p) {
            for (engine::Object* o : physics.OverlapPoint(p))
                if (o == block) return true;
            return false;
        };
        // The edge may fall up to 0.06 short of nominal but must stay under 0.02 beyond it: a
        // block 2 wide has to be hit at 0.94 from its centre and missed at 1.02.
        EXPECT_TRUE(hits(c + engine::Vec2{half.x - 0.06f, 0}));
        EXPECT_TRUE(hits(c - engine::Vec2{0, half.y - 0.06f}));
        EXPECT_FALSE(hits(c + engine::Vec2{half.x + 0.02f, 0}));
        EXPECT_FALSE(hits(c + engine::Vec2{0, half.y + 0.02f}));
        engine::Destroy(block);
        // Runs a frame after the destroy so the old block can go before the next kind is built at
        // the same spot.
        runtime.Frame(1.0 / 60);
    }
}

TEST(BlockTemplates, ShareOneSpritePerKindAndKnowNoOtherName) {
    EXPECT_EQ(content::BlockSprite("Rock"), content::BlockSprite("Rock"));
    EXPECT_NE(content::BlockSprite("Rock"), content::BlockSprite("Crate"));
    EXPECT_EQ(content::BlockSprite("Boulder"), nullptr);
}

}  // namespace
