#pragma once
// Threads for the requests that may wait (a large read, a file, a sign-up's commit), so that
// they never hold an event loop and the connections on it. A fixed number, taken in order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class WorkPool {
  public:
    explicit WorkPool(std::size_t threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Runs `job` on one of the threads; false (and it never runs) once Stop has begun.
    bool Post(std::function<void()> job);
    // Runs what is queued, then ends the threads. Idempotent.
    void Stop();

  private:
    void Work();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;
};

}  // namespace server
