// 64 players adding to one shared counter at once on a loopback server, 50 additions each, each
// player waiting for one addition's answer before the next (as the game does, one counter
// event after another). Arg 0 picks the method: 0 the read-then-write with if-match the game
// used before (at most 25 tries), 1 the server's own addition in one request. Arg 1: 0 open
// namespaces, 1 the default rules with every player signed in, as a deployed server runs.
// Each run reports how many additions gave up and the requests one addition took.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <vector>

#include "cloud/increment.h"
#include "cloud/transaction.h"
#include "cloud/worker_pool.h"
#include "engine/platform/log.h"
#include "server/server.h"

namespace {

constexpr int kPlayers = 64, kEach = 50;
constexpr const char* kAdmin = "bench-counters-admin";
constexpr const char* kCounter = "/ZOR%202/Users/ActiveUsers.json?ns=rest";

// One player's device: a connection of its own and one thread that sends its requests in
// turn, so 64 players put 64 requests on the wire at once (the game's shared pool would let
// only four of them out of one process).
class DeviceTransport : public cloud::Transport {
  public:
    explicit DeviceTransport(int port) : client_("127.0.0.1", port) {
        client_.set_keep_alive(true);
        client_.set_tcp_nodelay(true);
        client_.set_read_timeout(30, 0);
    }
    std::atomic<int> requests{0};

    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override {
        ++requests;
        pool_.Post([this, request = std::move(request), done = std::move(done)] {
            done(Exchange(request));
        });
    }
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest, cloud::StreamCallbacks) override {
        return nullptr;
    }
    // Joins the thread; the requests still queued are dropped. Before the last reference goes,
    // so that the thread never ends the transport it runs on.
    void Stop() { pool_.Shutdown(); }

  private:
    cloud::HttpResponse Exchange(const cloud::HttpRequest& request) {
        const std::size_t host = request.url.find("//");
        const std::string target = request.url.substr(request.url.find('/', host + 2));
        httplib::Headers headers;
        std::string contentType = "application/json";
        for (const auto& [name, value] : request.headers) {
            if (name == "Content-Type") {
                contentType = value;
            } else {
                headers.emplace(name, value);
            }
        }
        httplib::Result r = request.method == "GET"
                                ? client_.Get(target, headers)
                                : client_.Put(target, headers, request.body, contentType);
        cloud::HttpResponse out;
        if (!r) {
            out.error = "network error: " + httplib::to_string(r.error());
            return out;
        }
        out.status = r->status;
        out.body = r->body;
        for (const auto& [name, value] : r->headers) out.headers.emplace_back(name, value);
        return out;
    }

    httplib::Client client_;
    cloud::WorkerPool pool_{1};
};

// The increment as it was before the server added: read, add one, write if nothing changed.
void ReadThenWrite(const cloud::Reference& counter, cloud::CompletionCallback done) {
    cloud::Transaction(
        counter,
        [](const cloud::Variant& v) -> std::optional<cloud::Variant> {
            if (v.IsNone() || v.IsMap() || v.IsList()) return std::nullopt;
            auto n = v.ToInt64();
            if (!n || *n == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
            return cloud::Variant(*n + 1);
        },
        std::move(done), 25);
}

void BM_SharedCounter64Players(benchmark::State& state) {
    const bool serverAdds = state.range(0) != 0;
    const bool rules = state.range(1) != 0;
    server::ServerOptions o;
    o.dataDir = std::filesystem::temp_directory_path() /
                ("smashwick-bench-counters-" + std::to_string(std::random_device{}()));
    o.openAccess = !rules;
    o.adminToken = kAdmin;
    o.writesPerSecondPerIp = 0;  // every player writes from loopback
    o.writesPerSecondPerUid = 0;
    o.signUpsPerMinutePerIp = 0;
    std::string error;
    auto srv = server::Server::Start(o, &error);
    if (!srv) {
        state.SkipWithError(error.c_str());
        return;
    }
    httplib::Client admin("127.0.0.1", srv->Port());
    admin.set_bearer_token_auth(kAdmin);
    httplib::Client signUp("127.0.0.1", srv->Port());
    std::vector<std::shared_ptr<DeviceTransport>> devices;
    std::vector<cloud::Reference> counters;
    for (int p = 0; p < kPlayers; ++p) {
        std::string url = srv->Origin() + "/?ns=rest";
        if (rules) {
            auto r = signUp.Post("/v1/accounts:signUp", R"({"returnSecureToken":true})",
                                 "application/json");
            if (!r || r->status != 200) {
                state.SkipWithError("sign-up failed");
                return;
            }
            url += "&auth=" + nlohmann::json::parse(r->body)["idToken"].get<std::string>();
        }
        devices.push_back(std::make_shared<DeviceTransport>(srv->Port()));
        cloud::DatabaseOptions dbo;
        dbo.transport = devices.back();
        counters.push_back(
            cloud::Database::FromUrl(url, dbo).Value().Root().Child("ZOR 2/Users/ActiveUsers"));
    }

    std::int64_t additions = 0, gaveUp = 0, requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reset = admin.Put(kCounter, "0", "application/json");
        if (!reset || reset->status != 200) {
            state.SkipWithError("the counter could not be reset");
            break;
        }
        for (auto& d : devices) d->requests = 0;
        state.ResumeTiming();
        std::atomic<int> failures{0};
        std::vector<std::thread> players;
        for (int p = 0; p < kPlayers; ++p)
            players.emplace_back([&, p] {
                for (int i = 0; i < kEach; ++i) {
                    std::promise<bool> answered;
                    auto done = [&answered](const cloud::Completion& c) {
                        answered.set_value(c.ok);
                    };
                    if (serverAdds) {
                        cloud::Increment(counters[p], done);
                    } else {
                        ReadThenWrite(counters[p], done);
                    }
                    if (!answered.get_future().get()) failures++;
                }
            });
        for (auto& t : players) t.join();
        state.PauseTiming();
        auto stored = admin.Get(kCounter);
        const int counted = stored && stored->status == 200 ? std::stoi(stored->body) : -1;
        if (counted != kPlayers * kEach - failures.load()) {
            std::fprintf(stderr, "counted %d, %d additions reported success\n", counted,
                         kPlayers * kEach - failures.load());
            state.SkipWithError("the counter lost or doubled an addition");
        }
        additions += kPlayers * kEach;
        gaveUp += failures.load();
        for (auto& d : devices) requests += d->requests.load();
        state.ResumeTiming();
    }
    state.counters["gave_up"] =
        benchmark::Counter(static_cast<double>(gaveUp), benchmark::Counter::kAvgIterations);
    state.counters["requests_per_addition"] =
        benchmark::Counter(additions ? static_cast<double>(requests) / additions : 0.0);
    state.counters["additions/s"] =
        benchmark::Counter(static_cast<double>(additions), benchmark::Counter::kIsRate);
    for (auto& d : devices) d->Stop();
    srv->Stop();
    std::filesystem::remove_all(o.dataDir);
}
BENCHMARK(BM_SharedCounter64Players)
    ->ArgNames({"server_adds", "rules"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // A give-up of the read-then-write is a warning line each; thousands of them would drown
    // the figures.
    engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
