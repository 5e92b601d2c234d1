// PULSE: beats the object's scale between `min` and `min` + `scale`, following
// |sin(t * speed + shift)| on the physics clock (the start of the latest physics step), so every
// pulse in a screen beats together unless `asynchron` gives one a random phase.
#pragma once

#include "engine/core/component.h"

class PULSE : public engine::Component {
  public:
    float scale = 0.1f;  // amplitude
    float speed = 2;     // radians per second
    float min = 1;
    bool asynchron = false;

    void Start() override;
    void Update() override;

  private:
    float shift = 0;
};
