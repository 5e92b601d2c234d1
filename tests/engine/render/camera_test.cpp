/*
 * Checks how Camera converts between world, screen and viewport points, and which camera counts as
 * the main one. Each test builds its own Runtime with objects that carry cameras. The screen size
 * comes from the shared Input state and not from the camera, so a test must set it before
 * converting. Most checks go there and back, and a few compare with positions worked out by hand.
 */
#include "engine/render/camera.h"

#include <gtest/gtest.h>

#include "engine/core/runtime.h"
#include "engine/input/input.h"

namespace engine {
namespace {

struct ViewCase {
    const char* name;
    Vec3 cameraPosition;
    float cameraRotation;
    float size;
    Vec2 screen;
};
void PrintTo(const ViewCase& c, std::ostream* out) {
    *out << c.name;
}

class CameraConversions : public testing::TestWithParam<ViewCase> {};

TEST_P(CameraConversions, RoundTripsAndMapsTheViewEdges) {
    const ViewCase& c = GetParam();
    Runtime rt;
    Object* o = rt.CreateObject("Main Camera");
    o->tag = "MainCamera";
    o->transform().SetPosition(c.cameraPosition);
    o->transform().SetRotation(c.cameraRotation);
    Camera* cam = o->AddComponent<Camera>();
    cam->orthographicSize = c.size;
    Input::MutableState().screenSize = c.screen;
    // Camera::main() has to find this camera by its object's tag, without being told about it.
    ASSERT_EQ(Camera::main(), cam);

    // Rounding errors grow with the visible area, so the tolerance does as well: 0.06 at size 60,
    // but not under 0.001.
    const float tol = 1e-3f * std::max(c.size, 1.0f);
    for (Vec3 w : {Vec3{0, 0, 0}, Vec3{3.5f, -7.25f, 2}, Vec3{-120, 40, -1}}) {
        Vec3 back = cam->ScreenToWorldPoint(cam->WorldToScreenPoint(w));
        EXPECT_NEAR(back.x, w.x, tol);
        EXPECT_NEAR(back.y, w.y, tol);
        // Depth takes no part in the conversion and has to come back exactly.
        EXPECT_EQ(back.z, w.z);
        Vec3 viaViewport = cam->ViewportToWorldPoint(cam->WorldToViewportPoint(w));
        EXPECT_NEAR(viaViewport.x, w.x, tol);
        EXPECT_NEAR(viaViewport.y, w.y, tol);
    }
    // The last point lies above the screen in the views 720 and 480 pixels high, so points outside
    // must not be clamped.
    for (Vec3 s : {Vec3{0, 0, 0}, Vec3{c.screen.x, c.screen.y, 0}, Vec3{17, 901, 0}}) {
        Vec3 back = cam->ViewportToScreenPoint(cam->ScreenToViewportPoint(s));
        EXPECT_NEAR(back.x, s.x, 1e-2f);
        EXPECT_NEAR(back.y, s.y, 1e-2f);
    }

    // The camera's position is the centre of the screen, and the view is 2 * size tall.
    Vec3 centre = cam->WorldToScreenPoint(c.cameraPosition);
    EXPECT_NEAR(centre.x, c.screen.x / 2, 1e-2f);
    EXPECT_NEAR(centre.y, c.screen.y / 2, 1e-2f);
    // In a tilted view the edges no longer run along the world axes, so these simple sums hold
    // only without rotation.
    if (c.cameraRotation == 0) {
        Vec3 top = cam->ViewportToWorldPoint({0.5f, 1, 0});
        EXPECT_NEAR(top.y, c.cameraPosition.y + c.size, tol);
        Vec3 lowerLeft = cam->ScreenToWorldPoint({0, 0, 0});
        // Half the width is the size times the aspect ratio. In the first view that is 5 * 1920 /
        // 1080, about 8.89, so the left edge is at -8.89.
        EXPECT_NEAR(lowerLeft.x, c.cameraPosition.x - c.size * c.screen.x / c.screen.y, tol);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, CameraConversions,
    testing::Values(ViewCase{"Origin1080p", {0, 0, -10}, 0, 5, {1920, 1080}},
                    ViewCase{"ShiftedZoomedOut", {12.5f, -250, -10}, 0, 60, {1280, 720}},
                    ViewCase{"Portrait", {-3, 4, 0}, 0, 10, {720, 1280}},
                    ViewCase{"Tilted", {2, 1, 0}, 30, 8, {1920, 1080}},
                    ViewCase{"TinyZoom", {0, 0, 0}, 0, 1, {640, 480}}),
    [](const testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

TEST(Camera, MainPrefersTheTaggedActiveCamera) {
    Runtime rt;
    Camera* first = rt.CreateObject("A")->AddComponent<Camera>();
    Object* tagged = rt.CreateObject("B");
    tagged->tag = "MainCamera";
    Camera* second = tagged->AddComponent<Camera>();
    // The tag outweighs the order of creation. Once the tagged object is inactive, the untagged
    // camera takes over.
    EXPECT_EQ(Camera::main(), second);
    tagged->SetActive(false);
    EXPECT_EQ(Camera::main(), first);
}

TEST(Camera, TiltRotatesTheView) {
    Runtime rt;
    Object* o = rt.CreateObject("Cam");
    o->transform().SetRotation(90);
    Camera* cam = o->AddComponent<Camera>();
    cam->orthographicSize = 5;
    Input::MutableState().screenSize = {1000, 1000};
    // With the camera turned a quarter counter-clockwise, world +x appears straight down.
    Vec3 p = cam->WorldToScreenPoint({1, 0, 0});
    EXPECT_NEAR(p.x, 500, 1e-2f);
    // The view is 10 units tall on 1000 pixels, so one unit is 100 pixels, and one unit below the
    // centre is 500 - 100 = 400.
    EXPECT_NEAR(p.y, 400, 1e-2f);
}

}  // namespace
}  // namespace engine
