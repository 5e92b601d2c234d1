#pragma once
// What the benchmarks that run smashwick-server as a program of its own share: the program in
// a child process, found by the origin it prints once it serves; 0600 files for the secrets it
// is handed; and the closing table that sets every measure beside its goal.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/load_client.h"

namespace bench {

inline std::string RandomHex(int bytes) {
    std::random_device random;
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(random() & 0xff));
        out += pair;
    }
    return out;
}

// Makes `file` with `text` in it, readable by its owner only; false when it already exists or
// cannot be written whole.
inline bool WritePrivateFile(const std::filesystem::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    return written;
}

// The server program in a child process. It prints exactly its origin, http://127.0.0.1:PORT,
// once it serves; Start waits for that line.
class ServedProgram {
  public:
    ServedProgram() = default;
    ~ServedProgram() { Stop(); }
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;

    // Runs `args` (the program's path first); false, with Error() saying why, when it printed
    // no origin within `wait`.
    bool Start(std::vector<std::string> args,
               std::chrono::milliseconds wait = std::chrono::seconds(10)) {
        Stop();
        error_.clear();
        port_ = 0;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error_ = "no pipe";
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(out[1]);
        std::string line;
        for (auto until = server::testing::LoadClock::now() + wait;
             line.find('\n') == std::string::npos && server::testing::LoadClock::now() < until;) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        const auto colon = line.rfind(':');
        port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        if (port_ <= 0) error_ = "the server printed no origin (\"" + line + "\")";
        return port_ > 0;
    }

    // SIGTERM, and SIGKILL when it has not ended 10 s later.
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!gone) {
            std::fprintf(stderr, "the server did not stop within 10 s of SIGTERM\n");
            Kill();
        }
        pid_ = -1;
    }
    // Ends it at once, as a crash or the machine's OOM killer would.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    bool Running() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }

    double RssKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
        return -1;
    }
    int Threads() const {
        return server::testing::CountEntries("/proc/" + std::to_string(pid_) + "/task");
    }
    int Fds() const {
        return server::testing::CountEntries("/proc/" + std::to_string(pid_) + "/fd");
    }

  private:
    std::string error_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// One line of the closing table.
struct Row {
    std::string measure;
    double value;
    std::string unit;
    std::string goal;  // "" when the measure only informs
    bool met;
};
inline std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// Sets a counter and files it for the table.
inline void Report(benchmark::State& state, const std::string& name, double value,
                   const std::string& unit, const std::string& goal = "", bool met = true) {
    state.counters[name] = value;
    Rows().push_back({name, value, unit, goal, met});
}

inline void PrintTable() {
    if (Rows().empty()) return;
    std::printf("\n%-34s %12s  %-6s %-16s %s\n", "measure", "value", "unit", "goal", "");
    for (const Row& r : Rows()) {
        const char* verdict = r.goal.empty() ? "" : r.met ? "met" : "MISSED";
        std::printf("%-34s %12.2f  %-6s %-16s %s\n", r.measure.c_str(), r.value, r.unit.c_str(),
                    r.goal.c_str(), verdict);
    }
    std::fflush(stdout);
}

}  // namespace bench
