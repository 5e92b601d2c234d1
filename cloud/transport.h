// HTTP for the hosted-service clients behind one small interface, so the desktop backend
// (libcurl) can give way to the browser's fetch in the web build. Nothing outside cloud/
// sees the backend.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloud {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of a header, names compared without regard to case; "" when absent.
std::string HeaderValue(const Headers& headers, std::string_view name);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    std::chrono::milliseconds connectTimeout{3000};
    // The whole exchange; zero means no limit (streams run until cancelled).
    std::chrono::milliseconds timeout{10000};
    // Called as bytes move, possibly often; totals are 0 while unknown. Returning false aborts.
    std::function<bool(std::uint64_t sent, std::uint64_t sendTotal, std::uint64_t received,
                       std::uint64_t receiveTotal)>
        progress;
    // When set, the body of a 2xx answer goes here instead of into the response, chunk by chunk
    // (downloads). Returning false aborts the transfer.
    std::function<bool(std::string_view chunk)> sink;
    // Bodies held in memory (error bodies, or the whole body without a sink) are cut off here:
    // the request fails rather than hold more.
    std::size_t maxBodyBytes = 16u << 20;
};

struct HttpResponse {
    int status = 0;  // 0 when no answer arrived
    Headers headers;
    std::string body;
    std::string error;  // transport failure (no answer, timeout, abort); "" otherwise

    bool Ok() const { return error.empty() && status >= 200 && status < 300; }
    std::string Header(std::string_view name) const { return HeaderValue(headers, name); }
    // A one-line description of what went wrong: the transport error, or the status with the
    // server's error text.
    std::string Describe() const;
};

struct StreamCallbacks {
    // Once the status line and headers of the final (post-redirect) answer are in.
    std::function<void(int status, const Headers& headers)> onOpen;
    std::function<void(std::string_view chunk)> onData;
    // Exactly once at the end, unless the stream was cancelled; "" when the server closed it.
    std::function<void(const std::string& error)> onClose;
};

// An open stream. Cancel() returns at once and may be called from a callback; destroying the
// handle cancels too and waits until no callback is running any more.
class StreamHandle {
  public:
    virtual ~StreamHandle() = default;
    virtual void Cancel() = 0;
};

class Transport {
  public:
    virtual ~Transport() = default;
    // Starts a request; `done` runs once on a worker thread with the answer or the failure.
    // 307 (and other) redirects are followed with the same method, body and headers. When the
    // worker pool shuts down (the program quits) a request in flight fails at once, and one
    // sent later is dropped: `done` never runs for it.
    virtual void Send(HttpRequest request, std::function<void(HttpResponse)> done) = 0;
    // Opens a long-lived streamed request; callbacks run on the stream's own thread.
    virtual std::unique_ptr<StreamHandle> Open(HttpRequest request, StreamCallbacks callbacks) = 0;
};

// The process-wide backend (libcurl on the desktop).
std::shared_ptr<Transport> DefaultTransport();

// Ends the process's network work for good, when the program quits after its last writes had
// their grace: the timers stop, requests in flight are abandoned (their `done` reports the
// failure), queued and later ones are dropped, and the worker threads are joined. Returns once
// no network job runs any more. Streams end with their handles. Idempotent; main thread.
void ShutDownNetwork();

}  // namespace cloud
