// Delayed calls for retries, back-off and watchdogs, run on one timer thread. Callbacks must
// be short: hand real work to the worker pool. Like the pool, the timers end with Shutdown
// when the program quits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace cloud {

class Timers {
  public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;

    Timers();
    ~Timers();  // Shutdown()
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    Id After(Clock::duration delay, std::function<void()> fn);
    // Drops a call that has not started yet; a call already running finishes.
    void Cancel(Id id);
    // Ends the timers for good: the calls not yet started are dropped, a call running finishes
    // and the thread is joined. Later calls to After are dropped. Idempotent; never from a
    // timer callback.
    void Shutdown();

    // Shut down at exit at the latest, like WorkerPool::Shared.
    static Timers& Shared();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> due_;
    Id nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
    std::mutex joinMutex_;
};

}  // namespace cloud
