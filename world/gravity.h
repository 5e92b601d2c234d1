// The radial pull of the round world: every physics step the object's rigid body is pulled
// towards the world centre with the same acceleration whatever its mass or distance. A sleeping
// body is left asleep, so a building at rest costs almost nothing; explosions, removed supports
// and new contacts wake it as usual.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

class Gravity : public engine::Component {
  public:
    static constexpr engine::Vec2 centre{0, -250};
    // Acceleration factor: the force per step is direction x strength x mass x step.
    static constexpr float strength = 1000;
    // It pulls only awake bodies.
    static constexpr bool kIdleWhileBodyRests = true;

    void FixedUpdate() override;
};
