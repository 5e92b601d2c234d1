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

// The explosion template's own circle. Effects::SummonEffect sets each explosion's radius and
// falloff from its intensity; these stand for an explosion made from the template directly.
inline constexpr float kExplosionRadius = 5;
inline constexpr float kExplosionFalloff = 2;

// Registers the four templates (again only when missing, so every screen builder may call it)
// and returns them, ready for Assets' explosionPrefab, particlePrefab, splashPrefab and
// soundPrefab.
EffectTemplates RegisterEffectTemplates();

}  // namespace content
