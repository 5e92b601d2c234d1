// Paces a headless run to the wall clock (--realtime): frame k (counting from 0) starts no
// earlier than k periods after the first frame started. The game's own clock is not touched;
// each frame still advances it by the fixed frame time. A frame that overruns is not made up
// for by skipping: the next frames simply start at once until the run is back on schedule.
#pragma once

#include <chrono>
#include <functional>

namespace smashwick {

class FramePacer {
  public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;
    using Sleep = std::function<void(Clock::duration)>;

    // `periodSeconds` 0 (or less) paces nothing. `now` and `sleep` default to the steady clock
    // and the thread's sleep; tests pass their own.
    explicit FramePacer(double periodSeconds, Now now = nullptr, Sleep sleep = nullptr);

    // Returns once frame `k` may start; the first call (whatever its k) fixes the start.
    void WaitForFrame(long long k);

  private:
    Clock::duration period_;
    Now now_;
    Sleep sleep_;
    bool started_ = false;
    long long firstFrame_ = 0;
    Clock::time_point start_;
};

}  // namespace smashwick
