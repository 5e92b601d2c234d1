/*
 * Formats each log entry as one timestamped line and sends it to stderr, the log file or both,
 * depending on its level. Until a directory is set, lines meant for the file wait in a bounded
 * queue, which SetDirectory replays through the same append path that later lines take. The file
 * is opened by the first append and moved aside once another line would take it past the size
 * limit. One mutex guards all of this state, and the helpers that receive the state rely on their
 * caller holding it.
 */
#include "engine/platform/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace engine {

namespace {

constexpr std::size_t kMaxEarlyLines = 500;

struct LogState {
    std::mutex mutex;
    LogLevel stderrLevel = LogLevel::INFO;
    std::filesystem::path file;
    int fd = -1;
    long long fileSize = 0;
    bool failureNoted = false;
    std::deque<std::string> early;  // lines from before the directory was known
};

LogState& State() {
    // Never destroyed, so lines logged from static destructors or late worker threads still
    // find a live mutex.
    static LogState* state = new LogState;
    return *state;
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::DEBUG:
            return "DEBUG";
        case LogLevel::INFO:
            return "INFO";
        case LogLevel::WARNING:
            return "WARNING";
        case LogLevel::ERROR:
            return "ERROR";
    }
    return "INFO";
}

std::string Timestamp() {
    auto now = std::chrono::system_clock::now();
    auto sinceEpoch = now.time_since_epoch();
    std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    long millis = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    if (millis < 0) millis += 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  millis);
    return text;
}

// One entry is one line: a text from outside input must not be able to forge further entries.
std::string Format(LogLevel level, const std::string& text) {
    std::string line = Timestamp();
    line += ' ';
    line += LevelName(level);
    line += ' ';
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

// write() may accept only part of the line, so the loop continues from where it stopped. An
// interrupted call is retried; any other error drops the rest.
void WriteWhole(int fd, const std::string& line) {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Writes straight to stderr instead of calling Log::Write, which would lock the mutex the caller
// already holds. The flag limits this to one note until SetDirectory picks another file.
void NoteFailure(LogState& s, const std::string& what) {
    if (s.failureNoted) return;
    s.failureNoted = true;
    std::string note = Format(LogLevel::WARNING, "log file " + s.file.string() + ": " + what +
                                                     "; further lines go to stderr only");
    WriteWhole(STDERR_FILENO, note);
}

void CloseFile(LogState& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

bool OpenFile(LogState& s) {
    if (s.fd >= 0) return true;
    s.fd = ::open(s.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (s.fd < 0) {
        NoteFailure(s, std::strerror(errno));
        return false;
    }
    struct stat info {};
    // Starting from the size on disk makes lines left by earlier runs count towards rotation.
    s.fileSize = ::fstat(s.fd, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    return true;
}

void AppendToFile(LogState& s, const std::string& line) {
    if (s.file.empty()) {
        s.early.push_back(line);
        if (s.early.size() > kMaxEarlyLines) s.early.pop_front();
        return;
    }
    if (!OpenFile(s)) return;
    // With the limit at 1048576 bytes and 1048500 in the file, a 76-byte line still fits and a
    // 77-byte one rotates. An empty file is never rotated, so a line longer than the limit is
    // still written.
    if (s.fileSize > 0 && s.fileSize + static_cast<long long>(line.size()) > Log::kRotateBytes) {
        // Closing comes first because OpenFile returns early while a descriptor is open, and that
        // descriptor would follow the renamed file.
        CloseFile(s);
        std::filesystem::path old = s.file.parent_path() / "log.1.txt";
        if (::rename(s.file.c_str(), old.c_str()) != 0) NoteFailure(s, std::strerror(errno));
        if (!OpenFile(s)) return;
    }
    ssize_t n = ::write(s.fd, line.data(), line.size());
    if (n < 0) {
        NoteFailure(s, std::strerror(errno));
    } else {
        s.fileSize += n;
    }
}

}  // namespace

void Log::Write(LogLevel level, const std::string& text) {
    try {
        std::string line = Format(level, text);
        LogState& s = State();
        std::lock_guard lock(s.mutex);
        if (level >= s.stderrLevel) WriteWhole(STDERR_FILENO, line);
        // The file's threshold is separate from stderr's: with stderr at ERROR, INFO lines still
        // reach the file.
        if (level >= LogLevel::INFO || s.stderrLevel == LogLevel::DEBUG) AppendToFile(s, line);
    } catch (...) {
        // Out of memory while formatting: the line is dropped rather than thrown at the caller.
    }
}

void Log::SetStderrLevel(LogLevel level) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.stderrLevel = level;
}

std::string Log::FilePath() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    return s.file.string();
}

void Log::SetDirectory(const std::filesystem::path& dir) {
    try {
        LogState& s = State();
        std::lock_guard lock(s.mutex);
        std::filesystem::path file = dir / "log.txt";
        // Setting the same directory again keeps the open descriptor and the failure flag.
        if (file == s.file) return;
        CloseFile(s);
        s.file = file;
        s.failureNoted = false;
        std::deque<std::string> early;
        // The mutex stays held during the replay, so the early lines land ahead of anything logged
        // meanwhile.
        early.swap(s.early);
        for (const std::string& line : early) AppendToFile(s, line);
    } catch (...) {
    }
}

}  // namespace engine
