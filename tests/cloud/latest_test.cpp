// The one primitive for results crossing threads: which publications stick, which answer the
// latest work, and that racing publishers leave the newest result.
#include "cloud/latest.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Begins `begun` pieces of work, then publishes (generation, value) in order; the published
// value and whether it answers the latest work are what is left.
struct PublishCase {
    const char* what;
    int begun;
    std::vector<std::pair<std::uint64_t, std::string>> publications;
    std::string published;
    bool answersLatest;
};

TEST(LatestTest, OnlyTheNewestGenerationSticks) {
    const PublishCase cases[] = {
        {"nothing begun: the initial value, answering nothing", 0, {}, "initial", false},
        {"begun, not yet published", 1, {}, "initial", false},
        {"the latest work's result", 2, {{2, "b"}}, "b", true},
        {"an older result after the newer stays out", 2, {{2, "b"}, {1, "a"}}, "b", true},
        {"an older result alone shows but answers nothing", 2, {{1, "a"}}, "a", false},
        {"a later value of the same work replaces the earlier",
         1,
         {{1, "40"}, {1, "80"}},
         "80",
         true},
    };
    for (const PublishCase& c : cases) {
        cloud::Latest<std::string> latest{"initial"};
        for (int i = 0; i < c.begun; ++i) latest.Begin();
        for (const auto& [generation, value] : c.publications) latest.Publish(generation, value);
        EXPECT_EQ(latest.Current()->value, c.published) << c.what;
        EXPECT_EQ(latest.Answer() != nullptr, c.answersLatest) << c.what;
    }
}

TEST(LatestTest, PublishSaysWhetherTheValueWasTaken) {
    cloud::Latest<int> latest;
    const std::uint64_t first = latest.Begin();
    const std::uint64_t second = latest.Begin();
    EXPECT_FALSE(latest.IsLatest(first));
    EXPECT_TRUE(latest.IsLatest(second));
    EXPECT_TRUE(latest.Publish(second, 2));
    EXPECT_FALSE(latest.Publish(first, 1));
    EXPECT_EQ(latest.Current()->generation, second);
}

// Publishers on several threads, each with generations out of order: the newest stays, and
// a reader meanwhile only ever sees a generation's own value.
TEST(LatestTest, RacingPublishersLeaveTheNewest) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    cloud::Latest<std::uint64_t> latest;
    for (int i = 0; i < kThreads * kEach; ++i) latest.Begin();
    std::vector<std::thread> publishers;
    for (int t = 0; t < kThreads; ++t) {
        publishers.emplace_back([&latest, t] {
            for (int i = kEach; i >= 1; --i) {
                const std::uint64_t generation = static_cast<std::uint64_t>(i * kThreads - t);
                latest.Publish(generation, generation * 10);
            }
        });
    }
    for (int i = 0; i < 1000; ++i) {
        auto seen = latest.Current();
        ASSERT_EQ(seen->value, seen->generation * 10);
    }
    for (std::thread& publisher : publishers) publisher.join();
    EXPECT_EQ(latest.Current()->generation, static_cast<std::uint64_t>(kThreads * kEach));
    EXPECT_NE(latest.Answer(), nullptr);
}

}  // namespace
