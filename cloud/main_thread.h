// Work that must happen on the game's main thread (value listeners, catchers that touch scene
// objects) is posted here from any thread and run when the engine drains the queue, once per
// frame. Posting never blocks on the network; the queue's lock is held only to move items.
#pragma once

#include <functional>

#include "engine/core/system.h"

namespace cloud {

class MainThread {
  public:
    static void Post(std::function<void()> fn);
    // Runs everything posted before the call, in order; work posted while draining waits for
    // the next drain. Call on the main thread only.
    static void Drain();
    // Number of queued calls (for tests and diagnostics).
    static std::size_t Pending();
};

// Drains the main-thread queue at the start of every frame. Register it with the Runtime.
class MainThreadSystem : public engine::System {
  public:
    void BeginFrame() override { MainThread::Drain(); }
};

// Wraps a completion so that it runs on the main thread instead of the worker.
template <class... Args>
std::function<void(Args...)> OnMainThread(std::function<void(Args...)> fn) {
    if (!fn) return nullptr;
    return [fn = std::move(fn)](Args... args) { MainThread::Post([fn, args...] { fn(args...); }); };
}

}  // namespace cloud
