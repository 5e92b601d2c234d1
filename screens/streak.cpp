/*
 * Counts how many days in a row the game was started, using one empty file per calendar day in the
 * data directory. The file name is the date itself, so the files are the whole record and writing
 * the same day again changes nothing. Dates are turned into day numbers counted from 1 January of
 * year 1, which makes stepping back a day plain subtraction across months and leap years.
 * GetStreak() writes today's file first and then walks backwards until a file is missing.
 */
#include "screens/streak.h"

#include <filesystem>
#include <system_error>

#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"

namespace {

constexpr std::int64_t kTicksPerDay = 864000000000LL;  // 100 ns ticks

// Days from 1970-01-01 (H. Hinnant's civil calendar algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: day 0 gives era 4, year 369 of it and day 306 of a year begun in
// March, which is 1970-01-01.
STREAK::Date CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

const std::int64_t kEpochDay = DaysFromCivil(1, 1, 1);

std::filesystem::path DateFile(STREAK::Date date) {
    return engine::DataDirectory::Path() / STREAK::GetDateString(date);
}

}  // namespace

std::string STREAK::GetDateString(Date date) {
    return std::to_string(date.day) + " " + std::to_string(date.month) + " " +
           std::to_string(date.year);
}

std::int64_t STREAK::DayNumber(Date date) {
    return DaysFromCivil(date.year, static_cast<unsigned>(date.month),
                         static_cast<unsigned>(date.day)) -
           kEpochDay;
}

STREAK::Date STREAK::FromDayNumber(std::int64_t days) {
    return CivilFromDays(days + kEpochDay);
}

STREAK::Date STREAK::Today() {
    const std::int64_t ticks = engine::Device::LocalTicks();
    std::int64_t days = ticks / kTicksPerDay;
    // Division truncates towards zero, so a negative remainder needs one day less: -1 tick belongs
    // to day -1, not day 0.
    if (ticks < 0 && ticks % kTicksPerDay != 0) --days;
    return FromDayNumber(days);
}

STREAK::Date STREAK::PreviousDay(Date date) {
    return FromDayNumber(DayNumber(date) - 1);
}

void STREAK::WriteDateFile() {
    const Date today = Today();
    const auto file = DateFile(today);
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
    // If midnight passes after WriteDateFile, this date has no file yet and the count is 0; the
    // fallback then adds 1 to yesterday's chain.
    const std::int32_t count = GetStreak(today);
    // Today's start happened even when its file could not be kept (a full disk): it still
    // counts, with the chain of days before it.
    return count > 0 ? count : 1 + GetStreak(PreviousDay(today));
}

std::int32_t STREAK::GetStreak(Date date) {
    std::int32_t count = 0;
    std::error_code ec;
    for (std::int64_t day = DayNumber(date); day >= 0; --day) {
        // With the error code nothing is thrown: a file that cannot be examined ends the chain
        // like a missing one.
        if (!std::filesystem::is_regular_file(DateFile(FromDayNumber(day)), ec)) break;
        ++count;
    }
    return count;
}
