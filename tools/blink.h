// Switches its object's sprite renderer on and off at a steady pace: the remote bomb's armed
// LED.
#pragma once

#include "engine/core/component.h"

class Blink : public engine::Component {
  public:
    float period = 0.6f;    // seconds for one on-and-off cycle
    float onShare = 0.45f;  // part of the period the light is on

    void Update() override;
};
