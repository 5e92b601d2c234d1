/*
 * Sets off each explosive from its own trigger: a timer started in Init, a contact, or a shared
 * event. The handlers summon the blast before calling Destruct, because the blast is placed at the
 * object's current position. Destruct then drops the event subscriptions, so no event still points
 * at a destroyed tool.
 */
#include "tools/explosive_tools.h"

#include <string>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/device.h"
#include "tools/tool_manager.h"
#include "world/game_rules.h"
#include "world/sounds.h"

float Fuse::Draw() {
    return engine::Device::RandomFloat(shortest, longest);
}

// --- BombTool

void BombTool::Init() {
    ToolManager::Throw.Subscribe<ToolThrowable>(this, &ToolThrowable::OnThrow);
    // The fuse runs from creation, not from the throw, so a bomb still held after 2.5 seconds has
    // already gone off.
    Invoke("Explode", Fuse::Draw(), [this] { Explode(); });
}

void BombTool::Explode() {
    SummonExplosion(intensity);
    Destruct();
}

// --- ProximityBombTool

void ProximityBombTool::OnContactBegin(const engine::Contact&) {
    SummonExplosion(intensity);
    Destruct();
}

// --- RemoteBombTool

void RemoteBombTool::Init() {
    GameRules::Explode.Subscribe<RemoteBombTool>(this, &RemoteBombTool::OnExplode);
}

void RemoteBombTool::OnContactStay(const engine::Contact& contact) {
    const engine::Object* other = contact.other.Get();
    // Matched by substring, so any object with RemoteBomb in its name lets this one keep moving. A
    // contact whose other object is gone still stops it.
    if (other && other->name.find("RemoteBomb") != std::string::npos) return;
    if (engine::Rigidbody2D* body = GetRigidbody()) body->velocity = {};
}

void RemoteBombTool::OnExplode() {
    SummonExplosion(intensity);
    GameRules::Explode.Unsubscribe<RemoteBombTool>(this, &RemoteBombTool::OnExplode);
    Destruct();
}

// Replaces the ToolThrowable version because Explode must be dropped too. RemoveTool is named
// through Tool, matching the subscription made in Tool::Start.
void RemoteBombTool::Destruct() {
    ToolManager::Throw.Unsubscribe<ToolThrowable>(this, &ToolThrowable::OnThrow);
    GameRules::RemoveTool.Unsubscribe<Tool>(this, &Tool::Destruct);
    GameRules::Explode.Unsubscribe<RemoteBombTool>(this, &RemoteBombTool::OnExplode);
    engine::Destroy(&object());
}

// --- DynamiteTool and MegaDynamiteTool

void DynamiteTool::Init() {
    Invoke("Explode", Fuse::Draw(), [this] { Explode(); });
}

void DynamiteTool::Explode() {
    SummonExplosion(intensity);
    Destruct();
}

void MegaDynamiteTool::Init() {
    Invoke("Explode", Fuse::Draw(), [this] { Explode(); });
}

void MegaDynamiteTool::Explode() {
    SummonExplosion(intensity);
    Destruct();
}

// --- NukeTool

void NukeTool::Start() {
    Sounds::PlaySound(Sounds::SOUND::BOMB_FALLING, transform().Position(), 1);
}

void NukeTool::OnContactBegin(const engine::Contact&) {
    Sounds::StopSound(Sounds::SOUND::BOMB_FALLING);
    SummonExplosion(intensity);
    Destruct();
}
