// Behaviour attached to an Object. A component is a short list of overridden hooks; the Runtime
// calls them in the frame order documented in runtime.h.
#pragma once

#include <functional>
#include <string>

#include "engine/core/contact.h"
#include "engine/core/ref.h"
#include "engine/core/routine.h"

namespace engine {

class Object;
class Transform;

class Component : public Trackable {
  public:
    ~Component() override = default;

    Object& object() const { return *object_; }
    Transform& transform() const;

    // A disabled component gets no Start, Update or FixedUpdate until enabled again.
    bool enabled = true;
    bool IsActiveAndEnabled() const;

    // Lifecycle hooks.
    virtual void Awake() {}        // once, when created (after its template is built)
    virtual void Start() {}        // once, before its first FixedUpdate or Update
    virtual void FixedUpdate() {}  // every 0.02 s physics step, before the physics step
    virtual void Update() {}       // every frame
    virtual void OnDestroy() {}    // once, when its object (or it) is really destroyed

    // Physics hooks, called after the step in which they happened.
    virtual void OnContactBegin(const Contact&) {}
    virtual void OnContactStay(const Contact&) {}
    virtual void OnTriggerBegin(Object& /*other*/) {}

    // A class whose FixedUpdate does nothing while its object's body rests (asleep, untouched
    // since) says so with `static constexpr bool kIdleWhileBodyRests = true;`. The step loop then
    // leaves such objects out until the physics world wakes their body, so a building at rest
    // costs no call per block.
    static constexpr bool kIdleWhileBodyRests = false;

    // Whether the component's class (or a base below Component) overrides OnContactStay; set by
    // AddComponent. The physics world gathers lasting contacts only while such a component lives,
    // since walking every awake body's contacts each step is costly after a blast.
    bool HearsContactStay() const { return hearsContactStay_; }

    // Pointer hooks for UI elements (called by the input/UI layer).
    virtual void OnPointerDown() {}
    virtual void OnPointerUp() {}
    virtual void OnPointerOver() {}

    // Scheduled calls owned by this component; they die with it. `name` identifies the call for
    // CancelInvoke(name) and IsInvoking(name). Delays and rates are in game seconds.
    void Invoke(const std::string& name, double delay, std::function<void()> fn);
    void InvokeRepeating(const std::string& name, double delay, double rate,
                         std::function<void()> fn);
    void CancelInvoke();  // every call this component scheduled
    void CancelInvoke(const std::string& name);
    bool IsInvoking(const std::string& name) const;

    // Routines owned by this component; they end with it.
    void StartRoutine(Routine routine);
    void StopAllRoutines();

    bool HasStarted() const { return started_; }

  private:
    friend class Object;
    friend class Runtime;
    Object* object_ = nullptr;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyed_ = false;
    bool hearsContactStay_ = false;
    bool countedAsStayHearer_ = false;  // included in its Runtime's ContactStayHearers
    // Whether the class overrides FixedUpdate or Update (set by AddComponent, like
    // hearsContactStay_): the Runtime's loops skip the empty ones, so a world of sleeping blocks
    // whose components have no per-step work costs no call per component.
    bool hasFixedUpdate_ = true;
    bool hasUpdate_ = true;
    bool idleWhileBodyRests_ = false;  // the class's kIdleWhileBodyRests
};

}  // namespace engine
