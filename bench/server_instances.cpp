// Three smashwick-server processes on one PostgreSQL store, as behind a load balancer, under
//   - 30,000 event streams, 10,000 on each instance, 100 listeners on each of 100 paths there;
//   - 3 x 64 writers, each on one instance, putting numbered records under the listened paths,
//     so that every listener hears every path's writers from all three instances;
//   - a SIGKILL of one instance in the middle of that load, its players' streams opened again
//     on the two survivors, then its restart on the same data folder and its streams opened
//     again there.
// Measured: acknowledged writes a second in all, the delay from a write's request to each
// listener (on the writer's own instance and across instances), every listener hearing every
// write of its path in order, the survivors' errors and longest pause around the kill, that
// every acknowledged write is stored, and how long the restarted instance takes to answer
// /health and to serve its streams again.
//
// One process cannot hold 30,000 sockets under this machine's descriptor limit, so each
// instance's listeners live in a child process of this program (started with --listeners) that
// takes one-line commands on its stdin and answers each with one line of JSON.
//
// Runs only when SMASHWICK_TEST_POSTGRES names a database:
//   scripts/with-postgres build/bench/bench/bench_server_instances
// SMASHWICK_BENCH_STREAMS=N opens N streams on each instance instead of 10,000, for a quick
// look at the whole run on a busy machine.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "bench/server_process.h"
#include "tests/server/load_client.h"
#include "testsupport/test_store.h"

namespace {

using namespace server::testing;
using namespace bench;
using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kInstances = 3;
constexpr int kPaths = 100;
constexpr int kGoalStreamsPerInstance = 10'000;
constexpr int kWritersPerInstance = 64;
constexpr int kWritersPerRound = kInstances * kWritersPerInstance;
// The second round of writes, after the restart, uses writer numbers of its own so that each
// writer's records start at 0 and a listener can tell a gap from the first round's end. So do
// the single writes on an idle cluster before the load, one on each path from instance 0.
constexpr int kFirstProbe = 2 * kWritersPerRound;
constexpr int kWriterIds = kFirstProbe + kPaths;
constexpr int kKilled = 1;
constexpr int kListenerThreads = 3;
constexpr int kWriterThreads = 3;
const milliseconds kProbeTimeout(2000);

int StreamsPerInstance() {
    const char* n = std::getenv("SMASHWICK_BENCH_STREAMS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : kGoalStreamsPerInstance;
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(LoadClock::now().time_since_epoch())
        .count();
}

double MsSince(LoadClock::time_point since) {
    return std::chrono::duration<double, std::milli>(LoadClock::now() - since).count();
}

// The path writer `w` puts its records under.
int PathOfWriter(int w) {
    return w % kPaths;
}
int InstanceOfWriter(int w) {
    return w >= kFirstProbe ? 0 : (w % kWritersPerRound) / kWritersPerInstance;
}
std::string ListenedPath(int p) {
    return "/bench/p" + std::to_string(p) + ".json";
}

// ---------------------------------------------------------------------------------------------
// The listeners' side, in a child process per instance.

// Delays in 0.1 ms buckets up to 10 s; the last bucket holds everything slower.
class DelayHistogram {
  public:
    static constexpr int kBuckets = 100'000;
    void Add(double ms) {
        const int b = std::clamp(static_cast<int>(ms * 10), 0, kBuckets - 1);
        ++counts_[static_cast<std::size_t>(b)];
        ++n_;
        max_ = std::max(max_, ms);
    }
    void Merge(const DelayHistogram& other) {
        for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
        n_ += other.n_;
        max_ = std::max(max_, other.max_);
    }
    void Clear() { *this = DelayHistogram(); }
    // The upper edge of the bucket that holds the p-th percentile.
    double Percentile(double p) const {
        if (n_ == 0) return 0;
        const auto rank = static_cast<std::uint64_t>(std::ceil(p / 100 * static_cast<double>(n_)));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            seen += counts_[i];
            if (seen >= std::max<std::uint64_t>(rank, 1))
                return std::min(static_cast<double>(i + 1) / 10, max_);
        }
        return max_;
    }
    json Summary() const {
        return {{"n", n_}, {"p50", Percentile(50)}, {"p99", Percentile(99)}, {"max", max_}};
    }

  private:
    std::vector<std::uint32_t> counts_ = std::vector<std::uint32_t>(kBuckets);
    std::uint64_t n_ = 0;
    double max_ = 0;
};

// A record as the writers put it: {"seq": n, "t": nanoseconds of the steady clock at the
// request, "w": writer}. Calls fn(w, seq, t) for each record in an event's data, whatever the
// event's framing (one record, or a snapshot holding many).
template <class Fn>
void ForEachRecord(std::string_view data, Fn&& fn) {
    auto field = [](std::string_view object, std::string_view name, std::int64_t* out) {
        const auto at = object.find(name);
        if (at == std::string_view::npos) return false;
        const char* begin = object.data() + at + name.size();
        return std::from_chars(begin, object.data() + object.size(), *out).ec == std::errc();
    };
    for (std::size_t at = 0; (at = data.find("\"seq\":", at)) != std::string_view::npos;) {
        const auto open = data.rfind('{', at), close = data.find('}', at);
        if (open == std::string_view::npos || close == std::string_view::npos) return;
        const std::string_view object = data.substr(open, close - open);
        std::int64_t seq = 0, t = 0, w = 0;
        if (field(object, "\"seq\":", &seq) && field(object, "\"t\":", &t) &&
            field(object, "\"w\":", &w) && w >= 0 && w < kWriterIds)
            fn(static_cast<int>(w), seq, t);
        at = close;
    }
}

// What one worker thread's streams heard; touched only on that thread.
struct Tally {
    std::uint64_t events = 0, records = 0, gaps = 0, outOfOrder = 0;
    // By the writer's instance.
    std::array<DelayHistogram, kInstances> delays;
};

class Listeners {
  public:
    explicit Listeners(int threads) {
        for (int i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
        for (auto& w : workers_) w->thread = std::thread([io = &w->io] { io->run(); });
    }
    ~Listeners() {
        CloseAll();
        for (auto& w : workers_) {
            w->guard.reset();
            w->io.stop();
        }
        for (auto& w : workers_) w->thread.join();
    }

    // Opens `count` streams to the instance on `port`, spread evenly over the paths, and waits
    // until each has its first put or has failed, for at most `timeout`.
    json Open(int port, const std::string& headers, int count, milliseconds timeout) {
        const auto start = LoadClock::now();
        boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address("127.0.0.1"),
                                          static_cast<unsigned short>(port));
        std::size_t target;
        {
            std::lock_guard lock(mutex_);
            batchOpened_ = batchFailed_ = 0;
            for (int i = 0; i < count; ++i) {
                auto& worker = *workers_[static_cast<std::size_t>(i) % workers_.size()];
                waiting_.push_back(
                    std::make_shared<Stream>(*this, worker, to, headers, i % kPaths));
            }
            target = static_cast<std::size_t>(count);
            while (connecting_ < kConnecting && !waiting_.empty()) ConnectNextLocked();
        }
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return batchOpened_ + batchFailed_ >= target; });
        return {{"opened", batchOpened_},
                {"failed", batchFailed_},
                {"seconds", std::chrono::duration<double>(LoadClock::now() - start).count()},
                {"first_failure", firstFailure_}};
    }

    // The delays heard since the last call, by the writer's instance; clears them.
    json Delays() {
        std::array<DelayHistogram, kInstances> all;
        OnEveryWorker([&](Worker& w) {
            for (int i = 0; i < kInstances; ++i) {
                all[static_cast<std::size_t>(i)].Merge(w.tally.delays[static_cast<std::size_t>(i)]);
                w.tally.delays[static_cast<std::size_t>(i)].Clear();
            }
        });
        json out = json::array();
        for (const auto& h : all) out.push_back(h.Summary());
        return out;
    }

    // Given each writer's last acknowledged record (-1: none), waits up to `timeout` for every
    // open stream to have heard its path's writers that far, then counts what is missing. The
    // counts of events, gaps, records out of order and streams ended run from the last check.
    json Check(const std::vector<std::int64_t>& lastAcked, milliseconds timeout) {
        const auto start = LoadClock::now();
        auto behind = [&] {
            std::uint64_t n = 0;
            OnEveryWorker([&](Worker& w) {
                for (auto& s : w.streams)
                    if (s->open && !s->closed) n += s->Behind(lastAcked) > 0;
            });
            return n;
        };
        std::uint64_t streamsBehind = behind();
        while (streamsBehind > 0 && LoadClock::now() - start < timeout) {
            std::this_thread::sleep_for(milliseconds(50));
            streamsBehind = behind();
        }
        const double caughtUpMs = MsSince(start);
        std::uint64_t open = 0, missing = 0, events = 0, records = 0, gaps = 0, outOfOrder = 0;
        OnEveryWorker([&](Worker& w) {
            for (auto& s : w.streams)
                if (s->open && !s->closed) {
                    ++open;
                    missing += s->Behind(lastAcked);
                }
            events += w.tally.events;
            records += w.tally.records;
            gaps += w.tally.gaps;
            outOfOrder += w.tally.outOfOrder;
            w.tally.events = w.tally.records = w.tally.gaps = w.tally.outOfOrder = 0;
        });
        std::lock_guard lock(mutex_);
        const std::size_t ended = endedAfterOpen_;
        const std::string failure = firstFailure_;
        endedAfterOpen_ = 0;
        firstFailure_.clear();
        return {{"open", open},
                {"behind", streamsBehind},
                {"missing_at_end", missing},
                {"gaps", gaps},
                {"out_of_order", outOfOrder},
                {"events", events},
                {"records", records},
                {"ended_by_server", ended},
                {"caught_up_ms", caughtUpMs},
                {"first_failure", failure}};
    }

    // Closes every stream; the ones already ended by their server are forgotten too.
    void CloseAll() {
        {
            std::lock_guard lock(mutex_);
            waiting_.clear();
        }
        OnEveryWorker([](Worker& w) {
            for (auto& s : w.streams) s->Close();
            w.streams.clear();
        });
    }

  private:
    static constexpr std::size_t kConnecting = 256;

    struct Stream;
    struct Worker {
        boost::asio::io_context io{1};
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard =
            boost::asio::make_work_guard(io);
        std::thread thread;
        std::vector<std::shared_ptr<Stream>> streams;
        Tally tally;
    };

    struct Stream : std::enable_shared_from_this<Stream> {
        Stream(Listeners& owner, Worker& worker, boost::asio::ip::tcp::endpoint to,
               const std::string& headers, int path)
            : owner(owner), worker(worker), socket(worker.io), to(to), path(path) {
            request = "GET " + ListenedPath(path) +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(to.port()) + "\r\n" +
                      headers + "Accept: text/event-stream\r\n\r\n";
        }

        void Start() {
            worker.streams.push_back(shared_from_this());
            socket.async_connect(to, [self = shared_from_this()](auto ec) {
                self->owner.ConnectDone();
                if (ec) return self->End("connect: " + ec.message());
                boost::system::error_code ignored;
                self->socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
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
                    if (self->Take(std::string_view(self->buffer.data(), n))) self->Read();
                });
        }
        bool Take(std::string_view bytes) {
            std::string ended;
            const bool ok = reader.Feed(bytes, [&](std::string_view body) {
                events.Feed(body, [&](std::string_view event, std::string_view data) {
                    if (event == "put" || event == "patch")
                        Heard(data);
                    else if (event == "cancel" || event == "auth_revoked")
                        ended = "ended with " + std::string(event);
                });
            });
            if (!ok) return End("malformed answer"), false;
            if (reader.HeadDone() && reader.Status() != 200)
                return End("answered " + std::to_string(reader.Status())), false;
            if (reader.Complete()) return End("the answer ended"), false;
            if (!ended.empty()) return End(ended), false;
            return true;
        }
        // The first put is the snapshot: it says how far each writer had got. Every later
        // record of a writer must be the one after the last heard from it.
        void Heard(std::string_view data) {
            Tally& tally = worker.tally;
            const std::int64_t now = NowNs();
            if (!open) {
                ForEachRecord(data, [&](int w, std::int64_t seq, std::int64_t) {
                    std::int64_t& last = Last(w);
                    last = std::max(last, seq);
                });
                open = true;
                owner.StreamOpened();
                return;
            }
            ++tally.events;
            ForEachRecord(data, [&](int w, std::int64_t seq, std::int64_t t) {
                ++tally.records;
                std::int64_t& last = Last(w);
                if (seq > last + 1) ++tally.gaps;
                if (seq <= last) {
                    ++tally.outOfOrder;
                    return;
                }
                last = seq;
                tally.delays[static_cast<std::size_t>(InstanceOfWriter(w))].Add(
                    static_cast<double>(now - t) / 1e6);
            });
        }
        std::int64_t& Last(int w) {
            for (auto& [writer, seq] : last)
                if (writer == w) return seq;
            return last.emplace_back(w, -1).second;
        }
        // Records of this path's writers, up to their last acknowledged one, not heard yet.
        std::uint64_t Behind(const std::vector<std::int64_t>& lastAcked) {
            std::uint64_t n = 0;
            for (int w = path; w < static_cast<int>(lastAcked.size()); w += kPaths) {
                const std::int64_t heard = Last(w);
                if (lastAcked[static_cast<std::size_t>(w)] > heard)
                    n += static_cast<std::uint64_t>(lastAcked[static_cast<std::size_t>(w)] - heard);
            }
            return n;
        }
        void End(const std::string& why) {
            if (closed) return;
            closed = true;
            boost::system::error_code ignored;
            socket.close(ignored);
            owner.StreamEnded(open, why);
        }
        void Close() {
            closed = true;
            boost::system::error_code ignored;
            socket.close(ignored);
        }

        Listeners& owner;
        Worker& worker;
        boost::asio::ip::tcp::socket socket;
        boost::asio::ip::tcp::endpoint to;
        int path;
        std::string request;
        ResponseReader reader;
        EventSplitter events;
        std::array<char, 8192> buffer;
        bool open = false, closed = false;
        std::vector<std::pair<int, std::int64_t>> last;  // writer, last record heard
    };

    void ConnectNextLocked() {
        auto s = waiting_.front();
        waiting_.pop_front();
        ++connecting_;
        boost::asio::post(s->worker.io, [s] { s->Start(); });
    }
    void ConnectDone() {
        std::lock_guard lock(mutex_);
        --connecting_;
        while (connecting_ < kConnecting && !waiting_.empty()) ConnectNextLocked();
    }
    void StreamOpened() {
        std::lock_guard lock(mutex_);
        ++batchOpened_;
        changed_.notify_all();
    }
    void StreamEnded(bool wasOpen, const std::string& why) {
        std::lock_guard lock(mutex_);
        if (wasOpen)
            ++endedAfterOpen_;
        else
            ++batchFailed_;
        if (firstFailure_.empty()) firstFailure_ = why;
        changed_.notify_all();
    }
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

    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Stream>> waiting_;
    std::size_t connecting_ = 0;
    std::size_t batchOpened_ = 0, batchFailed_ = 0, endedAfterOpen_ = 0;
    std::string firstFailure_;
};

// The child's loop: one command a line on stdin, one line of JSON for each on stdout.
//   headers TEXT          the credential every stream sends ("\r\n" as "\n" escapes: JSON)
//   open PORT COUNT       open COUNT streams on that port
//   delays                the delays heard since the last "delays"
//   check A0 A1 ...       each writer's last acknowledged record: misses and order since the
//                         last check
//   close                 close every stream
int ListenerChild() {
    RaiseFileLimit();
    ::signal(SIGPIPE, SIG_IGN);
    Listeners listeners(kListenerThreads);
    std::string headers;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        json answer;
        if (command == "headers") {
            headers = json::parse(line.substr(8), nullptr, false).get<std::string>();
            answer = "ok";
        } else if (command == "open") {
            int port = 0, count = 0;
            in >> port >> count;
            answer = listeners.Open(port, headers, count, seconds(120));
        } else if (command == "delays") {
            answer = listeners.Delays();
        } else if (command == "check") {
            std::vector<std::int64_t> lastAcked;
            for (std::int64_t v; in >> v;) lastAcked.push_back(v);
            answer = listeners.Check(lastAcked, seconds(10));
        } else if (command == "close") {
            listeners.CloseAll();
            answer = "ok";
        } else {
            answer = {{"error", "unknown command " + command}};
        }
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}

// The parent's handle on one listener child.
class ListenerProcess {
  public:
    bool Start() {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return false;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            char self[] = "/proc/self/exe", flag[] = "--listeners";
            char* argv[] = {self, flag, nullptr};
            ::execv(self, argv);
            _exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        in_ = toChild[1];
        out_ = fromChild[0];
        return pid_ > 0;
    }
    ~ListenerProcess() {
        if (in_ >= 0) ::close(in_);  // its stdin ends: it closes its streams and exits
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i)
                std::this_thread::sleep_for(milliseconds(50));
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (out_ >= 0) ::close(out_);
    }

    void Send(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            std::fprintf(stderr, "a listener process took no command\n");
    }
    // The answer to the last command, or null when none came within `timeout`.
    json Answer(milliseconds timeout) {
        const auto until = LoadClock::now() + timeout;
        for (;;) {
            const auto nl = pending_.find('\n');
            if (nl != std::string::npos) {
                json out = json::parse(pending_.substr(0, nl), nullptr, false);
                pending_.erase(0, nl + 1);
                return out;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(until - LoadClock::now());
            if (left.count() <= 0) return nullptr;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return nullptr;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string pending_;
};

// ---------------------------------------------------------------------------------------------
// The writers' side, in this process.

// Writers that each keep one request in flight on a keep-alive connection to their instance,
// putting record n+1 only once record n was acknowledged. A refused write is sent again with
// the same number; a connection that breaks ends its writer, whose last record may or may not
// have been stored.
class WriteLoad {
  public:
    WriteLoad(std::vector<LoadClient*> clients, int firstWriter)
        : clients_(std::move(clients)),
          acks_(clients_.size()),
          errors_(clients_.size()),
          firstErrors_(clients_.size()) {
        for (int i = 0; i < kWritersPerRound; ++i) {
            const int id = firstWriter + i;
            const auto instance = static_cast<std::size_t>(InstanceOfWriter(id));
            writers_.push_back(std::make_shared<Writer>(*this, id, *clients_[instance]));
        }
    }

    void Start(milliseconds duration) {
        start_ = LoadClock::now();
        {
            std::lock_guard lock(mutex_);
            end_ = start_ + duration;
            running_ = static_cast<int>(writers_.size());
        }
        for (auto& w : writers_) w->Next();
    }
    // Waits for every writer's last answer, at most 15 s past the end.
    void Finish() {
        std::unique_lock lock(mutex_);
        done_.wait_until(lock, end_ + seconds(15), [&] { return running_ == 0; });
        unanswered_ = running_;
        lock.unlock();
        for (auto& w : writers_) w->connection.Close();
    }

    LoadClock::time_point Started() const { return start_; }
    // Acknowledgement times of one instance's writers.
    std::vector<LoadClock::time_point> Acks(int instance) {
        std::lock_guard lock(mutex_);
        auto out = acks_[static_cast<std::size_t>(instance)];
        std::sort(out.begin(), out.end());
        return out;
    }
    // Milliseconds from request to acknowledgement of the writes acknowledged before `until`.
    std::vector<double> LatenciesUntil(LoadClock::time_point until) {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        for (const auto& [at, ms] : latencies_)
            if (at < until) out.push_back(ms);
        return out;
    }
    std::uint64_t Errors(int instance) {
        std::lock_guard lock(mutex_);
        return errors_[static_cast<std::size_t>(instance)];
    }
    std::string FirstError(int instance) {
        std::lock_guard lock(mutex_);
        return firstErrors_[static_cast<std::size_t>(instance)];
    }
    int Unanswered() {
        std::lock_guard lock(mutex_);
        return unanswered_;
    }
    // Into `lastAcked` (indexed by writer): each writer's last acknowledged record.
    void LastAcked(std::vector<std::int64_t>& lastAcked) {
        std::lock_guard lock(mutex_);
        for (auto& w : writers_) lastAcked[static_cast<std::size_t>(w->id)] = w->next - 1;
    }

  private:
    struct Writer : std::enable_shared_from_this<Writer> {
        Writer(WriteLoad& load, int id, LoadClient& client)
            : load(load),
              id(id),
              instance(InstanceOfWriter(id)),
              client(client),
              connection(client.Connect()) {}
        void Next() {
            const std::string key = "/bench/p" + std::to_string(PathOfWriter(id)) + "/w" +
                                    std::to_string(id) + "/s" + std::to_string(next) + ".json";
            const std::string body = "{\"seq\":" + std::to_string(next) +
                                     ",\"t\":" + std::to_string(NowNs()) +
                                     ",\"w\":" + std::to_string(id) + "}";
            connection.Send(client.RequestText("PUT", key, body, true),
                            [self = shared_from_this()](const LoadAnswer& a) { self->Heard(a); });
        }
        void Heard(const LoadAnswer& a) {
            bool more;
            {
                std::lock_guard lock(load.mutex_);
                const auto i = static_cast<std::size_t>(instance);
                if (a.status == 200) {
                    ++next;
                    load.acks_[i].push_back(LoadClock::now());
                    load.latencies_.emplace_back(load.acks_[i].back(), a.milliseconds);
                } else {
                    ++load.errors_[i];
                    if (load.firstErrors_[i].empty())
                        load.firstErrors_[i] =
                            a.status ? "answered " + std::to_string(a.status) + " " + a.body
                                     : a.error;
                }
                more = a.status != 0 && LoadClock::now() < load.end_;
                if (!more && --load.running_ == 0) load.done_.notify_all();
            }
            if (more) Next();
        }

        WriteLoad& load;
        const int id, instance;
        LoadClient& client;
        LoadClient::Connection connection;
        std::int64_t next = 0;  // guarded by the load's mutex once running
    };

    std::vector<LoadClient*> clients_;
    std::vector<std::shared_ptr<Writer>> writers_;
    std::mutex mutex_;
    std::condition_variable done_;
    LoadClock::time_point start_, end_;
    int running_ = 0, unanswered_ = 0;
    std::vector<std::vector<LoadClock::time_point>> acks_;
    std::vector<std::pair<LoadClock::time_point, double>> latencies_;  // acknowledged, ms
    std::vector<std::uint64_t> errors_;
    std::vector<std::string> firstErrors_;
};

std::size_t CountIn(const std::vector<LoadClock::time_point>& times, LoadClock::time_point from,
                    LoadClock::time_point to) {
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), to) -
                                    std::lower_bound(times.begin(), times.end(), from));
}

// The longest time without an acknowledgement between `from` and `to` (sorted times).
double LongestPauseMs(const std::vector<LoadClock::time_point>& times, LoadClock::time_point from,
                      LoadClock::time_point to) {
    double longest = 0;
    LoadClock::time_point last = from;
    for (auto t : times) {
        if (t < from) continue;
        if (t > to) break;
        longest = std::max(longest, std::chrono::duration<double, std::milli>(t - last).count());
        last = t;
    }
    return std::max(longest, std::chrono::duration<double, std::milli>(to - last).count());
}

// Health checks from fresh connections to some instances, one every `spacing`, on a thread of
// its own until stopped: how the survivors answer while one instance dies.
class HealthWatch {
  public:
    HealthWatch(std::vector<LoadClient*> clients, milliseconds spacing)
        : thread_([this, clients = std::move(clients), spacing] {
              for (std::size_t i = 0; !stop_; ++i) {
                  const LoadAnswer a =
                      clients[i % clients.size()]->Fetch("GET", "/health", "", kProbeTimeout);
                  {
                      std::lock_guard lock(mutex_);
                      ms_.push_back(a.status == 200 ? a.milliseconds
                                                    : static_cast<double>(kProbeTimeout.count()));
                      if (a.status != 200) ++failures_;
                  }
                  std::this_thread::sleep_for(spacing);
              }
          }) {}
    ~HealthWatch() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int Failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    double Percentile(double p) {
        std::lock_guard lock(mutex_);
        return server::testing::Percentile(ms_, p);
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> ms_;
    int failures_ = 0;
    std::thread thread_;
};

// The three instances and what they share: a schema, a blob folder, the secret that signs id
// tokens and the admin token (each in a 0600 file made here for this run).
class Cluster {
  public:
    Cluster() {
        dir_ = std::filesystem::temp_directory_path() / ("smashwick-instances-" + RandomHex(8));
        std::filesystem::create_directories(dir_);
        token_ = RandomHex(24);
        if (!WritePrivateFile(dir_ / "admin-token", token_ + "\n") ||
            !WritePrivateFile(dir_ / "secret", RandomHex(32) + "\n")) {
            error_ = "cannot write the secrets in " + dir_.string();
            return;
        }
        try {
            store_ = testsupport::TestStoreFor(dir_);
        } catch (const std::exception& e) {
            error_ = e.what();
        }
    }
    ~Cluster() {
        for (auto& p : programs_) p.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    const std::string& Error() const { return error_; }
    std::string Credential() const { return "Authorization: Bearer " + token_ + "\r\n"; }
    ServedProgram& Instance(int i) { return programs_[static_cast<std::size_t>(i)]; }

    // Starts instance `i` on its own data folder (the same one again on a restart).
    bool Start(int i) {
        std::vector<std::string> args = {SMASHWICK_SERVER_PROGRAM, "--port", "0", "--quiet"};
        auto flag = [&](const char* name, std::string value) {
            args.push_back(name);
            args.push_back(std::move(value));
        };
        flag("--data", (dir_ / ("instance" + std::to_string(i))).string());
        flag("--store", store_);
        flag("--blobs", (dir_ / "blobs").string());
        flag("--secret-file", (dir_ / "secret").string());
        flag("--admin-token-file", (dir_ / "admin-token").string());
        flag("--writes-per-address", "0");
        flag("--writes-per-player", "0");
        flag("--streams-per-address", "0");
        flag("--connections-per-address", "0");
        if (Instance(i).Start(args, seconds(30))) return true;
        error_ = "instance " + std::to_string(i) + ": " + Instance(i).Error();
        return false;
    }

  private:
    std::filesystem::path dir_;
    std::string token_, store_, error_;
    std::array<ServedProgram, kInstances> programs_;
};

std::uint64_t Count(const json& answer, const char* name) {
    return answer.is_object() ? answer.value(name, std::uint64_t{0}) : 0;
}

// One delay figure of a listener process's "delays" answer, for writes from `writerInstance`.
double DelayOf(const json& delays, int writerInstance, const char* what) {
    return delays.is_array() && delays.size() == kInstances
               ? delays[static_cast<std::size_t>(writerInstance)].value(what, 0.0)
               : 0.0;
}

// The listener processes' answers to one "check", summed.
struct Heard {
    std::uint64_t gaps = 0, outOfOrder = 0, unheard = 0, records = 0;
    std::array<std::uint64_t, kInstances> ended{};
    std::string firstEnd;
};

// The run, phase by phase, each phase filing its measures.
class ThreeInstances {
  public:
    explicit ThreeInstances(benchmark::State& state) : state_(state) {}

    // The listener processes, then the instances one after another (the first makes the
    // schema). False, with the benchmark skipped, when any of them fails.
    bool Start() {
        // The listener processes first, while this process holds no sockets they could inherit.
        for (auto& l : listeners_)
            if (!l.Start()) return Skip("cannot start a listener process");
        if (!cluster_.Error().empty()) return Skip(cluster_.Error());
        for (int i = 0; i < kInstances; ++i)
            if (!cluster_.Start(i)) return Skip(cluster_.Error());
        for (int i = 0; i < kInstances; ++i) {
            clients_[Ix(i)] = std::make_unique<LoadClient>("127.0.0.1", cluster_.Instance(i).Port(),
                                                           kWriterThreads, cluster_.Credential());
            all_.push_back(clients_[Ix(i)].get());
            if (all_.back()->Fetch("GET", "/health").status != 200)
                return Skip("instance " + std::to_string(i) + " does not answer /health");
        }
        AskAll("headers " + json(cluster_.Credential()).dump(), seconds(5));
        return true;
    }

    void OpenStreams() {
        std::array<double, kInstances> rssBefore{};
        for (int i = 0; i < kInstances; ++i) rssBefore[Ix(i)] = cluster_.Instance(i).RssKb();
        const auto opening = LoadClock::now();
        for (int i = 0; i < kInstances; ++i)
            listeners_[Ix(i)].Send("open " + std::to_string(cluster_.Instance(i).Port()) + " " +
                                   std::to_string(streamsPerInstance_));
        std::uint64_t opened = 0;
        std::string failure;
        for (auto& l : listeners_) {
            const json a = l.Answer(seconds(150));
            opened += Count(a, "opened");
            if (Count(a, "failed") && failure.empty()) failure = a.value("first_failure", "");
        }
        const int goal = kInstances * kGoalStreamsPerInstance;
        Report(state_, "streams_opened", static_cast<double>(opened), "", std::to_string(goal),
               opened == static_cast<std::uint64_t>(goal));
        Report(state_, "streams_open_s",
               std::chrono::duration<double>(LoadClock::now() - opening).count(), "s");
        if (!failure.empty()) std::fprintf(stderr, "a stream failed: %s\n", failure.c_str());

        std::this_thread::sleep_for(milliseconds(500));
        double perStream = 0, rssMax = 0;
        for (int i = 0; i < kInstances; ++i) {
            const double rss = cluster_.Instance(i).RssKb();
            rssMax = std::max(rssMax, rss / 1024);
            perStream = std::max(perStream, (rss - rssBefore[Ix(i)]) / streamsPerInstance_);
        }
        Report(state_, "rss_max_instance_mb", rssMax, "MB");
        Report(state_, "rss_per_stream_kb", perStream, "KB", "<= 64", perStream <= 64);

        std::vector<double> ms;
        int timeouts = 0;
        for (int i = 0; i < 300; ++i) {
            const LoadAnswer a =
                all_[Ix(i % kInstances)]->Fetch("GET", "/health", "", kProbeTimeout);
            ms.push_back(a.status == 200 ? a.milliseconds
                                         : static_cast<double>(kProbeTimeout.count()));
            timeouts += a.status != 200;
            std::this_thread::sleep_for(milliseconds(2));
        }
        Report(state_, "health_p99_ms", Percentile(ms, 99), "ms", "<= 20",
               timeouts == 0 && Percentile(ms, 99) <= 20);
    }

    // One write at a time on an idle cluster, one on each path from instance 0: how soon the
    // listeners of each instance hear it, without the queue a write load puts before commits.
    void IdleDelays() {
        AskAll("delays", seconds(10));  // from now on
        for (int w = kFirstProbe; w < kWriterIds; ++w) {
            const std::string key = "/bench/p" + std::to_string(PathOfWriter(w)) + "/w" +
                                    std::to_string(w) + "/s0.json";
            const std::string body =
                "{\"seq\":0,\"t\":" + std::to_string(NowNs()) + ",\"w\":" + std::to_string(w) + "}";
            if (all_[0]->Fetch("PUT", key, body).status == 200) lastAcked_[Ix(w)] = 0;
            std::this_thread::sleep_for(milliseconds(10));
        }
        std::this_thread::sleep_for(milliseconds(500));
        const auto delays = AskAll("delays", seconds(10));
        Report(state_, "idle_delay_0_to_0_p50_ms", DelayOf(delays[0], 0, "p50"), "ms");
        Report(state_, "idle_delay_0_to_2_p50_ms", DelayOf(delays[2], 0, "p50"), "ms");
        Report(state_, "idle_delay_0_to_2_p99_ms", DelayOf(delays[2], 0, "p99"), "ms");
        Report(state_, "idle_delay_0_to_2_max_ms", DelayOf(delays[2], 0, "max"), "ms");
    }

    // 3 x 64 writers for 12 s: the first 5 s with all three instances, a SIGKILL of one at 6 s.
    void LoadAndKill() {
        const milliseconds steady(5000), killAt(6000), load(12000);
        first_ = std::make_unique<WriteLoad>(all_, 0);
        WriteLoad& first = *first_;
        AskAll("delays", seconds(10));  // from now on
        first.Start(load);
        std::this_thread::sleep_for(steady);
        const auto steadyDelays = AskAll("delays", seconds(10));
        std::vector<LoadClient*> survivors;
        for (int i = 0; i < kInstances; ++i)
            if (i != kKilled) survivors.push_back(all_[Ix(i)]);
        std::this_thread::sleep_until(first.Started() + killAt - milliseconds(500));
        HealthWatch watch(survivors, milliseconds(20));
        std::this_thread::sleep_until(first.Started() + killAt);
        const auto killed = LoadClock::now();
        cluster_.Instance(kKilled).Kill();
        first.Finish();
        watch.Stop();
        const auto loadEnd = first.Started() + load;
        first.LastAcked(lastAcked_);

        std::array<std::vector<LoadClock::time_point>, kInstances> acks;
        std::size_t steadyAcks = 0, survivorAcksAfter = 0;
        for (int i = 0; i < kInstances; ++i) {
            acks[Ix(i)] = first.Acks(i);
            steadyAcks += CountIn(acks[Ix(i)], first.Started(), first.Started() + steady);
            if (i != kKilled) survivorAcksAfter += CountIn(acks[Ix(i)], killed, loadEnd);
        }
        const double steadyRate = static_cast<double>(steadyAcks) / (steady.count() / 1000.0);
        Report(state_, "writes_per_s_3_instances", steadyRate, "1/s", ">= 5000",
               steadyRate >= 5000);
        const auto latencies = first.LatenciesUntil(first.Started() + steady);
        Report(state_, "write_ack_p50_ms", Percentile(latencies, 50), "ms");
        Report(state_, "write_ack_p99_ms", Percentile(latencies, 99), "ms");

        // From a write's request to its listeners while all three served, the write's wait for
        // its commit included: on the writer's own instance (the slowest of the three), and
        // across (written on 0, heard on 2).
        double ownP50 = 0, ownP99 = 0;
        for (int i = 0; i < kInstances; ++i) {
            ownP50 = std::max(ownP50, DelayOf(steadyDelays[Ix(i)], i, "p50"));
            ownP99 = std::max(ownP99, DelayOf(steadyDelays[Ix(i)], i, "p99"));
        }
        Report(state_, "delay_same_instance_p50_ms", ownP50, "ms");
        Report(state_, "delay_same_instance_p99_ms", ownP99, "ms");
        Report(state_, "delay_0_to_2_p50_ms", DelayOf(steadyDelays[2], 0, "p50"), "ms");
        Report(state_, "delay_0_to_2_p99_ms", DelayOf(steadyDelays[2], 0, "p99"), "ms");
        Report(state_, "delay_0_to_2_max_ms", DelayOf(steadyDelays[2], 0, "max"), "ms");

        std::uint64_t survivorErrors = 0;
        double pause = 0, steadyPause = 0;
        for (int i = 0; i < kInstances; ++i) {
            if (i == kKilled) continue;
            survivorErrors += first.Errors(i);
            if (first.Errors(i))
                std::fprintf(stderr, "instance %d: %llu writes failed, the first: %s\n", i,
                             static_cast<unsigned long long>(first.Errors(i)),
                             first.FirstError(i).c_str());
            pause = std::max(pause, LongestPauseMs(acks[Ix(i)], killed, loadEnd));
            steadyPause = std::max(
                steadyPause, LongestPauseMs(acks[Ix(i)], first.Started() + seconds(1), killed));
        }
        Report(state_, "survivor_write_errors", static_cast<double>(survivorErrors), "", "0",
               survivorErrors == 0);
        Report(state_, "survivor_unanswered_writes", first.Unanswered(), "", "0",
               first.Unanswered() == 0);
        Report(state_, "survivor_pause_before_kill_ms", steadyPause, "ms");
        Report(state_, "survivor_pause_after_kill_ms", pause, "ms");
        const double afterSeconds = std::chrono::duration<double>(loadEnd - killed).count();
        Report(state_, "survivor_writes_per_s_after",
               static_cast<double>(survivorAcksAfter) / afterSeconds, "1/s");
        Report(state_, "survivor_health_failures", watch.Failures(), "", "0",
               watch.Failures() == 0);
        Report(state_, "survivor_health_p99_ms", watch.Percentile(99), "ms");
        Report(state_, "survivor_health_max_ms", watch.Percentile(100), "ms");
        Report(state_, "killed_instance_errors", static_cast<double>(first.Errors(kKilled)), "");

        // Every survivor's listener heard every acknowledged write of its path, in order; the
        // killed instance's listeners count too, for what they heard before the kill.
        const Heard heard = CheckAll();
        Report(state_, "records_heard", static_cast<double>(heard.records), "");
        Report(state_, "listener_gaps", static_cast<double>(heard.gaps), "", "0", heard.gaps == 0);
        Report(state_, "listener_out_of_order", static_cast<double>(heard.outOfOrder), "", "0",
               heard.outOfOrder == 0);
        Report(state_, "listener_unheard_at_end", static_cast<double>(heard.unheard), "", "0",
               heard.unheard == 0);
        std::uint64_t endedOnSurvivors = 0;
        for (int i = 0; i < kInstances; ++i)
            if (i != kKilled) endedOnSurvivors += heard.ended[Ix(i)];
        Report(state_, "survivor_streams_ended", static_cast<double>(endedOnSurvivors), "", "0",
               endedOnSurvivors == 0);
        Report(state_, "killed_instance_streams_ended", static_cast<double>(heard.ended[kKilled]),
               "");
        listeners_[kKilled].Send("close");
        listeners_[kKilled].Answer(seconds(30));
    }

    // The killed instance's players come back through the load balancer, which now sends them
    // to the survivors: half to each. Measured from the first connection to the last stream's
    // first snapshot; then they leave again for the restart below.
    void MoveToSurvivors() {
        const auto moving = LoadClock::now();
        std::uint64_t opened = 0;
        for (int i = 0; i < kInstances; ++i) {
            if (i == kKilled) continue;
            listeners_[kKilled].Send("open " + std::to_string(cluster_.Instance(i).Port()) + " " +
                                     std::to_string(streamsPerInstance_ / (kInstances - 1)));
            opened += Count(listeners_[kKilled].Answer(seconds(150)), "opened");
        }
        const double ms = MsSince(moving);
        Report(state_, "killed_players_on_survivors", static_cast<double>(opened), "",
               std::to_string(streamsPerInstance_),
               opened == static_cast<std::uint64_t>(streamsPerInstance_));
        Report(state_, "killed_players_moved_ms", ms, "ms", "<= 5000", ms <= 5000);
        listeners_[kKilled].Send("close");
        listeners_[kKilled].Answer(seconds(30));
    }

    // The killed instance started again on its own data folder, and its listeners back.
    bool Restart() {
        const auto restarting = LoadClock::now();
        if (!cluster_.Start(kKilled)) return Skip(cluster_.Error());
        const double originMs = MsSince(restarting);
        // A client of its own: the first round's writers still hold the old one's connections.
        restartedClient_ = std::make_unique<LoadClient>(
            "127.0.0.1", cluster_.Instance(kKilled).Port(), kWriterThreads, cluster_.Credential());
        all_[kKilled] = restartedClient_.get();
        double healthMs = -1;
        while (healthMs < 0 && MsSince(restarting) < 30'000) {
            if (all_[kKilled]->Fetch("GET", "/health", "", kProbeTimeout).status == 200)
                healthMs = MsSince(restarting);
            else
                std::this_thread::sleep_for(milliseconds(5));
        }
        Report(state_, "restart_origin_ms", originMs, "ms");
        Report(state_, "restart_health_ms", healthMs < 0 ? 30'000 : healthMs, "ms");
        listeners_[kKilled].Send("open " + std::to_string(cluster_.Instance(kKilled).Port()) + " " +
                                 std::to_string(streamsPerInstance_));
        const std::uint64_t opened = Count(listeners_[kKilled].Answer(seconds(150)), "opened");
        Report(state_, "restart_streams_opened", static_cast<double>(opened), "",
               std::to_string(kGoalStreamsPerInstance),
               opened == static_cast<std::uint64_t>(kGoalStreamsPerInstance));
        Report(state_, "restart_streams_served_ms", MsSince(restarting), "ms");
        return true;
    }

    // 3 s more of writes on all three: the restarted instance takes writes again and its
    // listeners hear everyone's.
    void SecondRound() {
        second_ = std::make_unique<WriteLoad>(all_, kWritersPerRound);
        WriteLoad& second = *second_;
        second.Start(milliseconds(3000));
        second.Finish();
        second.LastAcked(lastAcked_);
        std::uint64_t errors = 0, acks = 0;
        for (int i = 0; i < kInstances; ++i) {
            errors += second.Errors(i);
            acks += second.Acks(i).size();
            if (second.Errors(i))
                std::fprintf(stderr,
                             "after the restart, instance %d: %llu writes failed, the first: %s\n",
                             i, static_cast<unsigned long long>(second.Errors(i)),
                             second.FirstError(i).c_str());
        }
        Report(state_, "after_restart_writes_per_s", static_cast<double>(acks) / 3, "1/s");
        Report(state_, "after_restart_write_errors", static_cast<double>(errors), "", "0",
               errors == 0 && second.Unanswered() == 0);
        const Heard heard = CheckAll();
        const std::uint64_t faults = heard.gaps + heard.outOfOrder + heard.unheard;
        Report(state_, "after_restart_listener_faults", static_cast<double>(faults), "", "0",
               faults == 0);
    }

    // Every acknowledged write is stored, as each instance reads the whole tree.
    void ReadBack() {
        for (int i = 0; i < kInstances; ++i) {
            const LoadAnswer a = all_[Ix(i)]->Fetch("GET", "/bench.json", "", seconds(60));
            const json tree = json::parse(a.body, nullptr, false);
            std::vector<std::set<std::int64_t>> stored(kWriterIds);
            // {"p<path>": {"w<writer>": {"s<n>": record}}}
            auto each = [](const json& node, auto&& fn) {
                if (node.is_object())
                    for (const json& child : node) fn(child);
            };
            if (a.status == 200)
                each(tree, [&](const json& path) {
                    each(path, [&](const json& writer) {
                        each(writer, [&](const json& r) {
                            const int w = r.is_object() ? r.value("w", -1) : -1;
                            if (w >= 0 && w < kWriterIds)
                                stored[Ix(w)].insert(r.value("seq", std::int64_t{-1}));
                        });
                    });
                });
            std::uint64_t lost = 0;
            for (int w = 0; w < kWriterIds; ++w)
                for (std::int64_t seq = 0; seq <= lastAcked_[Ix(w)]; ++seq)
                    lost += stored[Ix(w)].count(seq) == 0;
            Report(state_, "acked_writes_lost_read_on_" + std::to_string(i),
                   static_cast<double>(lost), "", "0", a.status == 200 && lost == 0);
        }
        std::uint64_t acknowledged = 0;
        for (auto v : lastAcked_) acknowledged += static_cast<std::uint64_t>(v + 1);
        Report(state_, "acked_writes_in_all", static_cast<double>(acknowledged), "");
    }

  private:
    static std::size_t Ix(int i) { return static_cast<std::size_t>(i); }
    bool Skip(const std::string& why) {
        state_.SkipWithError(why.c_str());
        return false;
    }
    std::array<json, kInstances> AskAll(const std::string& command, milliseconds timeout) {
        for (auto& l : listeners_) l.Send(command);
        std::array<json, kInstances> out;
        for (int i = 0; i < kInstances; ++i) out[Ix(i)] = listeners_[Ix(i)].Answer(timeout);
        return out;
    }
    Heard CheckAll() {
        std::string command = "check";
        for (auto v : lastAcked_) command += " " + std::to_string(v);
        Heard out;
        const auto answers = AskAll(command, seconds(60));
        for (int i = 0; i < kInstances; ++i) {
            const json& c = answers[Ix(i)];
            if (!c.is_object()) {
                out.unheard = ~0ull;  // no answer: nothing is known to be heard
                continue;
            }
            out.gaps += Count(c, "gaps");
            out.outOfOrder += Count(c, "out_of_order");
            out.unheard += Count(c, "missing_at_end");
            out.records += Count(c, "records");
            out.ended[Ix(i)] = Count(c, "ended_by_server");
            if (i != kKilled && out.ended[Ix(i)] && out.firstEnd.empty()) {
                out.firstEnd = c.value("first_failure", "");
                std::fprintf(stderr, "a stream on instance %d ended: %s\n", i,
                             out.firstEnd.c_str());
            }
        }
        return out;
    }

    benchmark::State& state_;
    std::array<ListenerProcess, kInstances> listeners_;
    Cluster cluster_;
    std::array<std::unique_ptr<LoadClient>, kInstances> clients_;
    std::unique_ptr<LoadClient> restartedClient_;
    std::vector<LoadClient*> all_;
    // Declared after the clients: their writers' connections go first.
    std::unique_ptr<WriteLoad> first_, second_;
    std::vector<std::int64_t> lastAcked_ = std::vector<std::int64_t>(kWriterIds, -1);
    int streamsPerInstance_ = StreamsPerInstance();
};

void BM_ThreeInstances(benchmark::State& state) {
    for (auto _ : state) {
        if (testsupport::TestPostgres().empty()) {
            state.SkipWithError(
                "needs SMASHWICK_TEST_POSTGRES: run it as scripts/with-postgres "
                "build/bench/bench/bench_server_instances");
            return;
        }
        ThreeInstances run(state);
        if (!run.Start()) return;
        run.OpenStreams();
        run.IdleDelays();
        run.LoadAndKill();
        run.MoveToSurvivors();
        if (!run.Restart()) return;
        run.SecondRound();
        run.ReadBack();
    }
}
BENCHMARK(BM_ThreeInstances)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--listeners") return ListenerChild();
    RaiseFileLimit();
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    PrintTable();
    benchmark::Shutdown();
    return 0;
}
