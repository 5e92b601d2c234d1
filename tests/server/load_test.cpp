// The server under a CI-sized crowd: 2,000 event streams from one address at once. Every one
// opens, the health check still answers, one write reaches them all, and once they hang up the
// server lets go of every socket they held. bench/server_capacity.cpp measures the full size.

#include <gtest/gtest.h>

#include "tests/server/load_client.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

constexpr std::size_t kStreams = 2000;
constexpr int kPaths = 20;  // 100 listeners on each

class LoadTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override {
        // Every stream comes from loopback; the per-address limits would refuse most of them.
        o.maxConnectionsPerIp = 0;
        o.maxStreamsPerIp = 0;
        o.writesPerSecondPerIp = 0;
        // A server that notices a hang-up only when its next keep-alive fails would hold every
        // closed stream's socket for this long; the test must see it let go well before.
        o.keepAliveSeconds = 30;
    }
};

std::string StreamPath(int i) {
    return "/load/p" + std::to_string(i) + ".json";
}

// Open descriptors of this process (client and in-process server together), polled until
// they are at most `limit` or 10 s have passed.
int FdsSettleTo(int limit) {
    int fds = CountEntries("/proc/self/fd");
    for (auto until = LoadClock::now() + std::chrono::seconds(10);
         fds > limit && LoadClock::now() < until; fds = CountEntries("/proc/self/fd"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fds;
}

TEST_F(LoadTest, TwoThousandStreamsOpenHearOneWriteAndLetGoOfTheirSockets) {
    ASSERT_GE(RaiseFileLimit(), 3 * kStreams) << "too few descriptors for the streams' two ends";
    PutJson("/load/p0/v.json", "before");
    LoadClient load("127.0.0.1", srv->Port(), 2);
    const int baseline = CountEntries("/proc/self/fd");

    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kStreams; ++i)
        paths.push_back(StreamPath(static_cast<int>(i % kPaths)));
    load.OpenStreams(paths);
    ASSERT_TRUE(load.WaitStreams(kStreams, std::chrono::seconds(60)))
        << load.StreamsOpened() << " of " << kStreams << " streams had their first put; "
        << load.StreamsEnded() << " ended, the first: " << load.FirstStreamFailure();

    // A lockout, not a slow answer, is what fails here.
    const LoadAnswer health = load.Fetch("GET", "/health", "", std::chrono::seconds(10));
    EXPECT_EQ(health.status, 200) << health.error << " " << health.body;

    // One write at the parent of every stream's path.
    Json all = Json::object();
    for (int i = 0; i < kPaths; ++i)
        all[std::string("p").append(std::to_string(i))] = {{"v", "load-mark"}};
    load.Expect("load-mark");
    const LoadAnswer write = load.Fetch("PUT", "/load.json", all.dump());
    EXPECT_EQ(write.status, 200) << write.error << " " << write.body;
    EXPECT_TRUE(load.WaitHeard(kStreams, std::chrono::seconds(30)))
        << load.Heard() << " of " << kStreams << " streams heard the write";
    EXPECT_EQ(load.StreamsEnded(), 0u) << load.FirstStreamFailure();

    load.CloseStreams();
    // A few descriptors of slack: the fixture's own client may hold a connection or not.
    const int settled = FdsSettleTo(baseline + 4);
    EXPECT_LE(settled, baseline + 4) << "descriptors still open 10 s after the streams closed "
                                     << "(baseline " << baseline << ")";

    // The hub still serves: a fresh stream opens with the last write and hears the next one.
    LoadClient fresh("127.0.0.1", srv->Port(), 1);
    fresh.OpenStreams({StreamPath(0)});
    ASSERT_TRUE(fresh.WaitStreams(1, std::chrono::seconds(10))) << fresh.FirstStreamFailure();
    fresh.Expect("after-close");
    PutJson("/load/p0/v.json", "after-close");
    EXPECT_TRUE(fresh.WaitHeard(1, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace server::testing
