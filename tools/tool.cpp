/*
 * Ties a tool to the scene and gives the sea and the explosives their shared way out.
 */
#include "tools/tool.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/rigidbody2d.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/sea.h"

engine::Rigidbody2D* Tool::GetRigidbody() const {
    return object().GetComponent<engine::Rigidbody2D>();
}

void Tool::Start() {
    if (playScreenToolHolder) {
        if (engine::Object* holder = playScreenToolHolder())
            object().transform().SetParent(holder, true);
    }
    // Subscribed here under Tool, so each Destruct must unsubscribe it under Tool as well.
    GameRules::RemoveTool.Subscribe<Tool>(this, &Tool::Destruct);
    Init();
}

void Tool::SummonExplosion(float intensity) const {
    const engine::Vec3 at = object().transform().Position();
    Effects::SummonEffect(Effects::Effect::EXPLOSION, at.xy(), 0, intensity);
}

void Tool::InstallSeaHook() {
    // Captures nothing, so it depends on no tool instance. Objects without a Tool component have
    // no Destruct and are destroyed directly.
    Sea::destructTool = [](engine::Object& object) {
        if (Tool* tool = object.GetComponent<Tool>())
            tool->Destruct();
        else
            engine::Destroy(&object);
    };
}
