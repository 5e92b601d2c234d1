// Replays an input script (see input_script.h) frame by frame: the input source of headless
// runs, tests and outside checks. Frame n of the script is the n-th BeginFrame this source sees.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/input/input_script.h"
#include "engine/input/input_source.h"
#include "engine/input/input_tracker.h"

namespace engine {

class ScriptInputSource : public InputSource {
  public:
    // Where a tap on the named object lands, in screen pixels; nullopt when no such object
    // exists at that frame. The program supplies one that knows UI rects and the main camera.
    using Locator = std::function<std::optional<Vec2>(const std::string& name)>;

    ScriptInputSource(std::vector<ScriptEvent> events, Locator locate,
                      Vec2 screenSize = {1920, 1080});

    void BeginFrame() override;

    // Taps whose object did not exist, as "line N (frame F): no object named 'X' to tap", and,
    // once EndRun has been called, a wait still holding, as "line N (frame F): waited for 'X'
    // until the run ended at frame G" ("waited for 'X' to go" for waitgone).
    const std::vector<std::string>& Failures() const { return failures_; }
    // The run is over: a wait that still holds counts as a failure (printed and logged).
    void EndRun();
    // True from the frame an `end` line runs.
    bool EndRequested() const { return ended_; }
    // Frames begun so far.
    long long FrameNumber() const { return frame_; }
    // True when every scripted event has been delivered.
    bool Finished() const;

  private:
    void Deliver(const ScriptEvent& e);
    void Fail(const ScriptEvent& e, const std::string& what);

    std::vector<ScriptEvent> events_;
    std::size_t next_ = 0;
    // Frames the script has waited so far: each line runs this much later than written.
    long long delay_ = 0;
    bool ended_ = false;
    bool waiting_ = false;  // the next line is a wait that still holds
    Locator locate_;
    InputTracker tracker_;
    long long frame_ = 0;
    // Follow-up events of taps and pinches, by the frame they belong to.
    std::multimap<long long, std::function<void()>> later_;
    std::vector<std::string> failures_;
    std::int64_t nextFinger_ = 1;
};

}  // namespace engine
