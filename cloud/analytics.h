// Client of the analytics ingestion: events with one text parameter, tagged with the user id
// and the current screen, queued and posted in batches (every few seconds, or as soon as a
// batch is full). A failed post keeps its events for the next try; the queue is bounded and
// drops its oldest events first when the server stays unreachable. Events still queued when the
// game quits can be kept in a file (KeepQueued) and are queued again by the next client made
// with the same file, ahead of its own.
#pragma once

#include <chrono>
#include <filesystem>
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
    // Where KeepQueued writes the events left over and FromUrl takes them back from (and then
    // removes the file); empty keeps nothing. At most maxQueued events are kept.
    std::filesystem::path keepFile;
};

class Analytics {
  public:
    Analytics() = default;  // a client that drops everything (no endpoint)
    // `origin` is the server's address, "http://127.0.0.1:8787"; the path is fixed.
    static engine::Result<Analytics> FromUrl(const std::string& origin,
                                             AnalyticsOptions options = {});

    // The events still queued go out under this id from now on: they are this player's, and the
    // server takes a player's events only under the player's current id.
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
    // Writes the queued events to the keep file, replacing what it held (an empty queue removes
    // it), and returns how many it holds now; 0 without a keep file or when writing failed
    // (logged). An event whose post is on its way is kept too: sent twice rather than lost.
    std::size_t KeepQueued() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace cloud
