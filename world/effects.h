// Effects: the short-lived visual objects of play. An explosion is also what pushes the blocks:
// its template carries a radial force effector whose force this class sets from the tool's
// intensity and the global explosion factor. Game thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
class Object;
struct Template;
}  // namespace engine

class Effects : public engine::Component {
  public:
    enum class Effect { UNDEFINDED = 0, SMOKE = 1, EXPLOSION = 2, PARTICLE = 3, SPLASH = 4 };

    // The instance of the loaded play screen; nullptr while there is none. The summon
    // operations do not need it.
    static inline Effects* me = nullptr;

    // The play screen's particle holder, or nullptr when no play screen holds one. The world
    // sits below the screens, so WorldView puts its getter here when it wakes; unset, effects
    // stay at the top level.
    static inline engine::Object* (*playScreenParticleHolder)() = nullptr;

    // Lifetimes of the summoned objects, in game seconds.
    static constexpr double explosionLifetime = 0.2;
    static constexpr double particleLifetime = 0.7;
    static constexpr double splashLifetime = 0.7;

    // The explosion's reach. Box2D caps a body's speed at 100 units/s, which even a bomb's push
    // gives every block near it, so a stronger tool can only be told apart by how far it throws.
    // The circle grows with the cube root of the intensity, as a blast's radius grows with its
    // energy: 3.7 units for a proximity bomb, 5 for a bomb, 15.5 for a nuke, 23 for a mega
    // dynamite and the whole island for the intro's title; the quadratic falloff makes its edge
    // nudge rather than throw.
    static constexpr float explosionRadiusPerCubeRoot = 0.5f;
    static constexpr float explosionMinRadius = 3;
    static constexpr float explosionMaxRadius = 45;
    static constexpr float explosionFalloff = 2;
    // The radius (world units) of an explosion of `intensity`.
    static float ExplosionRadius(float intensity);

    // Makes one effect at `position` (z 0) and returns its object, or nullptr for a kind that
    // makes nothing (UNDEFINDED, SMOKE) or whose template is missing (logged). `duration` is not
    // used; `intensity` sets an explosion's force, explosionFactor x intensity x 2, and its
    // radius and falloff (ExplosionRadius, explosionFalloff). The object is
    // parented to the play screen's particle holder when there is one and destroys itself after
    // its lifetime.
    static engine::Object* SummonEffect(Effect effect, engine::Vec2 position, float duration,
                                        float intensity);
    // The shorter forms use duration 0 and intensity 1 and, without a position, the origin.
    static engine::Object* SummonEffect(Effect effect, engine::Vec2 position, float duration);
    static engine::Object* SummonEffect(Effect effect, engine::Vec2 position);
    static engine::Object* SummonEffect(Effect effect);

    // The template each kind is made from: the one the screen's Assets holds, else the template
    // registered under the content's default name ("Explosion", "Particle", "Splash").
    static const engine::Template* TemplateFor(Effect effect);

    void Awake() override;
    void OnDestroy() override;
    ~Effects() override;
};

// A frame's allowance of feedback from hard block contacts. In the frames after a big blast
// hundreds of blocks strike each other at once, and each sound and debris piece is an object of
// its own; past a handful per frame nobody hears or sees more, so blocks ask here first and the
// first comers of a frame get theirs.
class HardContactBudget {
  public:
    static constexpr int soundsPerFrame = 8;
    static constexpr int debrisPerFrame = 16;

    // Whether one more sound (debris piece) fits in the current frame; counts it when it does.
    static bool TakeSound();
    static bool TakeDebris();

  private:
    static void Refresh();
    static inline long long frame_ = -1;
    static inline double startedBy_ = 0;  // the clock's reading when this frame's count began
    static inline int sounds_ = 0;
    static inline int debris_ = 0;
};
