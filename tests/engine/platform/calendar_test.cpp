#include "engine/platform/calendar.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Calendar, DaysOfKnownDates) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        std::int64_t days;
    };
    // 2000 is a leap year (divisible by 400), 2100 is not; year 0 is 1 BC.
    const Case cases[] = {
        {1970, 1, 1, 0},     {1969, 12, 31, -1},   {2000, 2, 29, 11016},
        {2000, 3, 1, 11017}, {2100, 3, 1, 47541},  {2021, 1, 1, 18628},
        {1, 1, 1, -719162},  {0, 12, 31, -719163}, {-1, 3, 1, -719834},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days);
        const CivilDate back = CivilFromDays(c.days);
        EXPECT_EQ(back.year, c.year);
        EXPECT_EQ(back.month, c.month);
        EXPECT_EQ(back.day, c.day);
    }
}

// Every day from 1570 to 2370 (two full 400-year cycles, across the cycle starts of 1600 and
// 2000) maps back to itself, and follows the day before it.
TEST(Calendar, DaysAndDatesAreInverse) {
    CivilDate previous = CivilFromDays(-146097 - 1);
    for (std::int64_t z = -146097; z <= 146097; ++z) {
        const CivilDate date = CivilFromDays(z);
        ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), z);
        ASSERT_GE(date.day, 1u);
        ASSERT_LE(date.month, 12u);
        if (date.day == 1) {
            ASSERT_NE(date.month, previous.month);
        } else {
            ASSERT_EQ(date.day, previous.day + 1);
        }
        previous = date;
    }
}

TEST(Calendar, DayPastMonthEndCountsOn) {
    EXPECT_EQ(DaysFromCivil(2021, 2, 29), DaysFromCivil(2021, 3, 1));
    EXPECT_EQ(DaysFromCivil(2021, 4, 31), DaysFromCivil(2021, 5, 1));
}

}  // namespace
}  // namespace engine
