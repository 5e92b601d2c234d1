// STREAK: the player's daily streak, kept as one empty file per calendar day on which the intro
// showed its texts, in the data directory. A file is named by the local date as day, month and
// year without leading zeros ("5 3 2021" for 5 March 2021). Files are never deleted; the streak
// is recounted from them each time.
#pragma once

#include <cstdint>
#include <string>

class STREAK {
  public:
    // A calendar date of the proleptic Gregorian calendar.
    struct Date {
        int year = 1;
        int month = 1;  // 1..12
        int day = 1;    // 1..31
        bool operator==(const Date&) const = default;
    };

    static inline bool debug = false;

    // The file name of a date's file: "day month year".
    static std::string GetDateString(Date date);
    // Today by the device's local clock (Device::LocalTicks, so --now moves it).
    static Date Today();
    // The calendar day before `date` (by the calendar: days of 23 or 25 hours do not exist here).
    static Date PreviousDay(Date date);
    // Days since 0001-01-01 and back.
    static std::int64_t DayNumber(Date date);
    static Date FromDayNumber(std::int64_t days);

    // Creates today's date file, empty (an existing one is emptied). A file that cannot be
    // written is logged; the streak then counts as if it had been.
    static void WriteDateFile();
    // Writes today's file, then counts the streak ending today: at least 1.
    static std::int32_t GetStreak();
    // The number of consecutive days ending at `date` whose file exists (0 when its own is
    // missing). Writes nothing.
    static std::int32_t GetStreak(Date date);
};
