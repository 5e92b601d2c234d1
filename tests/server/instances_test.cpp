// Several servers on one PostgreSQL store, as behind a load balancer: what one answers, the
// others know. Runs only when the run names a database (make test-postgres).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/server/test_server.h"

namespace server::testing {
namespace {

class InstancesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::TestPostgres().empty())
            GTEST_SKIP() << "needs SMASHWICK_TEST_POSTGRES (make test-postgres)";
        shared = FreshDir("instances");
        const std::string store = testsupport::TestStoreFor(shared);
        // One signing secret and one folder of blobs for all, as the operator gives them.
        std::ofstream(shared / "secret") << std::string(64, 'a') << "\n";
        for (int i = 0; i < 2; ++i) {
            ServerOptions o;
            o.dataDir = shared / ("instance" + std::to_string(i));
            o.store = store;
            o.blobDir = shared / "blobs";
            o.secretFile = shared / "secret";
            o.adminToken = "test-admin-token";
            o.openAccess = false;
            o.writesPerSecondPerIp = 0;
            o.signUpsPerMinutePerIp = 0;
            o.keepAliveSeconds = 0.2;  // a reader that stops hears its stream end soon
            Configure(o);
            std::string error;
            servers[i] = Server::Start(o, &error);
            ASSERT_TRUE(servers[i]) << error;
            clients[i] = std::make_unique<httplib::Client>("127.0.0.1", servers[i]->Port());
            clients[i]->set_read_timeout(10, 0);
        }
    }
    void TearDown() override {
        for (auto& c : clients) c.reset();
        for (auto& s : servers)
            if (s) s->Stop();
        std::error_code ec;
        if (!shared.empty()) std::filesystem::remove_all(shared, ec);
    }
    virtual void Configure(ServerOptions&) {}
    static httplib::Headers Admin() { return {{"Authorization", "Bearer test-admin-token"}}; }
    int Put(int at, const std::string& path, const Json& value,
            httplib::Headers headers = Admin()) {
        auto r = clients[at]->Put(path, headers, value.dump(), "application/json");
        return r ? r->status : 0;
    }
    Json Get(int at, const std::string& path) {
        auto r = clients[at]->Get(path, Admin());
        return r && r->status == 200 ? Json::parse(r->body, nullptr, false) : Json("no answer");
    }

    std::filesystem::path shared;
    std::unique_ptr<Server> servers[2];
    std::unique_ptr<httplib::Client> clients[2];
};

// A stream on one instance hears the writes made on the other, in the order they committed,
// and a reader there sees them at once.
TEST_F(InstancesTest, AStreamOnOneHearsTheWritesOfTheOtherInOrder) {
    ASSERT_EQ(Put(0, "/feed/n.json", 0), 200);
    SseReader stream(servers[1]->Port(), "/feed.json?auth=test-admin-token");
    ASSERT_EQ(stream.WaitFor(1).size(), 1u);  // the first snapshot
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(Put(i % 2, "/feed/n.json", i), 200);
    const auto events = stream.WaitFor(21);
    ASSERT_EQ(events.size(), 21u);
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(events[i].event, "put");
        EXPECT_EQ(events[i].data["data"], i) << events[i].data.dump();
    }
    EXPECT_EQ(Get(1, "/feed/n.json"), 20);
}

// Compare-and-set by ETag and the server's increment stay exact when two instances take
// writes at once: no count is lost and no stale ETag wins.
TEST_F(InstancesTest, IncrementsAndETagsStayExactAcrossInstances) {
    ASSERT_EQ(Put(0, "/count.json", 0), 200);
    constexpr int kEach = 40;
    std::atomic<int> failures{0};
    auto add = [&](int at) {
        httplib::Client c("127.0.0.1", servers[at]->Port());
        for (int i = 0; i < kEach; ++i) {
            auto r =
                c.Put("/count.json", Admin(), R"({".sv":{"increment":1}})", "application/json");
            if (!r || r->status != 200) ++failures;
        }
    };
    std::thread a(add, 0), b(add, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Get(0, "/count.json"), 2 * kEach);

    httplib::Headers etag = Admin();
    etag.emplace("X-ETag", "true");
    auto first = clients[0]->Get("/count.json", etag);
    ASSERT_TRUE(first);
    const std::string tag = first->get_header_value("ETag");
    ASSERT_FALSE(tag.empty());
    httplib::Headers ifMatch = Admin();
    ifMatch.emplace("if-match", tag);
    EXPECT_EQ(Put(1, "/count.json", 1000, ifMatch), 200);
    EXPECT_EQ(Put(0, "/count.json", 2000, ifMatch), 412);  // the other instance changed it
    EXPECT_EQ(Get(0, "/count.json"), 1000);
}

// An account revoked through one instance is refused by the other soon after.
TEST_F(InstancesTest, ARevocationOnOneIsHonouredByTheOther) {
    auto signUp = clients[0]->Post("/v1/accounts:signUp", R"({"returnSecureToken": true})",
                                   "application/json");
    ASSERT_TRUE(signUp && signUp->status == 200);
    const Json body = Json::parse(signUp->body);
    const std::string uid = body["localId"], token = body["idToken"];
    const std::string entry = "/LEADERBOARD/all/" + uid + ".json?auth=" + token;
    const Json score = {{".value", 5}, {".priority", 5}};
    ASSERT_EQ(Put(1, entry, score, {}), 200);
    auto revoked = clients[0]->Post("/v1/accounts:revoke", Admin(), Json{{"uid", uid}}.dump(),
                                    "application/json");
    ASSERT_TRUE(revoked && revoked->status == 200);
    int status = 0;
    for (int i = 0; i < 100 && status != 401; ++i) {
        status = Put(1, entry, score, {});
        if (status != 401) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 401);
}

// A load balancer may give a multiplexed stream's control requests to an instance that does
// not hold the stream: the change still reaches it, the answer comes back to the asker, and a
// stream no instance holds is gone (410).
TEST_F(InstancesTest, AMultiplexedStreamIsControlledThroughAnyInstance) {
    ASSERT_EQ(Put(0, "/feed/n.json", 1), 200);
    SseReader mux(servers[0]->Port(), "/.multiplex?auth=test-admin-token");
    auto first = mux.WaitFor(1);
    ASSERT_EQ(first.size(), 1u);
    const std::string id = first[0].data.value("stream", "");
    ASSERT_FALSE(id.empty());
    auto control = [&](int at, const std::string& stream, const Json& body) {
        return clients[at]->Post("/.multiplex/" + stream, Admin(), body.dump(), "application/json");
    };
    auto added = control(1, id, Json::array({{{"listen", "a"}, {"path", "/feed"}}}));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, 200) << added->body;
    EXPECT_EQ(Json::parse(added->body, nullptr, false), Json::parse(R"([{"listen":"a"}])"));
    ASSERT_EQ(Put(1, "/feed/n.json", 2), 200);
    const auto events = mux.WaitFor(3);  // the stream's name, the snapshot, the write
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].id, "a");
    EXPECT_EQ(events[1].data["data"], Json({{"n", 1}}));
    EXPECT_EQ(events[2].id, "a");
    EXPECT_EQ(events[2].data["data"], 2);

    auto gone = control(1, "NoSuchStreamAnywhere00", Json{{"unlisten", "a"}});
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 410);
}

// The database restarting under running servers: the write it cuts off fails with an error,
// the next ones succeed on a new connection, and streams hear writes made after the restart.
TEST_F(InstancesTest, ADatabaseRestartIsRiddenOut) {
    const char* restart = std::getenv("SMASHWICK_TEST_POSTGRES_RESTART");
    if (!restart)
        GTEST_SKIP() << "needs a cluster of its own (scripts/with-postgres --restartable)";
    ASSERT_EQ(Put(0, "/feed/n.json", 1), 200);
    SseReader stream(servers[1]->Port(), "/feed.json?auth=test-admin-token");
    ASSERT_EQ(stream.WaitFor(1).size(), 1u);
    ASSERT_EQ(std::system((std::string(restart) + " >/dev/null 2>&1").c_str()), 0);
    int status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = Put(0, "/feed/n.json", 2);
        if (status != 200) {
            EXPECT_EQ(status, 503);  // a storage error, never a wrong answer
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_EQ(status, 200);
    EXPECT_EQ(Get(1, "/feed/n.json"), 2);
    const auto events = stream.WaitFor(2);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().data["data"], 2);
}

// Instances that share no folder, each with its own, keep every object's bytes in the database:
// what one stores, replaces or deletes, the other serves the same at once.
class InstancesWithoutASharedFolderTest : public InstancesTest {
  protected:
    void Configure(ServerOptions& o) override {
        o.blobDir = o.dataDir / "own-blobs";
        o.blobStore = BlobStore::DATABASE;
    }
    std::string Media(int at, const std::string& name) {
        auto r = clients[at]->Get("/v0/b/smashwick/o/" + name + "?alt=media", Admin());
        if (!r) return "<no answer>";
        return r->status == 200 ? r->body : "<" + std::to_string(r->status) + ">";
    }
    int Upload(int at, const std::string& name, const std::string& data) {
        auto r = clients[at]->Post("/v0/b/smashwick/o?name=" + name, Admin(), data, "text/plain");
        return r ? r->status : 0;
    }
};

TEST_F(InstancesWithoutASharedFolderTest, AnObjectStoredOnOneIsServedAndRetiredOnTheOther) {
    ASSERT_EQ(Upload(0, "misc%2Fx", "first"), 200);
    EXPECT_EQ(Media(1, "misc%2Fx"), "first");
    ASSERT_EQ(Upload(1, "misc%2Fx", "second"), 200);
    EXPECT_EQ(Media(0, "misc%2Fx"), "second");
    auto gone = clients[0]->Delete("/v0/b/smashwick/o/misc%2Fx", Admin());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 204);
    EXPECT_EQ(Media(1, "misc%2Fx"), "<404>");
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(
            std::filesystem::is_empty(shared / ("instance" + std::to_string(i)) / "own-blobs"));
}

}  // namespace
}  // namespace server::testing
