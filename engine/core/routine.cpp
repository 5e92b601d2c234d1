/*
 * Each co_await stores a wake frame and time in the promise, which Ready tests before the Runtime
 * calls Resume.
 */
#include "engine/core/routine.h"

#include "engine/core/time.h"

namespace engine {

// The -1 clears any deadline left by an earlier Seconds wait.
coro::suspend_always Routine::promise_type::await_transform(NextFrame) {
    wakeFrame = Time::frameCount() + 1;
    wakeTime = -1;
    return {};
}

coro::suspend_always Routine::promise_type::await_transform(Seconds s) {
    wakeFrame = Time::frameCount() + 1;
    wakeTime = Time::time() + (s.seconds > 0 ? s.seconds : 0);
    return {};
}

// The epsilon accepts a time that rounding left just short of wakeTime.
bool Routine::Ready(long long frame, double time) const {
    if (Done()) return false;
    const promise_type& p = handle_.promise();
    if (frame < p.wakeFrame) return false;
    return p.wakeTime < 0 || time + Time::timeEpsilon >= p.wakeTime;
}

void Routine::Resume() {
    if (Done()) return;
    coro::coroutine_handle<promise_type> h = handle_;
    h.resume();
}

}  // namespace engine
