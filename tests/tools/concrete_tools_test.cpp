#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "engine/core/time.h"
#include "engine/physics/collider2d.h"
#include "tests/tools/tool_test_world.h"
#include "tools/explosive_tools.h"
#include "tools/meteor_flight.h"
#include "tools/special_tools.h"
#include "world/features.h"
#include "world/sounds.h"

namespace {

using engine::Vec2;
using engine::Vec3;

class ConcreteToolsTest : public tools_testing::ToolWorld {
  protected:
    engine::Object* Make(const char* name, Vec2 at) {
        engine::Object* o = engine::Instantiate(*Template(name), {at, 0});
        return o;
    }
    // A block that stays where it is put.
    engine::Object* Wall(Vec2 at, Vec2 size) {
        engine::Object* o = runtime.CreateObject("Crate(Clone)");
        o->tag = "Material";
        o->transform().SetPosition({at, 0});
        o->AddComponent<engine::BoxCollider2D>()->size = size;
        return o;
    }
    std::vector<float> Forces() const {
        std::vector<float> out;
        for (auto* e : Explosions()) out.push_back(e->forceMagnitude);
        return out;
    }
};

// One press of the remote-bomb button sets off every remote bomb subscribed at that moment.
TEST_F(ConcreteToolsTest, AllRemoteBombsExplodeInOneRaise) {
    std::vector<engine::Ref<engine::Object>> bombs;
    for (float x : {-20.0f, 0.0f, 20.0f}) bombs.emplace_back(Make("RemoteBombTool", {x, 100}));
    Idle(1);
    GameRules::Explode.Raise();
    EXPECT_EQ(Forces(), std::vector<float>(3, 2 * RemoteBombTool::intensity));
    for (auto& b : bombs) {
        auto* bomb = b->GetComponent<RemoteBombTool>();
        EXPECT_EQ(GameRules::Explode.CountOf(bomb, &RemoteBombTool::OnExplode), 0u);
    }
    Idle(1);
    for (auto& b : bombs) EXPECT_FALSE(b);
    EXPECT_TRUE(engine::FindObjectsWithTag("Tool").empty());
}

TEST_F(ConcreteToolsTest, ARemoteBombListensToTheButtonOnlyAndFallsByPhysics) {
    GameRules::tool = Template("RemoteBombTool");
    Press({0, 100});
    Hold({30, 100});
    Release({30, 100});
    Idle(5);
    auto* bomb = Tools()[0]->GetComponent<RemoteBombTool>();
    EXPECT_EQ(ToolManager::Throw.CountOf<ToolThrowable>(bomb, &ToolThrowable::OnThrow), 0u);
    EXPECT_NEAR(bomb->transform().Position().x, 0, 0.5f);
    EXPECT_LT(bomb->transform().Position().y, 100);  // pulled towards the centre
    EXPECT_EQ(GameRules::Explode.CountOf(bomb, &RemoteBombTool::OnExplode), 1u);
}

// A remote bomb stops dead on whatever it touches, except another remote bomb.
TEST_F(ConcreteToolsTest, RemoteBombsStickToBlocksButNotToEachOther) {
    engine::Object* a = Make("RemoteBombTool", {0, 100});
    engine::Object* b = Make("RemoteBombTool", {5, 100});
    engine::Object* block = Wall({10, 100}, {1, 1});
    Idle(1);
    auto* bomb = a->GetComponent<RemoteBombTool>();
    struct Case {
        engine::Object* other;
        bool stops;
    } cases[] = {{b, false}, {block, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other->name);
        bomb->GetRigidbody()->velocity = {3, -4};
        engine::Contact contact;
        contact.other = c.other;
        bomb->OnContactStay(contact);
        EXPECT_EQ(bomb->GetRigidbody()->velocity, c.stops ? Vec2() : Vec2(3, -4));
    }
}

TEST_F(ConcreteToolsTest, ARemoteBombDroppedOnABlockStaysOnIt) {
    Wall({0, 96}, {6, 1});
    engine::Object* bomb = Make("RemoteBombTool", {0, 96.5f + 0.19f});
    Idle(2);
    bomb->GetComponent<engine::Rigidbody2D>()->velocity = {8, 0};
    Seconds(1);
    EXPECT_NEAR(bomb->transform().Position().x, 0, 0.5f);
    EXPECT_NEAR(bomb->transform().Position().y, 96.5f + 0.18f, 0.1f);
}

// Held at the pointer, the proximity bomb is dragged into a block and goes off at once.
TEST_F(ConcreteToolsTest, AProximityBombHeldIntoABlockExplodes) {
    Wall({0, 100}, {2, 2});
    GameRules::tool = Template("ProximityBombTool");
    Press({-10, 100});
    ASSERT_EQ(Tools().size(), 1u);
    engine::Ref<engine::Object> bomb = Tools()[0];
    Hold({-5, 100});
    EXPECT_TRUE(Explosions().empty());
    Hold({-0.5f, 100});
    Hold({-0.5f, 100});
    EXPECT_EQ(Forces(), std::vector<float>{2 * ProximityBombTool::intensity});
    Hold({-0.5f, 100});
    EXPECT_FALSE(bomb);
}

// The fuse starts with the bomb, so a press longer than the fuse ends in a blast before the
// release, which then throws nothing.
TEST_F(ConcreteToolsTest, ABombHeldPastItsFuseExplodesBeforeTheRelease) {
    GameRules::tool = Template("BombTool");
    Press({0, 100});
    engine::Ref<engine::Object> bomb = Tools()[0];
    Seconds(Fuse::longest + 0.1);
    EXPECT_FALSE(bomb);
    EXPECT_TRUE(Tools().empty());
    const std::size_t throwHandlers = ToolManager::Throw.Count();
    Release({0, 100});
    EXPECT_EQ(ToolManager::Throw.Count(), throwHandlers);
}

TEST_F(ConcreteToolsTest, ABombDoesNotFollowThePointerAndIsThrownOnRelease) {
    GameRules::tool = Template("BombTool");
    Press({0, 100});
    Hold({40, 100});
    auto* bomb = Tools()[0]->GetComponent<BombTool>();
    EXPECT_NEAR(bomb->transform().Position().x, 0, 0.5f);
    Release({40, 100});
    ASSERT_EQ(tools_testing::thrown.size(), 1u);
    EXPECT_EQ(bomb->GetRigidbody()->velocity, tools_testing::thrown[0]);
}

// Each fuse tool goes off between 1.5 and 2.5 s after it starts, with its intensity times the
// remote explosion factor times two.
TEST_F(ConcreteToolsTest, FuseToolsExplodeOnTimeWithTheFactorApplied) {
    FeatureRegistry::SetFeatures(
        std::make_shared<FeatureRegistry::FeatureList>(FeatureRegistry::FeatureList{
            FeatureRegistry::FEATURE("ExplosionFactor", cloud::Variant(std::string("2.5")),
                                     FeatureRegistry::FEATURE::SEVERITY::CRITICAL)}));
    struct Case {
        const char* tool;
        float force;
    } cases[] = {{"BombTool", 5000}, {"DynamiteTool", 10000}, {"MegaDynamiteTool", 500000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        engine::Ref<engine::Object> tool = Make(c.tool, {0, 100});
        const double start = engine::Time::time();
        while (tool && engine::Time::time() - start < 3) Idle(1);
        const double fuse = engine::Time::time() - start;
        EXPECT_GE(fuse, Fuse::shortest);
        EXPECT_LE(fuse, Fuse::longest + 0.05);
        EXPECT_EQ(Forces(), std::vector<float>{c.force});
        Seconds(0.3);  // the blast is gone after 0.2 s
        EXPECT_TRUE(Explosions().empty());
    }
}

TEST_F(ConcreteToolsTest, ASceneLoadPutsOutAFuse) {
    engine::Ref<engine::Object> dynamite = Make("DynamiteTool", {0, 100});
    Idle(1);
    GameRules::RemoveTool.Raise();
    Seconds(3);
    EXPECT_FALSE(dynamite);
    EXPECT_TRUE(Explosions().empty());
}

// The nuke only whistles when it starts: no holder, no RemoveTool, no Place. A scene load
// leaves it falling; the first contact silences the whistle and sets it off.
TEST_F(ConcreteToolsTest, TheNukeFallsThroughASceneLoadAndExplodesOnContact) {
    GameRules::tool = Template("NukeTool");
    Press({0, 100});
    Release({0, 100});
    ASSERT_EQ(Tools().size(), 1u);
    engine::Ref<engine::Object> nuke = Tools()[0];
    auto* component = nuke->GetComponent<NukeTool>();
    EXPECT_EQ(GameRules::RemoveTool.CountOf<Tool>(component, &Tool::Destruct), 0u);
    EXPECT_EQ(ToolManager::Place.CountOf<ToolPlacable>(component, &ToolPlacable::OnPlace), 0u);
    EXPECT_EQ(nuke->transform().Position().z, 1);  // never placed
    auto whistles = [] {
        int n = 0;
        for (engine::Object* s : engine::FindObjectsWithTag("SoundPrefab"))
            n += s->transform().Position().xy() == Vec2(0, 100);
        return n;
    };
    EXPECT_EQ(whistles(), 1);
    GameRules::RemoveTool.Raise();
    Wall({0, 90}, {8, 1});
    for (int i = 0; i < 200 && nuke; ++i) Idle(1);
    EXPECT_FALSE(nuke);
    EXPECT_EQ(whistles(), 0);
}

TEST_F(ConcreteToolsTest, ABombInstantiatedTakesTheUfoAway) {
    GameRules::cameraZoom = 10;
    GameRules::tool = Template("UfoTool");
    Press({0, 100});
    Release({0, 100});
    engine::Ref<engine::Object> ufo = Tools()[0];
    Idle({7, 50});
    EXPECT_EQ(ufo->transform().Position(), Vec3(7, 50 + 10 * UfoTool::hoverFactor, -1));
    // Choosing another tool leaves it; instantiating one takes it out in the same frame.
    GameRules::tool = Template("BombTool");
    Idle(2);
    EXPECT_TRUE(ufo);
    Press({0, 100});
    EXPECT_FALSE(ufo);
    ASSERT_EQ(Tools().size(), 1u);
    EXPECT_EQ(Tools()[0]->name, "BombTool(Clone)");
}

// The meteor's start ignores the press: x 215, a whole height 60..69, a whole speed -65..-36.
TEST_F(ConcreteToolsTest, TheMeteorStartsWithinItsRanges) {
    engine::Object* meteor = Make("MeteorTool", {0, 100});
    Idle(1);
    auto* tool = meteor->GetComponent<MeteorTool>();
    int lowH = INT_MAX, highH = INT_MIN, lowV = INT_MAX, highV = INT_MIN;
    for (int i = 0; i < 600; ++i) {
        tool->Init();
        const Vec3 p = meteor->transform().Position();
        const Vec2 v = tool->GetRigidbody()->velocity;
        ASSERT_EQ(p.x, MeteorTool::startX);
        ASSERT_EQ(p.y, std::floor(p.y));
        ASSERT_EQ(v.x, std::floor(v.x));
        ASSERT_EQ(v.y, 0);
        lowH = std::min(lowH, static_cast<int>(p.y));
        highH = std::max(highH, static_cast<int>(p.y));
        lowV = std::min(lowV, static_cast<int>(v.x));
        highV = std::max(highV, static_cast<int>(v.x));
    }
    EXPECT_EQ(lowH, 60);
    EXPECT_EQ(highH, 69);
    EXPECT_EQ(lowV, -65);
    EXPECT_EQ(highV, -36);
}

// From every start the meteor's path is bent down onto the building's foot at x = 0.
TEST_F(ConcreteToolsTest, TheMeteorStrikesTheIslandFromEveryStart) {
    for (int h : {60, 69})
        for (int v : {-65, -36}) {
            SCOPED_TRACE(::testing::Message() << h << " " << v);
            engine::Object* meteor = Make("MeteorTool", {0, 100});
            Idle(1);
            meteor->transform().SetPosition({MeteorTool::startX, static_cast<float>(h), 0});
            auto* body = meteor->GetComponent<engine::Rigidbody2D>();
            body->velocity = {static_cast<float>(v), 0};
            while (meteor->transform().Position().x > 0) Idle(1);
            EXPECT_NEAR(meteor->transform().Position().y, -1, 1.5f);
            engine::Destroy(meteor);
            Idle(1);
        }
}

// The beam lifts loose blocks below the UFO towards it, and lets them go when it leaves.
TEST_F(ConcreteToolsTest, TheUfoBeamLiftsABlockAndDropsItWhenItGoes) {
    engine::Object* block = engine::Instantiate(*engine::Templates::Find("Crate"), {0, 0, 0});
    ASSERT_NE(block, nullptr);
    Wall({0, -1}, {4, 1});
    Seconds(0.5);
    const float rest = block->transform().Position().y;
    GameRules::cameraZoom = 0;
    engine::Object* ufo = Make("UfoTool", {0, 6});
    Idle({0, 6});
    Seconds(2);
    const float lifted = block->transform().Position().y;
    EXPECT_GT(lifted, rest + 3);
    EXPECT_LT(lifted, 6);  // held under the saucer, not flung away
    EXPECT_LT(block->GetComponent<engine::Rigidbody2D>()->velocity.Length(), 10);
    ufo->GetComponent<UfoTool>()->Destruct();
    Seconds(1.5);
    EXPECT_LT(block->transform().Position().y, rest + 0.5f);
}

}  // namespace
