// The desktop transport when the program quits: ShutDownNetwork ends the shared worker pool for
// good, so each case runs in a fresh process of its own (a death test in the thread-safe
// style re-runs the test program for it).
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

// A loopback listener that takes connections, reads what comes and never answers.
class SilentListener {
  public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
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
