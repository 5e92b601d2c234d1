// smashwick-server on loopback: how long one change takes to reach 1,000 listeners, each on a
// stream of its own or many of them over shared streams (/.multiplex), and what adding a
// listener to a shared stream costs.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "server/server.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

void LiftDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

std::unique_ptr<server::Server> StartServer(server::ServerOptions* o, benchmark::State& state) {
    o->dataDir = std::filesystem::temp_directory_path() /
                 ("smashwick-bench-streams" + std::to_string(std::random_device{}()));
    o->openAccess = true;  // the benchmark writes and streams anywhere, from one address
    o->writesPerSecondPerIp = 0;
    o->maxStreamsPerIp = 0;
    o->maxListenersPerStream = 100000;
    std::string error;
    auto srv = server::Server::Start(*o, &error);
    if (!srv) state.SkipWithError(error.c_str());
    return srv;
}

// One shared stream read on a thread: its id, and how many events of listeners carried the
// text `marker` names (whole frames only: an event may arrive split over chunks).
class SharedStream {
  public:
    SharedStream(int port, std::mutex& mutex, std::condition_variable& cv, const int& current,
                 int& heard)
        : client_("127.0.0.1", port) {
        client_.set_read_timeout(120, 0);
        client_.set_tcp_nodelay(true);
        thread_ = std::thread([this, &mutex, &cv, &current, &heard] {
            std::string buffer;
            client_.Get("/.multiplex", {{"Accept", "text/event-stream"}},
                        [&](const char* data, std::size_t size) {
                            buffer.append(data, size);
                            std::size_t done = 0;
                            int count = 0;
                            std::string marker;
                            {
                                std::lock_guard lock(mutex);
                                marker = "\"data\":" + std::to_string(current) + ",";
                            }
                            for (std::size_t end; (end = buffer.find("\n\n", done)) != std::string::npos;
                                 done = end + 2) {
                                std::string_view frame(buffer.data() + done, end - done);
                                if (id_.empty() && frame.find("event: multiplex") != frame.npos) {
                                    auto at = frame.find("{");
                                    auto j = nlohmann::json::parse(frame.substr(at), nullptr, false);
                                    std::lock_guard lock(mutex);
                                    id_ = j.value("stream", "");
                                    cv.notify_all();
                                } else if (frame.find(marker) != frame.npos) {
                                    ++count;
                                }
                            }
                            buffer.erase(0, done);
                            if (count) {
                                std::lock_guard lock(mutex);
                                heard += count;
                                cv.notify_all();
                            }
                            return !stop_.load();
                        });
        });
    }
    ~SharedStream() {
        stop_ = true;
        thread_.join();
    }
    std::string Id(std::mutex& mutex, std::condition_variable& cv) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return !id_.empty(); });
        return id_;
    }

  private:
    httplib::Client client_;
    std::thread thread_;
    std::string id_;  // guarded by the caller's mutex
    std::atomic<bool> stop_{false};
};

// A change at /room/value heard by 1,000 listeners over `streams` shared streams.
void BM_ChangeReaches1000ListenersOverSharedStreams(benchmark::State& state) {
    LiftDescriptorLimit();
    const int streams = static_cast<int>(state.range(0));
    constexpr int kListeners = 1000;
    server::ServerOptions o;
    auto srv = StartServer(&o, state);
    if (!srv) return;
    std::mutex mutex;
    std::condition_variable cv;
    int heard = 0, current = 0;
    std::vector<std::unique_ptr<SharedStream>> shared;
    for (int i = 0; i < streams; ++i)
        shared.push_back(std::make_unique<SharedStream>(srv->Port(), mutex, cv, current, heard));
    httplib::Client control("127.0.0.1", srv->Port());
    control.set_tcp_nodelay(true);
    for (int l = 0; l < kListeners; ++l) {
        const std::string id = shared[static_cast<std::size_t>(l % streams)]->Id(mutex, cv);
        auto r = control.Post("/.multiplex/" + id,
                              nlohmann::json{{"listen", std::to_string(l)}, {"path", "/room/value"}}.dump(),
                              "application/json");
        if (!r || r->status != 200) {
            const std::string why = "a listener was refused: " + (r ? r->body : "no answer");
            state.SkipWithError(why.c_str());
            break;
        }
    }
    while (!state.error_occurred() && srv->OpenStreams() < static_cast<std::size_t>(kListeners))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    httplib::Client writer("127.0.0.1", srv->Port());
    writer.set_tcp_nodelay(true);
    int value = 0;
    for (auto _ : state) {
        if (state.error_occurred()) break;
        {
            std::lock_guard lock(mutex);
            heard = 0;
            current = ++value;
        }
        writer.Put("/room/value.json", std::to_string(value), "application/json");
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return heard >= kListeners; })) {
            const std::string why = "heard " + std::to_string(heard) + " of " +
                                    std::to_string(kListeners) + " listeners";
            state.SkipWithError(why.c_str());
        }
    }
    srv->Stop();
    shared.clear();
    std::filesystem::remove_all(o.dataDir);
}
BENCHMARK(BM_ChangeReaches1000ListenersOverSharedStreams)
    ->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Adding one listener to a shared stream that already carries state.range(0): the request and
// its first event on the stream.
void BM_ListenOnASharedStream(benchmark::State& state) {
    const int carried = static_cast<int>(state.range(0));
    server::ServerOptions o;
    auto srv = StartServer(&o, state);
    if (!srv) return;
    std::mutex mutex;
    std::condition_variable cv;
    int heard = 0, current = -1;  // the first put of an empty node carries "data":null
    SharedStream stream(srv->Port(), mutex, cv, current, heard);
    const std::string id = stream.Id(mutex, cv);
    httplib::Client control("127.0.0.1", srv->Port());
    control.set_tcp_nodelay(true);
    auto listen = [&](int l, const std::string& path) {
        return control.Post("/.multiplex/" + id,
                            nlohmann::json{{"listen", std::to_string(l)}, {"path", path}}.dump(),
                            "application/json");
    };
    for (int l = 0; l < carried; ++l) listen(l, "/carried/" + std::to_string(l));
    httplib::Client put("127.0.0.1", srv->Port());
    put.set_tcp_nodelay(true);
    int n = carried;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            heard = 0;
        }
        // Each new listener is on a node holding -1, so its first put is what counts.
        state.PauseTiming();
        put.Put("/new/" + std::to_string(n) + ".json", "-1", "application/json");
        state.ResumeTiming();
        auto r = listen(n, "/new/" + std::to_string(n));
        ++n;
        std::unique_lock lock(mutex);
        if (!r || r->status != 200 ||
            !cv.wait_for(lock, std::chrono::seconds(30), [&] { return heard == 1; }))
            state.SkipWithError("the listener was not added");
    }
    srv->Stop();
    std::filesystem::remove_all(o.dataDir);
}

void BM_ChangeReaches1000Streams(benchmark::State& state) {
    // Two sockets per stream in one process: lift the descriptor limit to its hard maximum.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    server::ServerOptions o;
    o.dataDir = std::filesystem::temp_directory_path() /
                ("smashwick-bench-streams" + std::to_string(std::random_device{}()));
    o.openAccess = true;  // the benchmark writes and streams anywhere, from one address
    o.writesPerSecondPerIp = 0;
    std::string error;
    auto srv = server::Server::Start(o, &error);
    if (!srv) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr int kStreams = 1000;
    std::mutex mutex;
    std::condition_variable cv;
    int heard = 0;       // streams that saw the current value
    int current = -1;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    std::atomic<int> opened{0};
    for (int i = 0; i < kStreams; ++i)
        readers.emplace_back([&] {
            httplib::Client c("127.0.0.1", srv->Port());
            c.set_read_timeout(60, 0);
            c.set_tcp_nodelay(true);
            bool first = true;
            c.Get("/room/value.json", {{"Accept", "text/event-stream"}},
                  [&](const char* data, std::size_t size) {
                      std::string text(data, size);
                      if (first) {
                          first = false;
                          ++opened;
                          return !stop.load();
                      }
                      if (text.find("event: put") != std::string::npos) {
                          std::lock_guard lock(mutex);
                          if (text.find("\"data\":" + std::to_string(current)) != std::string::npos) {
                              ++heard;
                              cv.notify_all();
                          }
                      }
                      return !stop.load();
                  });
        });
    while (opened < kStreams) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    httplib::Client writer("127.0.0.1", srv->Port());
    // A write's head and body go out apart; with Nagle's delay the body would wait out the
    // server's delayed ACK and the benchmark would time that.
    writer.set_tcp_nodelay(true);
    int value = 0;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            heard = 0;
            current = ++value;
        }
        writer.Put("/room/value.json", std::to_string(value), "application/json");
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return heard == kStreams; }))
            state.SkipWithError("not every stream heard the change");
    }
    stop = true;
    srv->Stop();
    for (auto& r : readers) r.join();
    std::filesystem::remove_all(o.dataDir);
}
BENCHMARK(BM_ChangeReaches1000Streams)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_ListenOnASharedStream)->Arg(0)->Arg(60)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
// clang-format on
