#pragma once
// The HTTP server under smashwick-server: httplib's, with connections it can end at once.
// httplib's own stop leaves every idle keep-alive connection to run out its timeout, so a stop
// takes as long as that timeout. Here each connection waits for its next request, and for the
// room to write, on its socket and on a stop signal together: Stop wakes them all, an idle
// connection closes, a request still being read is dropped, and an answer that fits the
// socket's buffer still goes out.

#include <httplib.h>

#include <atomic>

namespace server {

class HttpServer : public httplib::Server {
  public:
    HttpServer();
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Stops accepting and ends every connection without waiting for an idle one's timeout.
    // The accept loop (listen_after_bind) returns once every connection's thread is done.
    // For good: the server cannot listen again.
    void StopNow();

  private:
    // httplib calls this on a request thread for every accepted connection; it serves the
    // connection's requests and closes it.
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<bool> stopping_{false};
    int stopSignal_[2] = {-1, -1};  // a pipe: readable once StopNow ran
};

}  // namespace server
