/*
 * Serves HTTP on a set of event loops, one thread to a loop, with each connection running as a
 * coroutine. Accept takes sockets on the first loop, asks Admit about the limits and starts
 * Connection::Run, which reads a request, calls the handler, writes the answer and goes round
 * again, or turns into an event stream until that ends. Other threads reach a running connection
 * by posting to its loop, where cancelling signal_ wakes it. Stop closes the acceptors, tells the
 * connections, waits for them to leave and joins the threads.
 */
#include "server/http/http_server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Awaited calls hand back their error code in a tuple instead of throwing it, so a failed read or
// write is an ordinary branch where it happens.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// Never less than a millisecond: a zero or negative setting becomes 0.001 s, so Stop(0) still
// waits up to that long for connections to leave.
Clock::duration Seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.001, s)));
}

std::string ErrorJson(const std::string& text) {
    return "{\"error\":\"" + text + "\"}";
}

// A refusal written straight to the socket, before any request was read.
std::string CannedAnswer(int status, const char* reason, const std::string& text) {
    const std::string body = ErrorJson(text);
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nRetry-After: 5\r\nConnection: close\r\n\r\n" + body;
}

char HexDigit(unsigned v) {
    return "0123456789abcdef"[v & 15];
}

// The size line of an HTTP chunk, built from the lowest hex digit up, each digit put in front of
// the last: 300 gives c, then 2, then 1, so "12c" and a line end. Zero gives "0".
std::string ChunkSize(std::size_t n) {
    std::string out;
    do {
        out.insert(out.begin(), HexDigit(static_cast<unsigned>(n)));
        n >>= 4;
    } while (n > 0);
    return out + "\r\n";
}

}  // namespace

class Connection;

struct HttpServer::Impl {
    HttpSettings settings;
    std::vector<Listener> listeners;
    std::atomic<bool> stopping{false};
    std::atomic<bool> acceptsClosed{false};

    mutable std::mutex mutex;
    std::condition_variable drained;
    // Weak pointers, so that the map keeps no connection alive. The raw pointer is the key because
    // a connection removes itself in its destructor, when its weak pointer has already expired.
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    // Connections by address, counted from Admit until Forget; an address leaves the map when its
    // count falls to zero.
    std::unordered_map<std::string, std::size_t> perAddress;
    bool stopped = false;

    // One event loop per thread, each connection on one of them for its whole life: a
    // connection's steps never wait for a lock shared with the other threads (one loop shared
    // by every thread made writes 40 % slower at 15 threads than at 4). The listeners accept on
    // the first loop and deal the connections out in turn.
    // Declared after what the connections use: destroying a loop destroys the coroutines still
    // suspended in it, and with them their connections, which unregister themselves.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    // Without these a loop with nothing to do would return from run() and its thread would end.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::vector<std::thread> threads;
    std::atomic<std::size_t> nextLoop{0};

    explicit Impl(int threads) {
        for (int i = 0; i < threads; ++i) {
            loops.push_back(std::make_unique<asio::io_context>(1));
            keepRunning.push_back(asio::make_work_guard(*loops.back()));
            // A loop opens its event descriptors with its first timer or socket; open them now,
            // so the server's descriptors stay what they were at start once clients leave.
            asio::steady_timer wakeUp(*loops.back());
        }
    }
    asio::io_context& Loop0() { return *loops.front(); }

    asio::awaitable<void> Accept(tcp::acceptor& acceptor, const Handler* handler);
    // Counts a new connection from `address`; false (and nothing counted) when a limit is
    // reached, with the answer to send.
    bool Admit(const std::string& address, std::string* refusal);
    void Register(const std::shared_ptr<Connection>& connection);
    void Forget(Connection* connection, const std::string& address);
};

// One client socket from accept to close. Its coroutines and the steps posted to its loop own it,
// while callbacks handed to others hold it weakly, so it is destroyed once the last coroutine and
// posted step are done.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(HttpServer::Impl& server, tcp::socket socket, const Handler& handler,
               std::string address)
        : server_(server),
          settings_(server.settings),
          handler_(handler),
          address_(std::move(address)),
          stream_(std::move(socket)),
          signal_(stream_.get_executor()) {}

    ~Connection() { server_.Forget(this, address_); }

    // `self` keeps the connection alive until its coroutine ends (the coroutine may start after
    // the caller let go of it).
    asio::awaitable<void> Run(std::shared_ptr<Connection> self);
    asio::any_io_executor Executor() { return stream_.get_executor(); }
    // From any thread: the server stops. Idle connections and unfinished requests end now; an
    // answer being made still goes out; a stream sends what it has and ends.
    void StopSoon();

  private:
    // StopSoon reads this to decide whether the socket can be closed at once: in WAITING and
    // READING no answer is owed yet.
    enum class State { WAITING, READING, HANDLING, WRITING, STREAMING };

    asio::awaitable<bool> ReadRequest(bhttp::request_parser<bhttp::string_body>& parser,
                                      bool fresh);
    asio::awaitable<void> WriteError(int status, const std::string& text);
    asio::awaitable<bool> WriteAnswer(bool head, bool keepAlive);
    asio::awaitable<void> RunStream(const Request& request);
    asio::awaitable<bool> WriteFrames(const std::vector<std::shared_ptr<const std::string>>& frames,
                                      bool last);
    asio::awaitable<void> WatchForHangUp(std::shared_ptr<Connection> self);
    void Wake();
    void Close();

    HttpServer::Impl& server_;
    const HttpSettings& settings_;
    const Handler& handler_;  // the listener's, which outlives every connection
    const std::string address_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    // Woken (cancelled) by a deferred answer's fill, a stream's new frames and the stop.
    asio::steady_timer signal_;
    State state_ = State::WAITING;
    Response response_;
    // This and the next two flags are plain bools because they are read and written on the
    // connection's own loop only.
    bool filled_ = false;
    bool stopRequested_ = false;
    bool hungUp_ = false;
    // True from a Wake until its posted step runs, so that a burst of frames posts only once.
    // Atomic because Wake may be called from other threads.
    std::atomic<bool> wakePending_{false};
};

// ----------------------------------------------------------------------------------------------

asio::awaitable<void> Connection::Run(std::shared_ptr<Connection> self) {
    bool fresh = true;
    for (;;) {
        // A Beast parser reads a single message, so each request gets a new one; bytes of the
        // request after it stay in buffer_.
        bhttp::request_parser<bhttp::string_body> parser;
        if (!co_await ReadRequest(parser, fresh)) break;
        fresh = false;
        auto& message = parser.get();
        Request request;
        request.method = std::string(message.method_string());
        // The handler sees HEAD as a GET, and WriteAnswer later sends the headers alone.
        if (request.method == "HEAD") {
            request.method = "GET";
            request.head = true;
        }
        request.target = std::string(message.target());
        SplitTarget(request.target, &request.path, &request.params);
        for (const auto& field : message)
            request.headers.emplace(std::string(field.name_string()), std::string(field.value()));
        request.body = std::move(message.body());
        request.remoteAddr = address_;
        const bool keepAlive = message.keep_alive();

        // The buffer grew to the request's size; an idle connection or a stream keeps little.
        if (buffer_.size() == 0) buffer_.shrink_to_fit();

        state_ = State::HANDLING;
        const auto started = Clock::now();
        response_ = Response();
        filled_ = false;
        auto weak = weak_from_this();
        auto executor = stream_.get_executor();
        // The function given out here may be called from another thread and long after the handler
        // returned. It posts the fill to the connection's loop, so response_ is not changed by two
        // threads at once, and a fill that comes while the handler still runs waits its turn. If
        // the connection is gone by then, the fill is dropped.
        response_.SetDeferrer([weak, executor]() -> Response::Finish {
            return [weak, executor](Response::Fill fill) {
                asio::post(executor, [weak, fill = std::move(fill)] {
                    auto self = weak.lock();
                    if (!self) return;
                    fill(self->response_);
                    self->filled_ = true;
                    self->signal_.cancel();
                });
            };
        });
        try {
            handler_(request, response_);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "smashwick-server: %s %s failed: %s\n", request.method.c_str(),
                         request.path.c_str(), e.what());
            response_ = Response();
            response_.status = 500;
            response_.SetContent(ErrorJson("internal error"), "application/json; charset=utf-8");
        }
        // A loop, since StopSoon cancels signal_ as well while the answer is still to come. A
        // cancel cannot fall between the test and the wait, because both run on the connection's
        // one thread with no suspension between them.
        while (response_.Deferred() && !filled_) {
            signal_.expires_at(Clock::time_point::max());
            co_await signal_.async_wait(kAwait);
        }
        // Taken before the answer is written, so the time given to `answered` includes a deferral
        // but not a slow client.
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (response_.StreamSource()) {
            if (settings_.answered) settings_.answered(request, response_, seconds);
            co_await RunStream(request);
            break;
        }
        state_ = State::WRITING;
        const bool ok = co_await WriteAnswer(request.head, keepAlive && !stopRequested_);
        if (settings_.answered) settings_.answered(request, response_, seconds);
        if (!ok || !keepAlive || stopRequested_) break;
    }
    Close();
}

asio::awaitable<bool> Connection::ReadRequest(bhttp::request_parser<bhttp::string_body>& parser,
                                              bool fresh) {
    state_ = State::WAITING;
    if (stopRequested_) co_return false;
    // Bytes left over from the last read mean that the next request has already begun, so the idle
    // wait is skipped.
    if (buffer_.size() == 0) {
        // Nothing of the next request yet: wait for its first bytes as long as an idle
        // connection may wait (a fresh one as long as a request may take to arrive).
        stream_.expires_after(Seconds(fresh ? settings_.headerSeconds : settings_.idleSeconds));
        auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(1024), kAwait);
        if (ec) co_return false;
        buffer_.commit(n);
    }
    if (stopRequested_) co_return false;
    state_ = State::READING;
    // Both limits must be set before the header is read: a Content-Length over the limit is
    // refused as soon as the header has been parsed.
    parser.header_limit(static_cast<std::uint32_t>(settings_.maxHeaderBytes));
    parser.body_limit(settings_.maxBodyBytes);
    // One deadline for the whole header rather than for each read, so sending it byte by byte
    // gains no time.
    stream_.expires_after(Seconds(settings_.headerSeconds));
    auto [ec, headerBytes] = co_await bhttp::async_read_header(stream_, buffer_, parser, kAwait);
    if (ec == bhttp::error::header_limit) {
        co_await WriteError(431, "Request headers too large");
        co_return false;
    }
    if (ec == bhttp::error::body_limit) {  // a Content-Length past the limit
        co_await WriteError(413, "Request body too large");
        co_return false;
    }
    // A timeout has closed the socket already: nothing can be said.
    if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream ||
        ec == asio::error::eof || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::bad_descriptor || stopRequested_)
        co_return false;
    if (ec) {
        co_await WriteError(400, "Bad request: " + ec.message());
        co_return false;
    }
    const auto expect = parser.get()[bhttp::field::expect];
    // Such a client holds its body back until it is told to go on. This comes after the limit
    // checks, so an oversized Content-Length gets its 413 instead of an invitation to send.
    if (!parser.is_done() && beast::iequals(expect, "100-continue")) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        stream_.expires_after(Seconds(settings_.slowSeconds));
        auto [wec, wn] = co_await asio::async_write(stream_, asio::buffer(kContinue), kAwait);
        if (wec) co_return false;
    }
    while (!parser.is_done()) {
        // Every part of the body must follow the last within the time limit.
        stream_.expires_after(Seconds(settings_.bodySeconds));
        auto [bec, bn] = co_await bhttp::async_read_some(stream_, buffer_, parser, kAwait);
        if (bec == bhttp::error::body_limit) {
            co_await WriteError(413, "Request body too large");
            co_return false;
        }
        if (bec) co_return false;
        if (stopRequested_) co_return false;
    }
    co_return true;
}

// Sends the last answer on this connection: ReadRequest returns false after it and Run closes the
// socket, since after a broken request there is no telling where the next one starts.
asio::awaitable<void> Connection::WriteError(int status, const std::string& text) {
    if (stopRequested_) co_return;
    state_ = State::WRITING;
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(status), 11};
    out.set(bhttp::field::content_type, "application/json; charset=utf-8");
    out.body() = ErrorJson(text);
    out.keep_alive(false);
    out.prepare_payload();
    stream_.expires_after(Seconds(settings_.slowSeconds));
    co_await bhttp::async_write(stream_, out, kAwait);
}

asio::awaitable<bool> Connection::WriteAnswer(bool head, bool keepAlive) {
    Response& res = response_;
    bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(res.status), 11};
    for (const auto& [name, value] : res.headers) out.insert(name, value);
    // HTTP allows no body with these statuses; a client would take its bytes for the start of the
    // next answer.
    const bool bodiless = res.status == 204 || res.status == 304 || res.status < 200;
    // Moved, not copied, so response_.body no longer holds the answer's text when Run calls
    // `answered` afterwards.
    if (!bodiless) out.body() = std::move(res.body);
    out.keep_alive(keepAlive);
    out.prepare_payload();
    stream_.expires_after(Seconds(settings_.slowSeconds));
    // The body was set all the same, so Content-Length says what a GET would have returned; only
    // the header is then sent.
    if (head) {
        bhttp::response_serializer<bhttp::string_body> serializer(out);
        auto [ec, n] = co_await bhttp::async_write_header(stream_, serializer, kAwait);
        co_return !ec;
    }
    auto [ec, n] = co_await bhttp::async_write(stream_, out, kAwait);
    co_return !ec;
}

// ----------------------------------------------------------------------------------------------
// Event streams

asio::awaitable<void> Connection::RunStream(const Request&) {
    std::shared_ptr<EventSource> source = response_.StreamSource();
    bhttp::response<bhttp::empty_body> head{bhttp::status::ok, 11};
    for (const auto& [name, value] : response_.headers) head.insert(name, value);
    head.set(bhttp::field::content_type, "text/event-stream");
    head.set(bhttp::field::cache_control, "no-cache");
    head.chunked(true);
    state_ = State::STREAMING;
    {
        bhttp::response_serializer<bhttp::empty_body> serializer(head);
        stream_.expires_after(Seconds(settings_.slowSeconds));
        auto [ec, n] = co_await bhttp::async_write_header(stream_, serializer, kAwait);
        if (ec) {
            source->Detach();
            co_return;
        }
    }
    auto weak = weak_from_this();
    source->Attach([weak] {
        if (auto self = weak.lock()) self->Wake();
    });
    // Runs beside this loop on the same thread and holds the connection itself; it ends when Run
    // closes the socket after the stream.
    asio::co_spawn(stream_.get_executor(), WatchForHangUp(shared_from_this()), asio::detached);

    const auto interval = Seconds(settings_.keepAliveSeconds);
    auto nextKeepAlive = Clock::now() + interval;
    std::vector<std::shared_ptr<const std::string>> frames;
    // Each round takes what the source holds, writes it, and sleeps only when there was nothing to
    // send. Frames that arrive during a write need no wake-up, as the next round takes them.
    for (;;) {
        frames.clear();
        bool closed = false;
        source->Take(&frames, &closed);
        // At a stop the source was closed with its final event before the connections were
        // told; whatever it still holds goes out, then the stream ends.
        if (stopRequested_) closed = true;
        if (hungUp_) break;
        if (!frames.empty() || closed) {
            if (!co_await WriteFrames(frames, closed) || closed) break;
            continue;
        }
        if (Clock::now() >= nextKeepAlive) {
            nextKeepAlive = Clock::now() + interval;
            frames.push_back(source->KeepAlive(&closed));
            if (!co_await WriteFrames(frames, closed) || closed) break;
            continue;
        }
        signal_.expires_at(nextKeepAlive);
        co_await signal_.async_wait(kAwait);
    }
    source->Detach();
}

asio::awaitable<bool> Connection::WriteFrames(
    const std::vector<std::shared_ptr<const std::string>>& frames, bool last) {
    std::size_t total = 0;
    for (const auto& f : frames) total += f->size();
    // The frames are shared by every listener of the write; only the chunk's framing is this
    // connection's own.
    std::string size = total > 0 ? ChunkSize(total) : std::string();
    static const std::string kCrLf = "\r\n";
    static const std::string kEnd = "0\r\n\r\n";
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(frames.size() + 3);
    // A chunk of size 0 would end the body, so nothing is framed when there are no bytes. 300
    // bytes go out as the line "12c", the bytes and a line end; `last` adds the closing "0" chunk.
    if (total > 0) {
        buffers.push_back(asio::buffer(size));
        for (const auto& f : frames) buffers.push_back(asio::buffer(*f));
        buffers.push_back(asio::buffer(kCrLf));
    }
    if (last) buffers.push_back(asio::buffer(kEnd));
    // A socket that takes nothing for this long closes, and with it the stream.
    stream_.expires_after(Seconds(settings_.slowSeconds));
    auto [ec, n] = co_await asio::async_write(stream_, buffers, kAwait);
    stream_.expires_never();
    co_return !ec;
}

asio::awaitable<void> Connection::WatchForHangUp(std::shared_ptr<Connection> self) {
    // A client sends nothing on a stream; its read ends when it hangs up (or the stream closes).
    char scratch[256];
    for (;;) {
        // Reads from the socket itself, past the stream's deadlines, because silence from the
        // client is normal here. Anything that does arrive is thrown away.
        auto [ec, n] = co_await stream_.socket().async_read_some(asio::buffer(scratch), kAwait);
        if (ec) break;
    }
    hungUp_ = true;
    signal_.cancel();
}

void Connection::Wake() {
    // If a wake-up is already on its way, the round it starts will find this frame too. The flag
    // is cleared on the loop before the cancel, so a frame that comes later posts again.
    if (wakePending_.exchange(true)) return;
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
        self->wakePending_ = false;
        self->signal_.cancel();
    });
}

void Connection::StopSoon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
        self->stopRequested_ = true;
        // Closing makes the pending read fail, and Run ends. In the other states the cancel is
        // enough: a deferred answer goes on waiting for its fill, and a stream wakes, sends its
        // rest and ends.
        if (self->state_ == State::WAITING || self->state_ == State::READING) {
            beast::error_code ec;
            self->stream_.socket().close(ec);
        }
        self->signal_.cancel();
    });
}

// Errors are ignored because the peer or a timeout may have closed the socket already. Closing
// also ends the read in WatchForHangUp, which then lets go of the connection.
void Connection::Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
    signal_.cancel();
}

// ----------------------------------------------------------------------------------------------

bool HttpServer::Impl::Admit(const std::string& address, std::string* refusal) {
    std::lock_guard lock(mutex);
    if (stopping) {
        *refusal = CannedAnswer(503, "Service Unavailable", "The server is shutting down");
        return false;
    }
    // Zero turns a limit off. Accept calls this and Register on the first loop with no suspension
    // between them, so two newcomers cannot both take the last place.
    if (settings.maxConnections > 0 && connections.size() >= settings.maxConnections) {
        *refusal = CannedAnswer(503, "Service Unavailable", "Too many connections");
        return false;
    }
    // This may create the entry at zero, but a refusal needs a count of at least one, so no empty
    // entry is left behind.
    std::size_t& count = perAddress[address];
    if (settings.maxConnectionsPerIp > 0 && count >= settings.maxConnectionsPerIp) {
        *refusal = CannedAnswer(429, "Too Many Requests", "Too many connections from one address");
        return false;
    }
    ++count;
    return true;
}

void HttpServer::Impl::Register(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex);
    connections.emplace(connection.get(), connection);
}

void HttpServer::Impl::Forget(Connection* connection, const std::string& address) {
    std::lock_guard lock(mutex);
    connections.erase(connection);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    if (connections.empty()) drained.notify_all();
}

asio::awaitable<void> HttpServer::Impl::Accept(tcp::acceptor& acceptor, const Handler* handler) {
    asio::steady_timer pause(Loop0());
    bool warned = false;
    for (;;) {
        // The loop is picked before the accept because the new socket is bound to it from the
        // start. With 4 loops the turns go 0, 1, 2, 3, 0, and all listeners share the counter.
        auto& loop = *loops[nextLoop++ % loops.size()];
        auto [ec, socket] = co_await acceptor.async_accept(loop.get_executor(), kAwait);
        if (acceptsClosed || ec == asio::error::operation_aborted) co_return;
        if (ec) {
            // Out of descriptors: the connection waits in the backlog; try again shortly
            // rather than spin.
            if (!warned)
                std::fprintf(stderr, "smashwick-server: accept failed: %s\n", ec.message().c_str());
            warned = true;
            pause.expires_after(std::chrono::milliseconds(50));
            co_await pause.async_wait(kAwait);
            continue;
        }
        warned = false;
        beast::error_code option;
        socket.set_option(tcp::no_delay(true), option);
        const auto peer = socket.remote_endpoint(option);
        // A peer that has already gone gives an empty address; such connections share one count.
        std::string address = option ? std::string() : peer.address().to_string();
        std::string refusal;
        if (!Admit(address, &refusal)) {
            // The completion handler owns the socket and the text, as this loop goes on without
            // waiting for the write. Admit counted nothing and no Connection exists, so there is
            // nothing to give back.
            auto held = std::make_shared<tcp::socket>(std::move(socket));
            auto text = std::make_shared<std::string>(std::move(refusal));
            asio::async_write(*held, asio::buffer(*text),
                              [held, text](beast::error_code, std::size_t) {
                                  beast::error_code ignored;
                                  held->shutdown(tcp::socket::shutdown_both, ignored);
                              });
            continue;
        }
        auto connection =
            std::make_shared<Connection>(*this, std::move(socket), *handler, std::move(address));
        Register(connection);
        // Run starts on the connection's own loop and gets its own shared pointer, as the one here
        // ends with this round.
        asio::co_spawn(connection->Executor(), connection->Run(connection), asio::detached);
    }
}

// ----------------------------------------------------------------------------------------------

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}

HttpServer::~HttpServer() {
    Stop(0);
}

// Binds all listeners before any coroutine or thread starts, so a failure only has to return null:
// dropping `impl` closes what was opened. On success boundPorts has one port for each listener, in
// order, and for port 0 the one the system chose.
std::unique_ptr<HttpServer> HttpServer::Start(const HttpSettings& settings,
                                              std::vector<Listener> listeners,
                                              std::vector<int>* boundPorts, std::string* error) {
    const int threads = std::max(1, settings.threads);
    auto impl = std::make_unique<Impl>(threads);
    impl->settings = settings;
    // From here on the list must not change: accept loops and connections keep pointers or
    // references to the handlers inside it.
    impl->listeners = std::move(listeners);
    boundPorts->clear();
    for (const Listener& listener : impl->listeners) {
        beast::error_code ec;
        const auto address = asio::ip::make_address(listener.bind, ec);
        if (ec) {
            *error = "cannot listen on " + listener.bind + ": not a numeric address";
            return nullptr;
        }
        auto acceptor = std::make_unique<tcp::acceptor>(impl->Loop0());
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(listener.port));
        acceptor->open(endpoint.protocol(), ec);
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            *error = "cannot listen on " + listener.bind + ":" + std::to_string(listener.port) +
                     ": " + ec.message();
            return nullptr;
        }
        boundPorts->push_back(acceptor->local_endpoint().port());
        impl->acceptors.push_back(std::move(acceptor));
    }
    for (std::size_t i = 0; i < impl->acceptors.size(); ++i)
        asio::co_spawn(impl->Loop0(),
                       impl->Accept(*impl->acceptors[i], &impl->listeners[i].handler),
                       asio::detached);
    for (int i = 0; i < threads; ++i)
        impl->threads.emplace_back([loop = impl->loops[i].get()] {
            for (;;) {
                try {
                    loop->run();
                    return;
                } catch (const std::exception& e) {
                    // A handler's exception must not end the thread, or the pool shrinks.
                    std::fprintf(stderr, "smashwick-server: %s\n", e.what());
                }
            }
        });
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

std::size_t HttpServer::OpenConnections() const {
    std::lock_guard lock(impl->mutex);
    return impl->connections.size();
}

void HttpServer::StopAccepting() {
    if (impl->acceptsClosed.exchange(true)) return;
    // Closed on the pool, where the accept loops run.
    std::promise<void> done;
    auto closed = done.get_future();
    asio::post(impl->Loop0(), [this, &done] {
        for (auto& acceptor : impl->acceptors) {
            beast::error_code ec;
            acceptor->close(ec);
        }
        done.set_value();
    });
    if (closed.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        for (auto& acceptor : impl->acceptors) {
            beast::error_code ec;
            acceptor->close(ec);
        }
    }
}

// Must be called from outside the loops' threads, because it joins them. A second call returns at
// once. The acceptors close first, so that the list of connections taken next is complete.
void HttpServer::Stop(double graceSeconds) {
    {
        std::lock_guard lock(impl->mutex);
        if (impl->stopped) return;
        impl->stopped = true;
    }
    StopAccepting();
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(impl->mutex);
        impl->stopping = true;
        // The pointers are moved out and released only after the lock is gone: letting go of the
        // last one runs ~Connection, which takes the same mutex in Forget.
        for (auto& [raw, weak] : impl->connections)
            if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    for (auto& c : open) c->StopSoon();
    // Held any longer, these pointers would keep the connections registered, and the wait below
    // would run its full time.
    open.clear();
    {
        std::unique_lock lock(impl->mutex);
        impl->drained.wait_for(lock, Seconds(graceSeconds),
                               [&] { return impl->connections.empty(); });
    }
    // Connections that outlasted the grace time stay suspended where they are and are destroyed
    // with their loops.
    for (auto& loop : impl->loops) loop->stop();
    for (auto& t : impl->threads)
        if (t.joinable()) t.join();
}

}  // namespace server
