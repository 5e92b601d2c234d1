#include "engine/core/routine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace {

using engine::NextFrame;
using engine::Routine;
using engine::Runtime;
using engine::Seconds;
using engine::Time;

struct Waiter : engine::Component {
    std::vector<long long> wokeAt;  // frame numbers
    std::shared_ptr<int> held = std::make_shared<int>(0);
};

Routine WaitSeconds(Waiter* self, double seconds) {
    co_await Seconds{seconds};
    self->wokeAt.push_back(Time::frameCount());
}

Routine EveryFrame(Waiter* self, std::shared_ptr<int> held) {
    for (;;) {
        self->wokeAt.push_back(Time::frameCount());
        ++*held;
        co_await NextFrame{};
    }
}

TEST(RoutineTest, SecondsResumesAtTheFirstFrameAtOrPastTheTime) {
    Runtime runtime;
    auto* w = runtime.CreateObject("w")->AddComponent<Waiter>();
    w->StartRoutine(WaitSeconds(w, 1.5));
    for (int i = 0; i < 120; ++i) runtime.Frame(Time::headlessFrameTime);
    // Frame 90 is the first whose time is 1.5 (90 / 60).
    EXPECT_EQ(w->wokeAt, (std::vector<long long>{90}));
}

TEST(RoutineTest, NextFrameRunsOncePerFrameAfterTheSynchronousStart) {
    Runtime runtime;
    auto* w = runtime.CreateObject("w")->AddComponent<Waiter>();
    runtime.Frame(Time::headlessFrameTime);
    w->StartRoutine(EveryFrame(w, w->held));  // runs to its first await right here
    EXPECT_EQ(w->wokeAt, (std::vector<long long>{1}));
    runtime.Frame(Time::headlessFrameTime);
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(w->wokeAt, (std::vector<long long>{1, 2, 3}));
}

TEST(RoutineTest, EndsWithItsComponentAndFreesItsFrame) {
    Runtime runtime;
    engine::Object* o = runtime.CreateObject("w");
    auto* w = o->AddComponent<Waiter>();
    std::weak_ptr<int> probe = w->held;
    w->StartRoutine(EveryFrame(w, w->held));
    w->StartRoutine(WaitSeconds(w, 100));
    runtime.Frame(Time::headlessFrameTime);
    runtime.Destroy(o);
    runtime.Frame(Time::headlessFrameTime);  // still resumed in its last frame
    runtime.Frame(Time::headlessFrameTime);
    // The coroutine frame held a copy of the pointer: it is gone only if the frame was freed.
    EXPECT_TRUE(probe.expired());
}

TEST(RoutineTest, StopAllRoutinesStopsOnlyThatComponent) {
    Runtime runtime;
    auto* a = runtime.CreateObject("a")->AddComponent<Waiter>();
    auto* b = runtime.CreateObject("b")->AddComponent<Waiter>();
    a->StartRoutine(EveryFrame(a, a->held));
    b->StartRoutine(EveryFrame(b, b->held));
    runtime.Frame(Time::headlessFrameTime);
    a->StopAllRoutines();
    runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(a->wokeAt.size(), 2u);
    EXPECT_EQ(b->wokeAt.size(), 3u);
    EXPECT_EQ(a->held.use_count(), 1);  // the stopped frame let go of its copy
}

// A routine that stops its own component's routines (itself included) while it runs.
Routine StopsItself(Waiter* self) {
    self->wokeAt.push_back(Time::frameCount());
    co_await NextFrame{};
    self->wokeAt.push_back(Time::frameCount());
    self->StopAllRoutines();
    co_await NextFrame{};
    self->wokeAt.push_back(-1);  // never reached
}

Routine StartsAnother(Waiter* self) {
    co_await NextFrame{};
    for (int i = 0; i < 20; ++i) self->StartRoutine(WaitSeconds(self, 0));
    co_await NextFrame{};
}

TEST(RoutineTest, RoutinesMayStopThemselvesAndStartOthers) {
    Runtime runtime;
    auto* w = runtime.CreateObject("w")->AddComponent<Waiter>();
    w->StartRoutine(StopsItself(w));
    for (int i = 0; i < 3; ++i) runtime.Frame(Time::headlessFrameTime);
    EXPECT_EQ(w->wokeAt, (std::vector<long long>{0, 1}));

    auto* v = runtime.CreateObject("v")->AddComponent<Waiter>();
    v->StartRoutine(StartsAnother(v));
    runtime.Frame(Time::headlessFrameTime);  // frame 4 starts twenty waits of zero
    EXPECT_TRUE(v->wokeAt.empty());
    runtime.Frame(Time::headlessFrameTime);  // which end on the next frame
    EXPECT_EQ(v->wokeAt, std::vector<long long>(20, 5));
}

}  // namespace
