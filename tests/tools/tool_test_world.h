// A small play world for the tool tests: a runtime with physics, a main camera that maps one
// screen pixel to one world unit (so pointer points are exact), the real tool, effect and sound
// templates, and the world screen's ToolManager. The pointer is driven frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "content/blocks.h"
#include "content/effects.h"
#include "content/sounds.h"
#include "content/tools.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/device.h"
#include "engine/render/camera.h"
#include "tools/tool_manager.h"
#include "world/game_rules.h"

namespace tools_testing {

using engine::Vec2;

// Every Throw raised, in order.
inline std::vector<Vec2> thrown;
inline void RecordThrow(Vec2 speed) {
    thrown.push_back(speed);
}

class ToolWorld : public ::testing::Test {
  protected:
    ToolWorld() {
        engine::Device::Seed(7);
        engine::Object* camera = runtime.CreateObject("Main Camera");
        camera->tag = "MainCamera";
        camera->transform().SetPosition({0, 0, -10});
        camera->AddComponent<engine::Camera>()->orthographicSize = 540;
        content::RegisterEffectTemplates();
        content::RegisterSoundClips();
        content::RegisterToolTemplates();
        content::RegisterBlockTemplates();
        manager = runtime.CreateObject("ToolManager")->AddComponent<ToolManager>();
        thrown.clear();
        ToolManager::Throw.Subscribe(&RecordThrow);
    }

    static const engine::Template* Template(const char* name) {
        return engine::Templates::Find(name);
    }

    // The screen pixel whose world point is `world`.
    static Vec2 Screen(Vec2 world) { return world + Vec2{960, 540}; }

    // One frame with the pointer at `world`; Idle(frames) and Seconds keep it where it was.
    void Step(Vec2 world, bool down, bool held, bool up, int touches = 0, double dt = 0.02) {
        engine::Input::State s;
        s.pointerDown = down;
        s.pointerHeld = held;
        s.pointerUp = up;
        s.pointerPosition = Screen(world);
        for (int i = 0; i < touches; ++i)
            s.touches.push_back({i, s.pointerPosition + Vec2{i * 50.0f, 0}, Vec2{}});
        engine::Input::SetState(s);
        last_ = world;
        runtime.Frame(dt);
    }
    void Press(Vec2 w, int touches = 0, double dt = 0.02) {
        Step(w, true, true, false, touches, dt);
    }
    void Hold(Vec2 w, int touches = 0, double dt = 0.02) {
        Step(w, false, true, false, touches, dt);
    }
    void Release(Vec2 w, int touches = 0, double dt = 0.02) {
        Step(w, false, false, true, touches, dt);
    }
    void Idle(Vec2 w, double dt = 0.02) { Step(w, false, false, false, 0, dt); }
    void Idle(int frames) {
        for (int i = 0; i < frames; ++i) Idle(last_);
    }
    void Seconds(double s) { Idle(static_cast<int>(s / 0.02 + 0.5)); }

    std::vector<engine::Object*> Tools() const { return engine::FindObjectsWithTag("Tool"); }
    std::vector<engine::RadialForceEffector*> Explosions() const {
        return runtime.FindObjectsOfType<engine::RadialForceEffector>();
    }

    engine::Runtime runtime;
    engine::PhysicsWorld physics;
    ToolManager* manager = nullptr;
    Vec2 last_{0, 100};
};

}  // namespace tools_testing
