// Client of the analytics ingestion: events with one text parameter, tagged with the user id
// and the current screen, queued and posted in batches (every few seconds, or as soon as a
// batch is full). A failed post keeps its events for the next try; the queue is bounded and
// drops its oldest events first when the server stays unreachable.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "cloud/transport.h"
#include "engine/platform/result.h"

namespace cloud {

class Auth;

struct AnalyticsOptions {
    std::shared_ptr<Transport> transport;  // null: DefaultTransport()
    // The player's credential as "Authorization: Bearer <token>". While there is none yet the
    // events stay queued; null: posts go without one.
    std::shared_ptr<Auth> auth;
    std::chrono::milliseconds flushInterval{5000};
    std::size_t batchSize = 20;    // a full batch is posted at once
    std::size_t maxQueued = 1000;  // beyond this the oldest events are dropped
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds requestTimeout{10000};
};

class Analytics {
  public:
    Analytics() = default;  // a client that drops everything (no endpoint)
    // `origin` is the server's address, "http://127.0.0.1:8787"; the path is fixed.
    static engine::Result<Analytics> FromUrl(const std::string& origin,
                                             AnalyticsOptions options = {});

    void SetUserId(const std::string& userId);
    // Sent with the next batch; the latest value of each property wins.
    void SetUserProperty(const std::string& name, const std::string& value);
    void SetCurrentScreen(const std::string& screenName, const std::string& screenClass);
    void LogEvent(const std::string& name, const std::string& paramName,
                  const std::string& paramValue);

    // Posts everything queued and waits up to `timeout` for it (when quitting). Returns true
    // when the queue is empty. Not from a completion handler.
    bool Flush(std::chrono::milliseconds timeout);
    std::size_t Queued() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace cloud
