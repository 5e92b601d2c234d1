// STREAK: date file names, calendar steps and the count over the files of a data directory.
#include "views/streak.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"

namespace {

namespace fs = std::filesystem;
using Date = STREAK::Date;

TEST(Streak, DateStringsAreDayMonthYearWithoutLeadingZeros) {
    struct Case {
        Date date;
        const char* name;
    };
    for (const Case& c : {Case{{2021, 3, 5}, "5 3 2021"}, Case{{2020, 12, 21}, "21 12 2020"},
                          Case{{2024, 2, 29}, "29 2 2024"}, Case{{1999, 10, 1}, "1 10 1999"}})
        EXPECT_EQ(STREAK::GetDateString(c.date), c.name);
}

// The century cases separate the leap-year rules. 2100 divides by 100 but not by 400, so 1 March
// follows the 28th, while 2000 divides by 400 and keeps its 29th.
TEST(Streak, ThePreviousDayFollowsTheCalendar) {
    struct Case {
        Date day, before;
    };
    for (const Case& c : {Case{{2021, 1, 1}, {2020, 12, 31}}, Case{{2024, 3, 1}, {2024, 2, 29}},
                          Case{{2023, 3, 1}, {2023, 2, 28}}, Case{{2100, 3, 1}, {2100, 2, 28}},
                          Case{{2000, 3, 1}, {2000, 2, 29}}, Case{{2021, 5, 1}, {2021, 4, 30}},
                          Case{{2021, 3, 28}, {2021, 3, 27}}})
        EXPECT_EQ(STREAK::PreviousDay(c.day), c.before) << STREAK::GetDateString(c.day);
}

class StreakFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("smashwick-streak-" + std::to_string(rd()));
        fs::create_directories(dir_);
        engine::DataDirectory::Set(dir_);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure instead of throwing, so a folder that
        // cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Touch(const std::string& name) { std::ofstream(dir_ / name) << ""; }
    // Sets the local clock to noon of the day.
    static void Today(Date d) {
        // The clock override counts ten-millionths of a second, hence the factor 10000000 after
        // days and hours have been turned into seconds.
        engine::Device::SetLocalTimeOverride((STREAK::DayNumber(d) * 86400 + 12 * 3600) *
                                             10000000LL);
    }
    fs::path dir_;
};

TEST_F(StreakFiles, TodayComesFromTheLocalClock) {
    Today({2021, 1, 4});
    EXPECT_EQ(STREAK::Today(), (Date{2021, 1, 4}));
    // One second before midnight is still the same day.
    engine::Device::SetLocalTimeOverride((STREAK::DayNumber({2021, 1, 5}) * 86400 - 1) *
                                         10000000LL);
    EXPECT_EQ(STREAK::Today(), (Date{2021, 1, 4}));
}

TEST_F(StreakFiles, TheCountStopsAtTheFirstMissingDay) {
    Touch("30 12 2020");
    Touch("31 12 2020");
    Touch("1 1 2021");
    Touch("3 1 2021");
    EXPECT_EQ(STREAK::GetStreak({2021, 1, 1}), 3);
    // The form that takes a date only looks: 2 January has no file and counts 0. Had this call
    // created one, the count for 3 January below would be 5 instead of 1.
    EXPECT_EQ(STREAK::GetStreak({2021, 1, 2}), 0);
    Today({2021, 1, 3});
    EXPECT_EQ(STREAK::GetStreak(), 1);
    Today({2021, 1, 2});
    // Without a date the call writes today's file first and then counts backwards, so 3 January,
    // which lies ahead of today, is left out.
    EXPECT_EQ(STREAK::GetStreak(), 4);  // the gap filled: 30 Dec to 2 Jan
}

TEST_F(StreakFiles, WritingTodaysFileEmptiesAnOldOne) {
    Today({2021, 3, 5});
    std::ofstream(dir_ / "5 3 2021") << "left over";
    EXPECT_EQ(STREAK::GetStreak(), 1);
    EXPECT_EQ(fs::file_size(dir_ / "5 3 2021"), 0u);
    // A second call on the same day writes to the same name, so neither the count nor the number
    // of files grows.
    EXPECT_EQ(STREAK::GetStreak(), 1);
    int files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(StreakFiles, AFileThatCannotBeWrittenStillCountsToday) {
    Touch("4 1 2021");
    // A folder where today's file should go: the write fails, as on a full disk.
    fs::create_directory(dir_ / "5 1 2021");
    Today({2021, 1, 5});
    // Today and 4 January make 2. The folder must still be there afterwards, so the failed write
    // may not clear it away.
    EXPECT_EQ(STREAK::GetStreak(), 2);
    EXPECT_TRUE(fs::is_directory(dir_ / "5 1 2021"));
}

}  // namespace
