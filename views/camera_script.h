// Camera_Script sits on a screen's main camera and lets the player zoom with the mouse wheel or
// a two-finger pinch. The zoom is the camera's orthographicSize; GameRules::cameraZoom mirrors
// it every frame, so the zoom of one screen carries over to the next. It never moves the camera.
//
// A screen that wants its own zoom either sets the camera's size and GameRules::cameraZoom, or
// sets only GameRules::cameraZoom before this component's Start. The engine runs every Start on
// the frame after the screen was built, so setting GameRules::cameraZoom in the screen's builder
// is always early enough; a component's Start that sets it is early enough only when that
// component was created before the camera.
//
// The first sprite renderer on the camera's object or below it (depth first) is the screen's
// background; it darkens as the view widens.
#pragma once

#include "engine/core/component.h"

class Camera_Script : public engine::Component {
  public:
    static constexpr float kMinZoom = 1;
    static constexpr float kMaxZoom = 60;

    void Awake() override;
    void Start() override;
    void Update() override;

  private:
    float scroll = 0;
};
