#include "views/rolling_count.h"

#include <algorithm>
#include <cmath>

void RollingCount::Set(std::int64_t value) {
    from_ = to_ = shown_ = value;
    elapsed_ = seconds_;
}

std::int64_t RollingCount::Step(std::int64_t target, double deltaTime) {
    if (target != to_) {
        from_ = shown_;
        to_ = target;
        elapsed_ = 0;
    }
    if (to_ <= from_ || !(seconds_ > 0)) {
        Set(to_);
        return shown_;
    }
    elapsed_ = std::min(seconds_, elapsed_ + std::max(0.0, deltaTime));
    const double t = elapsed_ / seconds_;
    const double eased = 1 - (1 - t) * (1 - t) * (1 - t);
    // In long double, so even a count past 2^53 lands on its exact value; at least one step a
    // frame, so a rise by one shows in the frame it happened.
    const long double span = static_cast<long double>(to_) - static_cast<long double>(from_);
    const auto gained =
        static_cast<std::int64_t>(std::ceil(span * static_cast<long double>(eased)));
    shown_ = elapsed_ >= seconds_ ? to_ : std::min(to_, from_ + std::max<std::int64_t>(1, gained));
    return shown_;
}
