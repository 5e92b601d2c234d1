// The runtime owns every scene object and runs the frame loop. One frame:
//   1. systems' BeginFrame (input)
//   2. zero or more fixed steps of 0.02 s: pending Starts, FixedUpdate, systems' FixedStep
//      (physics), systems' AfterFixedStep (contact hooks). Each frame may spend one frame's
//      budget of step work (System::LastStepLoad); a step due while the steps before have
//      overspent it is left out, so an overloaded world plays in slow motion instead of
//      stalling the frames. The load is counted from work, not time, so runs stay repeatable.
//   3. pending Starts, then Update of every active, enabled component
//   4. systems' AfterUpdate, then scheduled calls and routines that are due
//   5. end-of-frame destruction (OnDestroy, then the objects go; Refs read null)
//   6. a pending screen load
//   7. systems' Draw
// Exactly one Runtime exists at a time; the free functions below use it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/scheduler.h"
#include "engine/core/system.h"
#include "engine/core/template.h"

namespace engine {

class Runtime {
  public:
    Runtime();
    ~Runtime();  // destroys every object (OnDestroy runs), clears the clock and the scheduler
    static Runtime& Current();
    static bool Exists();

    // Creation. New objects belong to the current screen.
    Object* CreateObject(const std::string& name, Object* parent = nullptr);
    // Builds a copy of `t` named "<t.name>(Clone)" at the given world pose.
    Object* Instantiate(const Template& t, Vec3 position = {}, float rotation = 0,
                        Object* parent = nullptr);

    // Destruction takes effect at the end of the frame (or `delay` seconds later). Until then
    // the object is still found by searches. Children go with their parent.
    void Destroy(Object* o, double delay = 0);
    void Destroy(Component* c);

    // Searches over the live objects (including those destroyed this frame), in creation order.
    // Like the game expects of its engine, only objects active in the hierarchy are found.
    Object* Find(const std::string& name) const;
    Object* FindWithTag(const std::string& tag) const;
    std::vector<Object*> FindObjectsWithTag(const std::string& tag) const;
    template <class T>
    std::vector<T*> FindObjectsOfType() const {
        std::vector<T*> out;
        for (auto& o : objects_)
            if (o && !o->dead_)
                for (auto& c : o->Components())
                    if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    template <class T>
    T* FindObjectOfType() const {
        for (auto& o : objects_)
            if (o && !o->dead_)
                if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    // Objects held, including those being destroyed this frame and inactive ones.
    std::size_t ObjectCount() const;

    // Runs one whole frame of `dt` seconds of game time (capped at Time::maximumDeltaTime).
    void Frame(double dt);

    void AddSystem(System* s);
    void RemoveSystem(System* s);

    Scheduler& scheduler() { return scheduler_; }

    // Build scopes: while one is open, Awake of new components waits until it closes. Template
    // instantiation and screen building open one; nest freely.
    void BeginBuild();
    void EndBuild();

    // Used by Component.
    void AddRoutine(Component& owner, Routine r);
    void StopRoutines(const Component& owner);

    // Used by Object::AddComponent.
    void ComponentAdded(Component& c);

    // True while the destructor takes every object down.
    bool IsTearingDown() const { return tearingDown_; }

    // Fixed steps left out because the steps before them had spent the frames' budget.
    long long SkippedFixedSteps() const { return skippedFixedSteps_; }

    // Told by the physics world when an object's body comes to rest (asleep, and untouched by
    // code or contacts since) and when it is taken back. While it rests, an object whose every
    // FixedUpdate idles on a resting body (Component::kIdleWhileBodyRests) is left out of the step
    // loop. One woken during a step loop before its turn still gets it in that loop.
    void BodyRestingChanged(Object& o, bool resting);

    // Live components that hear OnContactStay (Component::HearsContactStay), enabled or not.
    int ContactStayHearers() const { return contactStayHearers_; }

  private:
    void RunStarts();
    void RunFixedStep();
    void RunUpdate();
    void RunRoutines();
    void MarkDestroying(Object* o);
    void DestroyNow(Object* o);
    void DestroyComponentNow(Component* c);
    void ReleaseComponent(Component& c);
    void ProcessDestroyQueues();
    void Compact();
    void EndOfFrame();
    void LoadPendingScreen();

    static inline Runtime* current_ = nullptr;

    std::vector<std::unique_ptr<Object>> objects_;
    // The objects with a component whose class has FixedUpdate (or Update), in the order of
    // objects_: the step and frame loops walk these, not every object, so a world of sleeping
    // blocks whose components have no per-step work is not visited at all. Rebuilt before a
    // loop once a hooked component was added or objects were freed since (a component added
    // during a loop has not started, so that loop would not call it anyway).
    std::vector<Object*> fixedHooked_, updateHooked_;
    bool hookedStale_ = true;
    void RebuildHooked();
    // Every object with a FixedUpdate, resting or not; fixedHooked_ is those not left out for
    // resting, refiltered from this when a body comes to rest or wakes.
    std::vector<Object*> fixedAll_;
    bool restingStale_ = false;
    void RefilterResting();
    void RunFixedHooks(Object& o);
    bool inFixedLoop_ = false;
    std::size_t fixedCursor_ = 0;       // fixedOrder_ of the object the loop is at
    std::vector<Object*> wokenInLoop_;  // left out at the loop's start, woken before their turn
    std::vector<Ref<Component>> pendingStart_;
    std::vector<Ref<Component>> startScratch_;
    std::vector<Ref<Component>> pendingAwake_;
    int buildDepth_ = 0;
    struct Timed {
        Ref<Object> object;
        double at;
    };
    std::vector<Timed> delayedDestroy_;
    std::vector<Ref<Object>> destroyQueue_;
    std::vector<Ref<Component>> componentDestroyQueue_;
    struct RoutineEntry {
        Ref<Component> owner;
        const Component* ownerPtr;
        Routine routine;
        bool stopped = false;
    };
    std::vector<RoutineEntry> routines_;
    std::vector<System*> systems_;
    Scheduler scheduler_;
    std::uint64_t nextId_ = 1;
    int contactStayHearers_ = 0;
    // Fixed step slots passed so far, run or left out; slot k starts at k * fixedDeltaTime.
    long long fixedSteps_ = 0;
    long long skippedFixedSteps_ = 0;
    double stepCredit_ = 1;  // what is left of the budget; below 0 the steps overspent it
    bool compactPending_ = false;
    bool tearingDown_ = false;
    bool runningRoutines_ = false;
};

// Shorthands for the current runtime.
Object* Instantiate(const Template& t, Vec3 position = {}, float rotation = 0,
                    Object* parent = nullptr);
void Destroy(Object* o, double delay = 0);
Object* Find(const std::string& name);
Object* FindWithTag(const std::string& tag);
std::vector<Object*> FindObjectsWithTag(const std::string& tag);

}  // namespace engine
