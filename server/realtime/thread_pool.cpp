#include "server/realtime/thread_pool.h"

#include <chrono>

namespace server {

void ElasticThreadPool::enqueue(std::function<void()> fn) {
    std::unique_lock lock(mutex);
    if (stopping) return;
    jobs.push_back(std::move(fn));
    // Idle threads that were already woken for earlier jobs do not count: every waiting job
    // needs a thread of its own, since a connection may hold its thread for long.
    if (jobs.size() > idle && threads < maxThreads) {
        ++threads;
        std::thread([this] { Work(); }).detach();
    } else {
        wake.notify_one();
    }
}

void ElasticThreadPool::Work() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (jobs.empty()) {
            ++idle;
            bool woke = wake.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return stopping || !jobs.empty(); });
            --idle;
            if (!woke || (stopping && jobs.empty())) break;
            continue;
        }
        auto job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
    --threads;
    retired.notify_all();
}

void ElasticThreadPool::shutdown() {
    std::unique_lock lock(mutex);
    stopping = true;
    wake.notify_all();
    // Threads are detached, so waiting for the count to reach zero is the join.
    retired.wait(lock, [&] { return threads == 0; });
}

}  // namespace server
