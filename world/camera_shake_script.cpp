/*
 * Turns shake requests into one routine that displaces the camera by a random, fading offset.
 * ShakeCamera only changes fields on the current instance, and the running routine reads them
 * every frame, so a later request joins the shake in progress. Each step draws a tilt, decays
 * strength and time, and shows the result through ApplyTilt. The rest position and the offset on
 * top of it are tracked separately, so the offset can be taken off again at the end.
 */
#include "world/camera_shake_script.h"

#include <algorithm>

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/platform/device.h"
#include "engine/render/camera.h"
#include "world/game_rules.h"

namespace {

// Draws points in the cube from -1 to 1 until one lies in the unit sphere. About 52% of draws do,
// so two tries are typical and directions are not biased towards the cube's corners.
engine::Vec3 RandomInsideUnitSphere() {
    for (;;) {
        const engine::Vec3 p{engine::Device::RandomFloat(-1, 1), engine::Device::RandomFloat(-1, 1),
                             engine::Device::RandomFloat(-1, 1)};
        if (p.x * p.x + p.y * p.y + p.z * p.z <= 1) return p;
    }
}

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

}  // namespace

void CameraShake_Script::Awake() {
    me = this;
}

void CameraShake_Script::OnDestroy() {
    if (me == this) me = nullptr;
}

CameraShake_Script::~CameraShake_Script() {
    if (me == this) me = nullptr;
}

void CameraShake_Script::ShakeCamera(float amount, float duration) {
    if (GameRules::isCameraShakeOff || !me) return;
    me->shakeAmount += amount;
    // The start values are taken after adding, so the fade begins again from the combined
    // strength. With the fields at their initial 1, ShakeCamera(1, 0.5) gives strength 2 and
    // duration 1.5.
    me->startAmount = me->shakeAmount;
    me->shakeDuration += duration;
    me->startDuration = me->shakeDuration;
    if (!me->isRunning) me->StartRoutine(Shake(me));
}

engine::Routine CameraShake_Script::Shake(CameraShake_Script* self) {
    self->isRunning = true;
    self->restPosition_ = self->transform().LocalPosition();
    self->appliedOffset_ = {};
    self->tilt_ = {};
    while (self->shakeDuration > 0.01f) {
        // Uses the strength from before this step's decay: strength 2 keeps the tilt within 1.2
        // degrees.
        const engine::Vec3 r = RandomInsideUnitSphere() * (self->shakeAmount * 0.6f);
        self->shakePercentage = self->shakeDuration / self->startDuration;
        self->shakeAmount = self->startAmount * self->shakePercentage;
        const float dt = static_cast<float>(engine::Time::deltaTime());
        // Removes a share dt of what is left, so the duration is not in seconds: at dt 0.02, 1.5
        // becomes 1.47. It approaches 0 without reaching it, hence the loop's 0.01 threshold.
        // Clamping makes a frame of a second or longer end the shake instead of going negative.
        self->shakeDuration = self->shakeDuration + (0 - self->shakeDuration) * Clamp01(dt);

        const engine::Vec2 target{r.x, r.y};
        if (self->smooth)
            self->tilt_ += (target - self->tilt_) * Clamp01(dt * self->smoothAmount);
        else
            self->tilt_ = target;
        self->ApplyTilt(self->tilt_);
        co_await engine::NextFrame{};
    }
    self->RestoreRestPose();
    self->isRunning = false;
}

void CameraShake_Script::ApplyTilt(engine::Vec2 tilt) {
    auto& pose = transform();
    // Whatever else moved the camera since the last step (a layout, an editor) is kept: the rest
    // pose follows it and only the shake's own offset is replaced.
    const engine::Vec3 expected{restPosition_.x + appliedOffset_.x,
                                restPosition_.y + appliedOffset_.y, restPosition_.z};
    const engine::Vec3 now = pose.LocalPosition();
    // With rest x 0 and offset 0.05, a camera found at 3.05 gets rest x 3.
    if (!(now == expected))
        restPosition_ = {now.x - appliedOffset_.x, now.y - appliedOffset_.y, now.z};

    const auto* camera = object().GetComponent<engine::Camera>();
    const float size = camera ? camera->orthographicSize : 5.0f;
    // Scaling by the view size keeps the shake equally visible at every zoom: 1 degree at size 5
    // moves the camera 0.05 units.
    appliedOffset_ = tilt * (offsetPerDegree * size);
    pose.SetLocalPosition(
        {restPosition_.x + appliedOffset_.x, restPosition_.y + appliedOffset_.y, restPosition_.z});
    pose.SetLocalRotation(tilt.x * rollPerDegree);
}

void CameraShake_Script::RestoreRestPose() {
    auto& pose = transform();
    const engine::Vec3 expected{restPosition_.x + appliedOffset_.x,
                                restPosition_.y + appliedOffset_.y, restPosition_.z};
    const engine::Vec3 now = pose.LocalPosition();
    // Checked once more because the camera may have been moved after the last ApplyTilt; writing
    // the old rest position would undo that move.
    if (!(now == expected))
        restPosition_ = {now.x - appliedOffset_.x, now.y - appliedOffset_.y, now.z};
    appliedOffset_ = {};
    tilt_ = {};
    pose.SetLocalPosition(restPosition_);
    pose.SetLocalRotation(0);
}
