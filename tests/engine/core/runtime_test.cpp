#include "engine/core/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/time.h"

namespace {

using engine::Component;
using engine::Object;
using engine::Ref;
using engine::Runtime;
using engine::Template;
using engine::Time;

// Global because it must outlast the components: hooks that run while a Runtime is being destroyed
// still write to it.
std::vector<std::string> journal;

// Writes every hook it gets to the journal, prefixed with its object's name.
struct Recorder : Component {
    int setting = 0;  // set by builders; Awake must already see it
    // A count rather than a flag, readable only while the component still exists.
    int destroyed = 0;
    void Awake() override { Log("Awake" + std::to_string(setting)); }
    void Start() override { Log("Start"); }
    void FixedUpdate() override { Log("Fixed"); }
    void Update() override { Log("Update"); }
    void OnDestroy() override {
        ++destroyed;
        Log("OnDestroy");
    }
    // Reads the object's name at the moment of the call, so the object must still be intact even
    // in OnDestroy.
    void Log(const std::string& what) { journal.push_back(object().name + "." + what); }
};

// One frame is 1/60 s and a fixed step 0.02 s, so the two do not line up: frame 1 ends no step,
// frame 2 (0.033 s) ends the first and frame 3 (0.05 s) the second. The journals expected below
// depend on this.
void Step(Runtime& r, int frames = 1) {
    for (int i = 0; i < frames; ++i) r.Frame(Time::headlessFrameTime);
}

class RuntimeTest : public ::testing::Test {
  protected:
    // Runs after the fixture's runtime is built, and drops what the previous test's runtime logged
    // while it was torn down.
    void SetUp() override { journal.clear(); }
    Runtime runtime;
};

// Instantiate runs the builder inside a build scope, which holds Awake back until the builder is
// done. The builder can therefore fill in fields first: "built" comes before "Awake7", and the 7
// shows that setting was already assigned.
TEST_F(RuntimeTest, LifecycleOrderWithABuildScope) {
    Template t{"Crate", [](Object& root) {
                   auto* r = root.AddComponent<Recorder>();
                   journal.push_back("built");
                   r->setting = 7;  // after AddComponent: Awake has not run yet
               }};
    Object* o = runtime.Instantiate(t, {1, 2, 0}, 90);
    EXPECT_EQ(o->name, "Crate(Clone)");
    EXPECT_EQ(o->transform().Position(), (engine::Vec3{1, 2, 0}));
    EXPECT_EQ(journal, (std::vector<std::string>{"built", "Crate(Clone).Awake7"}));

    journal.clear();
    Step(runtime);  // 1/60 s: no fixed step has ended yet
    EXPECT_EQ(journal, (std::vector<std::string>{"Crate(Clone).Start", "Crate(Clone).Update"}));

    // Start is missing from this second journal because it runs once, ahead of the component's
    // first Update.
    journal.clear();
    Step(runtime);  // 2/60 s passes the end of the first step
    EXPECT_EQ(journal, (std::vector<std::string>{"Crate(Clone).Fixed", "Crate(Clone).Update"}));
}

// Without a build scope, AddComponent runs Awake at once, even in the middle of an Update. Start
// has to wait for the next frame's pass, where it still comes before that frame's fixed step.
TEST_F(RuntimeTest, AwakeIsImmediateOutsideABuildAndStartWaitsForTheNextPass) {
    struct Spawner : Component {
        void Update() override {
            // The frame count is already 1 during the first frame's Update. The check also keeps
            // the spawner from adding another Recorder in later frames.
            if (Time::frameCount() == 1)
                object().AddComponent<Recorder>();  // during Update: starts next frame
        }
    };
    Object* o = runtime.CreateObject("o");
    o->AddComponent<Spawner>();
    Step(runtime);
    EXPECT_EQ(journal, (std::vector<std::string>{"o.Awake0"}));
    journal.clear();
    Step(runtime, 2);  // frames 2 and 3 each end a fixed step
    EXPECT_EQ(journal,
              (std::vector<std::string>{"o.Start", "o.Fixed", "o.Update", "o.Fixed", "o.Update"}));
}

// An inactive parent silences the components of its children, and so does a component's own
// enabled flag. Start is postponed rather than lost: it comes in the first frame in which both
// allow it.
TEST_F(RuntimeTest, InactiveAndDisabledGetNoHooksUntilEnabled) {
    Object* parent = runtime.CreateObject("p");
    Object* o = runtime.CreateObject("o", parent);
    auto* r = o->AddComponent<Recorder>();
    parent->SetActive(false);
    // Drops the Awake entry, written when the component was added and the parent was still active.
    journal.clear();
    Step(runtime, 3);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(r->HasStarted());

    parent->SetActive(true);
    r->enabled = false;
    Step(runtime);
    EXPECT_TRUE(journal.empty());
    r->enabled = true;
    Step(runtime);
    // Checks the front alone because this fifth frame (0.083 s) also passes the end of a fixed
    // step at 0.08 s, so other hooks follow Start.
    EXPECT_EQ(journal.front(), "o.Start");
}

// Destroy only marks the object and its children. Until the frame ends they keep their hooks and
// their Refs stay valid; then OnDestroy runs, parent before child, and the objects go away.
TEST_F(RuntimeTest, DestroyTakesEffectAtTheEndOfTheFrame) {
    Object* parent = runtime.CreateObject("bomb");
    parent->tag = "Tool";
    Object* child = runtime.CreateObject("fuse", parent);
    auto* pr = parent->AddComponent<Recorder>();
    auto* cr = child->AddComponent<Recorder>();
    // The checks after the second frame need these handles, because by then parent, child, pr and
    // cr all dangle.
    Ref<Object> parentRef(parent), childRef(child);
    Ref<Recorder> recorderRef(cr);
    Step(runtime);

    runtime.Destroy(parent);
    runtime.Destroy(parent);  // twice is harmless
    EXPECT_TRUE(parent->IsBeingDestroyed());
    EXPECT_TRUE(child->IsBeingDestroyed());
    // Being marked does not hide an object from the searches, unlike being inactive.
    EXPECT_EQ(runtime.Find("bomb"), parent);
    EXPECT_EQ(runtime.FindWithTag("Tool"), parent);
    EXPECT_EQ(runtime.FindObjectsWithTag("Tool").size(), 1u);
    EXPECT_EQ(pr->destroyed, 0);
    EXPECT_TRUE(parentRef);

    journal.clear();
    Step(runtime);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(recorderRef);
    EXPECT_EQ(recorderRef.Get(), nullptr);
    EXPECT_EQ(runtime.Find("bomb"), nullptr);
    EXPECT_EQ(runtime.Find("fuse"), nullptr);
    EXPECT_EQ(runtime.FindWithTag("Tool"), nullptr);
    EXPECT_EQ(runtime.ObjectCount(), 0u);
    // Updated for the rest of the frame, then OnDestroy once for each.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"bomb.Fixed", "fuse.Fixed", "bomb.Update", "fuse.Update",
                                        "bomb.OnDestroy", "fuse.OnDestroy"}));
}

// A delayed request does not mark the object until it is due. Eleven frames reach 0.183 s and
// change nothing; the twelfth brings the clock to 0.2 s, and the object is gone by the end of that
// same frame.
TEST_F(RuntimeTest, DelayedDestroyWaitsForTheFirstFrameAtOrPastItsTime) {
    Object* o = runtime.CreateObject("smoke");
    Ref<Object> ref(o);
    runtime.Destroy(o, 0.2);  // 0.2 s = 12 frames of 1/60 s
    Step(runtime, 11);
    EXPECT_TRUE(ref);
    EXPECT_FALSE(o->IsBeingDestroyed());
    Step(runtime);
    EXPECT_FALSE(ref);
}

// Both components have the same type, so GetComponent returning b shows that a, which was added
// first, really left the list.
TEST_F(RuntimeTest, DestroyingAComponentKeepsItsObject) {
    Object* o = runtime.CreateObject("o");
    auto* a = o->AddComponent<Recorder>();
    auto* b = o->AddComponent<Recorder>();
    Ref<Recorder> aRef(a);
    runtime.Destroy(a);
    Step(runtime);
    EXPECT_FALSE(aRef);
    ASSERT_EQ(o->Components().size(), 1u);
    EXPECT_EQ(o->GetComponent<Recorder>(), b);
    EXPECT_EQ(runtime.Find("o"), o);
}

// Destruction requested from the places where it is easy to get wrong: while the frame loop
// walks the objects, from OnDestroy (a chain), and a system watching it all.
struct Chain : Component {
    // Held as a Ref so that OnDestroy can tell whether the next object still exists before it asks
    // for its destruction.
    Ref<Object> next;
    bool destroyInUpdate = false;
    void Update() override {
        if (destroyInUpdate) Runtime::Current().Destroy(&object());
    }
    void OnDestroy() override {
        journal.push_back(object().name);
        // This request arrives while the destruction pass is running, and the pass must take it up
        // in the same frame.
        if (next) Runtime::Current().Destroy(next.Get());
        // Spawning during teardown must not break the pass either.
        Runtime::Current().CreateObject("spawned-by-" + object().name);
    }
};

struct Watcher : engine::System {
    std::vector<std::string> seen;
    void OnObjectDestroyed(Object& o) override {
        seen.push_back(o.name);
        EXPECT_NE(o.GetComponent<Chain>(), nullptr);  // components still there
    }
};

// Only n1 asks for its own destruction. Its OnDestroy requests n2, that one requests n3, and so on
// to n4, whose next is empty, all within one frame. The links lead forwards, so n0 survives.
TEST_F(RuntimeTest, DestroyFromUpdateAndOnDestroyIsSafe) {
    Watcher watcher;
    runtime.AddSystem(&watcher);
    std::vector<Object*> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(runtime.CreateObject("n" + std::to_string(i)));
    for (int i = 0; i < 5; ++i) {
        auto* c = objects[i]->AddComponent<Chain>();
        if (i + 1 < 5) c->next = objects[i + 1];
        c->destroyInUpdate = (i == 1);
    }
    Step(runtime);
    EXPECT_EQ(journal, (std::vector<std::string>{"n1", "n2", "n3", "n4"}));
    EXPECT_EQ(watcher.seen, journal);
    EXPECT_EQ(runtime.Find("n0"), objects[0]);
    EXPECT_NE(runtime.Find("spawned-by-n4"), nullptr);
    // Five objects less n1 to n4 leave one, and the four spawned during teardown bring the count
    // back to five.
    EXPECT_EQ(runtime.ObjectCount(), 5u);
    // The watcher is a local of this test and ends before the fixture's runtime does, so it has to
    // be taken out first.
    runtime.RemoveSystem(&watcher);
}

// Searches by name and tag pass over a, although it was created first, while ObjectCount still
// includes it.
TEST_F(RuntimeTest, SearchesSkipInactiveObjects) {
    Object* a = runtime.CreateObject("a");
    a->tag = "Block";
    Object* b = runtime.CreateObject("b");
    b->tag = "Block";
    a->SetActive(false);
    EXPECT_EQ(runtime.Find("a"), nullptr);
    EXPECT_EQ(runtime.FindWithTag("Block"), b);
    EXPECT_EQ(runtime.FindObjectsWithTag("Block"), (std::vector<Object*>{b}));
    EXPECT_EQ(runtime.ObjectCount(), 2u);
}

// Uses no fixture, since the runtime must end inside the test for its teardown to be observed;
// that is also why the journal is cleared by hand.
TEST(RuntimeLifetimeTest, DestructorRunsOnDestroyOfEveryObject) {
    journal.clear();
    {
        Runtime runtime;
        Object* root = runtime.CreateObject("root");
        root->AddComponent<Recorder>();
        runtime.CreateObject("kid", root)->AddComponent<Recorder>();
        Step(runtime);
        EXPECT_TRUE(Runtime::Exists());
    }
    EXPECT_FALSE(Runtime::Exists());
    // Compares just the tail, as the frame's own hooks come before it. The root precedes its child
    // here too.
    EXPECT_EQ(journal.back(), "kid.OnDestroy");
    EXPECT_EQ(journal[journal.size() - 2], "root.OnDestroy");
}

// Systems are told about each phase in the documented order.
struct PhaseSystem : engine::System {
    void BeginFrame() override { journal.push_back("Begin"); }
    void FixedStep(double dt) override {
        EXPECT_DOUBLE_EQ(dt, Time::fixedDeltaTime);
        journal.push_back("Step");
    }
    void AfterFixedStep() override { journal.push_back("AfterStep"); }
    void AfterUpdate() override { journal.push_back("AfterUpdate"); }
    void Draw() override { journal.push_back("Draw"); }
};

// A frame of 0.02 s reaches the end of one fixed step, so each phase shows once. The call that
// Late schedules in Start has no delay, yet it waits for its own place between AfterUpdate and
// Draw.
TEST_F(RuntimeTest, FrameRunsPhasesInOrder) {
    struct Late : Component {
        void Start() override {
            Invoke("call", 0, [] { journal.push_back("Invoke"); });
        }
    };
    PhaseSystem phases;
    runtime.AddSystem(&phases);
    Object* o = runtime.CreateObject("o");
    o->AddComponent<Recorder>();
    o->AddComponent<Late>();
    journal.clear();
    runtime.Frame(0.02);
    EXPECT_EQ(journal, (std::vector<std::string>{"Begin", "o.Start", "o.Fixed", "Step", "AfterStep",
                                                 "o.Update", "AfterUpdate", "Invoke", "Draw"}));
    runtime.RemoveSystem(&phases);
}

struct Deaf : Component {
    void OnContactBegin(const engine::Contact&) override {}
};
struct Hearer : Component {
    void OnContactStay(const engine::Contact&) override {}
};
// Has no override of its own, yet must count as a hearer through its base.
struct InheritsHearing : Hearer {};

// A component hears contact stays if its class or a base overrides OnContactStay; overriding other
// hooks, as Deaf and Recorder do, does not count. The runtime's total must follow components as
// they are added and destroyed.
TEST(ContactStayHearers, AddComponentTellsOverridesAndTheRuntimeCountsTheLiveOnes) {
    Runtime runtime;
    Object* o = runtime.CreateObject("o");
    struct Case {
        Component* component;
        bool hears;
    } cases[] = {{o->AddComponent<Deaf>(), false},
                 {o->AddComponent<Hearer>(), true},
                 {o->AddComponent<InheritsHearing>(), true},
                 {o->AddComponent<Recorder>(), false}};
    for (const Case& c : cases) EXPECT_EQ(c.component->HearsContactStay(), c.hears);
    EXPECT_EQ(runtime.ContactStayHearers(), 2);

    // Removes the Hearer, which leaves InheritsHearing as the one live hearer once the frame has
    // ended.
    runtime.Destroy(cases[1].component);
    Step(runtime);
    EXPECT_EQ(runtime.ContactStayHearers(), 1);
    // Built inside a template's build scope, before its Awake, it counts as well.
    runtime.BeginBuild();
    Object* built = runtime.CreateObject("built");
    built->AddComponent<Hearer>();
    runtime.EndBuild();
    EXPECT_EQ(runtime.ContactStayHearers(), 2);
    runtime.Destroy(o);
    runtime.Destroy(built);
    Step(runtime);
    EXPECT_EQ(runtime.ContactStayHearers(), 0);
}

// A system whose steps cost a fixed share of a frame's budget, counting what it steps.
struct HeavySteps : engine::System {
    double load = 0;
    int steps = 0;
    std::vector<double> times;
    void FixedStep(double) override {
        ++steps;
        times.push_back(Time::fixedTime());
    }
    double LastStepLoad() const override { return load; }
};

// Steps heavier than the frames can carry leave slots out (slow motion, the physics clock
// falling behind game time) instead of running every due step; light ones all run. The
// outcome depends only on the loads, so it repeats exactly.
TEST(FixedStepBudget, OverloadedStepsPlayInSlowMotionAndLightOnesAllRun) {
    struct Case {
        double load;
        int steps;  // of the 50 slots in 60 frames of 1/60 s
        int skipped;
    } cases[] = {{0, 50, 0}, {0.9, 50, 0}, {2, 30, 20}, {4, 15, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        Runtime runtime;
        HeavySteps heavy;
        heavy.load = c.load;
        runtime.AddSystem(&heavy);
        for (int i = 0; i < 60; ++i) runtime.Frame(1.0 / 60);
        EXPECT_EQ(heavy.steps, c.steps);
        EXPECT_EQ(runtime.SkippedFixedSteps(), c.skipped);
        // A step that runs still starts at its slot, on the 0.02 s grid.
        for (double t : heavy.times) EXPECT_NEAR(std::fmod(t + 1e-9, 0.02), 0, 1e-6);
        runtime.RemoveSystem(&heavy);
    }
    // A stalled frame (its time capped at 0.1 s) runs only what one frame may spend.
    Runtime runtime;
    HeavySteps heavy;
    heavy.load = 0.4;
    runtime.AddSystem(&heavy);
    runtime.Frame(0.1);
    EXPECT_EQ(heavy.steps, 3);
    EXPECT_EQ(runtime.SkippedFixedSteps(), 2);
    runtime.RemoveSystem(&heavy);
}

}  // namespace
