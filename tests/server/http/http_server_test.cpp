// The transport: what it refuses before any endpoint sees a request, its time limits, the limits
// per address, slow and vanished stream listeners, the metrics, and the graceful stop.

#include <atomic>
#include <map>
#include <thread>

#include "tests/server/raw_connection.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// The value of an unlabelled (or exactly labelled) sample in a Prometheus text; -1 if absent.
double Sample(const std::string& text, const std::string& name) {
    // The newline ties the name to the start of a line and the space ends it, so a longer name
    // with the same beginning does not match. A sample on the very first line is found only
    // because Metrics() puts a newline in front.
    const std::string key = "\n" + name + " ";
    const auto at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::stod(text.substr(at + key.size()));
}

// Shrinks the server's limits so that the tests can run into them within fractions of a second and
// with small requests.
class TransportTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override {
        o.headerSeconds = 0.3;
        o.bodyProgressSeconds = 0.3;
        o.idleConnectionSeconds = 0.3;
        o.slowListenerSeconds = 0.5;
        o.maxHeaderBytes = 4096;
        // 65,536 bytes: the 60,002-byte value of the listener test still fits, the announced
        // 99,999,999 bytes do not.
        o.maxBodyBytes = 64 << 10;
        o.defaultStorageLimit = 64 << 10;
        o.storageLimits.clear();
        o.ioThreads = 2;
    }

    std::string Metrics() {
        auto r = client->Get("/metrics", {{"Authorization", "Bearer test-admin-token"}});
        EXPECT_TRUE(r);
        // The empty text makes Sample return -1, so a caller that polls simply tries again, though
        // the test is already marked as failed.
        if (!r) return "";
        EXPECT_EQ(r->status, 200) << r->body;
        return "\n" + r->body;
    }

    // Polls until the server counts `streams` open streams; false after 10 s.
    bool WaitForOpenStreams(double streams) {
        for (int i = 0; i < 1000; ++i) {
            // The counts are small whole numbers, which a double holds exactly, so == is enough. A
            // missing sample is -1 and equals no count.
            if (Sample(Metrics(), "smashwick_open_streams") == streams) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(TransportTest, RequestsTheTransportRefusesOrAnswersItself) {
    struct Case {
        const char* name;
        std::string request;
        const char* statusLine;  // the start of the first answer
        bool closes;             // the connection ends after it
    };
    const std::vector<Case> cases = {
        {"not HTTP", "HELLO THERE\r\n\r\n", "HTTP/1.1 400", true},
        {"headers past the limit",
         "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431", true},
        {"a body past the limit",
         "PUT /big.json HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 413",
         true},
        {"asks to continue",
         "PUT /c.json HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
         "Content-Length: 1\r\n\r\n",
         "HTTP/1.1 100 Continue", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own connection, because the server closes it after a refusal.
        RawConnection connection(srv->Port());
        ASSERT_TRUE(connection.Connected());
        ASSERT_TRUE(connection.Send(c.request));
        const std::string answer = connection.ReadAnswer();
        // rfind with position 0 tests only the very start of the answer, so this means "starts
        // with".
        EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << answer;
        if (c.closes) {
            EXPECT_NE(answer.find("{\"error\":"), std::string::npos) << answer;
            EXPECT_TRUE(connection.ClosedByServer());
        }
    }
    // The continued write completes once its body follows.
    RawConnection connection(srv->Port());
    ASSERT_TRUE(
        connection.Send("PUT /c.json HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                        "Content-Length: 1\r\n\r\n"));
    // The body is held back until the interim 100 has been read, so the 200 read after it must be
    // the final answer to the same request. The case in the loop never sent its body, so the 7
    // stored at /c.json comes from here.
    EXPECT_EQ(connection.ReadAnswer().rfind("HTTP/1.1 100", 0), 0u);
    ASSERT_TRUE(connection.Send("7"));
    EXPECT_EQ(connection.ReadAnswer().rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(GetJson("/c.json"), Json(7));
}

TEST_F(TransportTest, ClientsThatStallAreCutOffAndOthersAreNotHeldUp) {
    struct Case {
        const char* name;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"connects and says nothing", ""},
        {"stops inside the headers", "GET /health HTTP/1.1\r\nHost: 12"},
        {"stops inside the body",
         "PUT /stall.json HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{\"a\":"},
        {"idles after an answer", "GET /health HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    // Kept in a vector so that they all stay open and stall at the same time; the time limits then
    // run side by side instead of adding up.
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const Case& c : cases) {
        connections.push_back(std::make_unique<RawConnection>(srv->Port()));
        ASSERT_TRUE(connections.back()->Connected());
        if (!c.sent.empty()) ASSERT_TRUE(connections.back()->Send(c.sent));
    }
    // Meanwhile everybody else is served.
    for (int i = 0; i < 5; ++i) {
        // Four stalled connections face two I/O threads (ioThreads is 2), so a server that gave up
        // a thread to each of them could not answer here.
        auto r = client->Get("/health");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(connections[i]->ClosedByServer());
    }
    // The announced 50 bytes never came in full, so nothing of that write may be stored.
    EXPECT_EQ(GetJson("/stall.json"), Json(nullptr));
}

TEST_F(TransportTest, StreamsOfListenersThatLeaveOrStopReadingAreDropped) {
    // One that hangs up is forgotten at once.
    {
        RawConnection gone(srv->Port());
        ASSERT_TRUE(
            gone.Send("GET /watched.json HTTP/1.1\r\nHost: x\r\n"
                      "Accept: text/event-stream\r\n\r\n"));
        ASSERT_TRUE(WaitForOpenStreams(1));
        // Waiting for the count of 1 first matters: otherwise the 0 expected next could be the
        // count from before the stream was opened.
        gone.Close();
        EXPECT_TRUE(WaitForOpenStreams(0));
    }
    // One that stops reading is dropped once its socket took nothing for the limit, and the
    // writes and the other listener go on meanwhile.
    RawConnection slow(srv->Port(), 4096);
    ASSERT_TRUE(
        slow.Send("GET /watched.json HTTP/1.1\r\nHost: x\r\n"
                  "Accept: text/event-stream\r\n\r\n"));
    SseReader reader(srv->Port(), "/watched.json");
    // The first event arrives without any write, so the reader is known to be listening before the
    // flood starts.
    ASSERT_EQ(reader.WaitFor(1).size(), 1u);
    ASSERT_TRUE(WaitForOpenStreams(2));
    const std::string big = "\"" + std::string(60000, 'x') + "\"";
    // Nobody reads from `slow`, so what the server sends it piles up until its socket takes no
    // more. 200 writes of 60,002 bytes are about 12 MB for each listener.
    for (int i = 0; i < 200; ++i) {
        auto r = Send("PUT", "/watched/v.json", big);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200);
        // Asks for the metrics only after every twentieth write (i = 19, 39, ...) and stops early
        // once the reader's stream is the only one left.
        if (i % 20 == 19 && Sample(Metrics(), "smashwick_open_streams") == 1) break;
    }
    // Polls again because the limit of 0.5 s may run out only after the last write.
    EXPECT_TRUE(WaitForOpenStreams(1));
    // The first event came before the writes, so a second one shows that the flood reached the
    // listener that kept reading.
    EXPECT_GE(reader.WaitFor(2).size(), 2u);
}

TEST_F(TransportTest, MetricsCountRequestsStreamsAndCommitsForTheAdminOnly) {
    // Sent without the token on purpose; it is also the one request behind the 401 counted further
    // down.
    auto denied = client->Get("/metrics");
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->status, 401);
    // Gives the metrics a database request and a commit to count before they are read.
    PutJson("/m.json", 1);
    SseReader reader(srv->Port(), "/m.json");
    ASSERT_EQ(reader.WaitFor(1).size(), 1u);
    ASSERT_TRUE(WaitForOpenStreams(1));
    const std::string text = Metrics();
    EXPECT_NE(text.find("smashwick_http_requests_total{route=\"database\",status=\"200\"}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("smashwick_http_requests_total{route=\"metrics\",status=\"401\"} 1"),
              std::string::npos);
    EXPECT_GE(Sample(text, "smashwick_commit_jobs_count"), 1);
    EXPECT_GT(Sample(text, "smashwick_database_bytes"), 0);
    // At least the reader's stream and the connection that asks for the metrics are open at this
    // moment.
    EXPECT_GE(Sample(text, "smashwick_open_connections"), 2);
    // The +Inf bucket of a Prometheus histogram counts every observation, so it can be checked
    // without knowing how long a request took.
    EXPECT_NE(
        text.find("smashwick_http_request_duration_seconds_bucket{route=\"database\",le=\"+Inf\"}"),
        std::string::npos);
}

class MetricsListenerTest : public ServerTest {
  protected:
    // Port 0 leaves the choice to the system, so the test has to ask MetricsPort() for the real
    // one.
    void Configure(ServerOptions& o) override { o.metricsPort = 0; }
};

TEST_F(MetricsListenerTest, AnOwnAddressServesThemToAnyoneAndTheMainPortNot) {
    ASSERT_GT(srv->MetricsPort(), 0);
    httplib::Client metrics("127.0.0.1", srv->MetricsPort());
    auto r = metrics.Get("/metrics");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("# TYPE smashwick_open_streams gauge"), std::string::npos);
    // The extra listener serves the metrics but not the ordinary endpoints.
    auto other = metrics.Get("/health");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
    // Sent with the admin token, so a missing token cannot be the reason why the metrics are
    // absent here.
    auto main = client->Get("/metrics", {{"Authorization", "Bearer test-admin-token"}});
    ASSERT_TRUE(main);
    EXPECT_EQ(main->body.find("smashwick_open_streams"), std::string::npos);
}

class ConnectionLimitTest : public ServerTest {
  protected:
    // Three is small enough to fill by hand. The test speaks through raw connections because it
    // must decide itself which of them stay open.
    void Configure(ServerOptions& o) override { o.maxConnectionsPerIp = 3; }
};

TEST_F(ConnectionLimitTest, OneAddressHoldsOnlyItsShareOfConnections) {
    const std::string health = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(srv->Port()));
        // The answer proves that the server has taken the connection in before the next one is
        // opened. HTTP/1.1 then keeps it open, so it goes on holding its place.
        ASSERT_TRUE(held.back()->Send(health));
        ASSERT_EQ(held.back()->ReadAnswer().rfind("HTTP/1.1 200", 0), 0u) << i;
    }
    // Sends nothing: the 429 has to come for the connection itself, not for a request.
    RawConnection refused(srv->Port());
    EXPECT_EQ(refused.ReadAnswer().rfind("HTTP/1.1 429", 0), 0u);
    EXPECT_TRUE(refused.ClosedByServer());
    // A connection that ends gives its place back.
    held.pop_back();
    // The server may notice the closed connection a little later, hence the retries. Each `again`
    // closes at the end of its turn, so failed tries do not pile up, and the first 200 ends the
    // test as passed.
    for (int i = 0; i < 500; ++i) {
        RawConnection again(srv->Port());
        again.Send(health);
        if (again.ReadAnswer().rfind("HTTP/1.1 200", 0) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the connection's place never came back";
}

class StreamLimitTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override { o.maxStreamsPerIp = 2; }
};

TEST_F(StreamLimitTest, OneAddressHoldsOnlyItsShareOfStreams) {
    std::vector<std::unique_ptr<SseReader>> streams;
    for (int i = 0; i < 2; ++i) {
        streams.push_back(std::make_unique<SseReader>(srv->Port(), "/s.json"));
        // The first event shows that the stream is open and counted before the next one is asked
        // for.
        ASSERT_EQ(streams.back()->WaitFor(1).size(), 1u);
    }
    // A refused stream is an ordinary, finished answer, so a plain Get returns with it.
    auto third = client->Get("/s.json", {{"Accept", "text/event-stream"}});
    ASSERT_TRUE(third);
    EXPECT_EQ(third->status, 429);
    EXPECT_TRUE(third->has_header("Retry-After"));
    // Other requests of the address go on.
    EXPECT_EQ(GetJson("/s.json"), Json(nullptr));
    // A stream that ends gives its place back.
    streams.pop_back();
    for (int i = 0; i < 500; ++i) {
        auto again = client->Get("/s.json", {{"Accept", "text/event-stream"}},
                                 [](const char*, size_t) { return false; });
        if (again.error() == httplib::Error::Canceled) return;  // it streamed
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the stream's place never came back";
}

class GracefulStopTest : public ServerTest {};

// Stops the server while four writers are busy, then starts it again with the same options and
// looks for every write that was answered. The stream is opened before the writers start, so that
// it is still there to receive the closing event.
TEST_F(GracefulStopTest, StopAnswersWhatItReadAndEveryAnsweredWriteIsKept) {
    SseReader reader(srv->Port(), "/stop.json");
    ASSERT_EQ(reader.WaitFor(1).size(), 1u);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // One list per writer, so they need no lock; the lists are read only after the threads have
    // been joined.
    std::vector<std::vector<int>> acknowledged(4);
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            httplib::Client c("127.0.0.1", srv->Port());
            c.set_read_timeout(10, 0);
            for (int i = 0; !stop; ++i) {
                auto r = c.Put("/stop/w" + std::to_string(w) + "/k" + std::to_string(i) + ".json",
                               "1", "application/json");
                // The counter moves on after a failure too, so an uncertain key is never tried
                // again and cannot end up in the list by a later attempt.
                if (!r) continue;  // refused at the stop: it may or may not be stored
                if (r->status == 200) acknowledged[w].push_back(i);
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Called before `stop` is set, so that writes are still arriving while the server shuts down.
    srv->Stop();
    stop = true;
    for (auto& t : writers) t.join();
    // Once the stream has ended no more events can follow, so the last one in the list really is
    // the last one sent.
    ASSERT_TRUE(reader.WaitEnded());
    auto events = reader.WaitFor(0);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().event, "closing");

    srv = StartTestServer(options, nullptr);
    ASSERT_TRUE(srv);
    // The old client points at the stopped server's port, and the new server may listen on
    // another.
    client = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
    const Json stored = GetJson("/stop.json");
    std::size_t total = 0;
    for (int w = 0; w < 4; ++w)
        for (int i : acknowledged[w]) {
            ++total;
            EXPECT_EQ(stored["w" + std::to_string(w)]["k" + std::to_string(i)], Json(1)) << w << i;
        }
    // Guards against an empty run: with no answered write the loops above would check nothing.
    EXPECT_GT(total, 0u);
}

}  // namespace
}  // namespace server::testing
