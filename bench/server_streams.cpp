// smashwick-server on loopback: how long one change takes to reach 1,000 open streams.

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <random>
#include <thread>

#include "server/server.h"

namespace {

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

}  // namespace

BENCHMARK_MAIN();
