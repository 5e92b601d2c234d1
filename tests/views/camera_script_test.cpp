/*
 * Runs whole engine frames against a camera and checks how wheel, pinch and carried-over zoom
 * change its size, the global zoom value and the tint of the background sprite. Input goes into
 * the shared input state, one frame consumes it, and the results are read back from the camera,
 * GameRules and the sprite. The GameRules values outlive a test's runtime, so what one test leaves
 * there is still set when the next begins.
 */
#include "views/camera_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "world/game_rules.h"

namespace {

constexpr double kFrame = 1.0 / 60;

// A main camera with the control and a background sprite below it, as the screens lay it out.
engine::Camera* MakeCamera(float layoutSize) {
    engine::Object* object = engine::Runtime::Current().CreateObject("Main Camera");
    object->tag = "MainCamera";
    auto* camera = object->AddComponent<engine::Camera>();
    camera->orthographicSize = layoutSize;
    object->AddComponent<Camera_Script>();
    engine::Object* background = engine::Runtime::Current().CreateObject("Background", object);
    background->AddComponent<engine::SpriteRenderer>();
    return camera;
}

// The position is where the finger ends up in this frame and the delta is how far it came, so its
// previous position is position minus delta.
engine::Touch Finger(int id, engine::Vec2 position, engine::Vec2 delta) {
    engine::Touch t;
    t.id = id;
    t.position = position;
    t.deltaPosition = delta;
    t.phase = engine::Touch::Phase::MOVED;
    return t;
}

class CameraScriptTest : public ::testing::Test {
  protected:
    CameraScriptTest() {
        camera = MakeCamera(10);
        // Lets the control start now. A start on a later frame could replace the size a test has
        // just set with the carried zoom.
        runtime.Frame(kFrame);
        background = camera->object().GetComponentInChildren<engine::SpriteRenderer>();
    }
    void FrameWith(float wheel, std::vector<engine::Touch> touches) {
        engine::Input::State& input = engine::Input::MutableState();
        input.wheel = wheel;
        input.touches = std::move(touches);
        runtime.Frame(kFrame);
        // Clears the wheel and touches so that they act on one frame only.
        input = {};
    }

    engine::Runtime runtime;
    engine::Camera* camera = nullptr;
    engine::SpriteRenderer* background = nullptr;
};

// Spreads two fingers horizontally from `from` to `to` pixels apart in one frame.
std::vector<engine::Touch> Spread(float from, float to) {
    // Each finger covers half the change. From 300 to 400, move is 50: the fingers end at x 760
    // and 1160 and came from 810 and 1110, which were 300 apart.
    float move = (to - from) / 2;
    return {Finger(0, {960 - to / 2, 540}, {-move, 0}), Finger(1, {960 + to / 2, 540}, {move, 0})};
}

TEST_F(CameraScriptTest, ZoomsByWheelAndPinchWithinLimits) {
    struct Case {
        const char* name;
        float size;
        bool allowed;
        float wheel;
        std::vector<engine::Touch> touches;
        float expected;
    };
    // At size 10 a wheel of 0.1 takes off 0.4 and a 100 pixel spread takes off 1.2. The step is
    // not a fixed amount per wheel unit: at that rate, size 50 with wheel -1 would reach 54 and
    // not the limit of 60.
    const std::vector<Case> cases = {
        {"wheel in", 10, true, 0.1f, {}, 9.6f},
        {"wheel out", 10, true, -0.1f, {}, 10.4f},
        {"pinch spread", 10, true, 0, Spread(300, 400), 8.8f},
        {"pinch together", 10, true, 0, Spread(400, 300), 11.2f},
        {"clamped at 1", 1.2f, true, 1, {}, 1},
        {"clamped at 60", 50, true, -1, {}, 60},
        {"two still fingers override the wheel", 10, true, 0.5f, Spread(300, 300), 10},
        {"three touches use the wheel",
         10,
         true,
         0.1f,
         {Finger(0, {100, 100}, {-90, 0}), Finger(1, {900, 100}, {90, 0}),
          Finger(2, {500, 900}, {0, 50})},
         9.6f},
        {"wheel not allowed", 10, false, 0.1f, {}, 10},
        {"pinch not allowed", 10, false, 0, Spread(300, 400), 10},
        {"out of range stays until zoomed", 80, true, 0, {}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRules::isZoomAllowed = c.allowed;
        camera->orthographicSize = c.size;
        GameRules::cameraZoom = 3;  // stale: the frame mirrors the camera first
        FrameWith(c.wheel, c.touches);
        EXPECT_NEAR(camera->orthographicSize, c.expected, 1e-4f);
        EXPECT_NEAR(GameRules::cameraZoom, c.expected, 1e-4f);
        // The tint falls by 1 for each 40 units of size. Size 10 gives 1.1 - 0.25 = 0.85, and the
        // unclamped 80 gives -0.9.
        float b = 1.1f - c.expected / 40;
        EXPECT_NEAR(background->color.r, b, 1e-5f);
        EXPECT_NEAR(background->color.b, b, 1e-5f);
        EXPECT_EQ(background->color.a, 1);
    }
}

TEST_F(CameraScriptTest, TintFollowsTheSizeUnclamped) {
    for (auto [size, b] : {std::pair{4.0f, 1.0f}, {24.0f, 0.5f}, {2.0f, 1.05f}, {60.0f, -0.4f}}) {
        camera->orthographicSize = size;
        FrameWith(0, {});
        EXPECT_NEAR(background->color.g, b, 1e-5f) << "size " << size;
    }
}

TEST(CameraScriptStart, CreationAllowsZoomAndStartTakesTheCarriedZoom) {
    engine::Runtime runtime;
    GameRules::isZoomAllowed = false;
    // Zero counts as no carried zoom, so the layout size of 7 is kept and copied to the global
    // value.
    GameRules::cameraZoom = 0;
    engine::Camera* camera = MakeCamera(7);
    EXPECT_TRUE(GameRules::isZoomAllowed);
    runtime.Frame(kFrame);
    EXPECT_EQ(camera->orthographicSize, 7);
    EXPECT_EQ(GameRules::cameraZoom, 7);
}

TEST(CameraScriptStart, ZoomCarriesToTheNextScreenUnlessItsBuilderSetsOne) {
    engine::Runtime runtime;
    engine::Screens::Register("Zoomed", [] { MakeCamera(5); });
    engine::Screens::Register("Plain", [] { MakeCamera(12); });
    engine::Screens::Register("Own", [] {
        // Set before the camera exists, this replaces the 30 left by the previous screen. The
        // result is 10 and not the layout's 12, because a carried zoom wins over the layout size.
        GameRules::cameraZoom = 10;
        MakeCamera(12);
    });
    for (auto [next, expected] : {std::pair{"Plain", 30.0f}, {"Own", 10.0f}}) {
        engine::Screens::Load("Zoomed");
        runtime.Frame(kFrame);
        runtime.Frame(kFrame);
        // Sets the size directly, so both passes leave with 30 whatever zoom this screen itself
        // picked up. The next frame copies it to the global value, which the assertion confirms
        // before the screen changes.
        engine::Camera::main()->orthographicSize = 30;
        runtime.Frame(kFrame);
        ASSERT_EQ(GameRules::cameraZoom, 30);

        engine::Screens::Load(next);
        runtime.Frame(kFrame);
        runtime.Frame(kFrame);
        EXPECT_EQ(engine::Camera::main()->orthographicSize, expected) << next;
        EXPECT_EQ(GameRules::cameraZoom, expected) << next;
    }
}

}  // namespace
