// Faults players met in the real play world (island, sea, real block and effect templates):
// a reloaded scene that starts damaged, debris that sinks into the ground, and a score that
// falls when blocks reach the sea.
#include "testsupport/play_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/game_content.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/settings.h"
#include "engine/render/sprite_renderer.h"
#include "world/assets.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

using engine::Vec2;

struct Playground : testsupport::PlayWorld {
    Playground() : testsupport::PlayWorld({.seed = 3}) {}
    void Bomb(Vec2 at) { Effects::SummonEffect(Effects::Effect::EXPLOSION, at, 0, 1000); }
};

// The reload button is handled in the frame's input, before that frame's physics step: the old
// blocks are still there (they go at the end of the frame) and stand inside the new ones.
TEST(PlayWorld, AReloadedSceneStartsAsUndamagedAsAnUntouchedOne) {
    for (const char* scene : {"Castle", "Fortress"}) {
        SCOPED_TRACE(scene);
        float calm = 0;
        {  // one runtime at a time
            Playground untouched;
            DestructionSceneManager::LoadScene(Assets::FindScene(scene));
            untouched.Run(3);
            DestructionSceneManager::ReloadScene();
            untouched.Run(2);
            calm = GameRules::GetDestruction();
        }

        Playground bombed;
        DestructionSceneManager::LoadScene(Assets::FindScene(scene));
        bombed.Run(3);
        float middle = 0;
        for (Material* block : GameRules::FindBlocks()) middle += block->transform().Position().x;
        bombed.Bomb({middle / GameRules::FindBlocks().size(), -4});
        bombed.Run(1.5);  // the blocks lie where the new building goes up
        // Reloaded between frames, as the frame's input does it, just before a frame that
        // runs a physics step (at 60 frames a second some frames run none).
        const auto nextFrameSteps = [] {
            const double now = engine::Time::time() / engine::Time::fixedDeltaTime + 1e-6;
            const double next =
                now + engine::Time::headlessFrameTime / engine::Time::fixedDeltaTime;
            return std::floor(next) > std::floor(now);
        };
        while (!nextFrameSteps()) bombed.runtime.Frame(1.0 / 60);
        DestructionSceneManager::ReloadScene();
        bombed.Run(2);
        EXPECT_NEAR(GameRules::GetDestruction(), calm, 0.05f);
    }
}

// Debris is a chip of its block's picture with a box of the same size: a concrete pillar's chip
// appears above the ground, lands on it and lies on it rather than falling through or standing
// in it; it passes through blocks.
TEST(PlayWorld, DebrisLiesOnTheGroundAndPassesThroughBlocks) {
    Playground play;
    play.Run(0.1);  // the manager's own first load is done, and cleared away
    GameRules::RemoveMaterial.Raise();
    play.Run(0.1);
    const engine::Template* pillar = engine::Templates::Find("ConcretePillar");
    ASSERT_NE(pillar, nullptr);
    // A pillar lying on the ground, and another one resting on it that gets hit hard.
    const float top = Material::worldCentre.y + Material::groundRadius;
    engine::Object* below = engine::Instantiate(*pillar, {0, top + 0.25f, 0}, 90);
    engine::Object* hit = engine::Instantiate(*pillar, {0, top + 0.76f, 0}, 90);
    play.Run(0.5);
    const Vec2 belowAt = below->transform().Position().xy();
    // Every corner of a piece lies above the ground (with the solver's slop).
    auto aboveGround = [](engine::Object* piece, const char* when) {
        auto* box = piece->GetComponent<engine::BoxCollider2D>();
        ASSERT_NE(box, nullptr);
        const Vec2 half = box->size * 0.5f;
        for (Vec2 corner : {Vec2{half.x, half.y}, Vec2{-half.x, half.y}, Vec2{half.x, -half.y},
                            Vec2{-half.x, -half.y}}) {
            const Vec2 at = piece->transform().TransformPoint(corner);
            EXPECT_GT(Vec2::Distance(at, Material::worldCentre), Material::groundRadius - 0.1f)
                << piece->name << " pokes into the ground " << when;
        }
    };
    std::vector<engine::Ref<engine::Object>> debris;
    for (int i = 0; i < 4; ++i) {
        hit->GetComponent<Material>()->OnContactBegin(
            engine::Contact{below, {0, 10}, hit->transform().Position().xy(), {0, -1}, false});
        for (engine::Rigidbody2D* body : play.runtime.FindObjectsOfType<engine::Rigidbody2D>())
            if (body->object().name.starts_with("Particle")) debris.emplace_back(&body->object());
        play.runtime.Frame(1.0 / 60);  // one debris piece a frame at most
    }
    ASSERT_FALSE(debris.empty());
    for (const engine::Ref<engine::Object>& ref : debris) {
        engine::Object* piece = ref.Get();
        if (!piece) continue;
        aboveGround(piece, "as it appears");
        // A long pillar breaks into chips, not into sticks a fifth as long as itself.
        const Vec2 size = piece->GetComponent<engine::BoxCollider2D>()->size;
        EXPECT_NEAR(size.x, size.y, 0.01f) << piece->name;
    }
    play.Run(0.5);
    for (const engine::Ref<engine::Object>& ref : debris) {
        engine::Object* piece = ref.Get();
        if (!piece) continue;  // gone with its lifetime
        aboveGround(piece, "once it has landed");
    }
    EXPECT_LT(Vec2::Distance(below->transform().Position().xy(), belowAt), 0.01f)
        << "debris pushed a block";
}

// A block that the sea swallows keeps the displacement it had when it went: the score does not
// jump down the frame it disappears, and what a scene change banks does not depend on it.
TEST(PlayWorld, ABlockSwallowedByTheSeaKeepsItsDisplacement) {
    Playground play;
    DestructionSceneManager::LoadScene(Assets::FindScene("Tower"));
    play.Run(3);
    std::vector<Material*> blocks = GameRules::FindBlocks();
    ASSERT_FALSE(blocks.empty());
    // The top block is carried out over the sea by code and let fall.
    Material* top = blocks.front();
    for (Material* block : blocks)
        if (block->startHeight > top->startHeight) top = block;
    engine::Object* leaver = &top->object();
    const float angle = 30 / Material::groundRadius;
    leaver->transform().SetPosition(
        {Material::worldCentre + Vec2{std::sin(angle), std::cos(angle)} * 252, 0});
    engine::Ref<engine::Object> gone(leaver);
    float before = GameRules::GetDestruction();
    for (int i = 0; i < 300 && gone; ++i) {
        before = GameRules::GetDestruction();
        play.runtime.Frame(1.0 / 60);
    }
    ASSERT_FALSE(gone) << "the block never reached the sea";
    EXPECT_GT(before, 5);
    // One frame of falling at most lies between the two readings.
    EXPECT_NEAR(GameRules::GetDestruction(), before, 1.0f);
    play.Run(1);
    EXPECT_NEAR(GameRules::GetDestruction(), before, 1.0f);

    // A new scene starts from nothing, whatever left the world before.
    DestructionSceneManager::ReloadScene();
    play.Run(1);
    EXPECT_LT(GameRules::GetDestruction(), 0.05f);
}

}  // namespace
