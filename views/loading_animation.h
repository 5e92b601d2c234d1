// LOADINGANIMATION: the spinning loading indicator. While the global switch `load` is on it turns
// `speed` degrees every frame (so it spins faster at higher frame rates, as it always has). Its
// UI image is hidden on any frame in which the switch differs from the frame before, which
// includes its very first frame, so it never flashes at a stale angle.
#pragma once

#include "engine/core/component.h"

class LOADINGANIMATION : public engine::Component {
  public:
    // True from the start of the process; nothing in the game turns it off.
    static inline bool load = true;

    float speed = 5;  // degrees per frame

    void CheckToggle();

    void Start() override;
    void Update() override;

  private:
    bool last = false;
};
