/*
 * Keeps a time-ordered queue of pointer positions and takes the velocity from its two ends. Begin
 * restarts the queue, Add appends to it and trims old samples, and Velocity divides the distance
 * between oldest and newest by the time between them.
 */
#include "engine/input/pointer_velocity.h"

#include "engine/core/time.h"

namespace engine {

void PointerVelocity::Begin(double time, Vec2 position) {
    samples_.clear();
    samples_.push_back({time, position});
}

void PointerVelocity::Add(double time, Vec2 position) {
    if (!samples_.empty() && time <= samples_.back().time + Time::timeEpsilon) {
        samples_.back().position = position;
        return;
    }
    samples_.push_back({time, position});
    // One sample at or before the window's start stays: it is where the measure begins.
    const double start = time - window + Time::timeEpsilon;
    while (samples_.size() > 2 && samples_[1].time <= start) samples_.pop_front();
}

Vec2 PointerVelocity::Velocity() const {
    if (samples_.size() < 2) return {};
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double seconds = last.time - first.time;
    if (!(seconds > 0)) return {};
    // From (0, 0) to (40, 0) in 0.08 s gives (500, 0).
    return (last.position - first.position) * static_cast<float>(1 / seconds);
}

}  // namespace engine
