// --now: the local date and time a run starts at.
#include <gtest/gtest.h>

#include "app/smashwick/options.h"
#include "views/streak.h"

namespace smashwick {
namespace {

// One tick is 100 nanoseconds, so a second holds ten million of them.
constexpr std::int64_t kTicksPerSecond = 10000000;

TEST(NowOption, GivesTheLocalTicksOfThatMoment) {
    struct Case {
        const char* value;
        STREAK::Date date;
        int secondOfDay;
    };
    // The last number is the time of day in seconds: 10:00:00 is 10 * 3600 = 36000, and 23:59:59
    // is 86399, the last second of a leap day.
    for (const Case& c : {Case{"2021-01-01T10:00:00", {2021, 1, 1}, 36000},
                          Case{"2024-02-29T23:59:59", {2024, 2, 29}, 86399},
                          Case{"0001-01-01T00:00:00", {1, 1, 1}, 0}}) {
        auto parsed = ParseOptions({"--now", c.value});
        ASSERT_TRUE(parsed) << parsed.ErrorMessage();
        EXPECT_EQ(parsed.Value().nowTicks,
                  (STREAK::DayNumber(c.date) * 86400 + c.secondOfDay) * kTicksPerSecond)
            << c.value;
    }
    EXPECT_FALSE(ParseOptions({}).Value().nowTicks);
}

TEST(NowOption, RefusesWhatIsNotADateAndTime) {
    // Each value breaks one rule: 2021 has no 29 February, April has 30 days, the hour stops at 23
    // and the minute at 59. The rest fail on month 13, year 0, a missing T, unpadded fields, a
    // trailing Z or a letter among the digits.
    for (const char* bad :
         {"2021-02-29T10:00:00", "2021-04-31T10:00:00", "2021-13-01T10:00:00",
          "2021-01-01T24:00:00", "2021-01-01T10:60:00", "2021-01-01 10:00:00", "2021-1-1T10:00:00",
          "2021-01-01T10:00:00Z", "0000-01-01T00:00:00", "20x1-01-01T10:00:00"}) {
        auto parsed = ParseOptions({"--now", bad});
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.ErrorMessage(),
                  std::string("--now needs a local date and time YYYY-MM-DDTHH:MM:SS, not '") +
                      bad + "'");
    }
}

}  // namespace
}  // namespace smashwick
