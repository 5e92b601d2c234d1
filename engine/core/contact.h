// What a contact hook is told. Filled by the physics layer after each step and delivered to the
// components of both objects; the core only carries it.
#pragma once

#include "engine/core/math.h"
#include "engine/core/ref.h"

namespace engine {

class Object;

struct Contact {
    Ref<Object> other;      // the object touched (may be destroyed later in the same frame)
    Vec2 relativeVelocity;  // velocity of this body minus the other's, at the contact point
    Vec2 point;             // world point of the (first) contact point
    Vec2 normal;            // unit normal, pointing from this body towards the other
    bool otherIsTrigger = false;
};

}  // namespace engine
