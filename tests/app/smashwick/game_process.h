// Runs the smashwick program as a child process for a headless run in a data folder of the
// test's own, and reads the report it wrote. Each run is a whole process, as a player's start
// is, so process-wide state (the services' start-up, the settings store) starts fresh.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace smashwick_test {

namespace fs = std::filesystem;

inline fs::path FreshDataDir(const std::string& name) {
    std::random_device rd;
    auto dir = fs::temp_directory_path() /
               ("smashwick-app-" + name + "-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

inline void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A settings store in which the player accepted the privacy policy.
inline void SeedConsent(const fs::path& dataDir) {
    WriteText(dataDir / "settings.txt",
              "smashwick-settings 1\ns\tAccepted\tPrivacy Policy (GDPR) accepted\n");
}

struct GameRun {
    int exitCode = -1;
    nlohmann::json report;
};

// Runs `smashwick --headless --data-dir DIR --report DIR/report.json ARGS...`; the script text,
// when given, is written to DIR/script.txt and passed with --script.
inline GameRun RunGame(const fs::path& dataDir, std::vector<std::string> args,
                       const std::string& script = "") {
    std::vector<std::string> argv{
        SMASHWICK_GAME_PROGRAM,
        "--headless",
        "--data-dir",
        dataDir.string(),
        "--report",
        (dataDir.parent_path() / (dataDir.filename().string() + ".json")).string()};
    if (!script.empty()) {
        const fs::path file = dataDir.parent_path() / (dataDir.filename().string() + ".txt");
        WriteText(file, script);
        argv.insert(argv.end(), {"--script", file.string()});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    GameRun run;
    const int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << raw[0] << ": " << std::strerror(rc);
        return run;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    std::ifstream in(argv[5]);
    if (in) run.report = nlohmann::json::parse(in, nullptr, false);
    return run;
}

}  // namespace smashwick_test
