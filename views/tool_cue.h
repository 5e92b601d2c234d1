// ToolCue: a picture on a tool that tells the player what the tool is doing. It beats, its
// alpha swinging on a sine, and with `whileHeld` it goes out for good once the press that made
// the tool ends: the proximity bomb's ring says "this follows your finger and blows at the first
// touch" only for as long as that is true.
#pragma once

#include "engine/core/component.h"

class ToolCue : public engine::Component {
  public:
    bool whileHeld = false;
    float minAlpha = 0.35f;
    float maxAlpha = 1;
    float speed = 7;  // radians per second

    void Start() override;
    void Update() override;

    bool Shown() const { return shown; }

  private:
    bool shown = true;
    float baseAlpha = 1;
};
