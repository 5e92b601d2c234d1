// The token-bucket limiter on a fake clock: refills, bursts, separate keys, bounded memory and
// many threads on one key.

#include "server/core/rate_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace server {
namespace {

TEST(RateLimiterTest, SpendsTheBurstThenEarnsAtTheRate) {
    // 2 requests a second, 3 at once.
    RateLimiter limiter(2, 3, 100);
    struct Step {
        double advance;  // seconds the fake clock moves before the take
        const char* key;
        bool taken;
        double retryAfter;  // when refused
    } steps[] = {
        // clang-format off
        {0, "a", true, 0},
        {0, "a", true, 0},
        {0, "a", true, 0},
        {0, "a", false, 0.5},      // the burst is spent
        {0, "b", true, 0},         // another key has its own bucket
        {0.25, "a", false, 0.25},
        {0.25, "a", true, 0},      // half a second earns one
        {0, "a", false, 0.5},
        {100, "a", true, 0},
        {0, "a", true, 0},
        {0, "a", true, 0},
        {0, "a", false, 0.5},      // a long pause refills no more than the burst
        {-50, "a", false, 0.5},    // a clock that steps back earns nothing
        // clang-format on
    };
    double now = 1000;
    int i = 0;
    for (const auto& s : steps) {
        now += s.advance;
        double retry = -1;
        EXPECT_EQ(limiter.Take(s.key, now, &retry), s.taken) << "step " << i;
        if (!s.taken) {
            EXPECT_NEAR(retry, s.retryAfter, 1e-9) << "step " << i;
        }
        ++i;
    }
}

TEST(RateLimiterTest, NoRateMeansNoLimit) {
    RateLimiter limiter(0, 1, 10);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(limiter.Take("k", 0));
    EXPECT_EQ(limiter.Size(), 0u);
}

TEST(RateLimiterTest, AskingWhetherARequestWouldPassSpendsNothing) {
    RateLimiter limiter(1, 2, 10);
    double retry = 0;
    EXPECT_TRUE(limiter.Allows("k", 0));
    EXPECT_EQ(limiter.Size(), 0u) << "asking makes no bucket";
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Allows("k", 0));
    EXPECT_TRUE(limiter.Take("k", 0));
    EXPECT_TRUE(limiter.Take("k", 0));
    EXPECT_FALSE(limiter.Allows("k", 0.25, &retry));
    EXPECT_DOUBLE_EQ(retry, 0.75);
    EXPECT_TRUE(limiter.Allows("k", 1));
    EXPECT_TRUE(limiter.Take("k", 1)) << "the earned request is still there";
}

TEST(RateLimiterTest, ManyKeysStayWithinTheBoundAndTheHeaviestStayLimited) {
    RateLimiter limiter(1, 5, 64);
    double now = 0;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.Take("heavy", now));
    EXPECT_FALSE(limiter.Take("heavy", now));
    // A flood of new keys, each spending one request, that never give their buckets time to
    // fill up again: room is made from the fullest, and the spent bucket is not among them.
    for (int i = 0; i < 1000; ++i) {
        now += 0.0001;
        EXPECT_TRUE(limiter.Take("k" + std::to_string(i), now));
        ASSERT_LE(limiter.Size(), 64u);
    }
    EXPECT_FALSE(limiter.Take("heavy", now));
    // Once the flood is over the idle buckets are full again and go first.
    now += 10;
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(limiter.Take("late" + std::to_string(i), now));
    EXPECT_LE(limiter.Size(), 64u);
}

TEST(RateLimiterTest, ThreadsOnOneKeyShareItsBurstExactly) {
    RateLimiter limiter(0.001, 100, 100000);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (limiter.Take("shared", 0)) ++taken;
                limiter.Take("own" + std::to_string(t * 1000 + i), 0);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(taken.load(), 100);
    EXPECT_EQ(limiter.Size(), 1u + 8 * 500);
}

}  // namespace
}  // namespace server
