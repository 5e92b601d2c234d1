// Pointer, touch and wheel input, read by game code once per frame. Filled at the start of each
// frame by an InputSource (SDL events on the desktop, a script in headless mode).
// Screen coordinates are pixels with the origin at the lower-left corner, y growing upwards.
#pragma once

#include <vector>

#include "engine/core/math.h"

namespace engine {

struct Touch {
    int id = 0;          // stable while the finger stays down
    Vec2 position;       // screen pixels
    Vec2 deltaPosition;  // movement since the previous frame
    enum class Phase { BEGAN, MOVED, STATIONARY, ENDED } phase = Phase::BEGAN;
};

class Input {
  public:
    // The primary pointer: the mouse's left button or the first touch.
    static bool GetPointerDown() { return state_.pointerDown; }  // pressed this frame
    static bool GetPointer() { return state_.pointerHeld; }      // held (including this frame)
    static bool GetPointerUp() { return state_.pointerUp; }      // released this frame
    static Vec2 PointerPosition() { return state_.pointerPosition; }
    static const std::vector<Touch>& Touches() { return state_.touches; }
    static int TouchCount() { return static_cast<int>(state_.touches.size()); }
    // Mouse wheel movement this frame (positive = away from the player / zoom in).
    static float WheelDelta() { return state_.wheel; }
    // Size of the screen in pixels (the window's drawable size; 1920 x 1080 headless).
    static Vec2 ScreenSize() { return state_.screenSize; }

    struct State {
        bool pointerDown = false, pointerHeld = false, pointerUp = false;
        Vec2 pointerPosition;
        std::vector<Touch> touches;
        float wheel = 0;
        Vec2 screenSize{1920, 1080};
    };
    // Sources write the whole state once per frame; tests may set it directly.
    static void SetState(const State& s) { state_ = s; }
    static State& MutableState() { return state_; }

  private:
    // Defined after the class: GCC cannot default-construct a nested struct with member
    // initializers before the enclosing class is complete.
    static State state_;
};

inline Input::State Input::state_{};

}  // namespace engine
