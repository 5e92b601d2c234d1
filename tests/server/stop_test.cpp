// Server::Stop against connections that hold it up under plain httplib: keep-alive connections
// between requests, and clients that connect and say nothing or stop halfway through a request.
// The idle timeout here is an hour, so a stop that waited for it would never come back within
// the test's time limit.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_server.h"

namespace server::testing {
namespace {

// A raw client socket on the loopback port, reading with a generous timeout so a server that
// never answers fails the test instead of hanging it.
class RawConnection {
  public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval wait{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return connected_; }

    bool Send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One whole answer (status line, headers and a Content-Length body); "" when the
    // connection ended first.
    std::string ReadAnswer() {
        for (;;) {
            const auto head = buffer_.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::size_t length = 0;
                const auto field = buffer_.find("Content-Length: ");
                if (field != std::string::npos && field < head)
                    length = std::stoul(buffer_.substr(field + 16));
                if (buffer_.size() >= head + 4 + length) {
                    std::string answer = buffer_.substr(0, head + 4 + length);
                    buffer_.erase(0, answer.size());
                    return answer;
                }
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // True when the server closed the connection (end of stream or a reset); what it sent
    // before that goes to *last.
    bool ClosedByServer(std::string* last = nullptr) {
        std::string got = buffer_;
        for (;;) {
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                got.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (last) *last = got;
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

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
    srv = Server::Start(again, nullptr);
    ASSERT_TRUE(srv);
    client = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
    EXPECT_EQ(GetJson("/cut.json"), Json(nullptr));
}

}  // namespace
}  // namespace server::testing
