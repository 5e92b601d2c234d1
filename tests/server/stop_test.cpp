// Server::Stop against connections that hold it up under plain httplib: keep-alive connections
// between requests, and clients that connect and say nothing or stop halfway through a request.
// The idle timeout here is an hour, so a stop that waited for it would never come back within
// the test's time limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/raw_connection.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class StopTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override { o.idleConnectionSeconds = 3600; }
};

TEST_F(StopTest, OneConnectionCarriesSeveralRequestsUntilStopClosesIt) {
    RawConnection connection(srv->Port());
    ASSERT_TRUE(connection.Connected());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(connection.Send(kHealth));
        const std::string answer = connection.ReadAnswer();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "request " << i << ": " << answer;
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
    }
    srv->Stop();
    EXPECT_TRUE(connection.ClosedByServer());
}

TEST_F(StopTest, StopEndsConnectionsThatWaitOnTheirClient) {
    struct Case {
        const char* name;
        std::string sent;  // before the stop
    };
    const std::vector<Case> cases = {
        {"connected and silent", ""},
        {"answered and idle", kHealth},
        {"cut off inside the headers", "GET /health HTTP/1.1\r\nHost: 127"},
        {"cut off inside the body",
         "PUT /cut.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"a\": "},
    };
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (const Case& c : cases) {
        connections.push_back(std::make_unique<RawConnection>(srv->Port()));
        ASSERT_TRUE(connections.back()->Connected()) << c.name;
        if (!c.sent.empty()) {
            ASSERT_TRUE(connections.back()->Send(c.sent)) << c.name;
        }
        if (c.sent == kHealth) {
            ASSERT_EQ(connections.back()->ReadAnswer().rfind("HTTP/1.1 200", 0), 0u) << c.name;
        }
    }
    // The server accepts in order: by this answer it has taken every connection above.
    auto answer = client->Get("/health");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);

    srv->Stop();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A request cut short may get an error answer before the connection closes.
        std::string last;
        EXPECT_TRUE(connections[i]->ClosedByServer(&last)) << cases[i].name;
        EXPECT_TRUE(last.empty() || last.rfind("HTTP/1.1 4", 0) == 0) << cases[i].name << last;
    }
    // The cut-off write never reached the database.
    ServerOptions again = options;
    srv.reset();  // a server holds its data folder's lock until it is destroyed
    srv = StartTestServer(again, nullptr);
    ASSERT_TRUE(srv);
    client = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
    EXPECT_EQ(GetJson("/cut.json"), Json(nullptr));
}

}  // namespace
}  // namespace server::testing
