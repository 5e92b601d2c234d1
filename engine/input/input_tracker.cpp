/*
 * Raw events are only queued as they arrive; WriteFrame then replays them in order through Apply
 * and publishes the result. Apply refuses an event that would put a second press or release of the
 * pointer, or the start and end of one touch, into the same frame. The refused event stays at the
 * head of the queue and holds back those behind it. The pointer's owner and the list of fingers
 * carry over from frame to frame.
 */
#include "engine/input/input_tracker.h"

#include <algorithm>

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace engine {

void InputTracker::MouseDown(Vec2 p) { queue_.push_back({Kind::MOUSE_DOWN, 0, p}); }
void InputTracker::MouseMove(Vec2 p) { queue_.push_back({Kind::MOUSE_MOVE, 0, p}); }
void InputTracker::MouseUp(Vec2 p) { queue_.push_back({Kind::MOUSE_UP, 0, p}); }
// The last field sets `here`, which tells Apply to leave the pointer's position as it is.
void InputTracker::MouseUp() { queue_.push_back({Kind::MOUSE_UP, 0, {}, 0, true}); }
void InputTracker::TouchDown(std::int64_t f, Vec2 p) { queue_.push_back({Kind::TOUCH_DOWN, f, p}); }
void InputTracker::TouchMove(std::int64_t f, Vec2 p) { queue_.push_back({Kind::TOUCH_MOVE, f, p}); }
void InputTracker::TouchUp(std::int64_t f, Vec2 p) { queue_.push_back({Kind::TOUCH_UP, f, p}); }
void InputTracker::Wheel(float delta) { queue_.push_back({Kind::WHEEL, 0, {}, delta}); }
// The size does not pass through the queue, so it shows in the next written frame even when events
// are still waiting.
void InputTracker::SetScreenSize(Vec2 size) { screenSize_ = size; }

// Ended fingers stay listed until the next frame and must not match. The result points into
// `fingers_`, so adding or erasing a finger invalidates it.
InputTracker::Finger* InputTracker::FindFinger(std::int64_t finger) {
    for (auto& f : fingers_)
        if (f.finger == finger && f.touch.phase != Touch::Phase::ENDED) return &f;
    return nullptr;
}

// Fingers that ended this frame still count as using their id: if 0 has just lifted and 1 is down,
// a new touch gets 2.
int InputTracker::FreeTouchId() const {
    for (int id = 0;; ++id) {
        bool used = std::any_of(fingers_.begin(), fingers_.end(),
                                [id](const Finger& f) { return f.touch.id == id; });
        if (!used) return id;
    }
}

// Each `return false` comes before any change of state, so the same event can be tried again next
// frame.
bool InputTracker::Apply(const RawEvent& e) {
    switch (e.kind) {
        case Kind::MOUSE_DOWN:
            if (owner_ == Owner::TOUCH) return true;  // a finger holds the pointer; ignore
            if (owner_ == Owner::MOUSE) {             // a missed release: just move
                pointerPosition_ = e.position;
                return true;
            }
            // The pointer is free but was released earlier in this frame, so the new press waits.
            if (pointerChanged_) return false;
            owner_ = Owner::MOUSE;
            pointerChanged_ = down_ = true;
            pointerPosition_ = e.position;
            return true;
        case Kind::MOUSE_MOVE:
            if (owner_ != Owner::TOUCH) pointerPosition_ = e.position;
            return true;
        case Kind::MOUSE_UP:
            // A release by a mouse that does not hold the pointer is no release; at most it
            // updates the position, and not while a finger holds it.
            if (owner_ != Owner::MOUSE) {
                if (owner_ == Owner::NONE && !e.here) pointerPosition_ = e.position;
                return true;
            }
            // The press was applied in this frame. Releasing now would show the pointer as down
            // and up at once, with held false.
            if (pointerChanged_) return false;
            owner_ = Owner::NONE;
            pointerChanged_ = up_ = true;
            if (!e.here) pointerPosition_ = e.position;
            return true;
        case Kind::TOUCH_DOWN: {
            if (FindFinger(e.finger)) return true;  // already down
            // A finger takes the pointer only when it lands while nobody holds it. When the owner
            // lifts, fingers still down do not inherit it.
            bool takesPointer = owner_ == Owner::NONE;
            // A finger lifted this frame keeps its slot until the next frame, so a new touch
            // with the same device id waits rather than reusing it mid-frame.
            for (auto& f : fingers_)
                if (f.finger == e.finger && f.changedThisFrame) return false;
            if (takesPointer && pointerChanged_) return false;
            // The final true marks the finger as changed, so its lift has to wait for a later
            // frame.
            Finger f{e.finger, {}, e.position, true};
            f.touch.id = FreeTouchId();
            f.touch.position = e.position;
            f.touch.phase = Touch::Phase::BEGAN;
            fingers_.push_back(f);
            if (takesPointer) {
                owner_ = Owner::TOUCH;
                ownerFinger_ = e.finger;
                pointerChanged_ = down_ = true;
                pointerPosition_ = e.position;
            }
            return true;
        }
        case Kind::TOUCH_MOVE: {
            Finger* f = FindFinger(e.finger);
            if (!f) return true;
            f->touch.position = e.position;
            // A touch that moves in its first frame still reports BEGAN, so readers do not miss
            // its start.
            if (f->touch.phase != Touch::Phase::BEGAN) f->touch.phase = Touch::Phase::MOVED;
            if (owner_ == Owner::TOUCH && ownerFinger_ == e.finger) pointerPosition_ = e.position;
            return true;
        }
        case Kind::TOUCH_UP: {
            Finger* f = FindFinger(e.finger);
            if (!f) return true;
            bool ownsPointer = owner_ == Owner::TOUCH && ownerFinger_ == e.finger;
            if (f->changedThisFrame || (ownsPointer && pointerChanged_)) return false;
            f->touch.position = e.position;
            f->touch.phase = Touch::Phase::ENDED;
            // This mark is what makes a new touch with the same device id wait in TOUCH_DOWN.
            f->changedThisFrame = true;
            if (ownsPointer) {
                owner_ = Owner::NONE;
                pointerChanged_ = up_ = true;
                pointerPosition_ = e.position;
            }
            return true;
        }
        case Kind::WHEEL:
            wheel_ += e.wheel;
            return true;
    }
    return true;
}

// The order matters: ended touches are removed first, which frees their ids, and the per-frame
// marks are cleared before any event is applied.
void InputTracker::WriteFrame(Input::State& state) {
    // Touches that ended in the previous frame are gone now; the rest start the frame still.
    std::erase_if(fingers_, [](const Finger& f) { return f.touch.phase == Touch::Phase::ENDED; });
    for (auto& f : fingers_) {
        f.touch.phase = Touch::Phase::STATIONARY;
        f.frameStart = f.touch.position;
        f.changedThisFrame = false;
    }
    pointerChanged_ = down_ = up_ = false;
    wheel_ = 0;

    while (!queue_.empty() && Apply(queue_.front())) queue_.pop_front();

    state.pointerDown = down_;
    state.pointerUp = up_;
    // In the frame of a release the owner is already NONE, so held is false while up is true; in
    // the frame of a press, down and held are both true.
    state.pointerHeld = owner_ != Owner::NONE;
    state.pointerPosition = pointerPosition_;
    state.wheel = wheel_;
    state.screenSize = screenSize_;
    state.touches.clear();
    for (auto& f : fingers_) {
        Touch t = f.touch;
        // The movement covers all moves of the frame: from (10, 10) through (12, 10) to (15, 10)
        // gives (5, 0).
        t.deltaPosition = t.phase == Touch::Phase::BEGAN ? Vec2{} : t.position - f.frameStart;
        state.touches.push_back(t);
    }
}

}  // namespace engine
// clang-format on
