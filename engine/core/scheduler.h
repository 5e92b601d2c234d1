// Delayed and repeated calls, by owner and name. A call whose owner has been destroyed is
// dropped, never run. Due calls run once per frame after Update, in order of due time (ties in
// the order they were scheduled).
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
    // Runs `fn` `delay` game seconds from now; with rate > 0 it repeats every `rate` seconds.
    void Invoke(const Trackable& owner, const std::string& name, double delay,
                std::function<void()> fn, double rate = 0);
    void Cancel(const Trackable& owner);                          // every call of this owner
    void Cancel(const Trackable& owner, const std::string& name);
    bool IsPending(const Trackable& owner, const std::string& name) const;
    std::size_t PendingCount() const { return calls_.size(); }

    // Runs every call due at `now`. Calls scheduled by a running call wait for the next frame
    // even if already due.
    void RunDue(double now);
    void Clear() { calls_.clear(); }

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
    std::vector<std::shared_ptr<Call>> calls_;
    std::uint64_t nextSeq_ = 0;
};

}  // namespace engine
