// Input scripts: the recorded input of a headless run, one event per line.
//
//   <frame> press <x> <y>        primary pointer down at (x, y)
//   <frame> move <x> <y>         primary pointer moves to (x, y)
//   <frame> release              primary pointer up where it is
//   <frame> tap <objectName>     press on the named object, release on the next frame
//   <frame> wheel <delta>        mouse wheel ("Mouse ScrollWheel" units, positive zooms in)
//   <frame> pinch <x0> <y0> <x1> <y1> <x0'> <y0'> <x1'> <y1'> <frames>
//                                two touches move linearly from the first pair of points to the
//                                second over <frames> frames, then lift
//   <frame> wait <objectName>    hold the script until the named object is there to tap; every
//                                later line then runs as many frames later as the wait lasted
//   <frame> waitgone <objectName>  the same, until no object of that name is there to tap
//   <frame> end                  end the run at that frame (moved on by waits like any line)
//
// Frames count from 1 (the first frame). Coordinates are pixels of the 1920 x 1080 headless
// screen, origin at the lower-left corner. `#` starts a comment; blank lines are ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/platform/result.h"

namespace engine {

struct ScriptEvent {
    enum class Kind { PRESS, MOVE, RELEASE, TAP, WHEEL, PINCH, WAIT, WAIT_GONE, END };
    Kind kind = Kind::PRESS;
    long long frame = 1;
    int line = 0;         // 1-based line in the script text, for messages
    Vec2 position;        // PRESS, MOVE
    std::string target;   // TAP, WAIT, WAIT_GONE
    float wheel = 0;      // WHEEL
    Vec2 from[2], to[2];  // PINCH
    int frames = 0;       // PINCH
};

// The events in frame order (lines of the same frame keep their order). A line that does not
// parse fails the whole script with "line N: <reason>".
Result<std::vector<ScriptEvent>> ParseInputScript(std::string_view text);

}  // namespace engine
