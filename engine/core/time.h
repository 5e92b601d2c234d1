// The game clock. Physics runs in fixed steps of 0.02 s; frames take the device's frame time,
// or a fixed 1/60 s in headless mode, which makes every headless run reproducible.
//
// Conventions, for frame n (the first frame is 1) with frame times dt1..dtn:
//   - time() is dt1 + ... + dtn for the whole frame: the moment the frame's time slice ends.
//     Before the first frame it is 0. So with 1/60 s frames, frame 90 is the first whose time is
//     1.5, and "wait 1.5 s from the start" wakes there.
//   - Fixed step k (from 0) covers [0.02 k, 0.02 (k+1)) and runs in the first frame whose time
//     reaches its end; inside it time() and fixedTime() are its start 0.02 k. Sixty frames of
//     1/60 s therefore run exactly 50 steps.
//   - Comparisons of times allow an error of timeEpsilon, so sums of frame times that land on a
//     boundary up to rounding count as reaching it. Step times are computed as k * 0.02 from an
//     integer count, so they never drift.
#pragma once

namespace engine {

class Time {
  public:
    static constexpr double fixedDeltaTime = 0.02;
    static constexpr double headlessFrameTime = 1.0 / 60.0;
    // Longest frame time counted, so a stall does not trigger a burst of physics steps.
    static constexpr double maximumDeltaTime = 0.1;
    // Slack for comparing game times (see above); far below any frame time.
    static constexpr double timeEpsilon = 1e-9;

    // Game time in seconds of this frame (see above); inside a fixed step it is that step's
    // start time, the physics time.
    static double time() { return inFixedStep_ ? fixedTime_ : time_; }
    // This frame's time slice (after the cap), or the fixed step inside a step.
    static double deltaTime() { return inFixedStep_ ? fixedDeltaTime : deltaTime_; }
    // Start time of the latest physics step.
    static double fixedTime() { return fixedTime_; }
    // Frames begun since the runtime started (the first frame is 1).
    static long long frameCount() { return frameCount_; }
    // Real seconds since the runtime started (wall clock, also in headless mode).
    static double realtimeSinceStartup();
    static bool InFixedStep() { return inFixedStep_; }

  private:
    friend class Runtime;
    static inline double time_ = 0;
    static inline double deltaTime_ = 0;
    static inline double fixedTime_ = 0;
    static inline long long frameCount_ = 0;
    static inline bool inFixedStep_ = false;
    static inline double startWall_ = 0;
};

}  // namespace engine
