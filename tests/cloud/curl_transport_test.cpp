// The desktop transport: its workers keep their connections between requests, and when the
// program quits ShutDownNetwork ends the shared worker pool for good (so that case runs in a
// fresh process of its own: a death test in the thread-safe style re-runs the test program).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "cloud/transport.h"

namespace cloud {
namespace {

// Opens a socket listening on a free loopback port into *fd; returns the port, 0 when that
// failed.
int ListenOnLoopback(int* fd) {
    *fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(*fd, 16) != 0 ||
        ::getsockname(*fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// A loopback listener that takes connections, reads what comes and never answers.
class SilentListener {
  public:
    SilentListener() {
        port_ = ListenOnLoopback(&fd_);
        if (port_ == 0) return;
        thread_ = std::thread([this] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            while (::recv(client, buffer, sizeof buffer, 0) > 0) received_ = true;
        });
        thread_.detach();  // the process ends with the test
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool Received() const { return received_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> received_{false};
    std::thread thread_;
};

// Answers every GET with "{}" and keeps the connection open; counts the connections.
class KeepAliveListener {
  public:
    KeepAliveListener() {
        port_ = ListenOnLoopback(&fd_);
        if (port_ == 0) return;
        accepting_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                ++connections_;
                std::thread([client] { Serve(client); }).detach();
            }
        });
    }
    ~KeepAliveListener() {
        ::shutdown(fd_, SHUT_RDWR);
        if (accepting_.joinable()) accepting_.join();
        ::close(fd_);
    }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Connections() const { return connections_; }

  private:
    static void Serve(int client) {
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
                pending.erase(0, end + 4);
                ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
        ::close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread accepting_;
};

// Requests one after the other land on the pool's few workers, each of which keeps its
// connection open for the next: far fewer connections than requests.
TEST(CurlTransportTest, WorkersKeepTheirConnectionsBetweenRequests) {
    KeepAliveListener listener;
    constexpr int kRequests = 12;
    for (int i = 0; i < kRequests; ++i) {
        HttpRequest request;
        request.url = listener.Origin() + "/n" + std::to_string(i) + ".json";
        std::promise<HttpResponse> answer;
        auto answered = answer.get_future();
        DefaultTransport()->Send(request, [&answer](HttpResponse r) { answer.set_value(r); });
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const HttpResponse r = answered.get();
        ASSERT_TRUE(r.Ok()) << r.Describe();
        EXPECT_EQ(r.body, "{}");
    }
    EXPECT_LE(listener.Connections(), 4);  // one per worker at most
}

TEST(CurlTransportShutdownTest, ARequestInFlightIsAbandonedAndALaterOneIsDropped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SilentListener silent;
            HttpRequest request;
            request.method = "PUT";
            request.url = silent.Origin() + "/x.json";
            request.body = "1";
            request.timeout = std::chrono::milliseconds(0);  // no limit: only the abandon ends it
            auto answer = std::make_shared<std::promise<HttpResponse>>();
            std::future<HttpResponse> answered = answer->get_future();
            DefaultTransport()->Send(request,
                                     [answer](HttpResponse r) { answer->set_value(std::move(r)); });
            for (int i = 0; i < 30000 && !silent.Received(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!silent.Received()) std::exit(2);

            ShutDownNetwork();
            // The pool is joined, so the abandoned request has been answered already.
            if (answered.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                std::exit(3);
            const HttpResponse r = answered.get();
            if (r.Ok() || r.status != 0 || r.error.find("abandoned") == std::string::npos)
                std::exit(4);

            auto capture = std::make_shared<int>(0);
            DefaultTransport()->Send(request, [capture](HttpResponse) { std::exit(5); });
            std::exit(capture.use_count() == 1 ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cloud
