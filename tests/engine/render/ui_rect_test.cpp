/*
 * Checks that UiRect::ScreenRect gives the right pixels for elements under screen-space and
 * world-space canvases. Each test sets the screen size, builds a small hierarchy in a new Runtime
 * and compares the result with rectangles worked out by hand. No frame is run: the rectangle is
 * asked for directly after the objects are set up.
 */
#include "engine/render/ui_rect.h"

#include <gtest/gtest.h>

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"

namespace engine {
namespace {

// The tolerance of a twentieth of a pixel leaves room for expected values written as rounded
// thirds, such as 1146.667.
void ExpectRect(const Rect& r, Rect want) {
    EXPECT_NEAR(r.x, want.x, 0.05f);
    EXPECT_NEAR(r.y, want.y, 0.05f);
    EXPECT_NEAR(r.width, want.width, 0.05f);
    EXPECT_NEAR(r.height, want.height, 0.05f);
}

struct ScreenCase {
    const char* name;
    Vec2 screen;
    Rect corner;  // a 200 x 100 element 100, 50 in from the upper-right corner
    Rect inset;   // its child, stretched with insets of 10 (left, bottom) and 30 (right, top)
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << c.name;
}

class UiRectOnScreens : public testing::TestWithParam<ScreenCase> {};

TEST_P(UiRectOnScreens, ScreenRectFollowsTheCanvasScale) {
    const ScreenCase& c = GetParam();
    Runtime rt;
    Input::MutableState().screenSize = c.screen;
    Object* canvas = rt.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    Object* corner = rt.CreateObject("Corner", canvas);
    auto* r = corner->AddComponent<UiRect>();
    // The offset leads from the anchor to the element's middle: at the reference size that is 1920
    // - 100 = 1820, so the left edge is 1820 - 100 = 1720.
    r->Set({1, 1}, {-100, -50}, {200, 100});
    Object* inner = rt.CreateObject("Inner", corner);
    inner->AddComponent<UiRect>()->Stretch(10, 10, 30, 30);

    ExpectRect(r->ScreenRect(), c.corner);
    ExpectRect(inner->GetComponent<UiRect>()->ScreenRect(), c.inset);
}

// The anchor stays at the real screen corner and only offsets and sizes scale. In portrait the
// middle is 720 - 100 * 0.375 = 682.5, and half the width of 75 to its left is 645.
INSTANTIATE_TEST_SUITE_P(
    Screens, UiRectOnScreens,
    testing::Values(
        ScreenCase{"Reference", {1920, 1080}, {1720, 980, 200, 100}, {1730, 990, 160, 60}},
        ScreenCase{"Landscape720p",
                   {1280, 720},
                   {1146.667f, 653.333f, 133.333f, 66.667f},
                   {1153.333f, 660, 106.667f, 40}},
        // Portrait matches the width: 0.375 screen pixels per reference pixel.
        ScreenCase{
            "Portrait", {720, 1280}, {645, 1242.5f, 75, 37.5f}, {648.75f, 1246.25f, 60, 22.5f}}),
    [](const testing::TestParamInfo<ScreenCase>& i) { return std::string(i.param.name); });

// The middle moves from 100 to 150 across and stays at 100 up. Doubling 100 x 40 about that point
// gives 200 x 80, which starts at 50, 60.
TEST(UiRect, TransformOffsetsAndScalesAboutThePivot) {
    Runtime rt;
    Input::MutableState().screenSize = {1920, 1080};
    Object* canvas = rt.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    Object* o = rt.CreateObject("Pulse", canvas);
    o->AddComponent<UiRect>()->Set({0, 0}, {100, 100}, {100, 40});
    o->transform().SetLocalPosition({50, 0, 0});
    o->transform().SetLocalScale({2, 2});
    ExpectRect(o->GetComponent<UiRect>()->ScreenRect(), {50, 60, 200, 80});
}

TEST(UiRect, WorldSpaceCanvasIsSeenThroughTheMainCamera) {
    Runtime rt;
    Input::MutableState().screenSize = {1920, 1080};
    Object* camObj = rt.CreateObject("Main Camera");
    camObj->tag = "MainCamera";
    camObj->AddComponent<Camera>()->orthographicSize = 5;  // 108 pixels per unit
    Object* canvas = rt.CreateObject("Tool Canvas");
    canvas->transform().SetPosition({2, 1, 0});
    canvas->transform().SetLocalScale({0.01f, 0.01f});
    canvas->AddComponent<Canvas>()->renderMode = Canvas::RenderMode::WORLD_SPACE;
    Object* entry = rt.CreateObject("Bomb UI", canvas);
    entry->AddComponent<UiRect>()->sizeDelta = {100, 100};
    // The canvas scale of 0.01 makes this one world unit, so the entry sits at x = 2 + 1 = 3 and y
    // = 1. At 108 pixels per unit from the screen's middle that is 960 + 324 = 1284 and 540 + 108
    // = 648, and its 100 units of size become 108 pixels.
    entry->transform().SetLocalPosition({100, 0, 0});

    EXPECT_NEAR(entry->transform().Position().x, 3, 1e-4f);
    ExpectRect(entry->GetComponent<UiRect>()->ScreenRect(), {1284 - 54, 648 - 54, 108, 108});
}

}  // namespace
}  // namespace engine
