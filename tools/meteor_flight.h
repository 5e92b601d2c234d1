// The meteor's flight: from where it sets off far to the right it is drawn down just enough to
// strike the island's building, whatever its start height and speed, and once it has hit
// something the world's ordinary pull (its Gravity component, off until then) takes over.
#pragma once

#include "engine/core/component.h"
#include "engine/core/contact.h"
#include "engine/core/math.h"

class MeteorFlight : public engine::Component {
  public:
    engine::Vec2 target{0, -1};  // where it strikes: the lower part of a building on the island
    float maximumPull = 40;      // units per second squared

    void FixedUpdate() override;
    void OnContactBegin(const engine::Contact& contact) override;

    bool IsFlying() const { return flying_; }

  private:
    void Land();
    bool flying_ = true;
};
