// What the online services cost the game's main thread. The play screen, set up like the program
// sets it up (its systems in their order, STEPPER on its own object), plays Castle for 10 s with
// two bombs at its foot in three setups:
//   off      — no STEPPER: the services never start;
//   embedded — STEPPER on the default endpoints, the in-process server on loopback;
//   silent   — STEPPER against a loopback listener that accepts connections and never
//              answers, so every request and stream of the services hangs until it times out;
//   refused  — STEPPER against a loopback port nobody listens on, so every request fails at
//              once and nothing is on its way at the quit.
// The counters are the mean, 99th percentile and worst frame (ms) of the frames after the first,
// and the time the quit takes at the end, as the program quits: STEPPER::Quit, then the end of
// the network work (requests still on their way abandoned, the worker threads joined). These
// frames are not drawn: the off-screen renderer's software drawing of the 1080p play screen
// costs some 70 ms a frame, the same in every setup, and its jitter would bury the services'
// share.
//
// BM_StartUp times the start-up, on a first launch (empty data directory) and on a later one
// (the embedded server's database already there), once with the services off and once on the
// embedded server: from the moment STEPPER starts the services (where it would, with them off)
// to the end of the first frame, drawn (off_ms, on_ms, added_ms); the services' start alone
// (start_ms); and the whole of making the game and its first frame (whole_*).
//
// The services start once per process and settle their endpoints once, so every run happens in
// a forked child on a fresh data directory; the parent only collects the figures.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/embedded/embedded_server.h"
#include "app/smashwick/game_systems.h"
#include "cloud/transport.h"
#include "content/game_content.h"
#include "content/layouts/world_layout.h"
#include "engine/audio/audio_system.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/input/script_input_source.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "engine/render/renderer.h"
#include "online/endpoints.h"
#include "online/stepper.h"
#include "testsupport/temp_folder.h"
#include "world/destruction_scene_manager.h"
#include "world/game_rules.h"
#include "world/material.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Folder : testsupport::TempFolder {
    Folder() : testsupport::TempFolder("smashwick-online") {}
};

enum class Services { OFF, EMBEDDED, SILENT, REFUSED };

// A loopback TCP listener that takes every connection and never says a word.
class SilentEndpoint {
  public:
    SilentEndpoint() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 128) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0) return;  // the listener was shut down
                clients_.push_back(client);
            }
        });
    }
    ~SilentEndpoint() {
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        for (int client : clients_) close(client);
        if (fd_ >= 0) close(fd_);
    }
    // 0 when the listener could not be opened.
    int Port() const { return port_; }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<int> clients_;  // the accept thread's only
};

// Notes the time its Start runs: put one on each side of STEPPER, which starts the services in
// its Start, and the two times bracket the services' start.
class StartStamp : public engine::Component {
  public:
    struct Moment {
        Clock::time_point wall;
        double cpuMs = 0;  // of the main thread
    };
    static Moment Now() {
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        return {Clock::now(), static_cast<double>(cpu.tv_sec) * 1e3 + cpu.tv_nsec / 1e6};
    }

    Moment* at = nullptr;
    void Start() override { *at = Now(); }
};

// The game as the program runs it: the runtime's systems in the program's order and, with the
// services on, STEPPER on an object kept across screens; the play screen opens on `scene`.
// With `draw` every frame is drawn by the off-screen renderer, as a window draws them.
// With `stamps`, stamps[0] is when STEPPER's start would begin (services off too) and
// stamps[1] when it has ended.
class Game {
  public:
    Game(const std::filesystem::path& dataDir, bool services, const std::string& scene, bool draw,
         StartStamp::Moment* stamps = nullptr)
        : services_(services) {
        engine::DataDirectory::Set(dataDir);
        engine::Settings::Open(dataDir / "settings.txt");
        // The player accepted the privacy policy on an earlier run: the services may start at
        // once (a first run waits on the consent screen before anything goes online).
        engine::Settings::Instance().SetString("Accepted", "Privacy Policy (GDPR) accepted");
        engine::Device::Seed(1);
        // The program's systems in the program's order, on a headless screen.
        systems_ = std::make_unique<smashwick::GameSystems>(
            runtime_,
            std::make_unique<engine::ScriptInputSource>(
                std::vector<engine::ScriptEvent>{},
                [](const std::string&) { return std::optional<engine::Vec2>(); },
                engine::Vec2{1920, 1080}),
            std::move(engine::Renderer::CreateHeadless(1920, 1080).Value()),
            engine::AudioSystem::Device::NONE);
        systems_->renderer().SetDrawEveryFrame(draw);
        content::RegisterGameContent();
        if (stamps) Stamp("StampBefore", &stamps[0]);
        if (services_) {
            engine::Object* stepper = runtime_.CreateObject("STEPPER");
            stepper->keepAcrossScreens = true;
            stepper->AddComponent<STEPPER>();
        }
        if (stamps) Stamp("StampAfter", &stamps[1]);
        DestructionSceneManager::requestedScene = scene;
        engine::Screens::Load(content::kWorldScreen);
    }
    ~Game() {
        if (services_) STEPPER::Quit();
        systems_.reset();
    }
    void Frame() { runtime_.Frame(1.0 / 60); }
    // Quits the services and ends the network work (what the program does when the window
    // closes); ms it took.
    double Quit() {
        const auto start = Clock::now();
        if (services_) STEPPER::Quit();
        cloud::ShutDownNetwork();
        return MsSince(start);
    }

  private:
    void Stamp(const char* name, StartStamp::Moment* at) {
        engine::Object* object = runtime_.CreateObject(name);
        object->keepAcrossScreens = true;
        object->AddComponent<StartStamp>()->at = at;
    }

    engine::Runtime runtime_;
    std::unique_ptr<smashwick::GameSystems> systems_;
    bool services_;
};

// Runs `work` in a forked child and returns the numbers it produced; nullopt when the child
// failed (its stderr says why).
std::optional<std::vector<double>> InChild(const std::function<std::vector<double>()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        const std::vector<double> out = work();
        const char* data = reinterpret_cast<const char*>(out.data());
        std::size_t left = out.size() * sizeof(double);
        while (left > 0) {
            const ssize_t n = write(fds[1], data, left);
            if (n <= 0) _exit(1);
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        close(fds[1]);
        _exit(0);  // no static teardown of a process that was only a copy
    }
    close(fds[1]);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() % sizeof(double) != 0)
        return std::nullopt;
    std::vector<double> out(bytes.size() / sizeof(double));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// A loopback port that was free a moment ago: nobody listens on it, so a connection is refused.
std::string RefusingOrigin() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

void PointServicesAt(Services services, const SilentEndpoint& silent) {
    if (services == Services::EMBEDDED) smashwick::UseEmbeddedServer();
    if (services == Services::SILENT) Endpoints::SetServerOverride(silent.Origin());
    if (services == Services::REFUSED) Endpoints::SetServerOverride(RefusingOrigin());
}

// A bomb at the building's foot, on the left (side < 0) or on the right.
void DropBomb(float side) {
    float left = std::numeric_limits<float>::max();
    float right = std::numeric_limits<float>::lowest();
    float bottom = std::numeric_limits<float>::max();
    for (Material* block : GameRules::FindBlocks()) {
        const engine::Vec3 p = block->transform().Position();
        left = std::min(left, p.x), right = std::max(right, p.x), bottom = std::min(bottom, p.y);
    }
    const float x = side < 0 ? left - 0.6f : right + 0.6f;
    engine::Instantiate(*engine::Templates::Find("BombTool"), {x, bottom, -1});
}

constexpr int kFrames = 600;  // 10 s of play
constexpr int kFirstBomb = 180, kSecondBomb = 300;

// One play in a child: the frame times of frames 2..kFrames (the first frame, which starts the
// services, is the start-up benchmark's), then the quit time.
std::vector<double> Play(Services services) {
    Folder folder;
    engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
    SilentEndpoint silent;
    if (services == Services::SILENT && silent.Port() == 0) _exit(2);
    PointServicesAt(services, silent);
    std::vector<double> out;
    {
        Game game(folder.Path(), services != Services::OFF, "Castle", false);
        game.Frame();
        for (int frame = 2; frame <= kFrames; ++frame) {
            if (frame == kFirstBomb) DropBomb(-1);
            if (frame == kSecondBomb) DropBomb(+1);
            const auto start = Clock::now();
            game.Frame();
            out.push_back(MsSince(start));
        }
        out.push_back(game.Quit());
    }
    return out;
}

void BM_WorldFrame(benchmark::State& state) {
    const auto services = static_cast<Services>(state.range(0));
    std::vector<double> ms, quits;
    for (auto _ : state) {
        auto run = InChild([services] { return Play(services); });
        if (!run || run->size() != kFrames) {
            state.SkipWithError("the child run failed");
            return;
        }
        quits.push_back(run->back());
        run->pop_back();
        state.SetIterationTime(std::accumulate(run->begin(), run->end(), 0.0) / 1000);
        ms.insert(ms.end(), run->begin(), run->end());
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    state.counters["frames"] = static_cast<double>(ms.size());
    state.counters["mean_ms"] = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
    state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
    state.counters["max_ms"] = sorted.back();
    state.counters["quit_ms"] = std::accumulate(quits.begin(), quits.end(), 0.0) / quits.size();
    state.SetLabel(services == Services::OFF        ? "services off"
                   : services == Services::EMBEDDED ? "embedded server"
                   : services == Services::SILENT   ? "silent endpoint"
                                                    : "refused connections");
}
BENCHMARK(BM_WorldFrame)
    ->ArgName("services")
    ->DenseRange(0, 3)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A start-up in a child: ms from making the game to the end of its first frame, ms from the
// services' start to the end of that frame, ms the services' start took, and the main thread's
// CPU time from the services' start to the end of the frame. The services start in STEPPER's
// Start, in the first frame, ahead of the screen's own starts.
std::vector<double> StartUp(Services services, const std::filesystem::path& dataDir) {
    engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
    StartStamp::Moment stamps[2];
    const auto made = Clock::now();
    Game game(dataDir, services != Services::OFF, "Castle", true, stamps);
    game.Frame();
    const StartStamp::Moment done = StartStamp::Now();
    game.Quit();
    auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    return {ms(made, done.wall), ms(stamps[0].wall, done.wall), ms(stamps[0].wall, stamps[1].wall),
            done.cpuMs - stamps[0].cpuMs};
}

// Argument: 0 a first launch (empty data directory), 1 a later launch (the data directory of an
// earlier run, the embedded server's database in it). Each iteration starts the game once
// without and once with the services on the embedded server, each in a fresh process.
void BM_StartUp(benchmark::State& state) {
    const bool later = state.range(0) == 1;
    std::vector<double> offWhole, onWhole, offAfter, onAfter, starts, offCpu, onCpu;
    for (auto _ : state) {
        Folder offDir, onDir;
        if (later && !InChild([&] { return StartUp(Services::EMBEDDED, onDir.Path()); })) {
            state.SkipWithError("the earlier launch failed");
            return;
        }
        auto without = InChild([&] { return StartUp(Services::OFF, offDir.Path()); });
        auto with = InChild([&] { return StartUp(Services::EMBEDDED, onDir.Path()); });
        if (!without || !with || without->size() != 4 || with->size() != 4) {
            state.SkipWithError("a child run failed");
            return;
        }
        offWhole.push_back((*without)[0]);
        onWhole.push_back((*with)[0]);
        offAfter.push_back((*without)[1]);
        onAfter.push_back((*with)[1]);
        starts.push_back((*with)[2]);
        offCpu.push_back((*without)[3]);
        onCpu.push_back((*with)[3]);
        state.SetIterationTime((*with)[1] / 1000);
    }
    auto mean = [](const std::vector<double>& v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // From the services' start (or where it would be) to the end of the first frame.
    state.counters["off_ms"] = mean(offAfter);
    state.counters["on_ms"] = mean(onAfter);
    state.counters["added_ms"] = mean(onAfter) - mean(offAfter);
    state.counters["added_median_ms"] = median(onAfter) - median(offAfter);
    // The same span in CPU time of the main thread: what the services add to its work, without
    // the waits other processes on the machine impose.
    state.counters["cpu_added_ms"] = mean(onCpu) - mean(offCpu);
    // The services' start alone (the embedded server, then every service in its order).
    state.counters["start_ms"] = mean(starts);
    state.counters["start_max_ms"] = *std::max_element(starts.begin(), starts.end());
    // The whole start-up: making the game and its first frame.
    state.counters["whole_off_ms"] = mean(offWhole);
    state.counters["whole_on_ms"] = mean(onWhole);
    state.SetLabel(later ? "later launch" : "first launch");
}
BENCHMARK(BM_StartUp)
    ->ArgName("later")
    ->DenseRange(0, 1)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
