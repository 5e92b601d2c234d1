// Test: brings up the game rules' events on its own (for a screen built to try a component
// without the intro screen before it) and takes down on destroy what it brought up. No screen of
// the game carries one.
//
// The rules subscribe their handlers once per process, so a Test that finds them in place
// leaves them there when it goes: the game's own subscriptions come out of its life as they
// went in.
#pragma once

#include "engine/core/component.h"

class Test : public engine::Component {
  public:
    void Awake() override;
    void Start() override;
    void Update() override {}
    void OnDestroy() override;

    // Scheduled one second after the start; does nothing.
    void InvokedTest() {}

  private:
    bool broughtUpRules = false;
};
