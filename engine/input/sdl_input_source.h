// The desktop input source: SDL mouse, touch, wheel and window events. Needs SDL's video
// subsystem (the windowed renderer starts it); events of every window land here.
#pragma once

#include "engine/input/input_source.h"
#include "engine/input/input_tracker.h"

namespace engine {

class SdlInputSource : public InputSource {
  public:
    // `screenSize` is the window's drawable size in pixels until the first resize event.
    explicit SdlInputSource(Vec2 screenSize);
    ~SdlInputSource() override;

    void BeginFrame() override;  // drains SDL's event queue
    bool QuitRequested() const override { return quit_; }

  private:
    void Measure(void* window);  // an SDL_Window; keeps SDL out of this header

    InputTracker tracker_;
    Vec2 screenSize_;
    Vec2 windowSize_;  // in SDL's window coordinates, which differ from pixels on high-DPI screens
    bool measured_ = false;
    bool quit_ = false;
};

}  // namespace engine
