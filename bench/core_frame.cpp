// The frame loop of the engine core with many objects: the Update pass over 2,000 components,
// and whole frames with fixed steps, scheduled calls and routines.
#include <benchmark/benchmark.h>

#include "engine/core/routine.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"

namespace {

struct Spinner : engine::Component {
    float angle = 0;
    void Update() override { angle += 1.0f; }
    void FixedUpdate() override { angle -= 0.5f; }
};

struct Ticker : engine::Component {
    int ticks = 0;
    void Start() override {
        InvokeRepeating("tick", 0.1, 0.1, [this] { ++ticks; });
        StartRoutine(Loop(this));
    }
    static engine::Routine Loop(Ticker* self) {
        for (;;) {
            ++self->ticks;
            co_await engine::NextFrame{};
        }
    }
};

void Populate(engine::Runtime& runtime, int count) {
    for (int i = 0; i < count; ++i) {
        engine::Object* o = runtime.CreateObject("block");
        o->tag = "Block";
        o->AddComponent<Spinner>();
    }
}

// One frame too short to end a fixed step: pending Starts (none), Update of every component,
// and the end-of-frame bookkeeping.
void BM_UpdatePass(benchmark::State& state) {
    engine::Runtime runtime;
    Populate(runtime, static_cast<int>(state.range(0)));
    runtime.Frame(engine::Time::headlessFrameTime);
    for (auto _ : state) runtime.Frame(1e-6);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdatePass)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Headless frames of 1/60 s with a share of the objects also running a repeating call and a
// routine every frame.
void BM_HeadlessFrame(benchmark::State& state) {
    engine::Runtime runtime;
    Populate(runtime, static_cast<int>(state.range(0)));
    for (int i = 0; i < state.range(0) / 10; ++i)
        runtime.CreateObject("ticker")->AddComponent<Ticker>();
    runtime.Frame(engine::Time::headlessFrameTime);
    for (auto _ : state) runtime.Frame(engine::Time::headlessFrameTime);
}
BENCHMARK(BM_HeadlessFrame)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Creating and destroying objects every frame, as effects and debris do.
void BM_CreateDestroy(benchmark::State& state) {
    engine::Runtime runtime;
    Populate(runtime, 2000);
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            engine::Object* o = runtime.CreateObject("debris");
            o->AddComponent<Spinner>();
            runtime.Destroy(o);
        }
        runtime.Frame(engine::Time::headlessFrameTime);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateDestroy)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
