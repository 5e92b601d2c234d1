/*
 * Runs two tools that need more than the pointer events: one is launched once from random values
 * in Init, the other trails the pointer until ToolChanged or RemoveTool destroys it.
 */
#include "tools/special_tools.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/device.h"
#include "tools/tool_manager.h"
#include "world/camera_shake_script.h"
#include "world/game_rules.h"
#include "world/sounds.h"

// --- MeteorTool

void MeteorTool::Init() {
    Sounds::PlaySound(Sounds::SOUND::METEOR, 1);
    CameraShake_Script::ShakeCamera(shakeAmount, shakeDuration);
    // The upper bound is exclusive, hence the + 1: (60, 70) gives 60 to 69.
    const int h = engine::Device::RandomInt(lowestStart, highestStart + 1);
    transform().SetPosition({startX, static_cast<float>(h), 0});
    const int v = engine::Device::RandomInt(fastestSpeed, slowestSpeed + 1);
    if (engine::Rigidbody2D* body = GetRigidbody()) body->velocity = {static_cast<float>(v), 0};
}

// --- UfoTool

void UfoTool::Init() {
    ToolManager::UpdatePosition.Subscribe<UfoTool>(this, &UfoTool::OnUpdatePosition);
    // InstantiateTool raises ToolChanged right after creating a tool, so this must be subscribed
    // after that raise, or the UFO would remove itself.
    GameRules::ToolChanged.Subscribe<UfoTool>(this, &UfoTool::OnToolChanged);
}

void UfoTool::OnToolChanged() {
    Destruct();
}

void UfoTool::OnUpdatePosition(engine::Vec2 position) {
    // With a cameraZoom of 10 the UFO hovers 3 units above the pointer.
    transform().SetPosition({position.x, position.y + GameRules::cameraZoom * hoverFactor, -1});
}

void UfoTool::Destruct() {
    GameRules::ToolChanged.Unsubscribe<UfoTool>(this, &UfoTool::OnToolChanged);
    ToolManager::UpdatePosition.Unsubscribe<UfoTool>(this, &UfoTool::OnUpdatePosition);
    GameRules::RemoveTool.Unsubscribe<Tool>(this, &Tool::Destruct);
    engine::Destroy(&object());
}
