#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/physics/rigidbody2d.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace engine {
namespace {

constexpr float kDt = static_cast<float>(Time::fixedDeltaTime);

// Remembers every physics hook it hears.
struct Recorder : Component {
    std::vector<Contact> begins;
    int stays = 0;
    std::vector<Ref<Object>> triggers;
    void OnContactBegin(const Contact& c) override { begins.push_back(c); }
    void OnContactStay(const Contact&) override { ++stays; }
    void OnTriggerBegin(Object& other) override { triggers.emplace_back(&other); }
};

// Asks for destruction while the world is still delivering contacts, which is the case the hook
// test below needs.
struct DestroySelfOnContact : Component {
    void OnContactBegin(const Contact&) override { Destroy(&object()); }
};

class PhysicsWorldTest : public ::testing::Test {
  protected:
    // Declared before the world, which is built from it and so must also be destroyed before it.
    Runtime runtime;
    PhysicsWorld world{runtime};

    Object* Box(Vec2 at, Vec2 size, bool dynamic, float mass = 1) {
        Object* o = runtime.CreateObject("box");
        o->transform().SetPosition({at, 0});
        // Without a Rigidbody2D the box is static: it blocks others but does not move.
        if (dynamic) {
            auto* rb = o->AddComponent<Rigidbody2D>();
            rb->mass = mass;
            // With no drag a spin keeps its speed, which the angular velocity test relies on.
            rb->angularDrag = 0;
        }
        o->AddComponent<BoxCollider2D>()->size = size;
        return o;
    }
    // Runs physics steps directly, optionally pushing `pushed` with a constant force first.
    void Step(int n, Rigidbody2D* pushed = nullptr, Vec2 force = {}, bool wake = true) {
        for (int i = 0; i < n; ++i) {
            if (pushed) pushed->AddForce(force, ForceMode::FORCE, wake);
            world.FixedStep(Time::fixedDeltaTime);
            world.AfterFixedStep();
        }
    }
};

TEST_F(PhysicsWorldTest, FallingBoxLandsOnceAtImpactSpeedThenStaysAndRests) {
    Object* ground = Box({0, 0}, {10, 1}, false);
    // The box's lower edge starts at 2.5 and the ground's top is at 0.5, so it falls 2 units and
    // rests with its centre at 1.
    Object* box = Box({0, 3}, {1, 1}, true, 2);
    auto* rb = box->GetComponent<Rigidbody2D>();
    auto* hitter = box->AddComponent<Recorder>();
    auto* floor = ground->AddComponent<Recorder>();
    const float accel = 10;

    int steps = 0;
    while (hitter->begins.empty() && steps < 100) Step(1, rb, {0, -accel * rb->mass}), ++steps;
    ASSERT_EQ(hitter->begins.size(), 1u);
    // Falling the 2 units from rest at 10 units/s² meets the ground at about sqrt(2·10·2).
    const Contact& hit = hitter->begins[0];
    // sqrt(40) is about 6.3. The tolerance covers the speed gained within a step, 10 · 0.02 = 0.2,
    // and the contact being found at a step boundary.
    EXPECT_NEAR(hit.relativeVelocity.y, -std::sqrt(2 * accel * 2), 0.5f);
    EXPECT_NEAR(hit.relativeVelocity.x, 0, 1e-3f);
    EXPECT_EQ(hit.other.Get(), ground);
    // The normal points from the box that hears the hook towards the other object, here down.
    EXPECT_NEAR(hit.normal.y, -1, 1e-3f);
    EXPECT_NEAR(hit.point.y, 0.5f, 0.05f);
    ASSERT_EQ(floor->begins.size(), 1u);
    // Each side gets the velocity as seen from itself, so the two values are opposite.
    EXPECT_NEAR(floor->begins[0].relativeVelocity.y, -hit.relativeVelocity.y, 1e-4f);
    EXPECT_EQ(floor->begins[0].other.Get(), box);

    // Every later step while it lies there pressed on the ground is a stay, on both sides
    // (until Box2D puts the resting box to sleep, which takes half a second).
    Step(20, rb, {0, -accel * rb->mass});
    // The landing step counted as a begin, so the 20 steps after it give exactly 20 stays.
    EXPECT_EQ(hitter->stays, 20);
    EXPECT_EQ(floor->stays, 20);
    Step(80, rb, {0, -accel * rb->mass});
    EXPECT_EQ(hitter->begins.size(), 1u);
    EXPECT_NEAR(rb->velocity.Length(), 0, 0.01f);
    EXPECT_NEAR(box->transform().Position().y, 1.0f, 0.02f);
    EXPECT_NEAR(box->transform().Position().x, 0, 1e-3f);
}

TEST_F(PhysicsWorldTest, PullThatDoesNotWakeLetsABoxAtRestSleep) {
    Box({0, 0}, {10, 1}, false);
    Object* box = Box({0, 1.5f}, {1, 1}, true);
    auto* rb = box->GetComponent<Rigidbody2D>();
    auto* rec = box->AddComponent<Recorder>();
    // The gap of 0.5 closes in about 0.3 s. The 150 steps are 3 s, which leaves ample time for the
    // half second of rest that sleep takes.
    Step(150, rb, {0, -10}, false);
    EXPECT_FALSE(rb->IsAwake());
    EXPECT_NEAR(box->transform().Position().y, 1.0f, 0.02f);
    int stays = rec->stays;
    Step(10, rb, {0, -10}, false);
    EXPECT_EQ(rec->stays, stays) << "a sleeping pair reports no stays";
}

// Hears begins only, like most of the game's components.
struct BeginCounter : Component {
    int begins = 0;
    void OnContactBegin(const Contact&) override { ++begins; }
};

TEST_F(PhysicsWorldTest, StaysReachAListenerAddedMidContactAndBeginsNeedNone) {
    Object* ground = Box({0, 0}, {10, 1}, false);
    Object* box = Box({0, 1.2f}, {1, 1}, true);
    auto* rb = box->GetComponent<Rigidbody2D>();
    auto* counter = box->AddComponent<BeginCounter>();
    // After n steps at 10 units/s² the box has fallen about 0.002·n·(n+1) units, so ten steps
    // cover 0.22 and close the gap of 0.2.
    Step(10, rb, {0, -10});
    EXPECT_EQ(counter->begins, 1) << "a begin is delivered while nothing hears stays";

    // The box keeps lying on the ground; a listener on the static side hears each step of it.
    auto* late = ground->AddComponent<Recorder>();
    Step(5, rb, {0, -10});
    EXPECT_EQ(late->stays, 5);
    // A listener that joins during a contact is not told of the begin it missed.
    EXPECT_TRUE(late->begins.empty());

    // With the listener gone the pair goes on touching without a new begin.
    runtime.Destroy(late);
    // The component goes away at the end of this frame; until then it still counts as a listener.
    runtime.Frame(Time::fixedDeltaTime);
    // BeginCounter does not override OnContactStay, so it is not counted here although it is still
    // attached.
    EXPECT_EQ(runtime.ContactStayHearers(), 0);
    auto* again = box->AddComponent<Recorder>();
    Step(3, rb, {0, -10});
    EXPECT_EQ(again->stays, 3);
    EXPECT_TRUE(again->begins.empty());
    EXPECT_EQ(counter->begins, 1);
}

TEST_F(PhysicsWorldTest, TriggerReportsEntryAndLetsTheBodyThrough) {
    Object* gate = Box({0, 0}, {4, 1}, false);
    gate->GetComponent<BoxCollider2D>()->isTrigger = true;
    auto* gateRec = gate->AddComponent<Recorder>();
    Object* box = Box({0, 3}, {1, 1}, true);
    auto* rec = box->AddComponent<Recorder>();
    box->GetComponent<Rigidbody2D>()->velocity = {0, -5};
    // 100 steps are 2 s, so at speed 5 the box goes from y = 3 to -7, right through the gate.
    Step(100);
    EXPECT_LT(box->transform().Position().y, -5);
    // An unchanged speed shows that the trigger neither slowed the body nor pushed it.
    EXPECT_NEAR(box->GetComponent<Rigidbody2D>()->velocity.y, -5, 1e-3f);
    ASSERT_EQ(rec->triggers.size(), 1u);
    EXPECT_EQ(rec->triggers[0].Get(), gate);
    ASSERT_EQ(gateRec->triggers.size(), 1u);
    EXPECT_EQ(gateRec->triggers[0].Get(), box);
    EXPECT_TRUE(rec->begins.empty());
    EXPECT_EQ(rec->stays, 0);
}

TEST(RadialForceEffector, ForceFallsOffWithDistance) {
    Runtime runtime;
    // With radius 5 and magnitude 100 the expected force is 100·(1 - d/5)^falloff, and 0 beyond
    // the radius. At 2.5 that gives 100, 50 and 25 for falloff 0, 1 and 2. ACCELERATION multiplies
    // by the mass: 50 · 3 = 150.
    struct Case {
        float falloff;
        RadialForceEffector::ForceMode mode;
        float distance, mass, expected;
    } cases[] = {
        {0, RadialForceEffector::ForceMode::FORCE, 2.5f, 3, 100},
        {1, RadialForceEffector::ForceMode::FORCE, 2.5f, 3, 50},
        {2, RadialForceEffector::ForceMode::FORCE, 2.5f, 3, 25},
        {1, RadialForceEffector::ForceMode::FORCE, 0, 3, 100},
        {1, RadialForceEffector::ForceMode::FORCE, 5.1f, 3, 0},
        {1, RadialForceEffector::ForceMode::ACCELERATION, 2.5f, 3, 150},
    };
    Object* o = runtime.CreateObject("explosion");
    auto* eff = o->AddComponent<RadialForceEffector>();
    eff->radius = 5;
    eff->forceMagnitude = 100;
    for (const Case& c : cases) {
        eff->falloff = c.falloff;
        eff->forceMode = c.mode;
        EXPECT_NEAR(eff->ForceAt(c.distance, c.mass), c.expected, 1e-3f)
            << "falloff " << c.falloff << " at " << c.distance;
    }
}

TEST_F(PhysicsWorldTest, EffectorPushesOutwardUntilDestroyed) {
    Object* box = Box({2, 0}, {0.5f, 0.5f}, true);
    Object* outside = Box({0, 8}, {0.5f, 0.5f}, true);
    auto* rb = box->GetComponent<Rigidbody2D>();
    Object* blast = runtime.CreateObject("explosion");
    auto* eff = blast->AddComponent<RadialForceEffector>();
    eff->radius = 5;
    // No falloff keeps the push constant while the box moves outward, so the speed can be worked
    // out exactly.
    eff->falloff = 0;
    eff->forceMagnitude = 50;

    Step(5);
    // Mass 1 and force 50 for five steps of 0.02 s give a speed of 5.
    EXPECT_NEAR(rb->velocity.x, 50 * kDt * 5, 0.01f);
    EXPECT_NEAR(rb->velocity.y, 0, 1e-4f);
    EXPECT_EQ(outside->GetComponent<Rigidbody2D>()->velocity, Vec2{});

    Destroy(blast);
    runtime.Frame(Time::fixedDeltaTime);  // destruction takes effect at the end of the frame
    Vec2 kept = rb->velocity;
    Step(5);
    EXPECT_NEAR(rb->velocity.x, kept.x, 1e-5f);
    // The frame that destroyed the effector still ran physics with it first, so the kept speed is
    // above the five-step value.
    EXPECT_GT(kept.x, 50 * kDt * 5);
}

TEST_F(PhysicsWorldTest, ForceWithoutWakeLeavesASleepingBodyAsleep) {
    Object* box = Box({0, 0}, {1, 1}, true);
    auto* rb = box->GetComponent<Rigidbody2D>();
    Step(1);
    rb->Sleep();
    ASSERT_FALSE(rb->IsAwake());

    // Pushes that do not wake a sleeping body are dropped, not saved up: the waking push below
    // gives the speed of a single step.
    Step(10, rb, {100, 0}, false);
    EXPECT_FALSE(rb->IsAwake());
    EXPECT_EQ(rb->velocity, Vec2{});
    EXPECT_EQ(box->transform().Position().xy(), Vec2{});

    Step(1, rb, {100, 0}, true);
    EXPECT_TRUE(rb->IsAwake());
    EXPECT_NEAR(rb->velocity.x, 100 * kDt, 1e-4f);

    rb->Sleep();
    rb->velocity = {0, 3};  // setting a velocity wakes it, as code expects
    Step(1);
    EXPECT_TRUE(rb->IsAwake());
    EXPECT_NEAR(rb->velocity.y, 3, 1e-4f);
}

// Continuous collision runs only while a bullet flies; then a bullet at the top speed still
// strikes a thin block instead of passing through it, and a plain body still cannot cross a
// solid static slab.
TEST_F(PhysicsWorldTest, FastBulletsStrikeThinBlocksAndNothingCrossesASolidSlab) {
    struct Case {
        bool bullet;
        Vec2 target;  // size of the block in its way
        bool dynamicTarget;
    };
    const Case cases[] = {{true, {0.1f, 3}, true}, {false, {3, 3}, false}};
    for (const Case& c : cases) {
        Object* wall = Box({3, 0}, c.target, c.dynamicTarget, 5);
        Object* shot = Box({0, 0}, {0.2f, 0.2f}, true);
        auto* body = shot->GetComponent<Rigidbody2D>();
        body->isBullet = c.bullet;
        // At this speed the shot covers 2 units a step, from x = 2 to 4, while the thin block
        // fills only 2.95 to 3.05. Testing end positions alone would miss it.
        body->velocity = {100, 0};
        Step(10);
        // A struck dynamic block moves too, so the shot is compared with where the block is now.
        EXPECT_LT(shot->transform().Position().x, wall->transform().Position().x) << c.bullet;
        Destroy(wall);
        Destroy(shot);
        // A frame of zero length is enough to carry out both destructions, so the next case starts
        // with an empty world.
        runtime.Frame(0);
    }
}

TEST_F(PhysicsWorldTest, MassIsWhatWasSetWhateverTheColliderSize) {
    Object* box = Box({0, 0}, {3, 2}, true, 5);
    auto* rb = box->GetComponent<Rigidbody2D>();
    rb->AddForce({10, 0}, ForceMode::IMPULSE);
    // 10 / 5 = 2. A mass taken from the 3 by 2 area would give a different speed.
    Step(1);
    EXPECT_NEAR(rb->velocity.x, 2, 1e-4f);

    rb->mass = 10;  // a changed field takes effect at the next step
    Step(1);
    // The step above made the new mass count, and an impulse changes the velocity at once: 2 + 10
    // / 10 = 3.
    rb->AddForce({10, 0}, ForceMode::IMPULSE);
    EXPECT_NEAR(rb->velocity.x, 3, 1e-4f);
}

TEST_F(PhysicsWorldTest, MovingAnObjectByCodeMovesItsBodyAndKeepsItsVelocity) {
    Object* box = Box({0, 0}, {1, 1}, true);
    auto* rb = box->GetComponent<Rigidbody2D>();
    rb->velocity = {1, 0};
    Step(1);
    box->transform().SetPosition({10, 10, 0});
    box->transform().SetRotation(30);
    Step(1);
    // The body is moved first and then advanced by the same step, so x ends at 10.02 and not at
    // 10.
    EXPECT_NEAR(box->transform().Position().x, 10 + kDt, 1e-4f);
    EXPECT_NEAR(box->transform().Position().y, 10, 1e-4f);
    EXPECT_NEAR(box->transform().Rotation(), 30, 1e-3f);
    EXPECT_NEAR(rb->velocity.x, 1, 1e-5f);
    EXPECT_EQ(world.OverlapPoint({10, 10}).size(), 1u);
    EXPECT_TRUE(world.OverlapPoint({0, 0}).empty());
}

TEST_F(PhysicsWorldTest, InactiveObjectsTakeNoPartUntilActiveAgain) {
    Object* box = Box({0, 0}, {1, 1}, true);
    box->GetComponent<Rigidbody2D>()->velocity = {1, 0};
    box->SetActive(false);
    Step(10);
    EXPECT_EQ(box->transform().Position().xy(), Vec2{});
    EXPECT_TRUE(world.OverlapPoint({0, 0}).empty());
    // The velocity set before the pause is still there: ten steps at speed 1 move the box by 0.2.
    box->SetActive(true);
    Step(10);
    EXPECT_NEAR(box->transform().Position().x, 10 * kDt, 1e-4f);
}

TEST_F(PhysicsWorldTest, DestroyingAnObjectFromItsOwnContactHookIsSafe) {
    Object* ground = Box({0, 0}, {10, 1}, false);
    auto* floor = ground->AddComponent<Recorder>();
    for (int i = 0; i < 3; ++i) {
        // The boxes stand at x = -2, 0 and 2 and are 1 wide, so they touch the ground but not one
        // another. They close the gap of 1 unit in about five steps.
        Object* box = Box({i * 2.0f - 2, 2}, {1, 1}, true);
        box->GetComponent<Rigidbody2D>()->velocity = {0, -10};
        box->AddComponent<DestroySelfOnContact>();
    }
    // Whole frames are needed here, since Step alone would never carry out the destructions.
    for (int i = 0; i < 30; ++i) runtime.Frame(Time::fixedDeltaTime);
    EXPECT_EQ(floor->begins.size(), 3u);
    EXPECT_EQ(world.BodyCount(), 1);
    // Ground and boxes share the name "box", so finding the ground shows that the others are gone.
    EXPECT_EQ(runtime.Find("box"), ground);
    // The recorded contacts outlive the boxes, and their references now read as empty.
    for (const Contact& c : floor->begins) EXPECT_FALSE(c.other);
}

TEST_F(PhysicsWorldTest, CollidersScaleWithTheObject) {
    Object* box = Box({0, 0}, {1, 1}, false);
    box->transform().SetLocalScale({2, 2});
    Object* ball = runtime.CreateObject("ball");
    ball->transform().SetPosition({10, 0, 0});
    ball->transform().SetLocalScale({2, 1});
    ball->AddComponent<CircleCollider2D>()->radius = 1;

    EXPECT_EQ(world.OverlapPoint({0.9f, 0.9f}).size(), 1u);
    EXPECT_TRUE(world.OverlapPoint({1.1f, 0}).empty());
    // A circle stays round under uneven scale and takes the larger factor: radius 1 · 2 reaches x
    // = 12.
    EXPECT_EQ(world.OverlapPoint({11.9f, 0}).size(), 1u);

    box->transform().SetLocalScale({3, 3});
    // The offset is scaled as well: 1 · 3 moves the centre to x = 3, and the half width of 1.5
    // gives a span from 1.5 to 4.5. The query sees this without a step.
    box->GetComponent<BoxCollider2D>()->offset = {1, 0};
    EXPECT_EQ(world.OverlapPoint({4.4f, 0}).size(), 1u);
    EXPECT_TRUE(world.OverlapPoint({-1.6f, 0}).empty());
}

TEST_F(PhysicsWorldTest, AngularVelocityIsInDegreesPerSecond) {
    Object* box = Box({0, 0}, {1, 1}, true);
    auto* rb = box->GetComponent<Rigidbody2D>();
    rb->angularVelocity = 90;
    // 50 steps of 0.02 s are one second, so the box turns by 90 degrees.
    Step(50);
    EXPECT_NEAR(rb->angularVelocity, 90, 1e-3f);
    EXPECT_NEAR(box->transform().Rotation(), 90, 0.01f);
}

TEST_F(PhysicsWorldTest, QueriesFindWhatIsUnderThem) {
    Object* near = Box({5, 0}, {1, 1}, false);
    Box({8, 0}, {1, 1}, false);
    Object* zone = Box({0, 5}, {2, 2}, false);
    zone->GetComponent<BoxCollider2D>()->isTrigger = true;

    auto hit = world.Raycast({0, 0}, {1, 0}, 20);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, near);
    // The near box starts at x = 4.5; the one behind it must not be reported, and a ray of length
    // 4 stops short of both.
    EXPECT_NEAR(hit->distance, 4.5f, 0.02f);
    EXPECT_NEAR(hit->normal.x, -1, 1e-3f);
    EXPECT_FALSE(world.Raycast({0, 0}, {1, 0}, 4));

    // The circle spans x from 5.3 to 7.7 and so overlaps the edges at 5.5 and 7.5.
    EXPECT_EQ(world.OverlapCircle({6.5f, 0}, 1.2f).size(), 2u);
    EXPECT_EQ(world.OverlapPoint({0, 5}).size(), 1u);
    // Passing false leaves triggers out of the result.
    EXPECT_TRUE(world.OverlapPoint({0, 5}, false).empty());
}

// A scene replaced in the frame's input: the old blocks are still found until the end of the
// frame, but the step of that frame must not let them shove the new ones that stand in them.
TEST_F(PhysicsWorldTest, AnObjectMarkedForDestructionNoLongerTouchesAnything) {
    Object* old = Box({0, 0}, {1, 1}, true);
    Step(1);
    old->GetComponent<Rigidbody2D>()->Sleep();
    Object* fresh = Box({0.3f, 0}, {1, 1}, true);
    Destroy(old);
    runtime.Frame(Time::fixedDeltaTime);
    EXPECT_EQ(fresh->transform().Position().xy(), (Vec2{0.3f, 0}));
    EXPECT_EQ(fresh->GetComponent<Rigidbody2D>()->velocity, Vec2{});
}

// Asleep bodies are never looked at, so whatever wakes them must bring them back into the full
// look: code (a velocity, a move of the object or of its parent, MovePosition, WakeUp), a
// contact that begins, and a neighbour woken in the same island without a new contact.
TEST_F(PhysicsWorldTest, SleepingBodiesWokenAnyWayMoveAndReportTheirPoses) {
    struct Case {
        const char* name;
        void (*wake)(Object& first, Object& bullet);
    } cases[] = {
        {"velocity", [](Object& a, Object&) { a.GetComponent<Rigidbody2D>()->velocity = {5, 0}; }},
        {"WakeUp and force",
         [](Object& a, Object&) {
             auto* rb = a.GetComponent<Rigidbody2D>();
             rb->WakeUp();
             rb->AddForce({400, 0}, ForceMode::IMPULSE, false);
         }},
        {"moved by code", [](Object& a, Object&) { a.transform().SetPosition({-0.8f, 0, 0}); }},
        {"moved with its parent",
         [](Object& a, Object&) {
             Object* parent = Runtime::Current().CreateObject("parent");
             a.transform().SetParent(parent);
             parent->transform().SetPosition({0.2f, 0, 0});
         }},
        {"MovePosition",
         [](Object& a, Object&) { a.GetComponent<Rigidbody2D>()->MovePosition({-0.6f, 0}); }},
        {"a contact begins",
         [](Object&, Object& bullet) {
             bullet.GetComponent<Rigidbody2D>()->velocity = {20, 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runtime rt;
        PhysicsWorld w{rt};
        auto box = [&](Vec2 at) {
            Object* o = rt.CreateObject("box");
            o->transform().SetPosition({at, 0});
            o->AddComponent<Rigidbody2D>()->angularDrag = 0;
            o->AddComponent<BoxCollider2D>()->size = {1, 1};
            return o;
        };
        // A row of three touching boxes, asleep, and a bullet waiting to the left of them.
        Object* a = box({-1, 0});
        box({0, 0});
        Object* last = box({1, 0});
        Object* bullet = box({-4, 0});
        w.FixedStep(Time::fixedDeltaTime);
        for (Rigidbody2D* rb : rt.FindObjectsOfType<Rigidbody2D>()) rb->Sleep();
        w.FixedStep(Time::fixedDeltaTime);
        c.wake(*a, *bullet);
        for (int i = 0; i < 40; ++i) {
            w.FixedStep(Time::fixedDeltaTime);
            w.AfterFixedStep();
        }
        // Pushed along the row, the far box has moved, and its transform says so.
        EXPECT_GT(last->transform().Position().x, 1.05f);
        EXPECT_NEAR(last->transform().Position().x,
                    last->GetComponent<Rigidbody2D>()->Position().x, 1e-5f);
    }
}

TEST_F(PhysicsWorldTest, LayersMeetOnlyWhereBothMasksAgree) {
    Object* floor = Box({0, -2}, {10, 1}, false);
    Object* block = Box({0, 0}, {4, 0.5f}, false);
    block->GetComponent<BoxCollider2D>()->layer = 1;
    Object* chip = Box({0, 2}, {0.5f, 0.5f}, true);
    auto* chipBox = chip->GetComponent<BoxCollider2D>();
    chipBox->layer = 2;
    chipBox->collidesWith = 0xFFFF & ~(1u << 1);
    auto* rb = chip->GetComponent<Rigidbody2D>();
    for (int i = 0; i < 100; ++i) Step(1, rb, {0, -20});
    // Through the block on layer 1, onto the floor on layer 0.
    EXPECT_NEAR(chip->transform().Position().y, -1.25f, 0.05f);
    (void)floor;
}

TEST_F(PhysicsWorldTest, MaxSpeedHoldsAgainstBlastsCodeAndFalls) {
    world.speedCapCrowd = 0;  // a crowd of one is enough
    Object* box = Box({1, 0}, {0.5f, 0.5f}, true);
    auto* rb = box->GetComponent<Rigidbody2D>();
    rb->maxSpeed = 10;
    Object* blast = runtime.CreateObject("explosion");
    auto* eff = blast->AddComponent<RadialForceEffector>();
    eff->radius = 5;
    eff->falloff = 0;
    eff->forceMagnitude = 100000;
    Vec2 before = box->transform().Position().xy();
    Step(1);
    EXPECT_NEAR(rb->velocity.Length(), 10, 1e-3f);
    // Not only the velocity after the step: the step itself moved it no faster.
    EXPECT_NEAR((box->transform().Position().xy() - before).Length(), 10 * kDt, 1e-3f);
    Destroy(blast);
    runtime.Frame(Time::fixedDeltaTime);

    rb->velocity = {0, 50};
    Step(1);
    EXPECT_NEAR(rb->velocity.Length(), 10, 1e-3f);
    Step(5, rb, {0, 1000});
    EXPECT_NEAR(rb->velocity.Length(), 10, 1e-3f);
}

// A grid of `count` small blocks, 20 a row `pitch` apart from `origin`, capped at 40 units/s,
// and after one step to build them a blast that reaches every one from `blastAt`.
std::vector<Rigidbody2D*> BlocksBeforeABlast(Runtime& runtime, PhysicsWorld& world, int count,
                                             float pitch, Vec2 origin, Vec2 blastAt) {
    std::vector<Rigidbody2D*> bodies;
    for (int i = 0; i < count; ++i) {
        Object* o = runtime.CreateObject("block");
        o->transform().SetPosition({origin + Vec2{(i % 20) * pitch, (i / 20) * pitch}, 0});
        auto* rb = o->AddComponent<Rigidbody2D>();
        rb->maxSpeed = 40;
        o->AddComponent<BoxCollider2D>()->size = {0.3f, 0.3f};
        bodies.push_back(rb);
    }
    world.FixedStep(Time::fixedDeltaTime);
    Object* blast = runtime.CreateObject("explosion");
    blast->transform().SetPosition({blastAt, 0});
    auto* eff = blast->AddComponent<RadialForceEffector>();
    eff->radius = 30;
    eff->falloff = 0;
    eff->forceMagnitude = 100000;
    return bodies;
}

// The cap is for crowds: a blast that throws a few blocks throws them at its full force, one
// that throws a crowd caps every block of it.
TEST(PhysicsWorldCap, MaxSpeedHoldsOnlyWhileACrowdFlies) {
    for (int blocks : {20, 2 * PhysicsWorld::defaultSpeedCapCrowd}) {
        SCOPED_TRACE(blocks);
        Runtime runtime;
        PhysicsWorld world{runtime};
        const std::vector<Rigidbody2D*> bodies =
            BlocksBeforeABlast(runtime, world, blocks, 0.5f, {-5, 0}, {0, -3});
        world.FixedStep(Time::fixedDeltaTime);
        float fastest = 0;
        for (Rigidbody2D* rb : bodies) fastest = std::max(fastest, rb->velocity.Length());
        if (blocks < PhysicsWorld::defaultSpeedCapCrowd)
            EXPECT_GT(fastest, 60);
        else
            EXPECT_LE(fastest, 40.01f);
    }
}

// A blast in a crowd of small blocks would make a step of far more work than a frame holds
// (the broad phase pairs every block with the many its stretched box reaches); the world sees
// it coming and takes a shorter step, so the step's work stays near the budget and the blocks
// cover less ground in it. Without a budget the same blast takes the full step.
TEST(PhysicsWorldBudget, AStepPredictedOverTheBudgetIsShortened) {
    struct Case {
        double frameWork;
        bool shortened;
    } cases[] = {{0, false}, {15000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameWork);
        Runtime runtime;
        PhysicsWorld world{runtime};
        world.frameWork = c.frameWork;
        const std::vector<Rigidbody2D*> bodies =
            BlocksBeforeABlast(runtime, world, 400, 0.31f, {-3, 0}, {0, -1});
        const Vec2 before = bodies[0]->Position();
        world.FixedStep(Time::fixedDeltaTime);
        const float moved = (bodies[0]->Position() - before).Length();
        if (c.shortened) {
            EXPECT_LT(world.LastStepScale(), 0.9f);
            EXPECT_LT(world.LastStepLoad(), 1.5);
            EXPECT_LT(moved, 0.9f * 40 * kDt);
        } else {
            EXPECT_EQ(world.LastStepScale(), 1.0f);
            EXPECT_NEAR(moved, 40 * kDt, 1e-3f);
        }
    }
}

// Step-hook counters for the resting test below.
struct IdleAtRest : Component {
    static constexpr bool kIdleWhileBodyRests = true;
    int steps = 0;
    void FixedUpdate() override { ++steps; }
};
struct Always : Component {
    int steps = 0;
    void FixedUpdate() override { ++steps; }
};
struct Waker : Component {
    Rigidbody2D* target = nullptr;
    bool wakeNow = false;
    void FixedUpdate() override {
        if (wakeNow) target->WakeUp();
        wakeNow = false;
    }
};

// The step loop leaves out an object whose every FixedUpdate idles on a resting body, and takes
// it back the moment the body wakes, even when a hook earlier in the same loop wakes it.
TEST_F(PhysicsWorldTest, HooksThatIdleOnARestingBodyAreSkippedUntilItWakes) {
    Object* waker = runtime.CreateObject("waker");  // before the boxes: its turn comes first
    Object* idleBox = Box({0, 0}, {1, 1}, true);
    Object* busyBox = Box({3, 0}, {1, 1}, true);
    auto* idle = idleBox->AddComponent<IdleAtRest>();
    auto* busyIdle = busyBox->AddComponent<IdleAtRest>();
    auto* busy = busyBox->AddComponent<Always>();
    auto* w = waker->AddComponent<Waker>();
    w->target = idleBox->GetComponent<Rigidbody2D>();
    auto frame = [&] { runtime.Frame(Time::fixedDeltaTime); };
    frame();
    idleBox->GetComponent<Rigidbody2D>()->Sleep();
    busyBox->GetComponent<Rigidbody2D>()->Sleep();
    frame();
    frame();  // a body put to sleep comes to rest once its last pose is written
    const int idleBefore = idle->steps, busyIdleBefore = busyIdle->steps, busyBefore = busy->steps;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(idle->steps, idleBefore);
    // An object with one hook that always works keeps every hook in the loop.
    EXPECT_EQ(busy->steps, busyBefore + 5);
    EXPECT_EQ(busyIdle->steps, busyIdleBefore + 5);

    w->wakeNow = true;
    frame();
    EXPECT_EQ(idle->steps, idleBefore + 1);  // woken before its turn, it had it
    frame();
    EXPECT_EQ(idle->steps, idleBefore + 2);
}

}  // namespace
}  // namespace engine
// clang-format on
