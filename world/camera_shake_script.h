// CameraShake_Script: the component on the main camera that shakes the view for a moment after
// an explosion. Strength and remaining time decay together, frame by frame; a shake asked for
// while one runs strengthens and lengthens it.
//
// The view is 2D and orthographic, so a tilt about x and y would not show. The per-frame tilt
// (r.x, r.y) in degrees is shown instead as an offset of the camera's local position of
// (r.x, r.y) x offsetPerDegree x orthographicSize world units, with a roll about z of r.x x
// rollPerDegree degrees. At the end the camera is back at exactly its rest pose.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"

class CameraShake_Script : public engine::Component {
  public:
    // The instance ShakeCamera drives; nullptr while no camera has one.
    static inline CameraShake_Script* me = nullptr;

    float shakeAmount = 1;      // current strength, in degrees of tilt before the 0.6 factor
    float shakeDuration = 1;    // remaining shake time measure
    float shakePercentage = 0;  // shakeDuration / startDuration of the current step
    float startAmount = 0;      // strength at the last ShakeCamera
    float startDuration = 0;    // duration at the last ShakeCamera
    bool isRunning = false;     // the shake routine is running
    bool smooth = false;        // ease towards each new tilt instead of jumping to it
    float smoothAmount = 5;     // easing rate when smooth is set

    // How a degree of tilt shows on the 2D view (see above).
    static constexpr float offsetPerDegree = 0.01f;
    static constexpr float rollPerDegree = 0.5f;

    // Adds to the strength and the remaining time of the shake on `me` and starts it when it is
    // not running. Does nothing while GameRules::isCameraShakeOff is set or there is no `me`.
    static void ShakeCamera(float amount, float duration);

    void Awake() override;
    void OnDestroy() override;
    ~CameraShake_Script() override;

  private:
    static engine::Routine Shake(CameraShake_Script* self);
    // Puts the view at (tilt.x, tilt.y) degrees of shake from the rest pose.
    void ApplyTilt(engine::Vec2 tilt);
    void RestoreRestPose();

    engine::Vec2 tilt_;           // the tilt now shown
    engine::Vec3 restPosition_;   // the local position without the shake
    engine::Vec2 appliedOffset_;  // the offset now added to restPosition_
};
