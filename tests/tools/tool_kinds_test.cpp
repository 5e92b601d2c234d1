/*
 * Checks how the tool kinds subscribe to the static events of ToolManager and GameRules, follow or
 * ignore the pointer, and let go of those events when destructed. A test either chooses a template
 * through GameRules::tool and presses, or instantiates one directly, then steps frames with the
 * ToolWorld helpers. Afterwards it compares handler counts and positions. Destruct cuts the
 * handlers at once while the object goes later, so counts are read before the next frame and the
 * object's end after it.
 */
#include "tools/tool_kinds.h"

#include <gtest/gtest.h>

#include "tests/tools/tool_test_world.h"
#include "tools/tool_templates.h"
#include "views/world_view.h"
#include "world/sea.h"

namespace {

using engine::Vec2;
using engine::Vec3;

class ToolKindsTest : public tools_testing::ToolWorld {
  protected:
    // A bare placeable: the kind class on its own, as a template may carry it.
    const engine::Template* PlainPlacable() {
        return engine::Templates::Register({"PlainPlacable", [](engine::Object& root) {
                                                // Tools() searches by this tag, so without it the
                                                // test could not find the placed object.
                                                root.tag = "Tool";
                                                root.AddComponent<engine::Rigidbody2D>();
                                                root.AddComponent<ToolPlacable>()->kind =
                                                    Tool::Kind::PLACEABLE;
                                            }});
    }
    // How many handlers the tool still has on the events it can hear.
    static std::size_t Subscriptions(Tool* tool) {
        // Counts handlers bound to this very tool. Destruct on RemoveTool is counted for every
        // kind, and the casts add what the concrete class hears: with one handler on each event, a
        // throwable gives 1 + 2 = 3 and a placeable or movable 1 + 1 = 2.
        std::size_t n = GameRules::RemoveTool.CountOf<Tool>(tool, &Tool::Destruct);
        if (auto* t = dynamic_cast<ToolThrowable*>(tool))
            n += ToolManager::Throw.CountOf<ToolThrowable>(t, &ToolThrowable::OnThrow) +
                 ToolManager::UpdatePosition.CountOf<ToolThrowable>(
                     t, &ToolThrowable::OnUpdatePosition);
        if (auto* p = dynamic_cast<ToolPlacable*>(tool))
            n += ToolManager::Place.CountOf<ToolPlacable>(p, &ToolPlacable::OnPlace);
        if (auto* m = dynamic_cast<ToolMovable*>(tool))
            n +=
                ToolManager::UpdatePosition.CountOf<ToolMovable>(m, &ToolMovable::OnUpdatePosition);
        return n;
    }
};

TEST_F(ToolKindsTest, AToolJoinsTheHolderAndListensToSceneLoads) {
    engine::Object* screen = runtime.CreateObject("WorldView");
    engine::Object* holder = runtime.CreateObject("ToolHolder");
    screen->AddComponent<WorldView>()->toolHolder = holder;
    GameRules::tool = Template("BasketballTool");
    Press({0, 100});
    Idle({0, 100});
    ASSERT_EQ(Tools().size(), 1u);
    EXPECT_EQ(Tools()[0]->transform().Parent(), holder);
    auto* ball = Tools()[0]->GetComponent<ToolThrowable>();
    EXPECT_EQ(Subscriptions(ball), 3u);  // RemoveTool, Throw, UpdatePosition
    EXPECT_EQ(ball->kind, Tool::Kind::THROWABLE);
    EXPECT_EQ(ball->toolName, "Basketball");
    EXPECT_NE(ball->GetRigidbody(), nullptr);
}

// A scene load while the ball is still held takes it out; later raises reach nothing.
TEST_F(ToolKindsTest, ASceneLoadWhileHeldDestructsTheThrowable) {
    GameRules::tool = Template("BasketballTool");
    Press({0, 100});
    Hold({3, 100});
    // A Ref instead of a raw pointer, because it is tested again after the object is gone.
    engine::Ref<ToolThrowable> ball = Tools()[0]->GetComponent<ToolThrowable>();
    GameRules::RemoveTool.Raise();
    EXPECT_EQ(Subscriptions(ball.Get()), 0u);
    Hold({6, 100});
    Release({6, 100});
    EXPECT_FALSE(ball);
    EXPECT_TRUE(Tools().empty());
}

// Destruct may run twice in one frame (the sea and a scene load): the second does nothing.
TEST_F(ToolKindsTest, DestructTwiceIsHarmlessForEveryKind) {
    for (const char* name : {"BasketballTool", "PlainPlacable", "UfoTool", "MeteorTool"}) {
        SCOPED_TRACE(name);
        // Comparing with a std::string compares the text; two const char pointers would compare
        // addresses. PlainPlacable has to be registered here, while the other names come from the
        // templates the fixture registers.
        const engine::Template* t =
            name == std::string("PlainPlacable") ? PlainPlacable() : Template(name);
        // Instantiating directly bypasses the rules a press follows, such as a movable waiting
        // until no tool is left.
        engine::Object* object = engine::Instantiate(*t, {0, 100, 0});
        Idle(1);
        engine::Ref<Tool> tool = object->GetComponent<Tool>();
        tool->Destruct();
        tool->Destruct();
        EXPECT_EQ(Subscriptions(tool.Get()), 0u);
        Idle(1);
        EXPECT_FALSE(tool);
    }
    // With all four tools gone, only the catchers and the fixture's RecordThrow may remain. With
    // one catcher per event, that makes 2 handlers on Throw and 1 on each of the others. The
    // totals would also reveal a leftover handler that Subscriptions does not look for.
    for (auto* e : {&ToolManager::Throw, &ToolManager::Place, &ToolManager::UpdatePosition})
        EXPECT_EQ(e->Count(), e->CountOf(&ToolManager::DelegateCatcher) +
                                  (e == &ToolManager::Throw ? 1u : 0u));  // the test's recorder
}

TEST_F(ToolKindsTest, APlaceableIsPlacedOnceAtDepthMinusOne) {
    GameRules::tool = PlainPlacable();
    // The press goes by the kind described here; a template described as UNDEFINED would not be
    // instantiated.
    ToolTemplates::Describe(*GameRules::tool, {Tool::Kind::PLACEABLE, "Plain", "", false, nullptr});
    Press({10, 100});
    Idle({12, 101});  // the first Place after it started puts it down
    ASSERT_EQ(Tools().size(), 1u);
    engine::Object* placed = Tools()[0];
    EXPECT_EQ(placed->transform().Position(), Vec3(12, 101, -1));
    // A static body is not moved by gravity, so a change of position in the next frame could only
    // come from the pointer.
    placed->GetComponent<engine::Rigidbody2D>()->bodyType = engine::BodyType::STATIC;
    Idle({80, 150});
    EXPECT_EQ(placed->transform().Position(), Vec3(12, 101, -1));
}

TEST_F(ToolKindsTest, AMovableFollowsThePointerForItsWholeLife) {
    engine::Templates::Register({"PlainMovable", [](engine::Object& root) {
                                     root.tag = "Tool";
                                     root.AddComponent<ToolMovable>();
                                 }});
    engine::Object* object = engine::Instantiate(*Template("PlainMovable"), {0, 100, 0});
    // The jumps go both ways and are compared exactly, so the tool must reach the pointer within
    // the same frame, the first one included. Its depth changes from the 0 it was created with to
    // -1.
    for (Vec2 p : {Vec2(1, 100), Vec2(-40, 130), Vec2(9, 90)}) {
        Idle(p);
        EXPECT_EQ(object->transform().Position(), Vec3(p, -1));
    }
}

// The sea hands a tool that falls in to its own Destruct, which cuts its subscriptions.
TEST_F(ToolKindsTest, TheSeaDestructsAToolThroughItsClass) {
    GameRules::tool = Template("BasketballTool");
    Press({0, 100});
    engine::Ref<ToolThrowable> ball = Tools()[0]->GetComponent<ToolThrowable>();
    engine::Object* sea = runtime.CreateObject("Sea");
    // Swallow is called directly, so the test needs neither a fall nor a collision with the water.
    sea->AddComponent<Sea>()->Swallow(ball->object());
    EXPECT_EQ(Subscriptions(ball.Get()), 0u);
    Idle(1);
    EXPECT_FALSE(ball);
}

}  // namespace
