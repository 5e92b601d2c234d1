// The effect templates: the explosion (a radial force effector and a fireball flash), the debris
// piece, the water splash and the sound object. Registered under "Explosion", "Particle",
// "Splash" and "Sound", the names Effects and Sounds fall back to when a screen has no Assets.
#pragma once

namespace engine {
struct Template;
}

namespace content {

struct EffectTemplates {
    const engine::Template* explosion = nullptr;
    const engine::Template* particle = nullptr;
    const engine::Template* splash = nullptr;
    const engine::Template* sound = nullptr;
};

// The explosion's push: force x (1 - d / radius)^falloff. A steep falloff over a wide circle
// behaves like a blast whose strength dies off exponentially with a length of
// radius / falloff (1.6 units): the reach that topples a block grows with the logarithm of the
// force, so a bomb clears a building's foot and a mega dynamite, a hundred times stronger,
// reaches about twice as far and with far more violence.
inline constexpr float kExplosionRadius = 40;
inline constexpr float kExplosionFalloff = 25;

// Registers the four templates (again only when missing, so every screen builder may call it)
// and returns them, ready for Assets' explosionPrefab, particlePrefab, splashPrefab and
// soundPrefab.
EffectTemplates RegisterEffectTemplates();

}  // namespace content
