// A whole number shown on the screen that rolls up to a new value instead of jumping to it: the
// destruction counter as blocks fall, the bucks when a scene's destruction is banked. A rise
// eases out over `seconds`, so a small step shows almost at once and a big one visibly counts
// up; a drop is shown at once (counting down would read as losing something twice).
#pragma once

#include <cstdint>

class RollingCount {
  public:
    explicit RollingCount(double seconds) : seconds_(seconds) {}

    // Shows `value` at once, with nothing left to roll.
    void Set(std::int64_t value);
    // Moves toward `target` by `deltaTime` seconds of the roll and returns the number to show.
    // A new target starts a new roll from what shows now.
    std::int64_t Step(std::int64_t target, double deltaTime);
    std::int64_t Shown() const { return shown_; }
    bool Rolling() const { return shown_ != to_; }

  private:
    double seconds_;
    double elapsed_ = 0;
    std::int64_t from_ = 0, to_ = 0, shown_ = 0;
};
