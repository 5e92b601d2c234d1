#include "app/smashwick/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace smashwick {
namespace {

using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// A clock that moves only when the pacer sleeps or the "frame" spends time.
struct FakeClock {
    Clock::time_point now{};
    std::vector<Clock::duration> sleeps;

    FramePacer Pacer(double period) {
        return FramePacer(
            period, [this] { return now; },
            [this](Clock::duration d) {
                sleeps.push_back(d);
                now += d;
            });
    }
};

TEST(FramePacer, FrameKStartsNoEarlierThanKPeriodsAfterTheFirst) {
    FakeClock clock;
    FramePacer pacer = clock.Pacer(1.0 / 60);
    const Clock::time_point start = clock.now;
    for (long long k = 0; k < 120; ++k) {
        pacer.WaitForFrame(k);
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(k / 60.0));
        EXPECT_GE(clock.now, due - microseconds(1)) << "frame " << k;
        // A quick frame: 2 ms of work.
        clock.now += milliseconds(2);
    }
    // Sixty frames a second on a quick machine: the run lasts about two seconds, not 0.24.
    EXPECT_GE(clock.now - start, milliseconds(1980));
    EXPECT_LE(clock.now - start, milliseconds(2000));
}

TEST(FramePacer, ASlowFrameIsFollowedAtOnceUntilBackOnSchedule) {
    FakeClock clock;
    FramePacer pacer = clock.Pacer(1.0 / 60);
    pacer.WaitForFrame(0);
    clock.now += milliseconds(100);  // frame 0 took six periods
    const std::size_t before = clock.sleeps.size();
    for (long long k = 1; k <= 5; ++k) pacer.WaitForFrame(k);
    EXPECT_EQ(clock.sleeps.size(), before) << "frames 1..5 were already due";
    pacer.WaitForFrame(7);
    ASSERT_EQ(clock.sleeps.size(), before + 1);
    // Frame 7 is due at 116.7 ms: the pacer sleeps only the 16.7 ms left.
    EXPECT_NEAR(std::chrono::duration<double>(clock.sleeps.back()).count(), 1.0 / 60, 1e-4);
}

TEST(FramePacer, ZeroPeriodNeverSleeps) {
    FakeClock clock;
    FramePacer pacer = clock.Pacer(0);
    for (long long k = 0; k < 100; ++k) pacer.WaitForFrame(k);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST(FramePacer, ASleepThatEndsEarlyIsResumed) {
    Clock::time_point now{};
    int sleeps = 0;
    FramePacer pacer(
        0.1, [&] { return now; },
        [&](Clock::duration d) {
            // The first sleep is cut short half way (a signal); later ones run their course.
            now += ++sleeps == 1 ? d / 2 : d;
        });
    pacer.WaitForFrame(0);
    pacer.WaitForFrame(1);
    EXPECT_GE(now, Clock::time_point{} + milliseconds(99));
    EXPECT_EQ(sleeps, 2);
}

}  // namespace
}  // namespace smashwick
