// smashwick-server's capacity, measured as operators run it: the program in a process of its
// own on loopback, with every per-address and per-player limit off, under
//   - 10,000 event streams of 100 players (100 listeners on each of 100 paths), and while they
//     are open the health check's latency, how fast one write reaches its listeners, the
//     server's memory and threads, and 64 writers' acknowledged writes;
//   - the same 64 writers without streams;
//   - 2,000 idle and 2,000 slowloris connections, against a fresh client's health check;
//   - 2,000 streams hanging up at once, until the server is back to its descriptors and threads.
// Each benchmark starts a fresh server and runs once; its measures are counters, and a table at
// the end sets them beside their goals. Every wait has a deadline, so a server that fails a goal
// is reported, never waited for.
//
// SMASHWICK_BENCH_OLD_SERVER=1 leaves out --connections-per-address and --streams-per-address,
// for a server from before the event-driven core, which refuses flags it does not know.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "bench/server_process.h"
#include "tests/server/load_client.h"

namespace {

using namespace server::testing;
using namespace bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kPlayers = 100;
constexpr int kListenersPerPlayer = 100;
constexpr std::size_t kStreams = kPlayers * kListenersPerPlayer;
constexpr int kWriters = 64;
constexpr int kClientThreads = 4;
const milliseconds kProbeTimeout(2000);

double Cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// The program in a child process with a fresh data folder, as the operator (the default rules
// let no anonymous caller write or stream the benchmark's paths). The admin token is made
// here for this run, and lives only in a 0600 file in the data folder and in the requests.
class ServerProcess {
  public:
    ServerProcess() {
        dir_ = std::filesystem::temp_directory_path() / ("smashwick-capacity-" + RandomHex(8));
        std::filesystem::create_directories(dir_);
        token_ = RandomHex(24);
        const auto tokenFile = dir_ / "admin-token";
        if (!WritePrivateFile(tokenFile, token_ + "\n")) {
            error_ = "cannot write " + tokenFile.string();
            return;
        }
        std::vector<std::string> args = {SMASHWICK_SERVER_PROGRAM, "--port", "0", "--quiet"};
        auto flag = [&](const char* name, std::string value) {
            args.push_back(name);
            args.push_back(std::move(value));
        };
        flag("--data", (dir_ / "data").string());
        flag("--admin-token-file", tokenFile.string());
        flag("--writes-per-address", "0");
        flag("--writes-per-player", "0");
        if (!std::getenv("SMASHWICK_BENCH_OLD_SERVER")) {
            flag("--streams-per-address", "0");
            flag("--connections-per-address", "0");
        }
        if (!program_.Start(args)) error_ = program_.Error();
    }
    ~ServerProcess() {
        program_.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    int Port() const { return program_.Port(); }
    std::string Credential() const { return "Authorization: Bearer " + token_ + "\r\n"; }

    double RssKb() const { return program_.RssKb(); }
    int Threads() const { return program_.Threads(); }
    int Fds() const { return program_.Fds(); }

  private:
    std::filesystem::path dir_;
    std::string token_, error_;
    ServedProgram program_;
};

// Starts the server and a client for it, or skips the benchmark with the reason.
struct Setup {
    ServerProcess server;
    std::unique_ptr<LoadClient> client;

    explicit Setup(benchmark::State& state) {
        if (!server.Ok()) {
            state.SkipWithError(server.Error().c_str());
            return;
        }
        client = std::make_unique<LoadClient>("127.0.0.1", server.Port(), kClientThreads,
                                              server.Credential());
        if (client->Fetch("GET", "/health").status != 200) {
            state.SkipWithError("the server does not answer /health");
            client.reset();
        }
    }
};

struct Latency {
    double p50 = 0, p99 = 0, max = 0;
    int timeouts = 0, probes = 0;
};

// `count` health checks, each from a fresh connection, `spacing` apart; one that gets no answer
// counts as the probe timeout. Stops early after 10 timeouts, so a locked-out server costs
// seconds, not minutes.
Latency ProbeHealth(LoadClient& client, int count, milliseconds spacing) {
    std::vector<double> ms;
    Latency out;
    for (int i = 0; i < count && out.timeouts < 10; ++i) {
        const LoadAnswer a = client.Fetch("GET", "/health", "", kProbeTimeout);
        const bool answered = a.status == 200;
        ms.push_back(answered ? a.milliseconds : static_cast<double>(kProbeTimeout.count()));
        if (!answered) ++out.timeouts;
        std::this_thread::sleep_for(spacing);
    }
    out.probes = static_cast<int>(ms.size());
    out.p50 = Percentile(ms, 50);
    out.p99 = Percentile(ms, 99);
    out.max = Percentile(ms, 100);
    return out;
}

struct WriteRate {
    double perSecond = 0;
    std::uint64_t acknowledged = 0, failed = 0;
    std::string firstError;
};

// `writers` keep-alive connections, each sending a small PUT as soon as its last one was
// answered, for `duration`.
WriteRate RunWriters(LoadClient& client, int writers, milliseconds duration) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
        std::uint64_t ok = 0, failed = 0;
        std::string firstError;
        LoadClock::time_point end;
        LoadClock::time_point
            lastAck;  // a writer the server never answers must not stretch the time
    };
    auto shared = std::make_shared<Shared>();
    const auto start = LoadClock::now();
    shared->end = start + duration;
    shared->running = writers;
    // One writer's loop: each answer sends the next write until the time is up.
    struct Writer : std::enable_shared_from_this<Writer> {
        LoadClient& client;
        LoadClient::Connection connection;
        std::shared_ptr<Shared> shared;
        int index;
        int written = 0;
        Writer(LoadClient& c, LoadClient::Connection conn, std::shared_ptr<Shared> s, int i)
            : client(c), connection(std::move(conn)), shared(std::move(s)), index(i) {}
        void Next() {
            const std::string path =
                "/bench/w" + std::to_string(index) + "/n" + std::to_string(written % 100) + ".json";
            const std::string body = "{\"n\":" + std::to_string(written++) + "}";
            connection.Send(client.RequestText("PUT", path, body, true),
                            [self = shared_from_this()](const LoadAnswer& a) { self->Heard(a); });
        }
        void Heard(const LoadAnswer& a) {
            bool more = false;
            {
                std::lock_guard lock(shared->mutex);
                if (a.status == 200) {
                    ++shared->ok;
                    shared->lastAck = LoadClock::now();
                } else {
                    ++shared->failed;
                    if (shared->firstError.empty())
                        shared->firstError =
                            a.status ? "answered " + std::to_string(a.status) + " " + a.body
                                     : a.error;
                }
                more = a.status != 0 && LoadClock::now() < shared->end;
                if (!more && --shared->running == 0) shared->done.notify_all();
            }
            if (more) Next();
        }
    };
    std::vector<std::shared_ptr<Writer>> all;
    for (int t = 0; t < writers; ++t) {
        all.push_back(std::make_shared<Writer>(client, client.Connect(), shared, t));
        all.back()->Next();
    }
    WriteRate out;
    {
        // A writer still waiting 10 s after the end counts as one failed write.
        std::unique_lock lock(shared->mutex);
        shared->done.wait_until(lock, shared->end + seconds(10),
                                [&] { return shared->running == 0; });
        const double elapsed = std::chrono::duration<double>(shared->lastAck - start).count();
        out.perSecond = elapsed > 0 ? static_cast<double>(shared->ok) / elapsed : 0;
        out.acknowledged = shared->ok;
        out.failed = shared->failed + static_cast<std::uint64_t>(std::max(0, shared->running));
        out.firstError = shared->firstError;
        if (out.firstError.empty() && shared->running > 0) out.firstError = "no answer";
    }
    for (auto& w : all) w->connection.Close();
    return out;
}

std::string StreamPath(int player) {
    return "/bench/p" + std::to_string(player) + ".json";
}

// Opens `count` streams spread evenly over the players' paths; reports how many opened.
std::size_t OpenPlayerStreams(benchmark::State& state, LoadClient& client, std::size_t count) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i)
        paths.push_back(StreamPath(static_cast<int>(i % kPlayers)));
    const auto start = LoadClock::now();
    client.OpenStreams(paths);
    client.WaitStreams(count, seconds(30));
    const std::size_t opened = client.StreamsOpened();
    const std::string prefix = "streams" + std::to_string(count) + "_";
    Report(state, prefix + "opened", static_cast<double>(opened), "", std::to_string(count),
           opened == count);
    Report(state, prefix + "open_s",
           std::chrono::duration<double>(LoadClock::now() - start).count(), "s");
    if (opened < count)
        std::fprintf(stderr, "%zu of %zu streams opened within 30 s; first failure: %s\n", opened,
                     count, client.FirstStreamFailure().c_str());
    return opened;
}

// A write whose value is `token` and the milliseconds until each of `listeners` heard it; a
// listener that did not hear it within `timeout` counts as the timeout.
std::vector<double> WriteAndListen(LoadClient& client, const std::string& method,
                                   const std::string& path, const std::string& body,
                                   const std::string& token, std::size_t listeners,
                                   milliseconds timeout) {
    client.Expect(token);
    const auto since = LoadClock::now();
    const LoadAnswer a = client.Fetch(method, path, body, timeout);
    if (a.status != 200)
        std::fprintf(stderr, "%s %s: %s\n", method.c_str(), path.c_str(),
                     a.status ? ("answered " + std::to_string(a.status)).c_str() : a.error.c_str());
    else
        client.WaitHeard(listeners, timeout);
    std::vector<double> ms = client.HeardAfter(since);
    if (ms.size() < listeners) ms.resize(listeners, static_cast<double>(timeout.count()));
    return ms;
}

void BM_TenThousandStreams(benchmark::State& state) {
    for (auto _ : state) {
        Setup setup(state);
        if (!setup.client) return;
        ServerProcess& server = setup.server;
        LoadClient& client = *setup.client;
        std::this_thread::sleep_for(milliseconds(200));
        const double rssBefore = server.RssKb();
        const std::size_t opened = OpenPlayerStreams(state, client, kStreams);
        std::this_thread::sleep_for(milliseconds(500));
        const double rssWith = server.RssKb();
        Report(state, "rss_before_mb", rssBefore / 1024, "MB");
        Report(state, "rss_with_streams_mb", rssWith / 1024, "MB");
        const double perStream = opened ? (rssWith - rssBefore) / static_cast<double>(opened) : 0;
        Report(state, "rss_per_stream_kb", perStream, "KB", "<= 64", opened > 0 && perStream <= 64);
        const int threads = server.Threads();
        Report(state, "threads_with_streams", threads, "", "<= " + std::to_string(2 * int(Cores())),
               threads <= 2 * Cores());

        const Latency health = ProbeHealth(client, 300, milliseconds(2));
        Report(state, "health_p50_ms", health.p50, "ms");
        Report(state, "health_p99_ms", health.p99, "ms", "<= 20",
               health.timeouts == 0 && health.p99 <= 20);
        Report(state, "health_timeouts", health.timeouts, "", "0", health.timeouts == 0);

        // One player's path at a time: its 100 listeners.
        std::vector<double> pathMs;
        std::size_t pathMissed = 0;
        for (int player : {0, 25, 50, 75, 99}) {
            const std::string token = "mark-" + RandomHex(6);
            auto ms = WriteAndListen(client, "PUT", "/bench/p" + std::to_string(player) + "/v.json",
                                     "\"" + token + "\"", token, kListenersPerPlayer, seconds(5));
            pathMissed +=
                kListenersPerPlayer - std::min<std::size_t>(client.Heard(), kListenersPerPlayer);
            pathMs.insert(pathMs.end(), ms.begin(), ms.end());
        }
        Report(state, "path_write_p99_ms", Percentile(pathMs, 99), "ms", "<= 250",
               pathMissed == 0 && Percentile(pathMs, 99) <= 250);
        Report(state, "path_write_unheard", static_cast<double>(pathMissed), "", "0",
               pathMissed == 0);

        // The common parent: one write every stream hears.
        const std::string token = "mark-" + RandomHex(6);
        nlohmann::json all = nlohmann::json::object();
        for (int p = 0; p < kPlayers; ++p)
            all[std::string("p").append(std::to_string(p))] = {{"v", token}};
        auto parentMs =
            WriteAndListen(client, "PUT", "/bench.json", all.dump(), token, kStreams, seconds(10));
        const std::size_t parentMissed = kStreams - std::min(client.Heard(), kStreams);
        Report(state, "parent_write_p99_ms", Percentile(parentMs, 99), "ms", "<= 250",
               parentMissed == 0 && Percentile(parentMs, 99) <= 250);
        Report(state, "parent_write_max_ms", Percentile(parentMs, 100), "ms");
        Report(state, "parent_write_unheard", static_cast<double>(parentMissed), "", "0",
               parentMissed == 0);

        const WriteRate writes = RunWriters(client, kWriters, seconds(3));
        Report(state, "writes_per_s_with_streams", writes.perSecond, "1/s", ">= 30000",
               writes.failed == 0 && writes.perSecond >= 30000);
        if (writes.failed)
            std::fprintf(stderr, "%llu writes failed, the first: %s\n",
                         static_cast<unsigned long long>(writes.failed), writes.firstError.c_str());
        Report(state, "streams_ended_by_server", static_cast<double>(client.StreamsEnded()), "",
               "0", client.StreamsEnded() == 0);
        client.CloseStreams();
    }
}
BENCHMARK(BM_TenThousandStreams)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_WritesWithoutStreams(benchmark::State& state) {
    for (auto _ : state) {
        Setup setup(state);
        if (!setup.client) return;
        const WriteRate writes = RunWriters(*setup.client, kWriters, seconds(3));
        Report(state, "writes_per_s", writes.perSecond, "1/s");
        Report(state, "writes_failed", static_cast<double>(writes.failed), "", "0",
               writes.failed == 0);
        if (writes.failed)
            std::fprintf(stderr, "the first failed write: %s\n", writes.firstError.c_str());
    }
}
BENCHMARK(BM_WritesWithoutStreams)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_IdleAndSlowConnections(benchmark::State& state) {
    for (auto _ : state) {
        Setup setup(state);
        if (!setup.client) return;
        LoadClient& client = *setup.client;
        // Probes 10 ms apart, for about three seconds: each slowloris connection sends a few
        // bytes meanwhile.
        const Latency baseline = ProbeHealth(client, 300, milliseconds(10));
        const auto opening = LoadClock::now();
        client.OpenIdleAndSlow(2000, 2000, seconds(1));
        Report(state, "lingerers_open_s",
               std::chrono::duration<double>(LoadClock::now() - opening).count(), "s");
        Report(state, "lingerers_connected", static_cast<double>(client.LingerersConnected()), "",
               "4000", client.LingerersConnected() == 4000);
        const Latency during = ProbeHealth(client, 300, milliseconds(10));
        Report(state, "baseline_health_p99_ms", baseline.p99, "ms");
        Report(state, "lingering_health_p50_ms", during.p50, "ms");
        Report(state, "lingering_health_p99_ms", during.p99, "ms", "<= base + 50",
               during.timeouts == 0 && during.p99 <= baseline.p99 + 50);
        Report(state, "lingering_health_max_ms", during.max, "ms");
        Report(state, "lingering_health_timeouts", during.timeouts, "", "0", during.timeouts == 0);
        Report(state, "lingerers_closed_by_server",
               static_cast<double>(client.LingerersClosedByServer()), "");
        client.CloseIdleAndSlow();
    }
}
BENCHMARK(BM_IdleAndSlowConnections)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_Disconnect2000Streams(benchmark::State& state) {
    for (auto _ : state) {
        Setup setup(state);
        if (!setup.client) return;
        ServerProcess& server = setup.server;
        LoadClient& client = *setup.client;
        std::this_thread::sleep_for(milliseconds(200));
        const int fdsBefore = server.Fds(), threadsBefore = server.Threads();
        const std::size_t opened = OpenPlayerStreams(state, client, 2000);
        Report(state, "fds_with_streams", server.Fds(), "");
        Report(state, "threads_with_2000_streams", server.Threads(), "");
        client.CloseStreams();
        // Polled every 5 ms for at most 10 s; a count that never came back reports the 10 s.
        const milliseconds limit(10000);
        const auto start = LoadClock::now();
        double fdMs = -1, threadMs = -1;
        for (auto elapsed = milliseconds(0); (fdMs < 0 || threadMs < 0) && elapsed < limit;
             elapsed = std::chrono::duration_cast<milliseconds>(LoadClock::now() - start)) {
            if (fdMs < 0 && server.Fds() <= fdsBefore) fdMs = static_cast<double>(elapsed.count());
            if (threadMs < 0 && server.Threads() <= threadsBefore)
                threadMs = static_cast<double>(elapsed.count());
            std::this_thread::sleep_for(milliseconds(5));
        }
        if (fdMs < 0) fdMs = static_cast<double>(limit.count());
        if (threadMs < 0) threadMs = static_cast<double>(limit.count());
        Report(state, "fds_back_ms", fdMs, "ms", "<= 1000", opened > 0 && fdMs <= 1000);
        Report(state, "threads_back_ms", threadMs, "ms", "<= 1000", opened > 0 && threadMs <= 1000);
        Report(state, "fds_after", server.Fds(), "", "<= " + std::to_string(fdsBefore),
               server.Fds() <= fdsBefore);
        Report(state, "threads_after", server.Threads(), "", "<= " + std::to_string(threadsBefore),
               server.Threads() <= threadsBefore);
    }
}
BENCHMARK(BM_Disconnect2000Streams)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The client holds one descriptor per stream, the server (which inherits the limit) one more.
    const std::uint64_t files = RaiseFileLimit();
    if (files < kStreams + 1000)
        std::fprintf(stderr,
                     "only %llu descriptors allowed; the 10,000 streams will not all open\n",
                     static_cast<unsigned long long>(files));
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintTable();
    benchmark::Shutdown();
    return 0;
}
