#include "world/sea.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "world/effects.h"

void Sea::OnContactBegin(const engine::Contact& contact) {
    if (engine::Object* other = contact.other.Get()) Swallow(*other);
}

void Sea::OnTriggerBegin(engine::Object& other) {
    Swallow(other);
}

void Sea::Swallow(engine::Object& other) {
    // A body touching the sea with several fixtures reports several contacts in one step; the
    // first one already took it out, and a second splash would only double the effect.
    if (other.IsBeingDestroyed()) return;
    const engine::Vec2 at = other.transform().Position().xy();
    if (other.tag == "Tool" && destructTool)
        destructTool(other);
    else
        engine::Destroy(&other);
    if (summonSplash)
        summonSplash(at, splashDuration, 1);
    else
        Effects::SummonEffect(Effects::Effect::SPLASH, at, splashDuration, 1);
}
