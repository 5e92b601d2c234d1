/*
 * Checks how raw mouse, touch and wheel events become one Input::State per frame. Events are fed
 * to an InputTracker between frames and WriteFrame turns what has gathered into flags, touches and
 * wheel, so edges such as a press last a single frame. The pointer flags run as a table of cases,
 * each on a fresh tracker; touch ids, movement and the wheel have tests of their own.
 */
#include "engine/input/input_tracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace engine {
namespace {

// One row per frame: what the tracker is fed, and the pointer flags it must report.
struct FrameRow {
    std::function<void(InputTracker&)> feed;
    // Expected right after this row's WriteFrame. Down comes together with held, while up comes
    // with held already false.
    bool down, held, up;
};

struct PointerCase {
    std::string name;
    std::vector<FrameRow> frames;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PointerCase; without it a failing case is shown as raw bytes.
void PrintTo(const PointerCase& c, std::ostream* out) {
    *out << c.name;
}

void Nothing(InputTracker&) {}

class PointerFlags : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerFlags, PressedAndReleasedLastExactlyOneFrame) {
    InputTracker tracker;
    // One State serves all rows, so a flag that WriteFrame failed to clear would show up in the
    // next row.
    Input::State state;
    int n = 0;
    for (const auto& row : GetParam().frames) {
        ++n;
        row.feed(tracker);
        tracker.WriteFrame(state);
        EXPECT_EQ(state.pointerDown, row.down) << "frame " << n;
        EXPECT_EQ(state.pointerHeld, row.held) << "frame " << n;
        EXPECT_EQ(state.pointerUp, row.up) << "frame " << n;
    }
}

// A frame reports at most one edge, so a second one waits for the next WriteFrame. In
// ReleaseAndPressInsideOneFrame the second row shows only the release, and the third shows the new
// press although nothing was fed for it. The lambda at the end names each test after its case, so
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Input, PointerFlags,
    ::testing::Values(
        PointerCase{"ClickOverThreeFrames",
                    {{[](InputTracker& t) { t.MouseDown({1, 1}); }, true, true, false},
                     {Nothing, false, true, false},
                     {[](InputTracker& t) { t.MouseUp({1, 1}); }, false, false, true},
                     {Nothing, false, false, false}}},
        // A quick click inside one frame must still be seen as a press, then a release.
        PointerCase{"ClickInsideOneFrame",
                    {{[](InputTracker& t) { t.MouseDown({1, 1}); t.MouseUp({1, 1}); }, true, true, false},
                     {Nothing, false, false, true},
                     {Nothing, false, false, false}}},
        PointerCase{"ReleaseAndPressInsideOneFrame",
                    {{[](InputTracker& t) { t.MouseDown({1, 1}); }, true, true, false},
                     {[](InputTracker& t) { t.MouseUp({1, 1}); t.MouseDown({2, 2}); }, false, false, true},
                     {Nothing, true, true, false}}},
        PointerCase{"FirstTouchIsThePointer",
                    {{[](InputTracker& t) { t.TouchDown(77, {5, 5}); }, true, true, false},
                     {[](InputTracker& t) { t.TouchDown(78, {9, 9}); }, false, true, false},
                     {[](InputTracker& t) { t.TouchUp(78, {9, 9}); }, false, true, false},
                     {[](InputTracker& t) { t.TouchUp(77, {5, 5}); }, false, false, true}}},
        PointerCase{"TouchIgnoredWhileMouseHolds",
                    {{[](InputTracker& t) { t.MouseDown({1, 1}); t.TouchDown(3, {5, 5}); }, true, true, false},
                     {[](InputTracker& t) { t.TouchUp(3, {5, 5}); }, false, true, false},
                     {[](InputTracker& t) { t.MouseUp({1, 1}); }, false, false, true}}},
        PointerCase{"StrayReleaseIsNoRelease",
                    {{[](InputTracker& t) { t.MouseUp({1, 1}); }, false, false, false}}}),
    [](const auto& info) { return info.param.name; });

TEST(InputTracker, TouchesKeepIdsAndReportMovementPerFrame) {
    InputTracker tracker;
    Input::State s;
    tracker.TouchDown(1000, {10, 10});
    tracker.TouchDown(2000, {50, 50});
    tracker.WriteFrame(s);
    ASSERT_EQ(s.touches.size(), 2u);
    EXPECT_EQ(s.touches[0].id, 0);
    EXPECT_EQ(s.touches[1].id, 1);
    EXPECT_EQ(s.touches[0].phase, Touch::Phase::BEGAN);

    tracker.TouchMove(1000, {13, 14});
    tracker.TouchMove(1000, {15, 20});  // two moves in one frame add up
    tracker.WriteFrame(s);
    EXPECT_EQ(s.touches[0].phase, Touch::Phase::MOVED);
    // From (10, 10) the moves add (3, 4) and (2, 6), which makes (5, 10).
    EXPECT_EQ(s.touches[0].deltaPosition, (Vec2{5, 10}));
    EXPECT_EQ(s.touches[1].phase, Touch::Phase::STATIONARY);
    EXPECT_EQ(s.touches[1].deltaPosition, (Vec2{0, 0}));
    EXPECT_EQ(s.pointerPosition, (Vec2{15, 20}));

    tracker.TouchUp(1000, {15, 20});
    tracker.WriteFrame(s);
    // A lifted finger stays listed for the one frame that reports ENDED, so the count is still
    // two.
    ASSERT_EQ(s.touches.size(), 2u);
    EXPECT_EQ(s.touches[0].phase, Touch::Phase::ENDED);

    // The lifted finger is gone; a new one takes the lowest free id, the other keeps its own.
    tracker.TouchDown(3000, {1, 1});
    tracker.WriteFrame(s);
    ASSERT_EQ(s.touches.size(), 2u);
    // The list keeps order of arrival, not of id: the finger left over from before comes first
    // with id 1, and the new one follows with the freed id 0.
    EXPECT_EQ(s.touches[0].id, 1);
    EXPECT_EQ(s.touches[1].id, 0);
}

TEST(InputTracker, WheelIsSummedForOneFrame) {
    InputTracker tracker;
    Input::State s;
    tracker.Wheel(0.1f);
    tracker.Wheel(0.2f);
    tracker.WriteFrame(s);
    EXPECT_FLOAT_EQ(s.wheel, 0.3f);
    // Nothing was fed since the last write, so the sum must have been reset by it.
    tracker.WriteFrame(s);
    EXPECT_EQ(s.wheel, 0);
}

}  // namespace
}  // namespace engine
// clang-format on
