// The application's own end: a player who declines the privacy policy or presses exit asks the
// program to quit. The request is a flag the program's loop reads after each frame; the frame in
// which it was first made is kept for the run report.
#pragma once

#include <optional>

namespace engine {

class Application {
  public:
    // Asks the program to end after the current frame. Later requests keep the first frame.
    static void Quit();
    static bool QuitRequested() { return quitFrame_.has_value(); }
    // The frame (Time::frameCount) of the first request, or nullopt when none was made.
    static std::optional<long long> QuitFrame() { return quitFrame_; }

  private:
    static inline std::optional<long long> quitFrame_;
};

}  // namespace engine
