// SCALE: grows the object once, from `start` to `end` in `duration` seconds, then stops. With
// `realtive` both are factors of the object's layout scale. It only grows: an `end` not above
// `start` leaves the scale where Start put it. The last frame may overshoot `end` by up to one
// frame's growth.
#pragma once

#include "engine/core/component.h"

class SCALE : public engine::Component {
  public:
    float start = 0;
    float end = 1;
    float duration = 1;  // seconds
    bool realtive = false;

    void Start() override;
    void Update() override;

  private:
    float delta = 0;  // scale per second
};
