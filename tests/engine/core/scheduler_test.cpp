/*
 * Checks when delayed and repeating calls run, and what cancels them. The first tests use a bare
 * Scheduler and pass the current time to RunDue by hand, so no frame loop is involved; others go
 * through a Runtime, whose frames advance the clock and run the due calls. Every call belongs to
 * an owner, and cancelling or destroying that owner removes its calls.
 */
#include "engine/core/scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace {

using engine::Runtime;
using engine::Time;

// The least that can own a call, standing in for a component where no Runtime is needed.
struct Owner : engine::Trackable {};

// The latest call is scheduled first on purpose: due time decides the order, and the two calls due
// at 0.2 fall back to the order in which they were scheduled.
TEST(SchedulerTest, RunsByDueTimeThenSchedulingOrder) {
    engine::Scheduler s;
    Owner a;
    std::vector<std::string> ran;
    s.Invoke(a, "late", 0.5, [&] { ran.push_back("late"); });
    s.Invoke(a, "first", 0.2, [&] { ran.push_back("first"); });
    s.Invoke(a, "second", 0.2, [&] { ran.push_back("second"); });
    s.RunDue(0.1);
    EXPECT_TRUE(ran.empty());
    s.RunDue(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "late"}));
    EXPECT_EQ(s.PendingCount(), 0u);
}

// Both owners use the same two names, so the test shows that a name is matched within its owner:
// cancelling everything of a, including the repeating y, leaves b's x alone.
TEST(SchedulerTest, CancelByOwnerAndByName) {
    engine::Scheduler s;
    Owner a, b;
    std::vector<std::string> ran;
    s.Invoke(a, "x", 0.1, [&] { ran.push_back("a.x"); });
    s.Invoke(
        a, "y", 0.1, [&] { ran.push_back("a.y"); }, 0.1);
    s.Invoke(b, "x", 0.1, [&] { ran.push_back("b.x"); });
    s.Invoke(b, "y", 0.1, [&] { ran.push_back("b.y"); });

    s.Cancel(a);
    s.Cancel(b, "y");
    EXPECT_FALSE(s.IsPending(a, "x"));
    EXPECT_FALSE(s.IsPending(a, "y"));
    EXPECT_TRUE(s.IsPending(b, "x"));
    EXPECT_FALSE(s.IsPending(b, "y"));
    s.RunDue(1.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"b.x"}));
}

// The steps of 1 and 10 tell the two calls apart, so a result of 10 means that the survivor's call
// ran alone.
TEST(SchedulerTest, CallsDieWithTheirOwner) {
    engine::Scheduler s;
    int ran = 0;
    auto owner = std::make_unique<Owner>();
    Owner survivor;
    s.Invoke(*owner, "boom", 0.1, [&] { ++ran; });
    s.Invoke(survivor, "boom", 0.1, [&] { ran += 10; });
    owner.reset();
    // The dead owner's call is already left out of the count before another pass has run.
    EXPECT_EQ(s.PendingCount(), 1u);
    s.RunDue(1.0);
    EXPECT_EQ(ran, 10);
}

// The inner call is due at once, but a pass does not take up calls scheduled while it runs.
// Otherwise a call that keeps rescheduling itself with no delay would never let the pass end.
TEST(SchedulerTest, CallScheduledByARunningCallWaitsForTheNextPass) {
    engine::Scheduler s;
    Owner a;
    int inner = 0;
    s.Invoke(a, "outer", 0, [&] { s.Invoke(a, "inner", 0, [&] { ++inner; }); });
    s.RunDue(0);
    EXPECT_EQ(inner, 0);
    EXPECT_TRUE(s.IsPending(a, "inner"));
    s.RunDue(0);
    EXPECT_EQ(inner, 1);
}

// The call at time 0 cancels b's call before it is due at 0.05. On its third run it cancels its
// own owner, which must also stop the repeat that would follow.
TEST(SchedulerTest, RunningCallCanCancelItselfAndOthers) {
    engine::Scheduler s;
    Owner a, b;
    int repeats = 0, other = 0;
    s.Invoke(
        a, "tick", 0,
        [&] {
            if (++repeats == 3) s.Cancel(a);
            s.Cancel(b);
        },
        0.1);
    s.Invoke(b, "later", 0.05, [&] { ++other; });
    for (int i = 0; i < 10; ++i) s.RunDue(i * 0.1);
    EXPECT_EQ(repeats, 3);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(s.PendingCount(), 0u);
}

// A repeating call keeps its cadence (due += rate) rather than drifting with the frames that
// run it, and catches up when one frame passes several due times.
TEST(SchedulerTest, RepeatingKeepsExactCadence) {
    Runtime runtime;
    Owner a;
    std::vector<double> runTimes;
    runtime.scheduler().Invoke(
        a, "beat", 0.25, [&] { runTimes.push_back(Time::time()); }, 0.25);
    const double dt = 0.03;  // does not divide the rate, so a drifting cadence would show
    // 334 frames of 0.03 s make 10.02 s. The first beat runs at 0.27 and the second, due at 0.5,
    // at 0.51. Counting from the actual run time would space the beats 0.27 s apart and give only
    // 37.
    for (int i = 0; i < 334; ++i) runtime.Frame(dt);
    ASSERT_EQ(runTimes.size(), 40u);  // 0.25, 0.5, ... 10.0
    for (std::size_t k = 0; k < runTimes.size(); ++k) {
        double due = 0.25 * static_cast<double>(k + 1);
        // The small allowance covers rounding in the summed frame times where a frame lands right
        // on a due time, as at 0.75 s.
        EXPECT_GE(runTimes[k] + 1e-9, due) << k;
        EXPECT_LT(runTimes[k] - dt, due) << k;  // the first frame at or past the due time
    }
}

TEST(SchedulerTest, RepeatingCatchesUpWithinOneLongPass) {
    engine::Scheduler fast;
    Owner a;
    int runs = 0;
    fast.Invoke(
        a, "fast", 0.01, [&] { ++runs; }, 0.01);
    fast.RunDue(0.1);  // one long frame passes ten due times
    // The tenth due time coincides with the time of the pass and still counts.
    EXPECT_EQ(runs, 10);
}

struct Timer : engine::Component {
    int fired = 0;
    void Start() override {
        Invoke("fire", 0.5, [this] { ++fired; });
        InvokeRepeating("tick", 0.1, 0.1, [this] { ++fired; });
    }
};

// Both calls are scheduled in Start, so one frame must run before they are pending. After the
// second frame t no longer exists, which is why the last check asks the scheduler instead.
TEST(SchedulerTest, ComponentCallsStopWhenTheComponentIsDestroyed) {
    Runtime runtime;
    auto* t = runtime.CreateObject("t")->AddComponent<Timer>();
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_TRUE(t->IsInvoking("fire"));
    EXPECT_TRUE(t->IsInvoking("tick"));
    t->CancelInvoke("tick");
    EXPECT_FALSE(t->IsInvoking("tick"));
    EXPECT_TRUE(t->IsInvoking("fire"));
    runtime.Destroy(&t->object());
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(runtime.scheduler().PendingCount(), 0u);
}

}  // namespace
