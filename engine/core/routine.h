// Routines: C++20 coroutines run by the Runtime once per frame, after Update and the scheduled
// calls. A routine belongs to the component that started it and ends with it.
//
//   engine::Routine Blink(MyComponent* self) {
//       for (;;) { self->Toggle(); co_await engine::Seconds{0.5}; }
//   }
//   ...  StartRoutine(Blink(this));
//
// A routine runs synchronously up to its first co_await when it is started.
#pragma once

#include <exception>
#include <utility>

#include "engine/core/coro.h"

namespace engine {

// Resume on the next frame.
struct NextFrame {};
// Resume at the first later frame whose game time is at least `seconds` after the await (so a
// wait of zero, like any wait, lasts until the next frame).
struct Seconds {
    double seconds = 0;
};

class Routine {
  public:
    struct promise_type {
        // What the routine waits for: a frame number and, when not negative, a game time too.
        long long wakeFrame = -1;
        double wakeTime = -1;

        Routine get_return_object() {
            return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
        }
        coro::suspend_never initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }

        coro::suspend_always await_transform(NextFrame);
        coro::suspend_always await_transform(Seconds s);
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            Reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Done() const { return !handle_ || handle_.done(); }
    // True when the routine's wait is over at this frame and time.
    bool Ready(long long frame, double time) const;
    // Runs the routine to its next co_await or its end. The Routine object may be moved while it
    // runs (a routine that starts another one grows the runtime's list), so Resume touches
    // nothing of it after handing control to the coroutine.
    void Resume();

  private:
    explicit Routine(coro::coroutine_handle<promise_type> h) : handle_(h) {}
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    coro::coroutine_handle<promise_type> handle_;
};

}  // namespace engine
