#include "tools/tool_kinds.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/rigidbody2d.h"
#include "tools/tool_manager.h"
#include "world/game_rules.h"

// --- ToolThrowable

void ToolThrowable::Init() {
    ToolManager::Throw.Subscribe<ToolThrowable>(this, &ToolThrowable::OnThrow);
    ToolManager::UpdatePosition.Subscribe<ToolThrowable>(this, &ToolThrowable::OnUpdatePosition);
}

void ToolThrowable::Destruct() {
    ToolManager::Throw.Unsubscribe<ToolThrowable>(this, &ToolThrowable::OnThrow);
    GameRules::RemoveTool.Unsubscribe<Tool>(this, &Tool::Destruct);
    ToolManager::UpdatePosition.Unsubscribe<ToolThrowable>(this, &ToolThrowable::OnUpdatePosition);
    engine::Destroy(&object());
}

void ToolThrowable::OnUpdatePosition(engine::Vec2 position) {
    transform().SetPosition({position, 0});
}

void ToolThrowable::OnThrow(engine::Vec2 speed) {
    // A throwable without a body is a broken template: it is still released from the pointer.
    if (engine::Rigidbody2D* body = GetRigidbody()) body->velocity = speed;
    ToolManager::Throw.Unsubscribe<ToolThrowable>(this, &ToolThrowable::OnThrow);
    ToolManager::UpdatePosition.Unsubscribe<ToolThrowable>(this, &ToolThrowable::OnUpdatePosition);
}

// --- ToolPlacable

void ToolPlacable::Init() {
    ToolManager::Place.Subscribe<ToolPlacable>(this, &ToolPlacable::OnPlace);
}

void ToolPlacable::Destruct() {
    GameRules::RemoveTool.Unsubscribe<Tool>(this, &Tool::Destruct);
    ToolManager::Place.Unsubscribe<ToolPlacable>(this, &ToolPlacable::OnPlace);
    engine::Destroy(&object());
}

void ToolPlacable::OnPlace(engine::Vec2 position) {
    transform().SetPosition({position, -1});
    ToolManager::Place.Unsubscribe<ToolPlacable>(this, &ToolPlacable::OnPlace);
}

// --- ToolMovable

void ToolMovable::Init() {
    ToolManager::UpdatePosition.Subscribe<ToolMovable>(this, &ToolMovable::OnUpdatePosition);
}

void ToolMovable::Destruct() {
    ToolManager::UpdatePosition.Unsubscribe<ToolMovable>(this, &ToolMovable::OnUpdatePosition);
    GameRules::RemoveTool.Unsubscribe<Tool>(this, &Tool::Destruct);
    engine::Destroy(&object());
}

void ToolMovable::OnUpdatePosition(engine::Vec2 position) {
    transform().SetPosition({position, -1});
}

// --- ToolSpecial

void ToolSpecial::Destruct() {
    GameRules::RemoveTool.Unsubscribe<Tool>(this, &Tool::Destruct);
    // A special tool may be taken out by the sea and a scene load in one frame; Destroy ignores
    // an object already on its way out.
    engine::Destroy(&object());
}
