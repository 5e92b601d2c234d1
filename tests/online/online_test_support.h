// Shared helpers of the online tests: a fresh data directory, an in-process server on loopback,
// and pumping the main-thread queue until something holds (bounded, never timed).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "cloud/database.h"
#include "cloud/main_thread.h"
#include "engine/platform/data_directory.h"
#include "online/online_scene_sharing.h"
#include "server/server.h"

namespace cloud {
// Readable values in failure messages.
inline void PrintTo(const Variant& value, std::ostream* out) {
    *out << "Variant(" << static_cast<int>(value.GetType()) << ", \"" << value.ToString() << "\")";
}
}  // namespace cloud

namespace online_test {

inline std::filesystem::path FreshFolder(const std::string& name) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("smashwick-online-" + name + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Drains the main-thread queue until `done` holds; false when a generous bound passed first.
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        cloud::MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Drains the queue for a while, for checks that nothing (more) arrives.
inline void PumpFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        cloud::MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    cloud::MainThread::Drain();
}

inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A data directory of its own and, when asked, a server on loopback.
class OnlineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = FreshFolder("test");
        engine::DataDirectory::Set(folder / "data");
        SceneSharing::Install(std::make_shared<OnlineSceneSharing>());
    }
    void TearDown() override {
        SceneSharing::Install(nullptr);
        if (server) server->Stop();
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void StartServer() {
        server::ServerOptions options;
        options.dataDir = folder / "server";
        // The clients are tested here, not the access rules, unless a test asks for them.
        options.openAccess = !rules;
        // The rules name the game's scene check; the scene text is not what is tested here.
        options.contentChecks["scene"] = [](std::string_view, std::string*) { return true; };
        options.writesPerSecondPerIp = 0;  // the fake clock runs minutes of play in seconds
        options.writesPerSecondPerUid = 0;
        options.adminToken = "online-test-admin";
        // Players sign in only where a test is about accounts; elsewhere the services run as
        // against a deployment without an identity service.
        options.accounts = accounts;
        std::string error;
        server = server::Server::Start(options, &error);
        ASSERT_TRUE(server) << error;
    }
    // A direct client of one namespace of the test server, for setting up and checking data.
    cloud::Database Direct(const std::string& ns) {
        cloud::DatabaseOptions o;
        o.adminToken = "online-test-admin";
        auto db = cloud::Database::FromUrl(server->Origin() + "/?ns=" + ns, o);
        EXPECT_TRUE(db) << db.ErrorMessage();
        return db.Value();
    }
    // Writes and waits for the answer.
    static void Put(const cloud::Reference& ref, const cloud::Variant& value) {
        auto done = std::make_shared<std::atomic<int>>(0);
        ref.SetValueAsync(value, [done](const cloud::Completion& c) {
            EXPECT_TRUE(c.ok) << c.error;
            done->store(1);
        });
        ASSERT_TRUE(PumpUntil([&] { return done->load() != 0; }));
    }
    // Reads and waits for the answer.
    static cloud::Variant Get(const cloud::Reference& ref) {
        auto done = std::make_shared<std::atomic<int>>(0);
        auto value = std::make_shared<cloud::Variant>();
        ref.GetValueAsync([done, value](const cloud::Completion& c) {
            EXPECT_TRUE(c.ok) << c.error;
            *value = c.snapshot.Value();
            done->store(1);
        });
        EXPECT_TRUE(PumpUntil([&] { return done->load() != 0; }));
        return *value;
    }

    std::filesystem::path folder;
    std::unique_ptr<server::Server> server;
    bool accounts = false;  // whether the test server signs players in
    bool rules = false;     // whether the test server applies the default access rules
};

}  // namespace online_test
