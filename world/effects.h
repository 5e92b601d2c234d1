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

    // Lifetimes of the summoned objects, in game seconds.
    static constexpr double explosionLifetime = 0.2;
    static constexpr double particleLifetime = 0.7;
    static constexpr double splashLifetime = 0.7;

    // Makes one effect at `position` (z 0) and returns its object, or nullptr for a kind that
    // makes nothing (UNDEFINDED, SMOKE) or whose template is missing (logged). `duration` is not
    // used; `intensity` sets an explosion's force: explosionFactor x intensity x 2. The object is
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
