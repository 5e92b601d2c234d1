// Shared helpers of the cloud tests: an in-process server on loopback in a fresh folder, and
// waiting for completions and main-thread deliveries without wall-clock assertions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "cloud/database.h"
#include "cloud/main_thread.h"
#include "server/server.h"

namespace cloud::testing_support {

inline std::filesystem::path FreshFolder(const std::string& name) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("smashwick-cloud-" + name + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = FreshFolder("test");
        options.dataDir = folder / "server";
        options.adminToken = "test-admin-token";
        // The clients are tested here, on open namespaces made on first use.
        options.openAccess = true;
        options.autoCreateNamespaces = true;
        options.writesPerSecondPerIp = 0;  // every client here writes from one address
        StartServer();
    }
    void TearDown() override {
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void StartServer() {
        std::string error;
        server = server::Server::Start(options, &error);
        ASSERT_TRUE(server) << error;
        options.port = server->Port();  // a restart comes back on the same port
    }
    Database Connect(const std::string& ns = "game", DatabaseOptions o = {}) {
        auto db = Database::FromUrl(server->Origin() + "/?ns=" + ns, std::move(o));
        EXPECT_TRUE(db) << db.ErrorMessage();
        return db.Value();
    }

    std::filesystem::path folder;
    server::ServerOptions options;
    std::unique_ptr<server::Server> server;
};

// Starts an operation and waits for its completion. The bound only keeps a broken build from
// hanging forever; nothing is asserted about how long it took.
template <class Result>
Result Await(const std::function<void(std::function<void(const Result&)>)>& start) {
    auto promise = std::make_shared<std::promise<Result>>();
    start([promise](const Result& r) { promise->set_value(r); });
    auto future = promise->get_future();
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "operation never completed";
        return Result{};
    }
    return future.get();
}

inline Completion AwaitDb(const std::function<void(CompletionCallback)>& start) {
    return Await<Completion>(start);
}

// Drains the main-thread queue until `done` holds (or a generous bound passes).
inline bool PumpUntil(const std::function<bool()>& done) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Drains the queue for a while, for checks that nothing more arrives.
inline void PumpFor(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    MainThread::Drain();
}

}  // namespace cloud::testing_support
