// Every value listener of one origin over one event stream, when the server offers it
// (docs/PROTOCOL.md, "One stream for many listeners"): a browser holds about six connections to
// an origin and a running game listens to about a dozen paths.
//
// It is a transport in front of the real one. Requests pass through; a listener's stream
// (`GET /path.json` with Accept: text/event-stream) becomes one listener of the origin's shared
// stream `GET /.multiplex`, added and removed by small POSTs (sent one at a time), and its
// callbacks hear exactly the events a stream of its own would have carried. So the listener
// streams above it keep every behaviour they have: the first put, reconnecting with a doubling
// delay, renewing a refused credential, the keep-alive watchdog.
//
// The client learns whether the server offers it from the first try: a server without it
// answers GET /.multiplex with a 4xx other than 401 and 429 (or with anything but an event
// stream that starts with the `multiplex` event); from then on, for the rest of the run, that
// origin's listeners open streams of their own. A shared stream that ends (the server went away,
// revoked the credential, closed) ends every listener's stream with the same news, and each
// reconnects as it would have alone.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/transport.h"

namespace cloud {

class MultiplexTransport final : public Transport,
                                 public std::enable_shared_from_this<MultiplexTransport> {
  public:
    // The one multiplexer in front of `inner`, so that all databases on one transport share an
    // origin's stream.
    static std::shared_ptr<MultiplexTransport> Over(const std::shared_ptr<Transport>& inner);

    void Send(HttpRequest request, std::function<void(HttpResponse)> done) override;
    std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks) override;

    // Whether the server at `origin` offers the shared stream: nullopt until it is known.
    std::optional<bool> Offered(const std::string& origin) const;
    // How many shared streams were opened (for tests and diagnostics).
    int SharedConnections() const;

    class Channel;
    explicit MultiplexTransport(std::shared_ptr<Transport> inner);

  private:
    std::shared_ptr<Transport> inner_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Channel>> channels_;  // by origin
};

}  // namespace cloud
