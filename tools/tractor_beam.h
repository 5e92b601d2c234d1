// The UFO's tractor beam: every physics step it lifts the loose bodies in a cone below its
// object towards a point just under the saucer, against the world's pull. The lift steers each
// body's velocity toward a capped speed instead of pushing without end, so blocks rise, gather
// and swing under the UFO as it moves, and fall back when it leaves; it never flings anything.
#pragma once

#include "engine/core/component.h"

class TractorBeam : public engine::Component {
  public:
    float length = 9;        // reach of the cone below the object, world units
    float halfAngle = 22;    // degrees either side of the cone's axis
    float hold = 1.3f;       // distance below the object where lifted bodies gather
    float maximumSpeed = 9;  // fastest a lifted body is drawn, units per second
    float response = 5;      // how fast a body's velocity is steered, per second
    float maximumLift = 70;  // cap of the steering acceleration, units per second squared
    int maximumBodies = 14;  // bodies lifted at once (the nearest first)

    void FixedUpdate() override;
};
