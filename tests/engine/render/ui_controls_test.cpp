/*
 * Checks how Slider stores and reports values, and how UiSystem turns pointer state into button
 * clicks and slider drags. The slider's value rules are tested by direct calls. The pointer tests
 * instead set an Input::State and run one runtime frame per step, so a click takes at least a
 * press frame and a release frame. The fixture's canvas holds one button, and its click counter
 * also shows when input meant for another control reaches it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/render/button.h"
#include "engine/render/canvas.h"
#include "engine/render/slider.h"
#include "engine/render/ui_rect.h"
#include "engine/render/ui_system.h"

namespace engine {
namespace {

TEST(Slider, ClampsNotifiesOnceWithTheClampedValueAndIgnoresNoChange) {
    Runtime rt;
    Slider* s = rt.CreateObject("Slider")->AddComponent<Slider>();
    s->minValue = 0.5f;
    s->maxValue = 3;
    s->SetValueWithoutNotify(1);
    std::vector<float> seen;
    s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });

    s->SetValue(10);
    EXPECT_EQ(s->Value(), 3);
    s->SetValue(3);
    s->SetValue(7);  // clamps to the stored value: no change, no call
    ASSERT_EQ(seen, std::vector<float>{3});

    // Below the minimum, so 0.5 is stored and reported. With whole numbers on, 1.6 is then rounded
    // to 2.
    s->SetValue(-1);
    s->wholeNumbers = true;
    s->SetValue(1.6f);
    EXPECT_EQ(seen, (std::vector<float>{3, 0.5f, 2}));
}

class PointerTest : public testing::Test {
  protected:
    PointerTest() {
        // The runtime is given the address of a member, so the destructor takes it out again.
        // Members are destroyed in reverse order, which means ui goes before rt.
        rt.AddSystem(&ui);
        canvas = rt.CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        Object* b = rt.CreateObject("Play", canvas);
        // Anchored at the canvas middle and 300 x 120 in size, so on a 1920 x 1080 screen it spans
        // 810 to 1110 across and 480 to 600 up.
        b->AddComponent<UiRect>()->Set({0.5f, 0.5f}, {0, 0}, {300, 120});
        b->AddComponent<UiImage>();
        button = b->AddComponent<Button>();
        button->AddListener([this] { ++clicks; });
    }
    ~PointerTest() override { rt.RemoveSystem(&ui); }

    // Builds a fresh state each time, so nothing carries over from the previous call. It must be
    // set before the frame runs, as the frame is what acts on it.
    void Frame(bool down, bool held, bool up, Vec2 at) {
        Input::State s;
        s.pointerDown = down;
        s.pointerHeld = held;
        s.pointerUp = up;
        s.pointerPosition = at;
        Input::SetState(s);
        rt.Frame(1.0 / 60);
    }

    Runtime rt;
    UiSystem ui;
    Object* canvas = nullptr;
    Button* button = nullptr;
    int clicks = 0;
};

TEST_F(PointerTest, PressAndReleaseOverTheButtonClicksOnce) {
    Vec2 centre{960, 540};
    Frame(true, true, false, centre);
    EXPECT_TRUE(UiSystem::IsPointerOverUi());
    EXPECT_TRUE(button->IsPressed());
    EXPECT_EQ(clicks, 0);
    Frame(false, false, true, centre);
    EXPECT_EQ(clicks, 1);
    // An idle frame after the release must not repeat the click.
    Frame(false, false, false, centre);
    EXPECT_EQ(clicks, 1);
}

TEST_F(PointerTest, ReleaseElsewhereOrDisabledDoesNotClick) {
    Frame(true, true, false, {960, 540});
    // The pointer leaves while still held, so the release that follows is no longer over the
    // button.
    Frame(false, true, false, {100, 100});
    Frame(false, false, true, {100, 100});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button->IsPressed());

    button->interactable = false;
    Frame(true, true, false, {960, 540});
    Frame(false, false, true, {960, 540});
    EXPECT_EQ(clicks, 0);
}

TEST_F(PointerTest, ALabelInsideTheButtonPressesTheButtonAndListenersCanBeRemoved) {
    // The label is a child with no Button of its own, so a press that hits it has to reach the
    // button above it in the hierarchy.
    Object* label = rt.CreateObject("Label", &button->object());
    label->AddComponent<UiImage>();  // a raycast target on top of the button
    int second = 0;
    auto id = button->AddListener([&] { ++second; });
    Frame(true, true, false, {960, 540});
    Frame(false, false, true, {960, 540});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(second, 1);

    button->RemoveListener(id);
    Frame(true, true, false, {960, 540});
    Frame(false, false, true, {960, 540});
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(second, 1);
    Frame(false, false, false, {10, 10});
    EXPECT_FALSE(UiSystem::IsPointerOverUi());
}

TEST_F(PointerTest, DraggingASliderFollowsThePointer) {
    Object* o = rt.CreateObject("Gravity", canvas);
    o->AddComponent<UiRect>()->Set({0.5f, 0.5f}, {0, -300}, {600, 60});
    Slider* s = o->AddComponent<Slider>();
    s->minValue = 0;
    s->maxValue = 10;
    std::vector<float> seen;
    s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    Rect r = o->GetComponent<UiRect>()->ScreenRect();
    // Layout is given a rectangle that starts at x = -300, so adding 300 gives the track's
    // distance from the slider's left edge. That is added to the screen position unscaled, which
    // holds while one canvas unit is one screen pixel.
    Slider::Parts p = s->Layout({-300, -30, 600, 60});
    float trackLeft = r.x + (p.track.x + 300), trackWidth = p.track.width;

    Frame(true, true, false, {trackLeft + trackWidth * 0.25f, r.Center().y});
    EXPECT_NEAR(s->Value(), 2.5f, 1e-3f);
    // Far past the track's end and 200 pixels above it: a drag that began on the slider keeps
    // control, and the value stops at the maximum of 10.
    Frame(false, true, false, {trackLeft + trackWidth * 2, r.Center().y + 200});
    EXPECT_EQ(s->Value(), 10);
    // The release frame does not move the value, although the pointer is at the left end. The
    // listener has therefore heard just 2.5 and 10.
    Frame(false, false, true, {trackLeft, r.Center().y});
    EXPECT_EQ(s->Value(), 10);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace engine
