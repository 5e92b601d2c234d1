// The effect templates: the explosion (a radial force effector and the blast's visuals), the
// debris piece, the water splash and the sound object. Registered under "Explosion", "Particle",
// "Splash" and "Sound", the names Effects and Sounds fall back to when a screen has no Assets.
#pragma once

#include <string>

#include "engine/core/math.h"

namespace engine {
class Object;
class ParticleSystem;
struct Template;
}  // namespace engine

namespace content {

struct EffectTemplates {
    const engine::Template* explosion = nullptr;
    const engine::Template* particle = nullptr;
    const engine::Template* splash = nullptr;
    const engine::Template* sound = nullptr;
};

// The explosion template's own circle. Effects::SummonEffect sets each explosion's radius and
// falloff from its intensity; these stand for an explosion made from the template directly.
inline constexpr float kExplosionRadius = 5;
inline constexpr float kExplosionFalloff = 2;

// The blast particle systems' pool and per-frame allowance, each: a nuke throws about 700
// particles, so two big blasts in one frame still get most of theirs.
inline constexpr int kBlastParticleCapacity = 3000;
inline constexpr int kBlastEmitsPerFrame = 1200;

// Registers the four templates (again only when missing, so every screen builder may call it)
// and returns them, ready for Assets' explosionPrefab, particlePrefab, splashPrefab and
// soundPrefab.
EffectTemplates RegisterEffectTemplates();

// What a blast looks like, from the intensity its tool passed. Sizes grow with the intensity;
// each explosive also has its own character, so a glance tells them apart: the bomb a round
// fireball under black smoke, dynamite a spray of sparks under pale smoke, the mega dynamite a
// vast white-hot burst, the nuke a fireball that climbs into a mushroom on a column of smoke.
struct BlastLook {
    enum class Kind { SMALL, BOMB, DYNAMITE, MEGA, NUKE };
    Kind kind = Kind::BOMB;
    float scale = 1;              // 1 for the bomb; the other sizes and counts follow it
    float fireballRadius = 1.6f;  // world units, at its fullest
    int fireballPuffs = 0, sparks = 0, smokePuffs = 0, columnPuffs = 0;
    engine::Color fireColor, smokeColor;
    float scorchReach = 0;  // blocks whose centre is this close (world units) are scorched
};
BlastLook BlastLookFor(float intensity);

// The two particle systems every blast draws into (made on the first blast under the play
// screen's particle holder, again after a screen change): smoke, blended over the scene, and
// fire, whose light adds up. nullptr when none exists yet.
engine::ParticleSystem* BlastSmoke();
engine::ParticleSystem* BlastFire();

// Throws one blast's particles around `centre` and scorches the blocks near it. The explosion
// template does this when it starts; tests and tools may call it directly.
void SetOffBlast(engine::Vec2 centre, float intensity);

// The soot laid on a block by blasts: its "Scorch" child's alpha (0 for none).
float ScorchOf(const engine::Object& block);

}  // namespace content
