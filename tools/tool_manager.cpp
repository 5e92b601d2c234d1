#include "tools/tool_manager.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/ui_system.h"
#include "support/useful.h"
#include "tools/tool.h"
#include "tools/tool_templates.h"
#include "world/game_rules.h"
#include "world/sounds.h"

void ToolManager::DelegateCatcher(engine::Vec2) {}

void ToolManager::Start() {
    Throw.Subscribe(&ToolManager::DelegateCatcher);
    Place.Subscribe(&ToolManager::DelegateCatcher);
    UpdatePosition.Subscribe(&ToolManager::DelegateCatcher);
}

void ToolManager::Update() {
    Instantiator();
    ThrowControl();
    UpdatePositionControl();
    PlaceControl();
}

engine::Vec3 ToolManager::PointerWorldPoint(float depth) {
    // Our camera maps screen points to world points keeping the z given, so the depth is put in
    // front of the camera here: a tool made at depth 11 in front of a camera at z -10 lands at
    // z 1, just behind the blocks and in front of the ground and the sky.
    engine::Vec3 world = USEFUL::GetMousePosition();
    const engine::Camera* camera = engine::Camera::main();
    world.z = (camera ? camera->transform().Position().z : 0) + depth;
    return world;
}

void ToolManager::Instantiator() {
    const engine::Template* tool = GameRules::tool;
    if (!tool || !engine::Input::GetPointerDown() || engine::Input::TouchCount() > 1) return;
    // A press on a button or a panel belongs to the UI, also below the tool bar.
    if (engine::UiSystem::IsPointerOverUi()) return;
    if (!(engine::Input::PointerPosition().y < toolBarFraction * engine::Input::ScreenSize().y))
        return;
    const engine::Vec2 world = USEFUL::GetMousePosition().xy();
    if (!(engine::Vec2::Distance(world, {0, -250}) > groundClearance)) return;

    switch (ToolTemplates::KindOf(*tool)) {
        case Tool::Kind::THROWABLE:
            Sounds::PlaySound(Sounds::SOUND::THROW, {world, 0}, 1);
            InstantiateTool();
            break;
        case Tool::Kind::PLACEABLE:
        case Tool::Kind::SPECIAL:
            InstantiateTool();
            break;
        case Tool::Kind::MOVABLE:
            if (engine::FindObjectsWithTag("Tool").empty()) InstantiateTool();
            break;
        default:
            break;
    }
}

void ToolManager::ThrowControl() {
    const engine::Vec3 world = USEFUL::GetMousePosition();
    const double now = engine::Time::time();
    if (engine::Input::GetPointerDown()) {
        pos = world;
        startTime = static_cast<float>(engine::Time::fixedTime());
        flick.Begin(now, world.xy());
    }
    if (engine::Input::GetPointer()) {
        swipe = (world - pos).xy();
        pos = world;
        flick.Add(now, world.xy());
    }
    if (engine::Input::GetPointerUp()) {
        // Where the finger lifted counts too: a touch may report its last move with the lift.
        flick.Add(now, world.xy());
        const float d = static_cast<float>(engine::Time::fixedTime()) - startTime;
        if (d == 0 || engine::Input::TouchCount() > 1) return;
        // The motion of the last few frames, not of the last one alone: a flick whose final
        // frame held still would otherwise drop the tool straight down.
        Throw.Raise(USEFUL::LimitVector2(flick.Velocity(), maximumThrowSpeed));
    }
}

void ToolManager::UpdatePositionControl() {
    if (engine::Input::TouchCount() <= 1) UpdatePosition.Raise(USEFUL::GetMousePosition().xy());
}

void ToolManager::PlaceControl() {
    Place.Raise(PointerWorldPoint(toolDepth).xy());
}

void ToolManager::InstantiateTool() {
    engine::Instantiate(*GameRules::tool, PointerWorldPoint(toolDepth));
    GameRules::ToolChanged.Raise();
}
