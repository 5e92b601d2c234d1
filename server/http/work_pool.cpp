/*
 * Runs posted jobs on a fixed set of threads, at least one, sharing a queue guarded by one mutex.
 * Once Stop sets the flag, Post refuses new jobs while the workers empty the queue and exit.
 */
#include "server/http/work_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace server {

WorkPool::WorkPool(std::size_t count) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, count); ++i)
        threads.emplace_back([this] { Work(); });
}

WorkPool::~WorkPool() {
    Stop();
}

bool WorkPool::Post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
    return true;
}

void WorkPool::Stop() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // The joinable check lets the destructor call Stop again after an explicit Stop.
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

void WorkPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;  // stopping and drained
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        try {
            // Runs with the mutex released, so other workers can take jobs meanwhile and a job may
            // itself call Post.
            job();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "smashwick-server: a request failed: %s\n", e.what());
        }
    }
}

}  // namespace server
