// The pointer's velocity over the last moments of a press, for flicks. A touch screen does not
// report the finger in every frame, and a quick flick often ends with a frame or two in which
// the pointer seems to hold still; the motion of the last frame alone then reads as no motion
// at all. This keeps the pointer's recent positions and measures across a short window instead,
// so a flick keeps its speed through such a pause while a finger that truly stopped before
// lifting still throws nothing.
#pragma once

#include <deque>

#include "engine/core/math.h"

namespace engine {

class PointerVelocity {
  public:
    // How far back the velocity looks, in seconds.
    static constexpr double window = 0.08;

    // A press: the earlier positions belong to another gesture and are forgotten.
    void Begin(double time, Vec2 position);
    // The pointer's position at `time` (not earlier than the last one added). A second position
    // at the same time replaces the first.
    void Add(double time, Vec2 position);
    // Units per second from the position about `window` before the latest one (the oldest kept
    // when the press is younger) to the latest; zero with fewer than two moments.
    Vec2 Velocity() const;

  private:
    struct Sample {
        double time;
        Vec2 position;
    };
    std::deque<Sample> samples_;
};

}  // namespace engine
