// An input source writes Input's state once per frame, in BeginFrame. Register it with the
// Runtime before the UI system so the UI reacts to this frame's input, not the previous one's.
#pragma once

#include "engine/core/system.h"

namespace engine {

class InputSource : public System {
  public:
    // True once the player asked to leave (the window's close button); the program's loop reads it.
    virtual bool QuitRequested() const { return false; }
};

}  // namespace engine
