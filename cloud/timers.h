// Delayed calls for retries, back-off and watchdogs, run on one timer thread. Callbacks must
// be short: hand real work to the worker pool.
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
    ~Timers();
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    Id After(Clock::duration delay, std::function<void()> fn);
    // Drops a call that has not started yet; a call already running finishes.
    void Cancel(Id id);

    static Timers& Shared();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> due_;
    Id nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace cloud
