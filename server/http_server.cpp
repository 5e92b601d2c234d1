#include "server/http_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace server {

namespace {

int Milliseconds(time_t seconds, time_t microseconds) {
    const long long ms = static_cast<long long>(seconds) * 1000 + microseconds / 1000;
    return static_cast<int>(std::clamp<long long>(ms, 0, 1LL << 30));
}

void AddressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int got = peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length);
    if (got != 0) return;
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

// One connection's socket as httplib's stream. Every wait watches the stop signal too and
// gives up once it fires, unless the socket is ready at the same moment. Reads go through a
// small buffer, since httplib reads the request line and headers a byte at a time.
class ConnectionStream : public httplib::Stream {
  public:
    ConnectionStream(int sock, int stopSignal, int readTimeoutMs, int writeTimeoutMs)
        : sock_(sock),
          stopSignal_(stopSignal),
          readTimeoutMs_(readTimeoutMs),
          writeTimeoutMs_(writeTimeoutMs) {}

    // Waits up to `timeoutMs` for the first byte of the next request. False when the time ran
    // out or the server stops; true also when the client hung up (the read then says so).
    bool WaitForRequest(int timeoutMs) const { return buffered() > 0 || Wait(POLLIN, timeoutMs); }

    bool is_readable() const override { return buffered() > 0 || Wait(POLLIN, readTimeoutMs_); }
    bool is_writable() const override { return Wait(POLLOUT, writeTimeoutMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (buffered() > 0) return TakeBuffered(ptr, size);
        if (!is_readable()) return -1;
        if (size >= sizeof buffer_) return Receive(ptr, size);
        const ssize_t n = Receive(buffer_, sizeof buffer_);
        if (n <= 0) return n;
        bufferStart_ = 0;
        bufferEnd_ = static_cast<size_t>(n);
        return TakeBuffered(ptr, size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        for (;;) {
            const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    size_t buffered() const { return bufferEnd_ - bufferStart_; }

    ssize_t TakeBuffered(char* ptr, size_t size) {
        const size_t n = std::min(size, buffered());
        std::memcpy(ptr, buffer_ + bufferStart_, n);
        bufferStart_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t Receive(char* ptr, size_t size) {
        for (;;) {
            const ssize_t n = ::recv(sock_, ptr, size, 0);
            if (n >= 0 || errno != EINTR) return n;
        }
    }

    // True when the socket is ready for `events` (or has hung up or failed, which the next
    // read or write reports) within `timeoutMs`; false on a timeout or once the stop signal
    // fired while the socket was not ready.
    bool Wait(short events, int timeoutMs) const {
        pollfd fds[2] = {{sock_, events, 0}, {stopSignal_, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            return fds[0].revents != 0;
        }
    }

    int sock_;
    int stopSignal_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    char buffer_[4096];
    size_t bufferStart_ = 0;
    size_t bufferEnd_ = 0;
};

}  // namespace

HttpServer::HttpServer() {
    if (::pipe2(stopSignal_, O_CLOEXEC) != 0) stopSignal_[0] = stopSignal_[1] = -1;
}

HttpServer::~HttpServer() {
    for (int fd : stopSignal_)
        if (fd >= 0) ::close(fd);
}

void HttpServer::StopNow() {
    // The flag first: a connection that starts after the signal sees it and closes at once.
    stopping_.store(true);
    if (stopSignal_[1] >= 0) {
        // One byte, never read: the pipe stays readable, so every later wait returns at once.
        const char byte = 1;
        while (::write(stopSignal_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    stop();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
    ConnectionStream stream(sock, stopSignal_[0],
                            Milliseconds(read_timeout_sec_, read_timeout_usec_),
                            Milliseconds(write_timeout_sec_, write_timeout_usec_));
    const int idleMs = Milliseconds(keep_alive_timeout_sec_, 0);
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0 && !stopping_.load(); --left) {
        if (!stream.WaitForRequest(idleMs)) break;
        // The last request the connection may carry is answered with "Connection: close".
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace server
