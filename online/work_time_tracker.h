// WORKTIMETRACKER: a developer tool, not a player feature. A run started from the development
// tools (--track-work-time) stores its start time as a stamp in the rest database, under
// "WorkTimeTracker" / project name / ticks, with the time of day as the value. From the stored
// stamps it tells how long the project was worked on, in total and during the last day.
//
// Stamps whose write was not confirmed are kept in "pendingTimeStamps.txt" in the data
// directory, one decimal tick count a line, and sent again at the next tracked run. The file
// always holds exactly the stamps still waiting for a confirmed write: each confirmation takes
// its stamp out (the file is rewritten atomically, and removed when it would be empty).
//
// Game thread only: database completions are handed to the main-thread queue before they
// touch the tracker's state.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class WORKTIMETRACKER {
  public:
    // The project's key in the database.
    static constexpr const char* projectName = "{ZOR 2}";
    static constexpr const char* rootKey = "WorkTimeTracker";
    static constexpr const char* pendingFileName = "pendingTimeStamps.txt";
    // Ticks are 100-nanosecond intervals.
    static constexpr std::int64_t second = 10000000;
    static constexpr std::int64_t minute = 600000000;
    static constexpr std::int64_t hour = 36000000000;
    // A gap between neighbouring stamps longer than this ends a work session.
    static constexpr std::int64_t sessionGap = 30 * minute;

    struct WorkSession {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t GetDuration() const { return end - start; }
    };

    // The start time of this run in ticks of the device's local clock.
    static inline std::int64_t timeStamp = 0;
    // An upload of the stamps has been attempted / confirmed.
    static inline bool hasTried = false;
    static inline bool hasTracked = false;
    // Results of GetDailyWorkTime: project name -> ticks worked in the last 24 hours.
    static inline std::map<std::string, std::int64_t> workTimes;
    static inline bool debug = false;  // nothing reads it
    // Whether this run counts as started inside the development editor: only then are stamps
    // written. The game never sets it; --track-work-time does.
    static inline bool isDevelopmentEditor = false;

    // Results of GetWorkTime by project, for the developer's command line.
    struct WorkTime {
        std::int64_t ticks = 0;
        int sessions = 0;
        double Hours() const { return static_cast<double>(ticks) / static_cast<double>(hour); }
    };
    static inline std::map<std::string, WorkTime> totalWorkTimes;
    // Projects whose read failed ("GetWorkTime failed! ..." was logged), with the description.
    static inline std::map<std::string, std::string> failedReads;

    static bool initDone() { return initDone_; }
    // Stamp writes sent whose answer has not been handled yet.
    static int WritesInFlight() { return writesInFlight_; }

    // Takes the stamp of this run and sends it with the pending ones; a second call does
    // nothing. Needs SERVER's roots and STEPPER's one-second clock.
    static void Init();
    // First call: sends the pending stamps and this run's, and waits one STEPPER second.
    // Second call: a stamp of this run still unconfirmed goes into the pending file.
    static void UploadTimeStamp();
    // Writes one stamp (only inside the development editor); a confirmed write takes it out
    // of the pending file.
    static void UploadTimeStamp(std::int64_t stamp);
    // Logs the failure and puts the stamp into the pending file.
    static void SaveTimeStamp(std::int64_t stamp);
    // One read of the project's stamps; the total and the number of sessions go to the log
    // and into totalWorkTimes.
    static void GetWorkTime(const std::string& project);
    // One read of the project's stamps; the time worked since 24 hours before now (on the
    // local clock, as the stamps are taken) goes into workTimes, replacing an earlier result.
    static void GetDailyWorkTime(const std::string& project);
    static void Finish() {}

    // ---- Pure helpers

    // Work sessions of ascending stamps: neighbours at most sessionGap apart belong to one
    // session. A stamp alone before a gap is a session of no length; a last stamp after a gap
    // makes none.
    static std::vector<WorkSession> CutSessions(const std::vector<std::int64_t>& stamps);
    static std::int64_t SumDurations(const std::vector<WorkSession>& sessions);
    // The time of day of local ticks as "HH:mm:ss" on a 24-hour clock.
    static std::string TimeOfDayText(std::int64_t ticks);
    // A stamp read back from the file or the database: decimal digits only, from the year 2000
    // to the end of the year 9999; nullopt for anything else.
    static std::optional<std::int64_t> ParseStamp(std::string_view text);
    // The stamps of a pending file's text; blank lines are ignored, any other line that is not
    // a plausible stamp is logged and skipped.
    static std::vector<std::int64_t> ParsePendingStamps(const std::string& text);

  private:
    static void WritePendingFile();
    static void OnWriteDone(std::int64_t stamp, bool ok, const std::string& error);

    static inline bool initDone_ = false;
    static inline int writesInFlight_ = 0;
    // Stamps whose write was confirmed in this run, and the stamps the pending file holds.
    static inline std::set<std::int64_t> confirmed_;
    static inline std::set<std::int64_t> filed_;
};
