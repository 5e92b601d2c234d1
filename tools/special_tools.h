// The tools that do not explode: the basketball (a plain throwable with its own template), the
// meteor (enters from the right on its own path) and the UFO (hovers above the pointer until
// the next tool is instantiated; its template's tractor beam lifts the blocks).
#pragma once

#include "tools/tool_kinds.h"

class BasketballTool : public ToolThrowable {};

class MeteorTool : public ToolSpecial {
  public:
    static constexpr float startX = 215;
    static constexpr int lowestStart = 60;    // inclusive
    static constexpr int highestStart = 69;   // inclusive
    static constexpr int fastestSpeed = -65;  // inclusive
    static constexpr int slowestSpeed = -36;  // inclusive
    static constexpr float shakeAmount = 1;
    static constexpr float shakeDuration = 6;
    // Roars, shakes the camera and sets off from (215, 60..69) at (-65..-36, 0).
    void Init() override;
};

class UfoTool : public ToolMovable {
  public:
    // The hover height above the pointer as a fraction of the camera's orthographic size.
    static constexpr float hoverFactor = 0.3f;
    void Init() override;
    void OnToolChanged();
    // Puts the object at (x, y + GameRules::cameraZoom x 0.3, -1).
    void OnUpdatePosition(engine::Vec2 position);
    void Destruct() override;
};
