// The browser's worker pool: a page has one thread, so a posted job runs on it from the event
// loop, after the current frame returns, in the order posted. The network work it carries is
// asynchronous there (fetch), so no job blocks.
#include <emscripten/emscripten.h>

#include "cloud/worker_pool.h"

namespace cloud {

WorkerPool::WorkerPool(int /*threads*/) {}

WorkerPool::~WorkerPool() {
    Shutdown();
}

void WorkerPool::Post(std::function<void()> job) {
    if (stopping_.load()) return;
    jobs_.push_back(std::move(job));
    // One event-loop turn per job: each runs its job, so a job that posts another yields first.
    emscripten_async_call([](void* self) { static_cast<WorkerPool*>(self)->Run(); }, this, 0);
}

void WorkerPool::OnShutdown(std::function<void()> wake) {
    wakeUps_.push_back(std::move(wake));
}

void WorkerPool::Shutdown() {
    if (stopping_.exchange(true)) return;
    std::deque<std::function<void()>> dropped;
    dropped.swap(jobs_);
    for (const auto& wake : wakeUps_) wake();
    dropped.clear();
}

// Runs the oldest queued job (one per scheduled call).
void WorkerPool::Run() {
    if (stopping_.load() || jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    job();
}

WorkerPool& WorkerPool::Shared() {
    static WorkerPool* pool = new WorkerPool(0);
    return *pool;
}

}  // namespace cloud
