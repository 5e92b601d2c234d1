// The browser's timers: each call is one emscripten_set_timeout on the page's only thread.
#include <emscripten/eventloop.h>

#include <chrono>
#include <memory>

#include "cloud/timers.h"

namespace cloud {

namespace {

struct Pending {
    Timers* timers;
    Timers::Id id;
};

// The browser's handle of each call not yet run, by id; the call itself waits in due_ under
// its id, so Cancel and Shutdown find both.
struct Handle {
    int browser;
    Pending* pending;
};
std::map<Timers::Id, Handle>& Handles() {
    static auto* handles = new std::map<Timers::Id, Handle>();
    return *handles;
}

// Stops the browser's call of `id`, if it has not run.
void ClearHandle(Timers::Id id) {
    auto handle = Handles().find(id);
    if (handle == Handles().end()) return;
    emscripten_clear_timeout(handle->second.browser);
    delete handle->second.pending;
    Handles().erase(handle);
}

}  // namespace

Timers::Timers() {}

Timers::~Timers() {
    Shutdown();
}

void Timers::Shutdown() {
    if (stopping_) return;
    stopping_ = true;
    for (auto& [time, entry] : due_) ClearHandle(entry.first);
    std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> dropped;
    dropped.swap(due_);
}

Timers::Id Timers::After(Clock::duration delay, std::function<void()> fn) {
    if (stopping_) return 0;
    const Id id = nextId_++;
    due_.emplace(Clock::now() + delay, std::make_pair(id, std::move(fn)));
    const double ms = std::chrono::duration<double, std::milli>(delay).count();
    auto* pending = new Pending{this, id};
    const int browser = emscripten_set_timeout(
        [](void* data) {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            Handles().erase(p->id);
            for (auto it = p->timers->due_.begin(); it != p->timers->due_.end(); ++it) {
                if (it->second.first != p->id) continue;
                std::function<void()> call = std::move(it->second.second);
                p->timers->due_.erase(it);
                call();
                return;
            }
        },
        ms > 0 ? ms : 0, pending);
    Handles()[id] = Handle{browser, pending};
    return id;
}

void Timers::Cancel(Id id) {
    if (Handles().find(id) == Handles().end()) return;
    ClearHandle(id);
    for (auto it = due_.begin(); it != due_.end(); ++it) {
        if (it->second.first == id) {
            due_.erase(it);
            return;
        }
    }
}

Timers& Timers::Shared() {
    static Timers* timers = new Timers();
    return *timers;
}

}  // namespace cloud
