// How long smashwick-server's Stop takes with clients still connected, as the game's quit
// stops its embedded server: N loopback connections that each had one request answered and
// now sit idle on keep-alive (the way the game's workers leave theirs), and N that connected
// and said nothing.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "server/server.h"

namespace {

std::filesystem::path BenchDir() {
    auto dir = std::filesystem::temp_directory_path() /
               ("smashwick-bench-stop-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(dir);
    return dir;
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one health check and reads its answer (it is small enough for one read).
bool AskOnce(int fd) {
    const std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return false;
    char buffer[4096];
    return recv(fd, buffer, sizeof buffer, 0) > 0;
}

// Argument 0: the first kind of connection (answered, then idle); 1: connected and silent.
void BM_StopWithOpenConnections(benchmark::State& state) {
    const bool silent = state.range(0) == 1;
    const int connections = static_cast<int>(state.range(1));
    const auto dir = BenchDir();
    for (auto _ : state) {
        server::ServerOptions o;
        o.dataDir = dir;
        o.openAccess = true;
        o.writesPerSecondPerIp = 0;
        std::string error;
        auto srv = server::Server::Start(o, &error);
        if (!srv) {
            state.SkipWithError(error.c_str());
            break;
        }
        std::vector<int> fds;
        for (int i = 0; i < connections; ++i) {
            const int fd = Connect(srv->Port());
            if (fd < 0 || (!silent && !AskOnce(fd))) {
                state.SkipWithError("a connection failed");
                break;
            }
            fds.push_back(fd);
        }
        const auto start = std::chrono::steady_clock::now();
        srv->Stop();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (int fd : fds) close(fd);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    state.SetLabel(silent ? "silent connections" : "idle keep-alive connections");
}
BENCHMARK(BM_StopWithOpenConnections)
    ->ArgNames({"silent", "connections"})
    ->ArgsProduct({{0, 1}, {1, 4, 32}})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
