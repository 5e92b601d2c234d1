// The game clock. Physics runs in fixed steps of 0.02 s; frames take the device's frame time,
// or a fixed 1/60 s in headless mode, which makes every headless run reproducible.
#pragma once

namespace engine {

class Time {
public:
    static constexpr double fixedDeltaTime = 0.02;
    static constexpr double headlessFrameTime = 1.0 / 60.0;
    // Longest frame time counted, so a stall does not trigger a burst of physics steps.
    static constexpr double maximumDeltaTime = 0.1;

    // Game time in seconds at the start of this frame; inside a fixed step it is that step's
    // start time (the spec's "physics time").
    static double time() { return inFixedStep_ ? fixedTime_ : time_; }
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
