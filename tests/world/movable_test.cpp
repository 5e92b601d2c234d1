/*
 * Drives one block through a running engine with scripted pointer states and counts how often the
 * static selection hook fires. The input state is set before each frame, since the frame is what
 * lets the block look at the pointer. The camera and its half height of 5 fix how screen pixels
 * map to world units.
 */
#include "world/movable.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/render/camera.h"

namespace {

// A press on a movable block hands it to the editor; a press beside it, or a pointer that is
// only held or hovering, does not.
TEST(Movable, APressOnTheBlockSelectsItForTheEditor) {
    engine::Runtime runtime;
    engine::PhysicsWorld physics;
    engine::Object* cameraObject = runtime.CreateObject("Main Camera");
    cameraObject->tag = "MainCamera";
    cameraObject->transform().SetPosition({0, 0, -10});
    cameraObject->AddComponent<engine::Camera>()->orthographicSize = 5;  // 108 pixels a unit

    engine::Object* block = runtime.CreateObject("Crate(Clone)");
    block->transform().SetPosition({2, 1, 0});
    block->AddComponent<engine::BoxCollider2D>();
    block->AddComponent<Movable>();
    std::vector<engine::Object*> selected;
    Movable::onSelected = [&](engine::Object& o) { selected.push_back(&o); };

    struct Case {
        engine::Vec2 pointer;  // screen pixels
        bool down, held;
        bool selects;
    };
    // The block at (2, 1) lies 216 and 108 pixels from the screen centre (960, 540). The extra 20
    // and -30 give (1196, 618), off its centre but still on it.
    const engine::Vec2 onBlock{960 + 2 * 108 + 20, 540 + 108 - 30};
    const Case cases[] = {
        {onBlock, true, true, true},
        {onBlock, false, true, false},
        {onBlock, false, false, false},
        {{960, 540}, true, true, false},
    };
    for (const Case& c : cases) {
        selected.clear();
        engine::Input::State state;
        state.pointerPosition = c.pointer;
        state.pointerDown = c.down;
        state.pointerHeld = c.held;
        engine::Input::SetState(state);
        runtime.Frame(1.0 / 60);
        ASSERT_EQ(selected.size(), c.selects ? 1u : 0u) << c.pointer.x << ", " << c.down;
        if (c.selects) {
            EXPECT_EQ(selected[0], block);
        }
    }
    // The hook is static and its lambda refers to a local vector, so it must not outlive this
    // test.
    Movable::onSelected = nullptr;
}

}  // namespace
