// A few threads that run blocking network work off the main thread. Jobs run in the order
// posted, up to `threads` at a time. The pool ends with Shutdown: the program calls it when it
// quits, after its last writes had their moment, so no job runs once main has returned.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cloud {

class WorkerPool {
  public:
    explicit WorkerPool(int threads);
    ~WorkerPool();  // Shutdown()
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`; once Shutdown has begun the job is dropped unrun.
    void Post(std::function<void()> job);

    // Ends the pool for good: the queued jobs are dropped unrun, every wake-up given to
    // OnShutdown runs (so a job waiting on the network can give up at once), and the threads
    // are joined as soon as their current jobs return. Idempotent; never from one of the pool's
    // own jobs.
    void Shutdown();
    // True from the start of Shutdown on: a long job checks it to stop early.
    bool ShuttingDown() const { return stopping_.load(); }
    // `wake` runs at the start of Shutdown, after ShuttingDown() turned true, on the thread
    // that shuts the pool down. It must not block.
    void OnShutdown(std::function<void()> wake);

    // The shared pool of four threads the hosted-service clients use. Shut down at exit at the
    // latest (ahead of the destructors of the statics made before it), so no job outlives them.
    static WorkerPool& Shared();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::function<void()>> wakeUps_;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_;
    std::mutex joinMutex_;  // held while joining, so a second Shutdown waits for the first
};

}  // namespace cloud
