// Turns a stream of raw pointer and touch events into one Input::State per frame. Both input
// sources feed it, so the desktop and the scripted runs share the same pressed / held /
// released rules:
//   - pressed and released are each true in exactly one frame. When a press and its release (or
//     a release and the next press) arrive within one frame, the later one and everything queued
//     after it wait for the next frame, so no click is ever lost.
//   - the primary pointer is the mouse's left button, or the first touch while the mouse is up.
//   - a touch keeps its id while it is down (the lowest id not in use when it began), reports
//     its movement since the previous frame, and stays listed as ENDED for the frame in which it
//     lifted.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/core/math.h"
#include "engine/input/input.h"

namespace engine {

class InputTracker {
  public:
    // Positions are screen pixels, origin at the lower-left corner.
    void MouseDown(Vec2 position);
    void MouseMove(Vec2 position);
    void MouseUp(Vec2 position);
    void MouseUp();  // where the pointer is when the release is applied
    // `finger` is the device's own identifier of a finger; the tracker maps it to a small id.
    void TouchDown(std::int64_t finger, Vec2 position);
    void TouchMove(std::int64_t finger, Vec2 position);
    void TouchUp(std::int64_t finger, Vec2 position);
    // Wheel movement in "Mouse ScrollWheel" units (0.1 per notch), summed over the frame.
    void Wheel(float delta);
    void SetScreenSize(Vec2 size);

    // Applies the events of one frame (see above) and writes the resulting state.
    void WriteFrame(Input::State& state);

    // Events still waiting for a later frame.
    std::size_t Pending() const { return queue_.size(); }

  private:
    enum class Kind { MOUSE_DOWN, MOUSE_MOVE, MOUSE_UP, TOUCH_DOWN, TOUCH_MOVE, TOUCH_UP, WHEEL };
    struct RawEvent {
        Kind kind;
        std::int64_t finger = 0;
        Vec2 position;
        float wheel = 0;
        bool here = false;  // MouseUp() without a position
    };
    struct Finger {
        std::int64_t finger;
        Touch touch;
        Vec2 frameStart;                // position at the start of this frame
        bool changedThisFrame = false;  // began or ended in this frame
    };
    enum class Owner { NONE, MOUSE, TOUCH };

    // Applies one event; false when it has to wait for the next frame.
    bool Apply(const RawEvent& e);
    Finger* FindFinger(std::int64_t finger);
    int FreeTouchId() const;

    std::deque<RawEvent> queue_;
    std::vector<Finger> fingers_;
    Owner owner_ = Owner::NONE;
    std::int64_t ownerFinger_ = 0;
    bool pointerChanged_ = false;  // the primary pointer went down or up in this frame
    bool down_ = false, up_ = false;
    Vec2 pointerPosition_;
    Vec2 screenSize_{1920, 1080};
    float wheel_ = 0;
};

}  // namespace engine
