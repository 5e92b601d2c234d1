/*
 * Checks how a block measures its height, answers hard contacts and follows the game-wide rule
 * events. Height tests place a bare block and read it directly. Contact tests put Recorder's hooks
 * into the static MaterialFeedback, call OnContactBegin by hand or let physics do it, then inspect
 * the sounds asked for and the debris piece the block has dressed. Event tests raise the static
 * GameRules events, which a block joins when its first frame starts it. These statics outlive a
 * single test, so hooks and subscriptions must be gone when it ends.
 */
#include "world/material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "world/game_rules.h"

namespace {

TEST(MaterialHeight, IsTheAltitudeAboveTheGroundCircle) {
    struct Case {
        engine::Vec3 position;
        float height;
    };
    // The cases fit a circle of radius 245 around (0, -250): height is the distance to that centre
    // minus 245. (0, 5) lies 255 away and gives 10, (-300, -250) lies 300 away and gives 55, and
    // the centre itself gives -245, so heights inside the circle are negative. The last case
    // differs from the first only in z, which must not count.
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
    // The world position is (0, 15), 265 from the circle's centre, hence 20. The local position
    // (0, 10) alone would give 15.
    EXPECT_FLOAT_EQ(block->AddComponent<Material>()->GetHeight(), 20);
}

TEST(MaterialStart, TakesTheStartHeightOnceBeforeTheFirstFrame) {
    engine::Runtime runtime;
    engine::Object* block = runtime.CreateObject("Rock(Clone)");
    block->transform().SetPosition({0, 5, 0});
    auto* material = block->AddComponent<Material>();
    // The block already stands 10 high here, so a 0 shows that adding the component does not
    // measure yet.
    EXPECT_EQ(material->startHeight, 0);

    block->transform().SetPosition({0, 15, 0});
    // The start height is taken where the block stands when its first frame runs: (0, 15) gives
    // 20, not the 10 of the place where the component was added.
    runtime.Frame(1.0 / 60);
    EXPECT_FLOAT_EQ(material->startHeight, 20);

    block->transform().SetPosition({0, -5, 0});
    runtime.Frame(1.0 / 60);
    // A second frame must not measure again: the block is now on the ground, yet its start height
    // stays 20 while GetHeight follows the move.
    EXPECT_FLOAT_EQ(material->startHeight, 20);
    EXPECT_FLOAT_EQ(material->GetHeight(), 0);
}

}  // namespace

namespace {

using engine::Vec2;

// Records what hard contacts ask for instead of playing and summoning.
struct Recorder {
    struct Played {
        std::string sound;
        float volume;
    };
    std::vector<Played> sounds;
    // The runtime owns these pieces; the recorder only points at them.
    std::vector<engine::Object*> debris;
    std::vector<Vec2> debrisAt;

    // Both hooks capture this, so a Recorder must stay at one address while they are installed. A
    // second one would take over the hooks of the first.
    Recorder() {
        MaterialFeedback::playSound = [this](const std::string& s, float v) {
            sounds.push_back({s, v});
        };
        MaterialFeedback::summonParticle = [this](Vec2 at, float duration, float intensity) {
            EXPECT_EQ(duration, 1);
            EXPECT_EQ(intensity, 1);
            // The piece is made in the current runtime, so one must exist when a contact asks for
            // debris. Neither picture nor scale is set here: what the tests later find on the
            // piece was put there by the block.
            engine::Object* piece = engine::Runtime::Current().CreateObject("Particle(Clone)");
            piece->AddComponent<engine::SpriteRenderer>();
            debris.push_back(piece);
            debrisAt.push_back(at);
            return piece;
        };
    }
    ~Recorder() {
        // The hooks would otherwise keep a pointer to this recorder after its end.
        MaterialFeedback::playSound = nullptr;
        MaterialFeedback::summonParticle = nullptr;
    }
};

class MaterialContact : public ::testing::Test {
  protected:
    // Gives a block its tag, picture, body and collider before the Material. No frame runs here,
    // so tests that call OnContactBegin straight away use a block that has not started.
    engine::Object* Block(const std::string& name, Vec2 at, Vec2 scale = {1, 1}) {
        engine::Object* o = runtime.CreateObject(name);
        o->tag = "Material";
        o->transform().SetPosition({at, 0});
        o->transform().SetLocalScale(scale);
        o->AddComponent<engine::SpriteRenderer>()->sprite = std::make_shared<engine::Sprite>();
        o->AddComponent<engine::Rigidbody2D>();
        o->AddComponent<engine::BoxCollider2D>();
        o->AddComponent<Material>();
        return o;
    }
    static engine::Contact Hit(engine::Object* other, float speed) {
        engine::Contact c;
        c.other = other;
        // The direction has length 1 (0.36 + 0.64), so the relative velocity is exactly as long as
        // the speed asked for. Speed 3 gives (1.8, -2.4), and code that looked at one axis alone
        // would get a different value.
        c.relativeVelocity = Vec2{0.6f, -0.8f} * speed;
        return c;
    }

    // Declared before the recorder and so destroyed after it: the hooks are already cleared when
    // the runtime goes.
    engine::Runtime runtime;
    Recorder recorder;
};

TEST_F(MaterialContact, SoundAndDebrisFollowTheNameAndTheSpeed) {
    struct Case {
        const char* name;
        float speed;
        const char* sound;  // "" when none
        bool debris;
    };
    // Speed alone decides about debris, while a sound also needs a known name. Speed 2 is still
    // too soft and 2.1 is enough. Planks, crates and logs share one sound, and names starting with
    // Concrete match with or without the clone suffix.
    const Case cases[] = {
        {"Plank(Clone)", 2, "", false},
        {"Plank(Clone)", 2.1f, "WOODENCRACK", true},
        {"Crate(Clone)", 3, "WOODENCRACK", true},
        {"Log(Clone)(Clone)", 3, "WOODENCRACK", true},
        {"Rock(Clone)", 6, "ROCK", true},
        {"ConcretePillar(Clone)", 9, "CONCRETE", true},
        {"ConcreteBlock", 4, "CONCRETE", true},
        {"crate(Clone)", 6, "", true},  // letter case counts
        {"Statue(Clone)", 6, "", true},
    };
    engine::Object* other = Block("Crate(Clone)", {5, 5});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.speed));
        // The recorder lives through all the cases, so each must start empty for the counts of one
        // below to hold. debrisAt keeps growing, which is why its last entry is the one compared.
        recorder.sounds.clear();
        recorder.debris.clear();
        engine::Object* block = Block(c.name, {1, 2}, {2, 1.5f});
        block->GetComponent<Material>()->OnContactBegin(Hit(other, c.speed));
        if (*c.sound) {
            ASSERT_EQ(recorder.sounds.size(), 1u);
            EXPECT_EQ(recorder.sounds[0].sound, c.sound);
            // Volume grows with speed: 3 gives 0.1 and 9 gives 0.3.
            EXPECT_NEAR(recorder.sounds[0].volume, c.speed / 30, 1e-6);
        } else {
            EXPECT_TRUE(recorder.sounds.empty());
        }
        ASSERT_EQ(recorder.debris.size(), c.debris ? 1u : 0u);
        if (c.debris) {
            engine::Object* piece = recorder.debris[0];
            // Debris appears at the block's own position, not at the other block's (5, 5).
            EXPECT_EQ(recorder.debrisAt.back(), (Vec2{1, 2}));
            // A chip of the block's picture: the square at its middle.
            const auto& chip = piece->GetComponent<engine::SpriteRenderer>()->sprite;
            const auto& whole = block->GetComponent<engine::SpriteRenderer>()->sprite;
            ASSERT_TRUE(chip && whole);
            EXPECT_EQ(chip->texture, whole->texture);
            const float side = std::min(whole->rect.width, whole->rect.height);
            EXPECT_FLOAT_EQ(chip->rect.width, side);
            EXPECT_FLOAT_EQ(chip->rect.height, side);
            // Square, four tenths of the block's thickness (its scale is 2 by 1.5).
            EXPECT_NEAR(piece->transform().LocalScale().x, 0.6f, 1e-6);
            EXPECT_NEAR(piece->transform().LocalScale().y, 0.6f, 1e-6);
        }
    }
}

TEST_F(MaterialContact, AnObjectWithoutMaterialOrAGoneOneMakesNothing) {
    engine::Object* ground = runtime.CreateObject("Ground");
    engine::Object* block = Block("Rock(Clone)", {0, 0});
    // Speed 20 is far above the limit, so only the partner can be the reason for silence. Ground
    // has neither the tag nor a Material component.
    block->GetComponent<Material>()->OnContactBegin(Hit(ground, 20));
    block->GetComponent<Material>()->OnContactBegin(Hit(nullptr, 20));
    EXPECT_TRUE(recorder.sounds.empty());
    EXPECT_TRUE(recorder.debris.empty());
}

// Two planks colliding for real each react on their own side, with the real debris effect.
TEST_F(MaterialContact, BothPlanksOfARealCollisionCrackAndShedTheirOwnDebris) {
    engine::PhysicsWorld physics;
    MaterialFeedback::summonParticle = nullptr;  // the real Effects, from this template
    engine::Templates::Register({"Particle", [](engine::Object& root) {
                                     root.AddComponent<engine::Rigidbody2D>();
                                     root.AddComponent<engine::SpriteRenderer>();
                                 }});
    // The centres are 3 apart and close at 8, so they would coincide after 0.375 s, well within
    // the 30 frames (0.5 s) run below.
    engine::Object* left = Block("Plank(Clone)", {-1.5f, 0}, {1, 0.25f});
    engine::Object* right = Block("Plank(Clone)", {1.5f, 0}, {1, 0.25f});
    left->GetComponent<engine::Rigidbody2D>()->velocity = {4, 0};
    right->GetComponent<engine::Rigidbody2D>()->velocity = {-4, 0};
    for (int i = 0; i < 30; ++i) runtime.Frame(1.0 / 60);

    // At least two, since each plank reports the collision itself and further contacts may follow.
    ASSERT_GE(recorder.sounds.size(), 2u);
    EXPECT_EQ(recorder.sounds[0].sound, "WOODENCRACK");
    EXPECT_EQ(recorder.sounds[1].sound, "WOODENCRACK");
    // The closing speed of 8 sets the volume, about 0.267; the tolerance allows for a speed off by
    // up to 0.6.
    EXPECT_NEAR(recorder.sounds[0].volume, 8.0f / 30, 0.02f);
    auto pieces = runtime.FindObjectsOfType<engine::SpriteRenderer>();
    int found = 0;
    for (auto* look : pieces) {
        // The planks carry sprite renderers too, so the debris is picked out by name. The
        // recorder's debris list stays empty here because its hook was removed.
        if (look->object().name != "Particle(Clone)") continue;
        ++found;
        // A chip of one plank's picture.
        ASSERT_TRUE(look->sprite);
        EXPECT_TRUE(look->sprite->texture ==
                        left->GetComponent<engine::SpriteRenderer>()->sprite->texture ||
                    look->sprite->texture ==
                        right->GetComponent<engine::SpriteRenderer>()->sprite->texture);
        // Four tenths of the plank's thickness: 0.25 * 0.4 = 0.1.
        EXPECT_NEAR(look->object().transform().LocalScale().y, 0.1f, 1e-6);
    }
    EXPECT_GE(found, 2);
}

class MaterialEvents : public ::testing::Test {
  protected:
    // Has no sprite renderer, unlike the contact tests' block, so blocks are placed apart to keep
    // them from colliding.
    Material* Block(Vec2 at) {
        engine::Object* o = runtime.CreateObject("Crate(Clone)");
        o->tag = "Material";
        o->transform().SetPosition({at, 0});
        o->AddComponent<engine::Rigidbody2D>();
        o->AddComponent<engine::BoxCollider2D>();
        return o->AddComponent<Material>();
    }
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
};

TEST_F(MaterialEvents, StartedBlocksFollowTheFrictionAndLaterOnesDoNot) {
    Material* a = Block({0, 0});
    Material* b = Block({3, 0});
    runtime.Frame(1.0 / 60);
    Material* late = Block({6, 0});  // not started yet: it misses this raise
    GameRules::SetMaterialFriction.Raise(3);
    EXPECT_EQ(a->GetRigidbody()->linearDrag, 3);
    EXPECT_EQ(b->GetRigidbody()->linearDrag, 3);
    // A raise reaches current subscribers only and is not replayed: the late block keeps 0 after
    // its start until the next raise.
    EXPECT_EQ(late->GetRigidbody()->linearDrag, 0);
    runtime.Frame(1.0 / 60);
    GameRules::SetMaterialFriction.Raise(2);
    EXPECT_EQ(late->GetRigidbody()->linearDrag, 2);
}

TEST_F(MaterialEvents, SubscribeInOrderAtStartAndLeaveWhenDestroyed) {
    Material* block = Block({0, 0});
    // Holds only if earlier tests left no subscribers behind, and shows that adding the component
    // does not subscribe yet.
    EXPECT_EQ(GameRules::FreezeMaterial.Count(), 0u);
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(GameRules::FreezeMaterial.CountOf(block, &Material::OnFreezeMaterial), 1u);
    EXPECT_EQ(GameRules::RemoveMaterial.CountOf(block, &Material::OnRemoveMaterial), 1u);
    EXPECT_EQ(GameRules::SetMaterialFriction.CountOf(block, &Material::OnSetMaterialFriction), 1u);
    engine::Destroy(&block->object());
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(GameRules::FreezeMaterial.Count(), 0u);
    EXPECT_EQ(GameRules::RemoveMaterial.Count(), 0u);
    EXPECT_EQ(GameRules::SetMaterialFriction.Count(), 0u);
}

TEST_F(MaterialEvents, FreezeStopsTheBlockAndRemoveTakesItAtTheEndOfTheFrame) {
    Material* block = Block({0, 0});
    runtime.Frame(1.0 / 60);
    auto* body = block->GetRigidbody();
    body->velocity = {5, 7};
    body->angularVelocity = 90;
    GameRules::FreezeMaterial.Raise();
    // Read without a frame in between: the freeze acts during the raise itself.
    EXPECT_EQ(body->velocity, (Vec2{0, 0}));
    EXPECT_EQ(body->angularVelocity, 0);

    // A Ref turns false once its object is gone. The plain pointers block and body must not be
    // used after the next frame.
    engine::Ref<engine::Object> object(&block->object());
    GameRules::RemoveMaterial.Raise();
    EXPECT_EQ(engine::FindObjectsWithTag("Material").size(), 1u);
    runtime.Frame(1.0 / 60);
    EXPECT_FALSE(object);
}

}  // namespace
