#include "cloud/worker_pool.h"

#include <cassert>
#include <cstdlib>

namespace cloud {

WorkerPool::WorkerPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
    Shutdown();
}

void WorkerPool::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_.load()) {
            jobs_.push_back(std::move(job));
            job = nullptr;
        }
    }
    // A dropped job is destroyed here, outside the lock: its captures may post again.
    if (job) return;
    wake_.notify_one();
}

void WorkerPool::OnShutdown(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wakeUps_.push_back(std::move(wake));
}

void WorkerPool::Shutdown() {
    std::lock_guard joining(joinMutex_);
    std::deque<std::function<void()>> dropped;
    std::vector<std::function<void()>> wakeUps;
    {
        std::lock_guard lock(mutex_);
        stopping_.store(true);
        dropped.swap(jobs_);
        wakeUps = wakeUps_;
    }
    wake_.notify_all();
    for (const auto& wake : wakeUps) wake();
    dropped.clear();
    for (auto& t : threads_) {
        if (!t.joinable()) continue;
        assert(t.get_id() != std::this_thread::get_id() && "Shutdown from a job of its own pool");
        t.join();
    }
}

void WorkerPool::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_.load() || !jobs_.empty(); });
            if (stopping_.load()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

WorkerPool& WorkerPool::Shared() {
    // Never destroyed, so a client destroyed late in the exit can still post (its job is
    // dropped). The threads end at exit, before the destructors of every static made before
    // the pool: a job still running then may use those statics.
    static WorkerPool* pool = [] {
        auto* made = new WorkerPool(4);
        std::atexit([] { Shared().Shutdown(); });
        return made;
    }();
    return *pool;
}

}  // namespace cloud
