#pragma once
// A request as the endpoint groups read it and the answer they fill, independent of the
// transport underneath. An answer is given in one of three ways: filled before the handler
// returns (most), filled later from any thread (Defer: a write that waits for its commit), or
// turned into an event stream that the connection feeds from an EventSource.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace server {

struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Params = std::multimap<std::string, std::string>;

struct Request {
    std::string method;  // "GET", …; HEAD arrives as GET with head set
    bool head = false;
    std::string target;  // as sent: the path and the query, still escaped
    std::string path;    // the target's path, decoded
    Headers headers;
    Params params;  // the query's parameters, decoded ('+' is a space)
    std::string body;
    std::string remoteAddr;  // the peer's address, numeric

    // The first value of the header `name` (any case); "" when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // The first value of the query parameter `name`; "" when absent.
    std::string Param(std::string_view name) const;
    bool HasParam(std::string_view name) const;
};

// An event stream's supply of frames. The connection calls Attach once, then Take whenever it
// was woken and KeepAlive at every keep-alive interval, all on one thread at a time; Detach
// comes last, once, when the connection is gone for any reason.
class EventSource {
  public:
    virtual ~EventSource() = default;
    // `wake` may be called from any thread, any number of times, whenever Take may have
    // something new or the stream has ended.
    virtual void Attach(std::function<void()> wake) = 0;
    // Appends the frames queued since the last call, in order. *closed turns true once the
    // stream has ended: nothing follows the frames of that call.
    virtual void Take(std::vector<std::shared_ptr<const std::string>>* frames, bool* closed) = 0;
    // The frame to send after an interval with nothing else sent; *closed ends the stream
    // after it.
    virtual std::shared_ptr<const std::string> KeepAlive(bool* closed) = 0;
    virtual void Detach() = 0;
};

class Response {
  public:
    int status = 200;
    Headers headers;
    std::string body;
    // The endpoint group that answered, for the metrics ("database", "storage", …).
    std::string route = "other";

    void SetHeader(const std::string& name, const std::string& value);  // replaces
    void SetContent(std::string content, const std::string& contentType);

    // Answers later. The connection waits until the returned function is called, exactly once,
    // from any thread, with a function that fills the answer (it runs on the connection's
    // thread, so the caller's thread only hands it over).
    using Fill = std::function<void(Response&)>;
    using Finish = std::function<void(Fill)>;
    Finish Defer();

    // Makes the answer an event stream (status 200, text/event-stream, chunked) fed by `source`.
    void Stream(std::shared_ptr<EventSource> source);

    // For the transport.
    bool Deferred() const { return deferred_; }
    const std::shared_ptr<EventSource>& StreamSource() const { return stream_; }
    void SetDeferrer(std::function<Finish()> deferrer) { deferrer_ = std::move(deferrer); }

  private:
    bool deferred_ = false;
    std::function<Finish()> deferrer_;
    std::shared_ptr<EventSource> stream_;
};

// Splits a request target into its decoded path and parameters.
void SplitTarget(std::string_view target, std::string* path, Params* params);

}  // namespace server
