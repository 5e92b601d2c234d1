/*
 * Runs small input scripts against a real Runtime and checks what the game would see through
 * Input. Start parses the text, hands the events to a ScriptInputSource and adds it as a system,
 * so that each Runtime::Frame plays the lines due in that frame before components update. Names in
 * a script are turned into screen points by a callback that looks for a FakeButton. Waits push
 * later lines back, and problems gather in Failures instead of stopping the run.
 */
#include "engine/input/script_input_source.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace engine {
namespace {

// A stand-in for a UI button: a rectangle in screen pixels that counts clicks the way buttons
// do (pressed inside, released inside).
struct FakeButton : Component {
    Vec2 min, max;
    int clicks = 0;
    // True from a press inside the rectangle until the next release, wherever that release
    // happens.
    bool armed = false;
    bool Inside(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    void Update() override {
        if (Input::GetPointerDown()) armed = Inside(Input::PointerPosition());
        if (Input::GetPointerUp()) {
            if (armed && Inside(Input::PointerPosition())) ++clicks;
            armed = false;
        }
    }
};

// A script that does not parse fails the test but does not end it: the run goes on with an empty
// event list.
std::vector<ScriptEvent> Parse(const char* text) {
    auto parsed = ParseInputScript(text);
    EXPECT_TRUE(parsed) << parsed.ErrorMessage();
    return parsed ? parsed.Value() : std::vector<ScriptEvent>{};
}

class ScriptedRun : public ::testing::Test {
  protected:
    void Start(const char* script) {
        // The callback gives the centre of the named button, or nothing while Find does not see
        // the object. It reads the FakeButton without asking whether there is one, so an object a
        // script names must carry it.
        source_ = std::make_unique<ScriptInputSource>(
            Parse(script), [this](const std::string& name) -> std::optional<Vec2> {
                Object* o = runtime_.Find(name);
                if (!o) return std::nullopt;
                auto* b = o->GetComponent<FakeButton>();
                return (b->min + b->max) * 0.5f;
            });
        runtime_.AddSystem(source_.get());
    }
    // The runtime keeps a raw pointer to the source, and source_, declared last, is destroyed
    // before runtime_. Removing the system here keeps the runtime from being left with a dangling
    // pointer. A test that never called Start has no source.
    void TearDown() override {
        if (source_) runtime_.RemoveSystem(source_.get());
    }
    Runtime runtime_;
    std::unique_ptr<ScriptInputSource> source_;
};

TEST_F(ScriptedRun, TapClicksTheNamedButtonOnce) {
    auto* button = runtime_.CreateObject("Play")->AddComponent<FakeButton>();
    button->min = {100, 100};
    button->max = {300, 200};
    Start("3 tap Play\n");
    std::map<long long, std::pair<bool, bool>> seen;  // frame -> (down, up)
    for (int i = 0; i < 6; ++i) {
        runtime_.Frame(Time::headlessFrameTime);
        // Read after Frame, so FrameNumber is the frame just played and the flags are the ones its
        // components saw.
        seen[source_->FrameNumber()] = {Input::GetPointerDown(), Input::GetPointerUp()};
    }
    EXPECT_EQ(button->clicks, 1);
    // A tap takes two frames: the press in the frame written in the script, the release in the one
    // after.
    EXPECT_EQ(seen[3], std::make_pair(true, false));
    EXPECT_EQ(seen[4], std::make_pair(false, true));
    EXPECT_EQ(Input::PointerPosition(), (Vec2{200, 150}));
    EXPECT_TRUE(source_->Failures().empty());
    EXPECT_TRUE(source_->Finished());
}

TEST_F(ScriptedRun, TapOfAMissingNameIsReportedAndTheRunGoesOn) {
    auto* button = runtime_.CreateObject("Play")->AddComponent<FakeButton>();
    button->min = {0, 0};
    button->max = {50, 50};
    Start("2 tap Nowhere\n4 tap Play\n");
    for (int i = 0; i < 6; ++i) runtime_.Frame(Time::headlessFrameTime);
    ASSERT_EQ(source_->Failures().size(), 1u);
    // The message counts script lines from 1 and gives the frame in which the tap was due.
    EXPECT_EQ(source_->Failures()[0], "line 1 (frame 2): no object named 'Nowhere' to tap");
    EXPECT_EQ(button->clicks, 1);
}

// A wait holds the script until its object appears; every later line keeps its distance to the
// wait, and an `end` line (moved on the same way) asks the run to stop.
TEST_F(ScriptedRun, WaitHoldsLaterLinesUntilTheObjectAppears) {
    Start("2 wait Play\n4 tap Play\n6 end\n");
    std::map<long long, bool> downAt;
    // The bound of 12 ends the loop even if the end line never comes due.
    for (int i = 0; i < 12 && !source_->EndRequested(); ++i) {
        if (source_->FrameNumber() == 5) {  // appears during frame 5: seen from frame 6 on
            auto* button = runtime_.CreateObject("Play")->AddComponent<FakeButton>();
            button->min = {0, 0};
            button->max = {50, 50};
        }
        runtime_.Frame(Time::headlessFrameTime);
        downAt[source_->FrameNumber()] = Input::GetPointerDown();
    }
    // Waited frames 2..5, passed at 6: the tap written for 4 comes at 8, the end for 6 at 10.
    EXPECT_TRUE(downAt[8]);
    EXPECT_FALSE(downAt[4]);
    EXPECT_EQ(source_->FrameNumber(), 10);
    EXPECT_TRUE(source_->EndRequested());
    source_->EndRun();
    EXPECT_TRUE(source_->Failures().empty());
    // The tap pressed at 8 is released at 9, so the click is complete before the end line at 10.
    EXPECT_EQ(runtime_.Find("Play")->GetComponent<FakeButton>()->clicks, 1);
}

TEST_F(ScriptedRun, WaitGoneHoldsUntilTheObjectIsNoLongerThere) {
    Object* spinner = runtime_.CreateObject("Spinner");
    // Gives the name callback in Start a FakeButton to read for this name.
    spinner->AddComponent<FakeButton>();
    auto* button = runtime_.CreateObject("Play")->AddComponent<FakeButton>();
    button->min = {0, 0};
    button->max = {50, 50};
    Start("2 waitgone Spinner\n3 tap Play\n");
    for (int i = 0; i < 10; ++i) {
        // Deactivating is enough to count as gone, since Find skips inactive objects; nothing has
        // to be destroyed.
        if (source_->FrameNumber() == 6) spinner->SetActive(false);  // gone from frame 7 on
        runtime_.Frame(Time::headlessFrameTime);
        // Held at 2..6; the tap written for 3 comes five frames late.
        if (source_->FrameNumber() == 7) {
            EXPECT_FALSE(Input::GetPointerDown());
        }
        if (source_->FrameNumber() == 8) {
            EXPECT_TRUE(Input::GetPointerDown());
        }
    }
    EXPECT_EQ(button->clicks, 1);
}

TEST_F(ScriptedRun, AWaitStillHoldingWhenTheRunEndsIsAFailure) {
    // The end line is pushed back along with everything behind the wait, so it cannot cut short a
    // wait that never passes.
    Start("3 wait Nowhere\n5 end\n");
    for (int i = 0; i < 8; ++i) runtime_.Frame(Time::headlessFrameTime);
    EXPECT_FALSE(source_->EndRequested()) << "the end line waits behind the wait";
    EXPECT_TRUE(source_->Failures().empty()) << "a wait fails only when the run is over";
    // Only EndRun turns the open wait into a failure; its message gives the frame the line was
    // written for, 3, and the last one played, 8.
    source_->EndRun();
    ASSERT_EQ(source_->Failures().size(), 1u);
    EXPECT_EQ(source_->Failures()[0],
              "line 1 (frame 3): waited for 'Nowhere' until the run ended at frame 8");
}

TEST_F(ScriptedRun, PressMoveReleaseFollowTheScript) {
    // Lines for the same frame play in the order written: the move comes first, so the release,
    // which has no position of its own, lands at (30, 40).
    Start("2 press 10 20\n3 move 30 40\n3 release\n");
    runtime_.Frame(Time::headlessFrameTime);
    EXPECT_FALSE(Input::GetPointer());
    runtime_.Frame(Time::headlessFrameTime);
    EXPECT_TRUE(Input::GetPointerDown());
    EXPECT_EQ(Input::PointerPosition(), (Vec2{10, 20}));
    runtime_.Frame(Time::headlessFrameTime);
    EXPECT_TRUE(Input::GetPointerUp());
    EXPECT_EQ(Input::PointerPosition(), (Vec2{30, 40})) << "release happens where the pointer is";
}

TEST_F(ScriptedRun, PinchMovesTwoTouchesLinearlyThenLifts) {
    // The numbers are both start points, both end points and the count of moving frames. One touch
    // goes from x 800 to 700 and the other from 1000 to 1100 in 4 frames, 25 pixels each per
    // frame. Frame 1 only sets them down, frames 2 to 5 move them, frame 6 reports the lift and
    // frame 7 has no touches.
    Start("1 pinch 800 500 1000 500 700 500 1100 500 4\n");
    runtime_.Frame(Time::headlessFrameTime);
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::Touches()[0].phase, Touch::Phase::BEGAN);
    for (int k = 1; k <= 4; ++k) {
        runtime_.Frame(Time::headlessFrameTime);
        ASSERT_EQ(Input::TouchCount(), 2);
        EXPECT_FLOAT_EQ(Input::Touches()[0].position.x, 800 - 25.0f * k);
        EXPECT_FLOAT_EQ(Input::Touches()[1].position.x, 1000 + 25.0f * k);
        EXPECT_FLOAT_EQ(Input::Touches()[1].deltaPosition.x, 25.0f);
    }
    runtime_.Frame(Time::headlessFrameTime);
    ASSERT_EQ(Input::TouchCount(), 2);
    EXPECT_EQ(Input::Touches()[0].phase, Touch::Phase::ENDED);
    runtime_.Frame(Time::headlessFrameTime);
    EXPECT_EQ(Input::TouchCount(), 0);
    EXPECT_TRUE(source_->Finished());
}

}  // namespace
}  // namespace engine
