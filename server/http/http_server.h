#pragma once
// The HTTP/1.1 transport under smashwick-server: a fixed pool of threads multiplexing every
// connection (Boost.Beast on Asio, one coroutine per connection). An open event stream costs a
// socket, a small buffer and a coroutine frame, never a thread of its own.
//
// Timeouts: the request line and headers must arrive within headerSeconds, each part of a
// body within bodySeconds of the last, the next request on a kept-alive connection within
// idleSeconds; a socket that takes nothing of an answer or a stream for slowSeconds is closed.
// A client that hangs up is forgotten at once, also in the middle of an event stream.
//
// Handlers run on the pool's threads. They may block for a short while (a read of the
// database); anything that waits on something else answers through Response::Defer.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/http/message.h"

namespace server {

using Handler = std::function<void(const Request&, Response&)>;

struct Listener {
    std::string bind = "127.0.0.1";
    int port = 0;  // 0 picks a free one
    Handler handler;
};

struct HttpSettings {
    int threads = 1;
    double idleSeconds = 5;
    double headerSeconds = 10;
    double bodySeconds = 10;
    double slowSeconds = 10;
    double keepAliveSeconds = 30;  // interval of EventSource::KeepAlive on open streams
    std::size_t maxHeaderBytes = 16u << 10;
    std::size_t maxBodyBytes = 16u << 20;
    std::size_t maxConnectionsPerIp = 0;  // 0: no limit
    std::size_t maxConnections = 0;
    // Called once an answer went out (or failed to), and once an event stream started, with the
    // time since its request had been read.
    std::function<void(const Request&, const Response&, double seconds)> answered;
};

class HttpServer {
  public:
    // Binds every listener and starts the threads; null with *error when a bind fails.
    // `boundPorts` receives the port of each listener, in order.
    static std::unique_ptr<HttpServer> Start(const HttpSettings& settings,
                                             std::vector<Listener> listeners,
                                             std::vector<int>* boundPorts, std::string* error);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::size_t OpenConnections() const;

    // Closes the listening sockets; connections already open go on.
    void StopAccepting();
    // Closes idle connections and those still sending their request, lets every request
    // already read get its answer (deferred ones included) and every stream send what it has
    // queued, waits up to `graceSeconds` for that, then ends the threads. Idempotent.
    void Stop(double graceSeconds);

    struct Impl;

  private:
    explicit HttpServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace server
