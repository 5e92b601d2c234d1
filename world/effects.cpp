/*
 * Spawns short-lived effect objects and caps how many hard-contact sounds and debris pieces one
 * frame may produce. The shorter SummonEffect overloads end in the four-argument one, which finds
 * a template, instantiates it, sets it up by kind, schedules its removal and then parents and
 * places it. An explosion also plays a sound and shakes the camera. HardContactBudget stands apart
 * from this: a caller asks it before making a sound or debris, and gets false once the frame's
 * share is used up.
 */
#include "world/effects.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "support/useful.h"
#include "world/assets.h"
#include "world/camera_shake_script.h"
#include "world/game_rules.h"
#include "world/material.h"
#include "world/sounds.h"

namespace {

// Doubles as the test for a known effect: on nullptr SummonEffect returns quietly, so its later
// warning can append the name without a null check.
const char* DefaultTemplateName(Effects::Effect effect) {
    switch (effect) {
        case Effects::Effect::EXPLOSION:
            return "Explosion";
        case Effects::Effect::PARTICLE:
            return "Particle";
        case Effects::Effect::SPLASH:
            return "Splash";
        default:
            return nullptr;
    }
}

// The splash stands on the sea like the blocks stand on the ground: its up points away from the
// world centre, whichever side of the island it is on.
float SplashRotation(engine::Vec2 position) {
    // The template's up is at 90 degrees, so that much is taken off: an outward angle of 90 gives
    // 0, and 180 gives a turn of 90.
    const float outward = USEFUL::GetAngle(position, Material::worldCentre) * engine::kRad2Deg;
    return outward - 90.0f;
}

}  // namespace

void Effects::Awake() {
    me = this;
}

void Effects::OnDestroy() {
    if (me == this) me = nullptr;
}

Effects::~Effects() {
    if (me == this) me = nullptr;
}

// A template held by the current Assets wins. With no Assets, or an empty slot in it, the registry
// is searched by default name, so the result can still be nullptr.
const engine::Template* Effects::TemplateFor(Effect effect) {
    if (Assets::me) {
        const engine::Template* held = nullptr;
        switch (effect) {
            case Effect::EXPLOSION:
                held = Assets::me->explosionPrefab;
                break;
            case Effect::PARTICLE:
                held = Assets::me->particlePrefab;
                break;
            case Effect::SPLASH:
                held = Assets::me->splashPrefab;
                break;
            default:
                break;
        }
        if (held) return held;
    }
    const char* name = DefaultTemplateName(effect);
    return name ? engine::Templates::Find(name) : nullptr;
}

float Effects::ExplosionRadius(float intensity) {
    // The cube root makes the radius grow slowly: 8 times the intensity doubles it, 27 times
    // triples it, until the clamp applies. A negative intensity counts as 0.
    const float grown = explosionRadiusPerCubeRoot * std::cbrt(std::max(intensity, 0.0f));
    return std::clamp(grown, explosionMinRadius, explosionMaxRadius);
}

// The duration is ignored; each kind lives for its own lifetime constant.
engine::Object* Effects::SummonEffect(Effect effect, engine::Vec2 position, float /*duration*/,
                                      float intensity) {
    if (!DefaultTemplateName(effect)) return nullptr;
    const engine::Template* prefab = TemplateFor(effect);
    if (!prefab) {
        engine::Log::Warning(std::string("No template for the effect ") +
                             DefaultTemplateName(effect));
        return nullptr;
    }

    const engine::Vec3 at{position.x, position.y, 0};
    engine::Object* made = nullptr;
    switch (effect) {
        case Effect::EXPLOSION: {
            Sounds::PlaySound(Sounds::SOUND::BOMB, at, 1);
            made = engine::Instantiate(*prefab, at);
            if (auto* effector = made->GetComponentInChildren<engine::RadialForceEffector>()) {
                // Force is proportional to intensity while the radius follows its cube root, so a
                // stronger blast mostly pushes harder rather than reaching further. Without an
                // effector the explosion still sounds, shakes the camera and expires.
                effector->forceMagnitude = GameRules::explosionFactor() * intensity * 2;
                effector->radius = ExplosionRadius(intensity);
                effector->falloff = explosionFalloff;
            }
            // Removal is only scheduled here, as `made` is still parented, placed and returned
            // below.
            engine::Destroy(made, explosionLifetime);
            CameraShake_Script::ShakeCamera(1, 0.5f);
            break;
        }
        case Effect::PARTICLE: {
            made = engine::Instantiate(*prefab, at);
            if (auto* body = made->GetComponent<engine::Rigidbody2D>()) {
                // Separate draws for x and y vary both the direction and the strength of the push.
                const float a = static_cast<float>(engine::Device::RandomInt(-100, 100));
                const float b = static_cast<float>(engine::Device::RandomInt(-100, 100));
                body->AddForce({a, b});
                body->angularVelocity = static_cast<float>(engine::Device::RandomInt(-5, 5));
            }
            engine::Destroy(made, particleLifetime);
            auto& pose = made->transform();
            // Adds to the rotation the template gave the piece instead of replacing it.
            pose.SetRotation(pose.Rotation() +
                             static_cast<float>(engine::Device::RandomInt(0, 360)));
            break;
        }
        case Effect::SPLASH: {
            made = engine::Instantiate(*prefab, at);
            made->transform().SetRotation(SplashRotation(position));
            engine::Destroy(made, splashLifetime);
            break;
        }
        default:
            return nullptr;
    }

    // The holder is optional twice over: the callback may be unset, and it may return nullptr. The
    // effect then keeps the parent it was made with.
    if (playScreenParticleHolder) {
        if (engine::Object* holder = playScreenParticleHolder())
            made->transform().SetParent(holder, true);
    }
    // Set again after parenting, so the effect ends up at the requested point whatever the new
    // parent did to its position.
    made->transform().SetPosition(at);
    return made;
}

engine::Object* Effects::SummonEffect(Effect effect, engine::Vec2 position, float duration) {
    return SummonEffect(effect, position, duration, 1);
}

engine::Object* Effects::SummonEffect(Effect effect, engine::Vec2 position) {
    return SummonEffect(effect, position, 0, 1);
}

engine::Object* Effects::SummonEffect(Effect effect) {
    return SummonEffect(effect, {}, 0, 1);
}

void HardContactBudget::Refresh() {
    // A new runtime restarts the frame count, and its clock, from zero: a reading earlier than
    // the one this count began at means the frame is not the one counted.
    const long long frame = engine::Time::frameCount();
    const double now = engine::Time::realtimeSinceStartup();
    // The frame number alone is not enough. If frame 12 was counted from 3.0 s and a new runtime
    // reaches its own frame 12 at 0.2 s, the earlier clock reading forces the reset.
    if (frame == frame_ && now >= startedBy_) return;
    frame_ = frame;
    startedBy_ = now;
    sounds_ = 0;
    debris_ = 0;
}

bool HardContactBudget::TakeSound() {
    // Refreshing on demand means no per-frame call is needed, but it must come before the
    // comparison, or last frame's count would refuse this frame's first request.
    Refresh();
    if (sounds_ >= soundsPerFrame) return false;
    ++sounds_;
    return true;
}

bool HardContactBudget::TakeDebris() {
    Refresh();
    // Debris has its own count, so a frame that has used up its sounds can still make debris. A
    // refused request leaves the count unchanged.
    if (debris_ >= debrisPerFrame) return false;
    ++debris_;
    return true;
}
