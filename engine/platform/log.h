// The diagnostic log: never shown to the player. Lines go to stderr (from the configured level
// up) and to a rotating file "log.txt" in the data directory.
#pragma once

#include <filesystem>
#include <string>

// DEBUG and TEXT may be macros in a port's build (engine/core/macro_names.h).
#pragma push_macro("DEBUG")
#undef DEBUG

namespace engine {

enum class LogLevel { DEBUG, INFO, WARNING, ERROR };

class Log {
  public:
    static void Write(LogLevel level, const std::string& line);
    static void Debug(const std::string& line) { Write(LogLevel::DEBUG, line); }
    static void Info(const std::string& line) { Write(LogLevel::INFO, line); }
    static void Warning(const std::string& line) { Write(LogLevel::WARNING, line); }
    static void Error(const std::string& line) { Write(LogLevel::ERROR, line); }

    // Lines from `level` up go to stderr (INFO by default). The file takes INFO and up, and
    // DEBUG lines too once DEBUG is asked for here.
    static void SetStderrLevel(LogLevel level);
    // The log file's path (empty until the data directory is known).
    static std::string FilePath();
    // Where the file goes; DataDirectory calls this when its path is settled. Lines logged
    // before that are kept (a few hundred at most) and written to the file then.
    static void SetDirectory(const std::filesystem::path& dir);

    static constexpr long long kRotateBytes = 1 << 20;
};

}  // namespace engine

#pragma pop_macro("DEBUG")
