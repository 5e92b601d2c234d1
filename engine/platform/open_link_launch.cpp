/*
 * Starts the desktop's opener as a child process and returns without waiting for it to finish.
 * Each launch first reaps openers that have exited since earlier launches, then picks the program,
 * spawns it and adds its pid to a list guarded by a mutex. With no background reaping, a finished
 * opener stays unreaped until the next launch.
 */
#include "engine/platform/open_link_launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/platform/log.h"

extern char** environ;

namespace engine {

namespace {

// Openers not yet reaped.
struct ChildList {
    std::mutex mutex;
    std::vector<pid_t> pids;
};

ChildList& Children() {
    static ChildList children;
    return children;
}

// Empty and relative PATH entries are skipped, so the current directory is never searched:
// "/usr/bin::bin:/bin" tries only /usr/bin and /bin.
std::optional<std::filesystem::path> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// A chosen program is returned unchecked and without a PATH search.
std::optional<std::filesystem::path> Program(const std::optional<std::filesystem::path>& chosen) {
    if (chosen) return chosen;
#ifdef __APPLE__
    return FindOnPath("open");
#else
    return FindOnPath("xdg-open");
#endif
}

// Collects openers that have finished, so none lingers as a zombie.
void ReapChildren() {
    std::lock_guard lock(Children().mutex);
    auto& children = Children().pids;
    // No increment here: erasing moves the next pid into slot i, which must be looked at too.
    for (std::size_t i = 0; i < children.size();) {
        int status = 0;
        pid_t done = waitpid(children[i], &status, WNOHANG);
        // waitpid gives 0 while the opener still runs, so its pid stays. ECHILD means there is no
        // such child left to wait for; keeping that pid would retry it forever.
        if (done == children[i] || (done < 0 && errno == ECHILD)) {
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace

// Starts the opener with `target` as its one argument, directly (no shell); stdin is /dev/null.
bool LaunchOpener(const std::string& target, const std::optional<std::filesystem::path>& chosen,
                  const std::string& shown) {
    ReapChildren();
    std::optional<std::filesystem::path> program = Program(chosen);
    if (!program) {
        Log::Warning("cannot open '" + shown + "': no xdg-open on PATH");
        return false;
    }
    // argv points into this string, so it must outlive the spawn call.
    std::string programText = program->string();
    std::vector<char*> argv{programText.data(), const_cast<char*>(target.c_str()), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawn does no PATH search, hence the full path, and returns its error code instead of
    // setting errno.
    int error = posix_spawn(&pid, programText.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        Log::Warning("cannot start " + programText + " for '" + shown +
                     "': " + std::strerror(error));
        return false;
    }
    std::lock_guard lock(Children().mutex);
    Children().pids.push_back(pid);
    return true;
}

}  // namespace engine
