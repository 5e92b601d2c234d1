/*
 * Computes the push on one body from its distance, and registers the effector with the current
 * physics world while the object lives. Radius and centre are read from the transform on every
 * call, so nothing is cached.
 */
#include "engine/physics/radial_force_effector.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/physics/physics_world.h"

namespace engine {

float RadialForceEffector::ForceAt(float distance, float bodyMass) const {
    float r = WorldRadius();
    // Written as a negation so that a NaN radius also gives no force.
    if (!(r > 0) || distance > r) return 0;
    float left = 1 - std::max(distance, 0.0f) / r;
    // With radius 5, distance 2.5 and falloff 2, left is 0.5 and scale is 0.25.
    float scale = falloff == 0 ? 1.0f : std::pow(left, std::max(falloff, 0.0f));
    float f = forceMagnitude * scale;
    return forceMode == ForceMode::ACCELERATION ? f * bodyMass : f;
}

Vec2 RadialForceEffector::WorldCenter() const {
    return transform().TransformPoint(offset);
}

float RadialForceEffector::WorldRadius() const {
    Vec2 s = transform().LossyScale();
    return radius * std::max(std::fabs(s.x), std::fabs(s.y));
}

void RadialForceEffector::Awake() {
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->EffectorAdded(*this);
}

void RadialForceEffector::OnDestroy() {
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->EffectorRemoved(*this);
}

}  // namespace engine
