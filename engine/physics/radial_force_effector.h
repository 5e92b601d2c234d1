// Pushes dynamic bodies away from a point. Every physics step while it is active, each dynamic
// body whose centre of mass lies inside the circle gets a force of
//   forceMagnitude × (1 − d / radius)^falloff
// directed away from the centre (d is the body's distance from it), and is woken. Explosions are
// made of these: the push ends when the object is destroyed.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class RadialForceEffector : public Component {
  public:
    // FORCE pushes every body with the same force; ACCELERATION multiplies it by the body's
    // mass, so light and heavy blocks fly off alike.
    enum class ForceMode { FORCE, ACCELERATION };

    float radius = 5;          // in the object's local units, scaled by its larger lossy scale
    Vec2 offset;               // centre in the object's local frame
    float forceMagnitude = 0;  // newtons at the centre
    float falloff = 1;         // 0 = constant, 1 = linear to zero at the edge, 2 = quadratic
    ForceMode forceMode = ForceMode::FORCE;

    // The force a dynamic body of `bodyMass` at `distance` from the centre receives (0 outside).
    float ForceAt(float distance, float bodyMass) const;
    // World centre and radius of the circle as the object stands now.
    Vec2 WorldCenter() const;
    float WorldRadius() const;

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace engine
