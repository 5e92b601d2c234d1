/*
 * Hands calls from any thread to the one that drains, through a single process-wide queue guarded
 * by one mutex.
 */
#include "cloud/main_thread.h"

#include <deque>
#include <mutex>

namespace cloud {

namespace {
std::mutex& QueueMutex() {
    // Never deleted, so threads still posting during static destruction find a live mutex; the
    // queue is held the same way.
    static std::mutex* m = new std::mutex();
    return *m;
}
std::deque<std::function<void()>>& Queue() {
    static auto* q = new std::deque<std::function<void()>>();
    return *q;
}
}  // namespace

void MainThread::Post(std::function<void()> fn) {
    if (!fn) return;
    std::lock_guard lock(QueueMutex());
    Queue().push_back(std::move(fn));
}

void MainThread::Drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(QueueMutex());
        batch.swap(Queue());
    }
    // Runs without the lock, so a call may itself post without deadlocking.
    for (auto& fn : batch) fn();
}

std::size_t MainThread::Pending() {
    std::lock_guard lock(QueueMutex());
    return Queue().size();
}

}  // namespace cloud
