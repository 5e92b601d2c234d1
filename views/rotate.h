// ROTATE: spins the object about z at a steady rate, clockwise for positive values, scaled by
// the frame time so the speed does not depend on the frame rate.
#pragma once

#include "engine/core/component.h"

class ROTATE : public engine::Component {
  public:
    float revolutionsPerSecond = 1;

    void Update() override;
};
