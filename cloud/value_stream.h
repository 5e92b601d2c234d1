// One server-sent-events stream of a listened path, shared by every listener of that path.
// It keeps a copy of the subtree, applies put and patch events to it and tells the listeners
// (on the main thread) only when the copy really changed. It reconnects on failure with a
// doubling delay and when the server falls silent, and starts over from a fresh initial put.
// With a credential holder it opens only with a credential, and when the server refuses or
// revokes the credential (401 on open, cancel, auth_revoked) it renews it and opens again, once
// per connection that delivered data.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cloud/database.h"
#include "cloud/sse.h"
#include "cloud/timers.h"
#include "cloud/transport.h"

namespace cloud {

class Auth;

class ValueStream : public std::enable_shared_from_this<ValueStream> {
  public:
    struct Settings {
        std::shared_ptr<Transport> transport;
        HttpRequest request;         // the stream's GET, headers and URL complete (no credential)
        std::shared_ptr<Auth> auth;  // adds "auth=<token>" to the URL; null: none
        std::string key;             // the snapshot key of the listened node
        std::string logName;         // the path, for log lines (no credential)
        std::chrono::milliseconds keepAliveTimeout{90000};
        std::chrono::milliseconds retryFirst{500};
        std::chrono::milliseconds retryMax{30000};
    };

    explicit ValueStream(Settings settings);
    ~ValueStream();

    // Adds a listener; when the subtree is already known it hears it at once (via the queue).
    void Add(ListenerId id, ValueListener onValue, ListenerErrorHandler onError);
    // Returns true when no listener is left.
    bool Remove(ListenerId id);
    bool Empty() const;

    void Start();  // connects (again) unless running
    // Ends the stream and waits for its thread; no callback runs afterwards. Not from a
    // stream callback.
    void Stop();

    // How many times a connection was opened (for tests and diagnostics).
    int Connections() const { return connections_.load(); }

  private:
    struct Listener {
        ValueListener onValue;
        ListenerErrorHandler onError;
    };

    void Connect();                                                 // lock held
    void Open(std::uint64_t generation, const std::string& token);  // lock held
    void WaitForCredential(std::uint64_t generation);               // lock held
    // The server refused the credential of this connection: true when it is being renewed
    // and the stream reconnects with the new one.
    bool RenewAndReconnect(const std::string& why);  // lock held
    void OnData(std::uint64_t generation, std::string_view chunk);
    void OnClose(std::uint64_t generation, const std::string& error);
    void Handle(const SseEvent& event);
    void Fail(const std::string& error, bool permanent);  // lock held
    void Reconnect(std::chrono::milliseconds delay);      // lock held
    void ArmWatchdog(std::chrono::milliseconds delay);    // lock held
    void Watchdog(std::uint64_t generation);
    void DeliverChange();                               // lock held
    void PostSnapshot(std::optional<ListenerId> only);  // lock held
    void PostError(const std::string& error);           // lock held

    Settings settings_;
    mutable std::mutex mutex_;
    std::map<ListenerId, Listener> listeners_;
    std::unique_ptr<StreamHandle> handle_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    SseParser parser_;
    nlohmann::json tree_;
    bool haveTree_ = false;  // the current connection has delivered its initial put
    std::string token_;      // the credential the current connection was opened with
    bool renewed_ = false;   // a refusal renewed the credential since data last arrived
    std::optional<nlohmann::json> delivered_;
    std::chrono::milliseconds retryDelay_;
    Timers::Id retryTimer_ = 0;
    Timers::Id watchdogTimer_ = 0;
    Timers::Clock::time_point lastHeard_;
    std::atomic<int> connections_{0};
};

}  // namespace cloud
