/*
 * Plays a sorted list of script events into an InputTracker, one frame per BeginFrame. Each frame
 * first runs the follow-ups that are due, then delivers the script lines that are due, then has
 * the tracker write Input's state. Taps and pinches last longer than a frame, so they leave
 * closures in `later_` for the frames to come. A wait that does not hold yet stops delivery and
 * pushes back every line from there on.
 */
#include "engine/input/script_input_source.h"

#include <cstdio>
#include <utility>

#include "engine/platform/log.h"

namespace engine {

ScriptInputSource::ScriptInputSource(std::vector<ScriptEvent> events, Locator locate,
                                     Vec2 screenSize)
    : events_(std::move(events)), locate_(std::move(locate)) {
    tracker_.SetScreenSize(screenSize);
}

// The frame in the message is the one written in the script, without the delay added by waits.
void ScriptInputSource::Fail(const ScriptEvent& e, const std::string& what) {
    const std::string message =
        "line " + std::to_string(e.line) + " (frame " + std::to_string(e.frame) + "): " + what;
    std::fprintf(stderr, "smashwick: script %s\n", message.c_str());
    Log::Warning("input script " + message);
    failures_.push_back(message);
}

// While `waiting_` is set, `next_` still points at the held wait, so the index is valid. Clearing
// the flag keeps a second call from reporting it again.
void ScriptInputSource::EndRun() {
    if (!waiting_) return;
    waiting_ = false;
    const ScriptEvent& e = events_[next_];
    Fail(e,
         std::string(e.kind == ScriptEvent::Kind::WAIT_GONE ? "waited for '" + e.target + "' to go"
                                                            : "waited for '" + e.target + "'") +
             " until the run ended at frame " + std::to_string(frame_));
}

// An event can be in three places: not yet delivered, scheduled as a follow-up, or queued in the
// tracker for a later frame.
bool ScriptInputSource::Finished() const {
    return next_ >= events_.size() && later_.empty() && tracker_.Pending() == 0;
}

void ScriptInputSource::Deliver(const ScriptEvent& e) {
    switch (e.kind) {
        case ScriptEvent::Kind::PRESS:
            tracker_.MouseDown(e.position);
            break;
        case ScriptEvent::Kind::MOVE:
            tracker_.MouseMove(e.position);
            break;
        case ScriptEvent::Kind::RELEASE:
            tracker_.MouseUp();
            break;
        case ScriptEvent::Kind::WHEEL:
            tracker_.Wheel(e.wheel);
            break;
        case ScriptEvent::Kind::TAP: {
            // With no locator, each tap fails as if its object did not exist.
            std::optional<Vec2> at = locate_ ? locate_(e.target) : std::nullopt;
            if (!at) {
                Fail(e, "no object named '" + e.target + "' to tap");
                break;
            }
            Vec2 p = *at;
            tracker_.MouseMove(p);
            tracker_.MouseDown(p);
            // The release uses the point found now, so it lands there even if the object moves or
            // vanishes in between.
            later_.emplace(frame_ + 1, [this, p] { tracker_.MouseUp(p); });
            break;
        }
        case ScriptEvent::Kind::WAIT:  // held in BeginFrame until its object is there (or gone)
        case ScriptEvent::Kind::WAIT_GONE:
            break;
        case ScriptEvent::Kind::END:
            ended_ = true;
            break;
        case ScriptEvent::Kind::PINCH: {
            // Each pinch gets fresh finger numbers, so overlapping pinches do not move each
            // other's touches.
            std::int64_t fingers[2] = {nextFinger_, nextFinger_ + 1};
            nextFinger_ += 2;
            for (int i = 0; i < 2; ++i) tracker_.TouchDown(fingers[i], e.from[i]);
            for (int k = 1; k <= e.frames; ++k) {
                float t = static_cast<float>(k) / static_cast<float>(e.frames);
                // The closure runs frames later, so it holds its own copy of the event. With 4
                // frames, t is 0.25, 0.5, 0.75 and 1.
                later_.emplace(frame_ + k, [this, e, fingers, t] {
                    for (int i = 0; i < 2; ++i)
                        tracker_.TouchMove(fingers[i], e.from[i] + (e.to[i] - e.from[i]) * t);
                });
            }
            // A 4-frame pinch begun in frame 10 moves in frames 11 to 14 and lifts in 15.
            later_.emplace(frame_ + e.frames + 1, [this, e, fingers] {
                for (int i = 0; i < 2; ++i) tracker_.TouchUp(fingers[i], e.to[i]);
            });
            break;
        }
    }
}

void ScriptInputSource::BeginFrame() {
    ++frame_;
    // Follow-ups scheduled by earlier lines go first: a tap's release precedes a press that the
    // script put on the very next frame.
    for (auto it = later_.begin(); it != later_.end() && it->first <= frame_;) {
        auto fn = std::move(it->second);
        it = later_.erase(it);
        fn();
    }
    // The events are sorted by frame, so the first one not due ends the loop.
    while (next_ < events_.size() && events_[next_].frame + delay_ <= frame_) {
        const ScriptEvent& e = events_[next_];
        const bool there =
            (e.kind == ScriptEvent::Kind::WAIT || e.kind == ScriptEvent::Kind::WAIT_GONE) &&
            locate_ && locate_(e.target);
        // A wait written for frame 10 and held in frames 10 to 12 leaves a delay of 3: it is tried
        // again in frame 13, and a line written for 20 runs in 23.
        if ((e.kind == ScriptEvent::Kind::WAIT && !there) ||
            (e.kind == ScriptEvent::Kind::WAIT_GONE && there)) {
            // Not there yet: this line and all after it move on by one frame.
            delay_ = frame_ + 1 - e.frame;
            waiting_ = true;
            break;
        }
        waiting_ = false;
        Deliver(events_[next_++]);
    }
    tracker_.WriteFrame(Input::MutableState());
}

}  // namespace engine
