// The diagnostic log: never shown to the player. Lines go to stderr (from the configured level
// up) and to a rotating file "log.txt" in the data directory.
#pragma once

#include <string>

namespace engine {

enum class LogLevel { DEBUG, INFO, WARNING, ERROR };

class Log {
public:
    static void Write(LogLevel level, const std::string& line);
    static void Debug(const std::string& line) { Write(LogLevel::DEBUG, line); }
    static void Info(const std::string& line) { Write(LogLevel::INFO, line); }
    static void Warning(const std::string& line) { Write(LogLevel::WARNING, line); }
    static void Error(const std::string& line) { Write(LogLevel::ERROR, line); }

    static void SetStderrLevel(LogLevel level);
    // The log file's path (empty until the data directory is known).
    static std::string FilePath();
};

}  // namespace engine
