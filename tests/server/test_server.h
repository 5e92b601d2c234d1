#pragma once
// A server on a loopback port with a fresh data folder, and small HTTP helpers for the tests.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/server.h"
#include "testsupport/test_store.h"

namespace server::testing {

using Json = nlohmann::json;

// The two random numbers keep parallel runs apart. The folder exists on return, and deleting it is
// up to the caller.
inline std::filesystem::path FreshDir(const std::string& tag) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("smashwick-server-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string TinyPng() {
    // A 1×1 RGBA picture; only the signature and the header chunk matter to the server.
    const unsigned char bytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0, 13,
                                   'I',  'H', 'D', 'R', 0,    0,    0,    1,    0,    0, 0, 1,
                                   8,    6,   0,   0,   0,    0x1F, 0x15, 0xC4, 0x89, 0, 0, 0,
                                   0,    'I', 'E', 'N', 'D',  0xAE, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Server::Start on the run's test store (testsupport/test_store.h): the data folder's SQLite
// file, or a PostgreSQL schema of the folder's own.
inline std::unique_ptr<Server> StartTestServer(ServerOptions options, std::string* error) {
    if (options.store.empty()) options.store = testsupport::TestStoreFor(options.dataDir);
    return Server::Start(options, error);
}

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = FreshDir("test");
        options.dataDir = dir;
        options.adminToken = "test-admin-token";
        options.keepAliveSeconds = 0.2;
        // The protocol's conformance is tested on open namespaces; the access rules have their
        // own tests, which keep the defaults.
        options.openAccess = true;
        Configure(options);
        std::string error;
        srv = StartTestServer(options, &error);
        ASSERT_TRUE(srv) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
        client->set_read_timeout(10, 0);
    }
    void TearDown() override {
        client.reset();
        if (srv) srv->Stop();
        srv.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    virtual void Configure(ServerOptions&) {}

    httplib::Result Send(const std::string& method, const std::string& path,
                         const std::string& body = "", httplib::Headers headers = {},
                         const char* type = "application/json") {
        if (method == "GET") return client->Get(path, headers);
        if (method == "PUT") return client->Put(path, headers, body, type);
        if (method == "POST") return client->Post(path, headers, body, type);
        if (method == "PATCH") return client->Patch(path, headers, body, type);
        if (method == "DELETE") return client->Delete(path, headers, body, type);
        // Marks the test as failed, and the GET below only supplies a Result to return.
        ADD_FAILURE() << "unknown method " << method;
        return client->Get(path);
    }
    Json GetJson(const std::string& path) {
        auto r = client->Get(path);
        EXPECT_TRUE(r);
        // A failed connection yields null, the same value as an absent node, but the failure is
        // already recorded.
        if (!r) return Json();
        EXPECT_EQ(r->status, 200) << path << " " << r->body;
        return Json::parse(r->body, nullptr, false);
    }
    void PutJson(const std::string& path, const Json& value) {
        auto r = client->Put(path, value.dump(), "application/json");
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << path << " " << r->body;
    }

    std::filesystem::path dir;
    ServerOptions options;
    std::unique_ptr<Server> srv;
    std::unique_ptr<httplib::Client> client;
};

// One event of a stream as the client parsed it; `id` is the listener a multiplexed stream
// tagged it with ("" for the stream's own events and on plain streams).
struct SseEvent {
    std::string event;
    Json data;
    std::string id;
};

inline SseEvent ParseFrame(const std::string& frame) {
    SseEvent e;
    std::size_t at = 0;
    while (at < frame.size()) {
        std::size_t nl = frame.find('\n', at);
        if (nl == std::string::npos) nl = frame.size();
        const std::string line = frame.substr(at, nl - at);
        at = nl + 1;
        const std::size_t colon = line.find(':');
        const std::string field = line.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        if (field == "id") e.id = value;
        if (field == "event") e.event = value;
        if (field == "data") e.data = Json::parse(value, nullptr, false);
    }
    return e;
}

// Reads a server-sent event stream on a thread; the events pile up for the test to wait on.
class SseReader {
  public:
    SseReader(int port, const std::string& path) : client("127.0.0.1", port) {
        client.set_read_timeout(10, 0);
        worker = std::thread([this, path] {
            httplib::Headers headers = {{"Accept", "text/event-stream"}};
            client.Get(path, headers, [this](const char* data, std::size_t size) {
                std::lock_guard lock(mutex);
                buffer.append(data, size);
                for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
                    std::string frame = buffer.substr(0, end);
                    buffer.erase(0, end + 2);
                    SseEvent e = ParseFrame(frame);
                    if (e.event != "keep-alive")
                        events.push_back(e);
                    else
                        ++keepAlives;
                }
                changed.notify_all();
                return !stop;
            });
            std::lock_guard lock(mutex);
            ended = true;
            changed.notify_all();
        });
    }
    ~SseReader() {
        stop = true;
        worker.join();
    }
    // Waits until at least `n` events (keep-alives not counted) arrived, up to 10 s.
    std::vector<SseEvent> WaitFor(std::size_t n) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10),
                         [&] { return events.size() >= n || ended; });
        return events;
    }
    bool WaitEnded() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ended; });
    }
    int KeepAlives() {
        std::lock_guard lock(mutex);
        return keepAlives;
    }
    bool WaitKeepAlive() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return keepAlives > 0; });
    }

  private:
    httplib::Client client;
    std::thread worker;
    // Guards buffer, events, keepAlives and ended. The stop flag is atomic because the destructor
    // sets it without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::string buffer;
    std::vector<SseEvent> events;
    int keepAlives = 0;
    bool ended = false;
    std::atomic<bool> stop{false};
};

}  // namespace server::testing
