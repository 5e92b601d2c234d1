#pragma once
// A raw client socket on the loopback port, for the tests that need to speak HTTP badly or
// slowly. Reads wait a generous while, so a server that never answers fails the test instead of
// hanging it.

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace server::testing {

class RawConnection {
  public:
    // A receiveBuffer above 0 makes the window small (set before connecting, as TCP needs), so
    // that a client that stops reading fills up soon.
    explicit RawConnection(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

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

}  // namespace server::testing
