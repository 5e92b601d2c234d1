/*
 * Checks how the frame clock and the fixed-step clock advance together. A component counts the
 * fixed steps it gets and notes the time it sees in each, while the tests feed a Runtime frames of
 * various lengths. Time is read through static calls, so the tests also make sure that it starts
 * from zero again with each new Runtime.
 */
#include "engine/core/time.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/runtime.h"

namespace {

using engine::Runtime;
using engine::Time;

struct StepCounter : engine::Component {
    int steps = 0;
    std::vector<double> stepTimes;
    void FixedUpdate() override {
        ++steps;
        // Within a step, time() gives the start of that step and not the frame's time, so the
        // recorded values are 0, 0.02, 0.04 and so on, however long the frames are.
        stepTimes.push_back(Time::time());
        EXPECT_TRUE(Time::InFixedStep());
        EXPECT_DOUBLE_EQ(Time::deltaTime(), Time::fixedDeltaTime);
    }
};

struct FrameCase {
    double dt;
    int frames;
    int expectedSteps;
};
void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << c.frames << " frames of " << c.dt << " s";
}

class FixedStepTest : public ::testing::TestWithParam<FrameCase> {};

// A step runs once its end has been reached: seven frames of 0.01 s make 0.07 s, which passes the
// ends at 0.02, 0.04 and 0.06 and so gives 3 steps. Three frames of 1 s are cut to 0.1 s each,
// giving 0.3 s and 15 steps.
TEST_P(FixedStepTest, StepCountMatchesElapsedTime) {
    const FrameCase& fc = GetParam();
    Runtime runtime;
    auto* counter = runtime.CreateObject("c")->AddComponent<StepCounter>();
    for (int i = 0; i < fc.frames; ++i) runtime.Frame(fc.dt);
    EXPECT_EQ(counter->steps, fc.expectedSteps);
    for (std::size_t k = 0; k < counter->stepTimes.size(); ++k)
        EXPECT_DOUBLE_EQ(counter->stepTimes[k], static_cast<double>(k) * Time::fixedDeltaTime);
    if (counter->steps > 0) {
        // fixedTime stays at the start of the last step, so 50 steps give 0.98 s and not 1.
        EXPECT_DOUBLE_EQ(Time::fixedTime(), (counter->steps - 1) * Time::fixedDeltaTime);
    }
    EXPECT_EQ(Time::frameCount(), fc.frames);
}

INSTANTIATE_TEST_SUITE_P(Frames, FixedStepTest,
                         ::testing::Values(FrameCase{1.0 / 60.0, 60, 50},      // one second
                                           FrameCase{1.0 / 60.0, 3600, 3000},  // one minute
                                           FrameCase{0.02, 50, 50},            // on the boundary
                                           FrameCase{0.01, 7, 3}, FrameCase{0.1, 10, 50},
                                           FrameCase{1.0, 3, 15}));  // capped at 0.1 s

TEST(TimeTest, FrameTimeIsTheSumOfCappedFrameTimes) {
    Runtime runtime;
    EXPECT_EQ(Time::time(), 0.0);
    runtime.Frame(0.05);
    EXPECT_DOUBLE_EQ(Time::time(), 0.05);
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.05);
    runtime.Frame(5.0);  // a stall counts as the longest frame
    EXPECT_DOUBLE_EQ(Time::deltaTime(), Time::maximumDeltaTime);
    EXPECT_DOUBLE_EQ(Time::time(), 0.05 + Time::maximumDeltaTime);
    // A negative frame time is taken as zero, so the clock never runs backwards, but the frame is
    // still counted.
    runtime.Frame(-1.0);
    EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.0);
    EXPECT_EQ(Time::frameCount(), 3);
}

TEST(TimeTest, NewRuntimeStartsTheClockAgain) {
    {
        Runtime runtime;
        for (int i = 0; i < 10; ++i) runtime.Frame(Time::headlessFrameTime);
    }
    // The clock already reads zero here, before a second runtime has been made.
    EXPECT_EQ(Time::frameCount(), 0);
    EXPECT_EQ(Time::time(), 0.0);
    Runtime runtime;
    auto* counter = runtime.CreateObject("c")->AddComponent<StepCounter>();
    for (int i = 0; i < 60; ++i) runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(counter->steps, 50);
}

}  // namespace
