/*
 * Records when a run started and works out from all such stamps how long a project was worked on.
 * On the writing side, Init sends the stamps left in the pending file and this run's own; one
 * STEPPER second later an unconfirmed own stamp is filed. Answers reach OnWriteDone through the
 * main-thread queue, and it keeps filed_, confirmed_ and the file in step. On the reading side,
 * ReadStamps fetches and sorts a project's stamps, CutSessions groups them, and the sums land in
 * the public result maps.
 */
#include "online/work_time_tracker.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "cloud/database.h"
#include "cloud/main_thread.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "online/server.h"
#include "online/stepper.h"

namespace {

using engine::Log;

constexpr std::int64_t kTicksPerDay = 24 * WORKTIMETRACKER::hour;
// 2000-01-01 00:00 and the last tick of 9999-12-31: a stamp outside them was not written by a
// clock of a machine anyone develops on.
constexpr std::int64_t kEarliestStamp = 630822816000000000;
constexpr std::int64_t kLatestStamp = 3155378975999999999;

std::filesystem::path PendingFile() {
    return engine::DataDirectory::Path() / WORKTIMETRACKER::pendingFileName;
}

// The project's node: below the rest database's own root, not below the game's node there.
cloud::Reference ProjectNode(const std::string& project) {
    return SERVER::restDatabase.Root().Child(WORKTIMETRACKER::rootKey).Child(project);
}

// Every child key of the project's node that is a plausible stamp, ascending; other keys are
// logged and left out.
std::vector<std::int64_t> StampsOf(const cloud::Snapshot& snapshot, const std::string& project) {
    std::vector<std::int64_t> stamps;
    for (const cloud::Snapshot& child : snapshot.Children()) {
        if (auto stamp = WORKTIMETRACKER::ParseStamp(child.Key())) {
            stamps.push_back(*stamp);
        } else {
            Log::Warning("WorkTime: skipping the key \"" + child.Key() + "\" of " + project +
                         ", which is not a time stamp");
        }
    }
    // CutSessions subtracts neighbours and relies on ascending numbers, so the order is made here
    // and not taken from the database.
    std::sort(stamps.begin(), stamps.end());
    return stamps;
}

// Gives Subscribe and Unsubscribe one plain function to name, since UploadTimeStamp is overloaded.
void UploadTimeStampHandler() {
    WORKTIMETRACKER::UploadTimeStamp();
}

}  // namespace

void WORKTIMETRACKER::Init() {
    if (initDone_) return;
    if (std::string(projectName) == "{ProjectName}") Log::Warning("ProjectName not set!");
    // Taken before UploadTimeStamp, which sends this value and later looks it up in confirmed_.
    timeStamp = engine::Device::LocalTicks();
    workTimes.clear();
    UploadTimeStamp();
    initDone_ = true;
}

void WORKTIMETRACKER::UploadTimeStamp() {
    // Makes the subscription one-shot: the call that comes from the clock removes itself before
    // doing its work.
    STEPPER::SecondPassed.Unsubscribe(&UploadTimeStampHandler);
    if (!hasTried) {
        STEPPER::SecondPassed.Subscribe(&UploadTimeStampHandler);
        const std::filesystem::path file = PendingFile();
        std::error_code ec;
        // The error_code form does not throw; a failed check is treated as no pending file.
        if (std::filesystem::exists(file, ec)) {
            auto text = engine::ReadTextFile(file);
            if (!text) {
                Log::Warning("WorkTime: cannot read " + file.string() + ": " + text.ErrorMessage());
            } else {
                for (std::int64_t stamp : ParsePendingStamps(text.Value())) {
                    // Entered before sending, so that a confirmation finds the stamp to take out,
                    // and a rewrite of the file for one stamp keeps the others still waiting.
                    filed_.insert(stamp);
                    UploadTimeStamp(stamp);
                }
            }
        }
        // Also sets hasTried when there was nothing pending, which sends the next call into the
        // branch below.
        UploadTimeStamp(timeStamp);
    } else if (confirmed_.count(timeStamp) == 0) {
        // This run's stamp has not been confirmed within the second. A confirmation of another
        // stamp says nothing about this one, so hasTracked alone does not spare it.
        SaveTimeStamp(timeStamp);
    }
}

void WORKTIMETRACKER::UploadTimeStamp(std::int64_t stamp) {
    // Set even if nothing is sent, because the no-argument overload uses it to tell its second
    // call from its first.
    hasTried = true;
    if (!isDevelopmentEditor) return;
    // Lowered again in OnWriteDone for success and failure alike, so the count returns to 0 once
    // every answer has been handled.
    ++writesInFlight_;
    cloud::Reference node = ProjectNode(projectName).Child(std::to_string(stamp));
    node.SetValueAsync(cloud::Variant(TimeOfDayText(stamp)), [stamp](const cloud::Completion& c) {
        // The posted function runs later, when the reference c may no longer be valid, so it gets
        // copies.
        const bool ok = c.ok;
        const std::string error = c.error;
        cloud::MainThread::Post([stamp, ok, error] { OnWriteDone(stamp, ok, error); });
    });
}

// A failed write changes no set: a pending stamp is still in filed_, and this run's stamp is filed
// by the one-second check. An answer that arrives after that check still takes the stamp out of
// the file.
void WORKTIMETRACKER::OnWriteDone(std::int64_t stamp, bool ok, const std::string& error) {
    --writesInFlight_;
    if (!ok) {
        Log::Info("WorkTime failed! " + error);
        return;
    }
    Log::Info("WorkTime tracked!");
    hasTracked = true;
    confirmed_.insert(stamp);
    // erase gives 0 for a stamp confirmed before it was ever filed, and the disk is then left
    // alone.
    if (filed_.erase(stamp) != 0) WritePendingFile();
}

void WORKTIMETRACKER::SaveTimeStamp(std::int64_t stamp) {
    Log::Info("WorkTime tracking: failed! \nSaving...");
    // filed_ is a set, so filing a stamp twice still gives one line.
    filed_.insert(stamp);
    WritePendingFile();
}

// Rewrites the file as a whole from filed_, so the set must be up to date before the call.
void WORKTIMETRACKER::WritePendingFile() {
    const std::filesystem::path file = PendingFile();
    if (filed_.empty()) {
        std::error_code ec;
        // Removing a file that does not exist is not an error here.
        std::filesystem::remove(file, ec);
        if (ec) Log::Warning("WorkTime: cannot remove " + file.string() + ": " + ec.message());
        return;
    }
    std::string text;
    for (std::int64_t stamp : filed_) text += std::to_string(stamp) + "\n";
    // Atomic: a failed write leaves the previous file, which at worst sends a confirmed stamp
    // again (the same value at the same key).
    if (auto written = engine::WriteFileAtomic(file, text); !written)
        Log::Warning("WorkTime: cannot write " + file.string() + ": " + written.ErrorMessage());
}

namespace {

// A project name is one key: a "/" would step into another project's stamps.
bool RefuseProjectName(const std::string& project) {
    if (project.find('/') == std::string::npos) return false;
    const std::string why = "the project name \"" + project + "\" contains a \"/\"";
    Log::Error("GetWorkTime failed! " + why);
    WORKTIMETRACKER::failedReads[project] = why;
    return true;
}

// Reads the project's stamps and hands them to `use` on the main thread; a failed read is
// logged and kept in failedReads instead.
void ReadStamps(const std::string& project,
                std::function<void(const std::vector<std::int64_t>&)> use) {
    // On refusal `use` is not called, just as after a failed read.
    if (RefuseProjectName(project)) return;
    // Project and `use` are captured by value because the answer comes after this function has
    // returned.
    ProjectNode(project).GetValueAsync([project, use](const cloud::Completion& c) {
        cloud::MainThread::Post([project, use, c] {
            if (!c.ok) {
                Log::Error("GetWorkTime failed! " + c.error);
                WORKTIMETRACKER::failedReads[project] = c.error;
                return;
            }
            use(StampsOf(c.snapshot, project));
        });
    });
}

}  // namespace

// Returns before the result exists; totalWorkTimes is filled once the main-thread queue has run
// the answer.
void WORKTIMETRACKER::GetWorkTime(const std::string& project) {
    ReadStamps(project, [project](const std::vector<std::int64_t>& stamps) {
        const std::vector<WorkSession> sessions = CutSessions(stamps);
        WorkTime result{SumDurations(sessions), static_cast<int>(sessions.size())};
        totalWorkTimes[project] = result;
        char hours[32];
        std::snprintf(hours, sizeof hours, "%g", static_cast<float>(result.Hours()));
        Log::Info(project + " WorkTime: " + hours + " in " + std::to_string(result.sessions) +
                  " sessions");
    });
}

void WORKTIMETRACKER::GetDailyWorkTime(const std::string& project) {
    ReadStamps(project, [project](const std::vector<std::int64_t>& stamps) {
        // The stamps are local times, so the day is measured on the local clock too.
        const std::int64_t cutoff = engine::Device::LocalTicks() - kTicksPerDay;
        std::vector<std::int64_t> recent;
        for (std::int64_t stamp : stamps)
            if (stamp > cutoff) recent.push_back(stamp);
        // Old stamps are dropped before the cut, so a session that spans the cutoff counts from
        // its first stamp inside the day: stamps 10 minutes before, 10 after and 25 after it give
        // 15 minutes.
        workTimes[project] = SumDurations(CutSessions(recent));
    });
}

// Stamps at minutes 0, 20, 45, 100 and 110 give two sessions, 0 to 45 and 100 to 110, because only
// the 55-minute gap exceeds sessionGap. A gap of exactly 30 minutes does not split.
std::vector<WORKTIMETRACKER::WorkSession> WORKTIMETRACKER::CutSessions(
    const std::vector<std::int64_t>& stamps) {
    std::vector<WorkSession> sessions;
    std::optional<WorkSession> open;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list; with fewer
    // than two stamps the result is empty.
    for (std::size_t i = 0; i + 1 < stamps.size(); ++i) {
        const std::int64_t a = stamps[i];
        const std::int64_t b = stamps[i + 1];
        if (!open) open = WorkSession{a, a};
        if (b - a > sessionGap) {
            open->end = a;
            sessions.push_back(*open);
            open.reset();
        }
    }
    // Still open means the last pair lay within the gap, so the final stamp ends this session.
    if (open) {
        open->end = stamps.back();
        sessions.push_back(*open);
    }
    return sessions;
}

std::int64_t WORKTIMETRACKER::SumDurations(const std::vector<WorkSession>& sessions) {
    std::int64_t sum = 0;
    for (const WorkSession& s : sessions) sum += s.GetDuration();
    return sum;
}

std::string WORKTIMETRACKER::TimeOfDayText(std::int64_t ticks) {
    std::int64_t ofDay = ticks % kTicksPerDay;
    // The remainder of a negative number is negative in C++; adding a day turns -1 tick into
    // 23:59:59.
    if (ofDay < 0) ofDay += kTicksPerDay;
    // A remainder of 372300000000 ticks is 37230 seconds, shown as 10:20:30.
    const std::int64_t seconds = ofDay / second;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

std::optional<std::int64_t> WORKTIMETRACKER::ParseStamp(std::string_view text) {
    // kLatestStamp has 19 digits, so longer text cannot be in range.
    if (text.empty() || text.size() > 19) return std::nullopt;
    // Checked separately because from_chars would accept a leading minus sign.
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Nineteen digits can still exceed 64 bits, as 9999999999999999999 does; from_chars reports
    // that as an error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value < kEarliestStamp || value > kLatestStamp) return std::nullopt;
    return value;
}

std::vector<std::int64_t> WORKTIMETRACKER::ParsePendingStamps(const std::string& text) {
    std::vector<std::int64_t> stamps;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline; start then moves past the end and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so the number in the warning matches the line in
        // the file.
        ++lineNumber;
        // Also strips the carriage return of a file saved with Windows line endings, which
        // ParseStamp would reject.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty()) continue;
        if (auto stamp = ParseStamp(line)) {
            stamps.push_back(*stamp);
        } else {
            Log::Warning(std::string(pendingFileName) + " line " + std::to_string(lineNumber) +
                         ": skipping \"" + std::string(line.substr(0, 40)) +
                         "\", which is not a time stamp");
        }
    }
    return stamps;
}
