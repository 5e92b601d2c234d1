#include "cloud/timers.h"

#include <cstdlib>

namespace cloud {

Timers::Timers() : thread_([this] { Run(); }) {}

Timers::~Timers() {
    Shutdown();
}

void Timers::Shutdown() {
    std::lock_guard joining(joinMutex_);
    std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(due_);
    }
    wake_.notify_all();
    // Destroyed outside the lock: a callback's captures may call Cancel or After.
    dropped.clear();
    if (thread_.joinable()) thread_.join();
}

Timers::Id Timers::After(Clock::duration delay, std::function<void()> fn) {
    Id id;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        id = nextId_++;
        due_.emplace(Clock::now() + delay, std::make_pair(id, std::move(fn)));
    }
    wake_.notify_all();
    return id;
}

void Timers::Cancel(Id id) {
    std::lock_guard lock(mutex_);
    for (auto it = due_.begin(); it != due_.end(); ++it)
        if (it->second.first == id) {
            due_.erase(it);
            return;
        }
}

void Timers::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = due_.begin();
        // A copy: the entry may be cancelled (erased) while this thread waits for it.
        Clock::time_point when = first->first;
        if (when > Clock::now()) {
            wake_.wait_until(lock, when);
            continue;
        }
        auto fn = std::move(first->second.second);
        due_.erase(first);
        lock.unlock();
        fn();
        lock.lock();
    }
}

Timers& Timers::Shared() {
    // Never destroyed and ended at exit, for the reasons given at WorkerPool::Shared.
    static Timers* timers = [] {
        auto* made = new Timers();
        std::atexit([] { Shared().Shutdown(); });
        return made;
    }();
    return *timers;
}

}  // namespace cloud
