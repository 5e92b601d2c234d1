/*
 * Starts camera shakes through the static ShakeCamera call and runs frames at 60 per second to
 * follow them from the first push back to rest. The static call reaches the component on the
 * test's camera, whose strength and duration both begin at 1, and each new shake adds to the
 * current values. The duration then shrinks by a fixed share each frame until it is tiny, at which
 * point the view must be back where it was.
 */
#include <gtest/gtest.h>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/device.h"
#include "engine/render/camera.h"
#include "world/camera_shake_script.h"
#include "world/game_rules.h"

namespace {

class CameraShakeTest : public ::testing::Test {
  protected:
    CameraShakeTest() {
        engine::Device::Seed(3);
        camera = runtime.CreateObject("Main Camera");
        camera->AddComponent<engine::Camera>()->orthographicSize = 20;
        camera->transform().SetLocalPosition(rest);
        shake = camera->AddComponent<CameraShake_Script>();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    engine::Runtime runtime;
    const engine::Vec3 rest{0.3f, 2.7f, -10};
    engine::Object* camera = nullptr;
    CameraShake_Script* shake = nullptr;
};

TEST_F(CameraShakeTest, WithShakeOffNothingStartsOrChanges) {
    GameRules::isCameraShakeOff = true;
    CameraShake_Script::ShakeCamera(1, 0.5f);
    EXPECT_FALSE(shake->isRunning);
    // The refused shake must leave the resting values of 1 alone, since a later shake would add to
    // whatever was left here.
    EXPECT_EQ(shake->shakeAmount, 1);
    EXPECT_EQ(shake->shakeDuration, 1);
    EXPECT_EQ(shake->startAmount, 0);
    Frames(2);
    EXPECT_EQ(camera->transform().LocalPosition(), rest);
}

TEST_F(CameraShakeTest, WithoutAShakeComponentNothingHappens) {
    engine::Destroy(camera);
    Frames(1);
    EXPECT_EQ(CameraShake_Script::me, nullptr);
    CameraShake_Script::ShakeCamera(1, 0.5f);  // must not touch a freed camera
}

TEST_F(CameraShakeTest, AShakeMovesTheViewDecaysAndEndsExactlyAtRest) {
    CameraShake_Script::ShakeCamera(1, 0.5f);
    EXPECT_TRUE(shake->isRunning);
    // The call adds to the resting values: 1 + 1 gives strength 2, and 1 + 0.5 gives duration 1.5.
    EXPECT_EQ(shake->startAmount, 2);
    EXPECT_EQ(shake->startDuration, 1.5f);

    float previousDuration = shake->shakeDuration;
    bool moved = false;
    int frames = 0;
    // The cap turns a shake that never ends into a failed check instead of a hung test.
    while (shake->isRunning && frames < 2000) {
        Frames(1);
        ++frames;
        // The duration decays by the frame time each step, the strength in proportion.
        if (shake->isRunning) {
            EXPECT_NEAR(shake->shakeDuration, previousDuration * (1 - 1.0f / 60), 1e-5);
            previousDuration = shake->shakeDuration;
        }
        moved = moved || !(camera->transform().LocalPosition() == rest);
    }
    EXPECT_TRUE(moved);
    EXPECT_FALSE(shake->isRunning);
    EXPECT_LE(shake->shakeDuration, 0.01f);
    // ln(0.01 / 1.5) / ln(1 - 1/60): about 298 frames.
    EXPECT_NEAR(frames, 298, 3);
    // The comparison is exact, so even a small rounding error left from the offsets would fail.
    EXPECT_EQ(camera->transform().LocalPosition(), rest);
    EXPECT_EQ(camera->transform().LocalRotation(), 0.0f);
}

TEST_F(CameraShakeTest, ASecondShakeStrengthensAndLengthensTheOneRunning) {
    CameraShake_Script::ShakeCamera(1, 0.5f);
    Frames(10);
    const float amount = shake->shakeAmount;
    const float duration = shake->shakeDuration;
    CameraShake_Script::ShakeCamera(1, 0.5f);
    // The second call builds on what ten frames of decay have left, not on the first shake's
    // starting values.
    EXPECT_FLOAT_EQ(shake->startAmount, amount + 1);
    EXPECT_FLOAT_EQ(shake->startDuration, duration + 0.5f);
    EXPECT_TRUE(shake->isRunning);
    // One routine: the duration still decays once per frame, not twice.
    Frames(1);
    // A second routine running beside the first would multiply by 59/60 twice in this frame and
    // miss the tolerance.
    EXPECT_NEAR(shake->shakeDuration, (duration + 0.5f) * (1 - 1.0f / 60), 1e-5);
    while (shake->isRunning) Frames(1);
    EXPECT_EQ(camera->transform().LocalPosition(), rest);
}

TEST_F(CameraShakeTest, SmoothShakeEasesAndStillEndsAtRest) {
    shake->smooth = true;
    CameraShake_Script::ShakeCamera(1, 0.5f);
    Frames(1);
    // Eased: the first step goes only dt x smoothAmount of the way to the drawn tilt, whose
    // largest size is 1.2 degrees.
    const engine::Vec3 p = camera->transform().LocalPosition();
    // 1.2 degrees x (1/60 x 5) is a tilt of at most 0.1 degrees; offsetPerDegree and the camera's
    // orthographic size of 20 turn it into world units.
    const float limit = 1.2f * (1.0f / 60 * 5) * CameraShake_Script::offsetPerDegree * 20;
    EXPECT_LE(std::abs(p.x - rest.x), limit + 1e-5f);
    while (shake->isRunning) Frames(1);
    EXPECT_EQ(camera->transform().LocalPosition(), rest);
    EXPECT_EQ(camera->transform().LocalRotation(), 0.0f);
}

TEST_F(CameraShakeTest, AMoveMadeDuringTheShakeIsKept) {
    CameraShake_Script::ShakeCamera(1, 0.5f);
    Frames(5);
    const engine::Vec3 now = camera->transform().LocalPosition();
    // The move starts from the shaken position, so the shake must later take away only its own
    // offset. Restoring a saved rest position would lose the 4 units.
    camera->transform().SetLocalPosition({now.x + 4, now.y, now.z});
    while (shake->isRunning) Frames(1);
    const engine::Vec3 end = camera->transform().LocalPosition();
    EXPECT_NEAR(end.x, rest.x + 4, 1e-4);
    EXPECT_NEAR(end.y, rest.y, 1e-4);
}

}  // namespace
