/*
 * Counts consecutive days of use from one empty file per day, named after the date, in the data
 * directory. GetStreak without arguments writes today's file first, then walks back through the
 * day numbers until a file is missing.
 */
#include "views/streak.h"

#include <filesystem>
#include <system_error>

#include "engine/platform/calendar.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"

namespace {

constexpr std::int64_t kTicksPerDay = 864000000000LL;  // 100 ns ticks

// Makes 1 January of year 1 day 0, the lowest day the backward walk visits.
const std::int64_t kEpochDay = engine::DaysFromCivil(1, 1, 1);

std::filesystem::path DateFile(STREAK::Date date) {
    return engine::DataDirectory::Path() / STREAK::GetDateString(date);
}

}  // namespace

std::string STREAK::GetDateString(Date date) {
    // The numbers are not padded, as in "5 3 2024". This is also the file name, so another format
    // would no longer find the days already kept.
    return std::to_string(date.day) + " " + std::to_string(date.month) + " " +
           std::to_string(date.year);
}

std::int64_t STREAK::DayNumber(Date date) {
    return engine::DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                                 static_cast<unsigned>(date.day)) -
           kEpochDay;
}

STREAK::Date STREAK::FromDayNumber(std::int64_t days) {
    const engine::CivilDate date = engine::CivilFromDays(days + kEpochDay);
    return {static_cast<int>(date.year), static_cast<int>(date.month), static_cast<int>(date.day)};
}

STREAK::Date STREAK::Today() {
    const std::int64_t ticks = engine::Device::LocalTicks();
    std::int64_t days = ticks / kTicksPerDay;
    // Division truncates toward zero, so a negative remainder needs one day less: -1 tick belongs
    // to day -1, not day 0.
    if (ticks < 0 && ticks % kTicksPerDay != 0) --days;
    return FromDayNumber(days);
}

STREAK::Date STREAK::PreviousDay(Date date) {
    // Going through day numbers handles month and year ends: 1 March 2024 gives 29 February.
    return FromDayNumber(DayNumber(date) - 1);
}

void STREAK::WriteDateFile() {
    const Date today = Today();
    const auto file = DateFile(today);
    // Only the file's existence counts, so writing it again the same day adds nothing to the
    // streak.
    auto written = engine::WriteFileAtomic(file, std::string());
    if (!written) {
        engine::Log::Warning("STREAK: cannot write the date file " + file.string() + ": " +
                             written.ErrorMessage());
    } else if (debug) {
        engine::Log::Info("STREAK: wrote " + file.string());
    }
}

std::int32_t STREAK::GetStreak() {
    WriteDateFile();
    const Date today = Today();
    const std::int32_t count = GetStreak(today);
    // Today's start happened even when its file could not be kept (a full disk): it still
    // counts, with the chain of days before it.
    return count > 0 ? count : 1 + GetStreak(PreviousDay(today));
}

std::int32_t STREAK::GetStreak(Date date) {
    std::int32_t count = 0;
    std::error_code ec;
    for (std::int64_t day = DayNumber(date); day >= 0; --day) {
        // With files for the 10th, 9th and 7th, a count from the 10th gives 2. The error code
        // overload makes a failed lookup end the chain instead of throwing.
        if (!std::filesystem::is_regular_file(DateFile(FromDayNumber(day)), ec)) break;
        ++count;
    }
    return count;
}
