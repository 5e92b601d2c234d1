// A ball's bounce: a contact above a walking pace plays the ball's sound where it happened, a
// little louder the harder it hits.
#pragma once

#include "engine/core/component.h"
#include "engine/core/contact.h"
#include "world/sounds.h"

class BounceSound : public engine::Component {
  public:
    Sounds::SOUND sound = Sounds::SOUND::BASKETBALL;
    float minimumSpeed = 2;  // relative speed below which a contact is silent
    float fullSpeed = 15;    // relative speed that plays at full volume

    void OnContactBegin(const engine::Contact& contact) override;
};
