// Engine subsystems (physics, input, drawing, sound) plug into the frame loop through this
// interface. Each hook is optional. Systems are owned by whoever creates them and must be
// removed from the Runtime before they are destroyed.
#pragma once

namespace engine {

class Object;

class System {
  public:
    virtual ~System() = default;
    virtual void BeginFrame() {}                // first thing in a frame (input polls here)
    virtual void FixedStep(double /*dt*/) {}    // after the components' FixedUpdate
    virtual void AfterFixedStep() {}            // contact delivery
    virtual void AfterUpdate() {}               // after Update, before scheduled calls and routines
    virtual void Draw() {}                      // last thing in a frame
    virtual void OnObjectDestroyed(Object&) {}  // before the object's components are freed
    // The share of one frame's time budget that the last FixedStep took, counted from the work
    // it did (never read from the clock, so that a run repeats exactly on any machine).
    virtual double LastStepLoad() const { return 0; }
    // The object was marked for destruction (it still exists until the end of the frame).
    virtual void OnObjectDestroying(Object&) {}
};

}  // namespace engine
