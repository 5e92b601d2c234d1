#pragma once
// An event-driven HTTP/1.1 client for load tests and capacity benchmarks: thousands of event
// streams, one-shot requests, keep-alive request connections and deliberately idle or slow
// connections, all on a few threads (Asio, epoll underneath). Every socket sets TCP_NODELAY:
// with Nagle's delay on, a request written in two parts waits out the peer's delayed ACK and
// the client measures that instead of the server.
//
// Each worker thread runs its own io_context and every connection lives on one of them, so a
// connection's handlers never run concurrently and need no strand. Every wait has a deadline:
// a server that never answers makes a test fail or a benchmark report it, never hang.

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace server::testing {

using LoadClock = std::chrono::steady_clock;

// Lifts this process's open-file limit to its hard maximum (children inherit it); returns the
// soft limit now in force.
inline std::uint64_t RaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

// Entries of a /proc folder: open descriptors in /proc/<pid>/fd, threads in /proc/<pid>/task.
// -1 when the folder cannot be read (the process is gone).
inline int CountEntries(const std::filesystem::path& dir) {
    std::error_code ec;
    int n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return ec ? -1 : n;
}

// The p-th percentile (0..100) of `values` by nearest rank; 0 for none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = p / 100 * static_cast<double>(values.size());
    std::size_t i = rank <= 1 ? 0 : static_cast<std::size_t>(std::ceil(rank)) - 1;
    return values[std::min(i, values.size() - 1)];
}

// Reads one HTTP/1.1 response from bytes as they arrive: the head, then a body framed by
// Content-Length, by chunks, or by the end of the connection.
class ResponseReader {
  public:
    // Takes the next received bytes and hands decoded body bytes to `body`. False once the
    // response is malformed; bytes past a complete response are ignored.
    template <class Body>
    bool Feed(std::string_view in, Body&& body) {
        while (!in.empty() && part_ != Part::Done) {
            switch (part_) {
                case Part::Head:
                case Part::ChunkSize:
                case Part::Trailer: {
                    const auto nl = in.find('\n');
                    line_.append(in.substr(0, nl));
                    if (line_.size() > 64 * 1024) return Fail();
                    if (nl == std::string_view::npos) return true;
                    in.remove_prefix(nl + 1);
                    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
                    if (!TakeLine()) return Fail();
                    line_.clear();
                    break;
                }
                case Part::Sized:
                case Part::ChunkData: {
                    const std::size_t n = std::min<std::size_t>(left_, in.size());
                    body(in.substr(0, n));
                    in.remove_prefix(n);
                    left_ -= n;
                    if (left_ == 0) part_ = part_ == Part::Sized ? Part::Done : Part::ChunkEnd;
                    break;
                }
                case Part::ChunkEnd:
                    // The CRLF after a chunk's data.
                    if (in.front() == '\n')
                        part_ = Part::ChunkSize;
                    else if (in.front() != '\r')
                        return Fail();
                    in.remove_prefix(1);
                    break;
                case Part::ToClose:
                    body(in);
                    in = {};
                    break;
                case Part::Done:
                case Part::Bad:
                    break;
            }
        }
        return part_ != Part::Bad;
    }
    // The connection ended: a body that runs to the close is complete now.
    void End() {
        if (part_ == Part::ToClose) part_ = Part::Done;
    }
    void Reset() { *this = ResponseReader(); }

    bool HeadDone() const { return part_ != Part::Head && part_ != Part::Bad; }
    bool Complete() const { return part_ == Part::Done; }
    int Status() const { return status_; }
    // The server said it closes the connection after this answer.
    bool Closes() const { return closes_; }

  private:
    enum class Part { Head, Sized, ChunkSize, ChunkData, ChunkEnd, Trailer, ToClose, Done, Bad };

    bool Fail() {
        part_ = Part::Bad;
        return false;
    }
    static bool HeaderIs(std::string_view line, std::string_view name) {
        if (line.size() <= name.size() || line[name.size()] != ':') return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
        return true;
    }
    static std::string_view ValueOf(std::string_view line) {
        line.remove_prefix(line.find(':') + 1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        return line;
    }
    bool TakeLine() {
        if (part_ == Part::ChunkSize) {
            if (line_.empty()) return false;
            std::size_t size = 0;
            for (char c : std::string_view(line_).substr(0, line_.find(';'))) {
                const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                  : c >= 'a' && c <= 'f'                      ? c - 'a' + 10
                                  : c >= 'A' && c <= 'F'                      ? c - 'A' + 10
                                                                              : -1;
                if (digit < 0 || size > (std::size_t{1} << 40)) return false;
                size = size * 16 + static_cast<std::size_t>(digit);
            }
            left_ = size;
            part_ = size == 0 ? Part::Trailer : Part::ChunkData;
            return true;
        }
        if (part_ == Part::Trailer) {
            if (line_.empty()) part_ = Part::Done;
            return true;
        }
        if (status_ == 0) {
            // "HTTP/1.1 200 OK"
            if (line_.rfind("HTTP/1.", 0) != 0 || line_.size() < 12) return false;
            status_ = std::atoi(line_.c_str() + 9);
            return status_ >= 100 && status_ < 600;
        }
        if (!line_.empty()) {
            if (HeaderIs(line_, "content-length")) {
                length_ = std::strtoll(std::string(ValueOf(line_)).c_str(), nullptr, 10);
                if (length_ < 0) return false;
            } else if (HeaderIs(line_, "transfer-encoding")) {
                chunked_ = ValueOf(line_).find("chunked") != std::string_view::npos;
            } else if (HeaderIs(line_, "connection")) {
                closes_ = ValueOf(line_).find("close") != std::string_view::npos;
            }
            return true;
        }
        if (status_ < 200) {  // an interim answer: the real one follows
            *this = ResponseReader();
            return true;
        }
        if (chunked_)
            part_ = Part::ChunkSize;
        else if (length_ == 0)
            part_ = Part::Done;
        else if (length_ > 0)
            part_ = Part::Sized, left_ = static_cast<std::size_t>(length_);
        else
            part_ = Part::ToClose;
        return true;
    }

    Part part_ = Part::Head;
    std::string line_;
    int status_ = 0;
    long long length_ = -1;
    bool chunked_ = false, closes_ = false;
    std::size_t left_ = 0;
};

// Splits a server-sent event stream's body into events ("event:" and "data:" lines, ended by
// a blank line).
class EventSplitter {
  public:
    template <class OnEvent>
    void Feed(std::string_view bytes, OnEvent&& onEvent) {
        buffer_.append(bytes);
        std::size_t start = 0;
        for (std::size_t end; (end = buffer_.find("\n\n", start)) != std::string::npos;
             start = end + 2) {
            std::string_view frame(buffer_.data() + start, end - start);
            std::string_view event, data;
            while (!frame.empty()) {
                const auto nl = frame.find('\n');
                std::string_view line = frame.substr(0, nl);
                frame.remove_prefix(nl == std::string_view::npos ? frame.size() : nl + 1);
                if (line.rfind("event:", 0) == 0)
                    event = Trim(line.substr(6));
                else if (line.rfind("data:", 0) == 0)
                    data = Trim(line.substr(5));
            }
            onEvent(event, data);
        }
        buffer_.erase(0, start);
    }

  private:
    static std::string_view Trim(std::string_view s) {
        if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
        return s;
    }
    std::string buffer_;
};

// The answer to one request.
struct LoadAnswer {
    int status = 0;  // 0: no answer (see error)
    std::string body;
    std::string error;        // why there is no answer: refused, closed, timed out, malformed
    double milliseconds = 0;  // from the start of the connect to the whole answer
};

class LoadClient {
  public:
    using Socket = boost::asio::ip::tcp::socket;

    // Connects to host:port (a numeric address) from `threads` worker threads. `headers`
    // ("Name: value\r\n" lines) go with every request and stream, a credential for example.
    LoadClient(const std::string& host, int port, int threads = 2, std::string headers = "")
        : endpoint_(boost::asio::ip::make_address(host), static_cast<unsigned short>(port)),
          hostHeader_(host + ":" + std::to_string(port)),
          headers_(std::move(headers)) {
        for (int i = 0; i < std::max(1, threads); ++i)
            workers_.push_back(std::make_unique<Worker>());
        for (auto& w : workers_) w->thread = std::thread([io = &w->io] { io->run(); });
    }
    ~LoadClient() {
        CloseStreams();
        CloseIdleAndSlow();
        for (auto& w : workers_) {
            w->guard.reset();
            w->io.stop();
        }
        for (auto& w : workers_) w->thread.join();
    }
    LoadClient(const LoadClient&) = delete;
    LoadClient& operator=(const LoadClient&) = delete;

    // ---- Event streams ----

    // Opens one stream per entry of `paths` (a path listed n times gets n listeners), at most
    // `connecting` connects in flight at once so the server's accept queue never overflows.
    // Returns at once; WaitStreams tells when they are open.
    void OpenStreams(const std::vector<std::string>& paths, std::size_t connecting = 256) {
        std::lock_guard lock(mutex_);
        maxConnecting_ = connecting;
        for (const std::string& path : paths) {
            auto s =
                std::make_shared<Stream>(*this, *workers_[streams_.size() % workers_.size()], path);
            streams_.push_back(s);
            waiting_.push_back(s);
        }
        while (connectsInFlight_ < maxConnecting_ && !waiting_.empty()) ConnectNextLocked();
    }
    // Waits until `n` streams have their first put, or every stream has either its first put
    // or an end, or the time is up. True when `n` are open.
    bool WaitStreams(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout,
                          [&] { return opened_ >= n || opened_ + failed_ >= streams_.size(); });
        return opened_ >= n;
    }
    std::size_t StreamsOpened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // Streams refused, broken or ended by the server, whether or not they had opened.
    std::size_t StreamsEnded() {
        std::lock_guard lock(mutex_);
        return failed_ + droppedAfterOpen_;
    }
    // Why the first stream that failed did, for messages ("" when none did).
    std::string FirstStreamFailure() {
        std::lock_guard lock(mutex_);
        return firstFailure_;
    }

    // From now on every stream notes the moment it first hears a put or patch whose data
    // contains `token`; Heard and WaitHeard count those streams.
    void Expect(std::string token) {
        std::lock_guard lock(mutex_);
        token_ = std::move(token);
        ++generation_;
        heard_ = 0;
    }
    bool WaitHeard(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return heard_ >= n; });
    }
    std::size_t Heard() {
        std::lock_guard lock(mutex_);
        return heard_;
    }
    // Milliseconds from `since` until each stream heard the expected token, for those that did.
    std::vector<double> HeardAfter(LoadClock::time_point since) {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        for (const auto& s : streams_)
            if (s->heardGeneration == generation_)
                out.push_back(
                    std::chrono::duration<double, std::milli>(s->heardAt - since).count());
        return out;
    }
    // Closes every stream's socket; returns once all are closed.
    void CloseStreams() {
        {
            // No stream starts after this; those already handed to a worker are in its list
            // before the close below reaches it.
            std::lock_guard lock(mutex_);
            waiting_.clear();
        }
        OnEveryWorker([](Worker& w) {
            for (auto& s : w.streams) s->Close();
            w.streams.clear();
        });
        std::lock_guard lock(mutex_);
        streams_.clear();
    }

    // ---- One-shot requests ----

    // Connects, sends one request, reads the whole answer and closes, within `timeout`.
    LoadAnswer Fetch(const std::string& method, const std::string& path,
                     const std::string& body = "",
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        auto& w = *workers_[next_++ % workers_.size()];
        auto request = std::make_shared<OneShot>(w, RequestText(method, path, body, false));
        auto answer = request->promise.get_future();
        boost::asio::post(w.io, [request, this, timeout] { request->Start(endpoint_, timeout); });
        // The request's own deadline answers first; this one only guards against a lost handler.
        if (answer.wait_for(timeout + std::chrono::seconds(5)) != std::future_status::ready)
            return LoadAnswer{0, "", "no answer", 0};
        return answer.get();
    }

    // ---- Keep-alive request connections ----

    // A connection that sends one request at a time and hands each answer to a callback on its
    // worker thread; it connects on the first request. Close every connection before the
    // client goes.
    class Connection {
      public:
        // `done` runs with the answer; a failed connection answers every later request with an
        // error at once.
        void Send(std::string request, std::function<void(const LoadAnswer&)> done);
        void Close();

      private:
        friend class LoadClient;
        struct Impl;
        std::shared_ptr<Impl> impl_;
    };
    Connection Connect();
    // The bytes of a request to this client's server (a body is sent as JSON).
    std::string RequestText(const std::string& method, const std::string& path,
                            const std::string& body, bool keepAlive) const {
        std::string text =
            method + " " + path + " HTTP/1.1\r\nHost: " + hostHeader_ + "\r\n" + headers_;
        if (!keepAlive) text += "Connection: close\r\n";
        if (!body.empty() || method == "PUT" || method == "POST" || method == "PATCH")
            text +=
                "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        return text + "\r\n" + body;
    }

    // ---- Idle and slow connections ----

    // Opens `idle` connections that never send a byte and `slow` ones that send the start of a
    // request one byte every `interval` and never finish its head. Returns once every connect
    // has completed or failed.
    void OpenIdleAndSlow(std::size_t idle, std::size_t slow, std::chrono::milliseconds interval) {
        std::vector<std::future<void>> connected;
        for (std::size_t i = 0; i < idle + slow; ++i) {
            auto& w = *workers_[i % workers_.size()];
            auto c = std::make_shared<Lingerer>(*this, w, i >= idle, interval);
            auto promise = std::make_shared<std::promise<void>>();
            connected.push_back(promise->get_future());
            boost::asio::post(w.io, [c, promise, &w] {
                w.lingerers.push_back(c);
                c->Start(promise);
            });
            // The same window as the streams': the accept queue stays short.
            if (connected.size() >= 256) {
                for (auto& f : connected) f.wait_for(std::chrono::seconds(10));
                connected.clear();
            }
        }
        for (auto& f : connected) f.wait_for(std::chrono::seconds(10));
    }
    std::size_t LingerersConnected() const { return lingerersConnected_.load(); }
    // Idle and slow connections the server has closed so far.
    std::size_t LingerersClosedByServer() const { return lingerersClosed_.load(); }
    void CloseIdleAndSlow() {
        OnEveryWorker([](Worker& w) {
            for (auto& c : w.lingerers) c->Close();
            w.lingerers.clear();
        });
    }

  private:
    struct Stream;
    struct Lingerer;

    struct Worker {
        boost::asio::io_context io{1};
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard =
            boost::asio::make_work_guard(io);
        // A timer makes the reactor (its epoll, event and timer descriptors) now rather than
        // with the first socket, so descriptors counted once the client exists stay counted.
        boost::asio::steady_timer reactor{io};
        std::thread thread;
        // Touched only on this worker's thread.
        std::vector<std::shared_ptr<Stream>> streams;
        std::vector<std::shared_ptr<Lingerer>> lingerers;
    };

    static void NoDelay(Socket& socket) {
        boost::system::error_code ignored;
        socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    }

    // Runs `fn` on every worker's thread and returns when all have run it.
    void OnEveryWorker(const std::function<void(Worker&)>& fn) {
        std::vector<std::future<void>> done;
        for (auto& w : workers_) {
            auto p = std::make_shared<std::promise<void>>();
            done.push_back(p->get_future());
            boost::asio::post(w->io, [p, &fn, worker = w.get()] {
                fn(*worker);
                p->set_value();
            });
        }
        for (auto& f : done) f.wait();
    }

    void ConnectNextLocked() {
        auto s = waiting_.front();
        waiting_.pop_front();
        ++connectsInFlight_;
        boost::asio::post(s->worker.io, [s] {
            s->worker.streams.push_back(s);
            s->Start();
        });
    }

    // Called by a stream's worker once its connect finished, one way or the other.
    void ConnectDone() {
        std::lock_guard lock(mutex_);
        --connectsInFlight_;
        while (connectsInFlight_ < maxConnecting_ && !waiting_.empty()) ConnectNextLocked();
    }
    void StreamOpened() {
        std::lock_guard lock(mutex_);
        ++opened_;
        changed_.notify_all();
    }
    void StreamEnded(bool wasOpen, const std::string& why) {
        std::lock_guard lock(mutex_);
        wasOpen ? ++droppedAfterOpen_ : ++failed_;
        if (firstFailure_.empty()) firstFailure_ = why;
        changed_.notify_all();
    }
    void StreamEvent(Stream& s, std::string_view data) {
        std::lock_guard lock(mutex_);
        if (token_.empty() || s.heardGeneration == generation_) return;
        if (data.find(token_) == std::string_view::npos) return;
        s.heardGeneration = generation_;
        s.heardAt = LoadClock::now();
        ++heard_;
        changed_.notify_all();
    }

    // One event stream: connect, send the GET, read events until closed.
    struct Stream : std::enable_shared_from_this<Stream> {
        Stream(LoadClient& owner, Worker& worker, std::string path)
            : owner(owner), worker(worker), socket(worker.io), path(std::move(path)) {}

        void Start() {
            if (closed) return owner.ConnectDone();
            socket.async_connect(owner.endpoint_, [self = shared_from_this()](auto ec) {
                self->owner.ConnectDone();
                if (ec) return self->End("connect: " + ec.message());
                NoDelay(self->socket);
                self->request = "GET " + self->path +
                                " HTTP/1.1\r\nHost: " + self->owner.hostHeader_ + "\r\n" +
                                self->owner.headers_ + "Accept: text/event-stream\r\n\r\n";
                boost::asio::async_write(self->socket, boost::asio::buffer(self->request),
                                         [self](auto ec, std::size_t) {
                                             if (ec) return self->End("send: " + ec.message());
                                             self->Read();
                                         });
            });
        }
        void Read() {
            socket.async_read_some(
                boost::asio::buffer(buffer), [self = shared_from_this()](auto ec, std::size_t n) {
                    if (ec)
                        return self->End(ec == boost::asio::error::eof ? "closed by the server"
                                                                       : ec.message());
                    if (!self->Take(std::string_view(self->buffer.data(), n))) return;
                    self->Read();
                });
        }
        // False once the stream is over.
        bool Take(std::string_view bytes) {
            bool ok = reader.Feed(bytes, [&](std::string_view body) {
                events.Feed(body, [&](std::string_view event, std::string_view data) {
                    if (!open) {
                        if (event != "put") return;
                        open = true;
                        owner.StreamOpened();
                    } else if (event == "put" || event == "patch") {
                        owner.StreamEvent(*this, data);
                    } else if (event == "cancel" || event == "auth_revoked") {
                        ended = std::string("ended with ") + std::string(event);
                    }
                });
            });
            if (!ok) return End("malformed answer"), false;
            if (reader.HeadDone() && reader.Status() != 200)
                return End("answered " + std::to_string(reader.Status())), false;
            if (reader.Complete()) return End("the answer ended"), false;
            if (!ended.empty()) return End(ended), false;
            return true;
        }
        void End(const std::string& why) {
            if (closed) return;
            closed = true;
            boost::system::error_code ignored;
            socket.close(ignored);
            owner.StreamEnded(open, why);
        }
        // Our own close: not counted as an end.
        void Close() {
            closed = true;
            boost::system::error_code ignored;
            socket.close(ignored);
        }

        LoadClient& owner;
        Worker& worker;
        Socket socket;
        std::string path, request, ended;
        ResponseReader reader;
        EventSplitter events;
        std::array<char, 2048> buffer;
        bool open = false, closed = false;
        // Guarded by the owner's mutex.
        std::uint64_t heardGeneration = 0;
        LoadClock::time_point heardAt;
    };

    // Connect, write, read to the end of the answer, close; all before a deadline.
    struct OneShot : std::enable_shared_from_this<OneShot> {
        OneShot(Worker& w, std::string request)
            : socket(w.io), deadline(w.io), request(std::move(request)) {}

        void Start(const boost::asio::ip::tcp::endpoint& to, std::chrono::milliseconds timeout) {
            started = LoadClock::now();
            deadline.expires_after(timeout);
            deadline.async_wait([self = shared_from_this()](auto ec) {
                if (!ec) self->Finish("timed out");
            });
            socket.async_connect(to, [self = shared_from_this()](auto ec) {
                if (ec) return self->Finish("connect: " + ec.message());
                NoDelay(self->socket);
                boost::asio::async_write(self->socket, boost::asio::buffer(self->request),
                                         [self](auto ec, std::size_t) {
                                             if (ec) return self->Finish("send: " + ec.message());
                                             self->Read();
                                         });
            });
        }
        void Read() {
            socket.async_read_some(boost::asio::buffer(buffer), [self = shared_from_this()](
                                                                    auto ec, std::size_t n) {
                if (ec == boost::asio::error::eof)
                    self->reader.End();
                else if (ec)
                    return self->Finish(ec.message());
                else if (!self->reader.Feed(std::string_view(self->buffer.data(), n),
                                            [&](std::string_view b) { self->answer.body += b; }))
                    return self->Finish("malformed answer");
                if (self->reader.Complete()) return self->Finish("");
                if (ec) return self->Finish("closed before the whole answer");
                self->Read();
            });
        }
        void Finish(const std::string& error) {
            if (finished) return;
            finished = true;
            deadline.cancel();
            boost::system::error_code ignored;
            socket.close(ignored);
            answer.milliseconds =
                std::chrono::duration<double, std::milli>(LoadClock::now() - started).count();
            if (error.empty())
                answer.status = reader.Status();
            else
                answer = LoadAnswer{0, "", error, answer.milliseconds};
            promise.set_value(std::move(answer));
        }

        Socket socket;
        boost::asio::steady_timer deadline;
        std::string request;
        ResponseReader reader;
        std::array<char, 4096> buffer;
        LoadAnswer answer;
        LoadClock::time_point started;
        bool finished = false;
        std::promise<LoadAnswer> promise;
    };

    // An idle connection, or a slow one that trickles an unfinished request head.
    struct Lingerer : std::enable_shared_from_this<Lingerer> {
        Lingerer(LoadClient& owner, Worker& w, bool slow, std::chrono::milliseconds interval)
            : owner(owner), socket(w.io), timer(w.io), slow(slow), interval(interval) {}

        void Start(std::shared_ptr<std::promise<void>> connected) {
            socket.async_connect(owner.endpoint_, [self = shared_from_this(), connected](auto ec) {
                connected->set_value();
                if (ec) return;
                ++self->owner.lingerersConnected_;
                NoDelay(self->socket);
                // A read that completes only when the server closes (or, wrongly, answers).
                self->socket.async_read_some(boost::asio::buffer(self->sink),
                                             [self](auto ec, std::size_t) {
                                                 if (ec == boost::asio::error::operation_aborted)
                                                     return;
                                                 if (!self->closed) ++self->owner.lingerersClosed_;
                                                 self->Close();
                                             });
                if (self->slow) self->Trickle();
            });
        }
        void Trickle() {
            timer.expires_after(interval);
            timer.async_wait([self = shared_from_this()](auto ec) {
                if (ec || self->closed) return;
                static constexpr std::string_view kHead =
                    "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
                self->byte = self->sent < kHead.size() ? kHead[self->sent] : 'a';
                ++self->sent;
                boost::asio::async_write(self->socket, boost::asio::buffer(&self->byte, 1),
                                         [self](auto ec, std::size_t) {
                                             if (!ec) self->Trickle();
                                         });
            });
        }
        void Close() {
            closed = true;
            timer.cancel();
            boost::system::error_code ignored;
            socket.close(ignored);
        }

        LoadClient& owner;
        Socket socket;
        boost::asio::steady_timer timer;
        bool slow;
        std::chrono::milliseconds interval;
        std::array<char, 512> sink;
        char byte = 0;
        std::size_t sent = 0;
        bool closed = false;
    };

    boost::asio::ip::tcp::endpoint endpoint_;
    std::string hostHeader_, headers_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<std::size_t> next_{0};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Stream>> streams_;
    std::deque<std::shared_ptr<Stream>> waiting_;
    std::size_t connectsInFlight_ = 0, maxConnecting_ = 256;
    std::size_t opened_ = 0, failed_ = 0, droppedAfterOpen_ = 0;
    std::string firstFailure_;
    std::string token_;
    std::uint64_t generation_ = 0;
    std::size_t heard_ = 0;
    std::atomic<std::size_t> lingerersConnected_{0}, lingerersClosed_{0};
};

// A keep-alive connection's state; lives on its worker's thread.
struct LoadClient::Connection::Impl : std::enable_shared_from_this<Impl> {
    Impl(Worker& worker, boost::asio::ip::tcp::endpoint to)
        : worker(worker), socket(worker.io), to(to) {}

    void Send(std::string text, std::function<void(const LoadAnswer&)> onAnswer) {
        if (broken) return onAnswer(LoadAnswer{0, "", "the connection failed before", 0});
        request = std::move(text);
        done = std::move(onAnswer);
        reader.Reset();
        answer = LoadAnswer{};
        started = LoadClock::now();
        if (connected) return Write();
        socket.async_connect(to, [self = shared_from_this()](auto ec) {
            if (ec) return self->Finish("connect: " + ec.message());
            self->connected = true;
            NoDelay(self->socket);
            self->Write();
        });
    }
    void Write() {
        boost::asio::async_write(socket, boost::asio::buffer(request),
                                 [self = shared_from_this()](auto ec, std::size_t) {
                                     if (ec) return self->Finish("send: " + ec.message());
                                     self->Read();
                                 });
    }
    void Read() {
        socket.async_read_some(
            boost::asio::buffer(buffer), [self = shared_from_this()](auto ec, std::size_t n) {
                if (ec)
                    return self->Finish(ec == boost::asio::error::eof ? "closed by the server"
                                                                      : ec.message());
                if (!self->reader.Feed(std::string_view(self->buffer.data(), n),
                                       [&](std::string_view b) { self->answer.body += b; }))
                    return self->Finish("malformed answer");
                if (self->reader.Complete()) return self->Finish("");
                self->Read();
            });
    }
    void Finish(const std::string& error) {
        answer.milliseconds =
            std::chrono::duration<double, std::milli>(LoadClock::now() - started).count();
        if (error.empty()) {
            answer.status = reader.Status();
            // A server that ends keep-alive connections after so many requests says so; the
            // next request comes on a new connection, as any client's would.
            if (reader.Closes()) {
                boost::system::error_code ignored;
                socket.close(ignored);
                connected = false;
            }
        } else {
            broken = true;
            answer.error = error;
            Shut();
        }
        auto callback = std::move(done);
        done = nullptr;
        if (callback) callback(answer);
    }
    void Shut() {
        broken = true;
        boost::system::error_code ignored;
        socket.close(ignored);
    }

    Worker& worker;
    Socket socket;
    boost::asio::ip::tcp::endpoint to;
    std::string request;
    std::function<void(const LoadAnswer&)> done;
    ResponseReader reader;
    LoadAnswer answer;
    std::array<char, 4096> buffer;
    LoadClock::time_point started;
    bool connected = false, broken = false;
};

inline void LoadClient::Connection::Send(std::string request,
                                         std::function<void(const LoadAnswer&)> done) {
    boost::asio::post(impl_->worker.io, [impl = impl_, request = std::move(request),
                                         done = std::move(done)]() mutable {
        impl->Send(std::move(request), std::move(done));
    });
}

inline void LoadClient::Connection::Close() {
    boost::asio::post(impl_->worker.io, [impl = impl_] { impl->Shut(); });
}

inline LoadClient::Connection LoadClient::Connect() {
    Connection c;
    c.impl_ = std::make_shared<Connection::Impl>(*workers_[next_++ % workers_.size()], endpoint_);
    return c;
}

}  // namespace server::testing
