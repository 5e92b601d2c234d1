// The counters that roll up: a step of one shows at once, a big rise counts up and lands on the
// exact value (also past 2^53), a drop shows at once.
#include "views/rolling_count.h"

#include <gtest/gtest.h>

namespace {

constexpr double kFrame = 1.0 / 60;

TEST(RollingCount, ASmallRiseShowsInItsFrame) {
    RollingCount count(0.5);
    count.Set(10);
    EXPECT_EQ(count.Step(11, kFrame), 11);
}

TEST(RollingCount, ABigRiseCountsUpAndLandsExactly) {
    RollingCount count(0.5);
    count.Set(0);
    const std::int64_t first = count.Step(1000, kFrame);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 1000);
    std::int64_t last = first;
    for (int i = 0; i < 29; ++i) {
        const std::int64_t shown = count.Step(1000, kFrame);
        EXPECT_GE(shown, last);
        last = shown;
    }
    EXPECT_EQ(count.Step(1000, kFrame), 1000);
    EXPECT_FALSE(count.Rolling());
}

TEST(RollingCount, AHugeCountLandsOnItsExactValue) {
    RollingCount count(1);
    count.Set(1);
    constexpr std::int64_t huge = 9'007'199'254'740'993;  // 2^53 + 1
    for (int i = 0; i < 61; ++i) count.Step(huge, kFrame);
    EXPECT_EQ(count.Shown(), huge);
}

TEST(RollingCount, ADropShowsAtOnce) {
    RollingCount count(0.5);
    count.Set(500);
    EXPECT_EQ(count.Step(20, kFrame), 20);
}

}  // namespace
