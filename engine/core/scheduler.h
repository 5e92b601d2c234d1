// Delayed and repeated calls, by owner and name. A call whose owner has been destroyed is
// dropped, never run. Due calls run once per frame after Update, in order of due time (ties in
// the order they were scheduled). A repeating call keeps its cadence exactly (each due time is
// the previous one plus the rate) and runs once for every due time the frame has passed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ref.h"

namespace engine {

class Scheduler {
  public:
    // Runs `fn` `delay` game seconds from now; with rate > 0 it repeats every `rate` seconds
    // (rates below minimumRate are raised to it, so one frame cannot run a call without end).
    void Invoke(const Trackable& owner, const std::string& name, double delay,
                std::function<void()> fn, double rate = 0);
    void Cancel(const Trackable& owner);  // every call of this owner
    void Cancel(const Trackable& owner, const std::string& name);
    bool IsPending(const Trackable& owner, const std::string& name) const;
    std::size_t PendingCount() const;

    // Runs every call due at `now`. Calls scheduled by a running call wait for the next frame
    // even if already due.
    void RunDue(double now);
    void Clear();

    static constexpr double minimumRate = 0.001;

  private:
    struct Call {
        const Trackable* owner;
        std::weak_ptr<char> alive;
        std::string name;
        double due;
        double rate;
        std::uint64_t seq;
        std::function<void()> fn;
        bool cancelled = false;
    };
    bool Live(const Call& c) const { return !c.cancelled && !c.alive.expired(); }
    void Sweep();

    std::vector<std::shared_ptr<Call>> calls_;
    std::vector<std::shared_ptr<Call>> due_;  // reused by RunDue so a frame does not allocate
    std::uint64_t nextSeq_ = 0;
    bool running_ = false;
};

}  // namespace engine
