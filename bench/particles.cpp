// What the blast particles cost a frame at their budget: one system full to its capacity
// (content::kBlastParticleCapacity), simulated and turned into quads, and the same drawn by the
// headless renderer as one batch, with small sparks and with large smoke puffs over the screen.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "content/effects.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/paint.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"

namespace {

using namespace engine;

// A particle like a blast's: thrown out of a point, dragged, growing and fading.
Particle Spark(int i, float size) {
    Particle p;
    const Vec2 dir = Vec2{1, 0}.Rotated(static_cast<float>(i * 137 % 360));
    p.position = dir * static_cast<float>(i % 17) * 0.3f;
    p.velocity = dir * (4.0f + static_cast<float>(i % 11));
    p.acceleration = {0, -9};
    p.drag = 1.2f;
    p.life = 2 + static_cast<float>(i % 7) * 0.2f;
    p.age = static_cast<float>(i % 100) * 0.01f;
    p.startSize = size;
    p.endSize = size * 2;
    p.growth = 0.5f;
    p.spin = 30;
    p.stretch = i % 3 == 0 ? 0.03f : 0;
    p.startColor = {1, 0.8f, 0.4f, 1};
    p.endColor = {0.8f, 0.3f, 0.1f, 0};
    p.frame = i % 7;
    return p;
}

struct Scene {
    Runtime rt;
    std::unique_ptr<Renderer> renderer;
    ParticleSystem* system = nullptr;

    Scene(bool draw, float size) {
        if (draw) renderer = std::move(Renderer::CreateHeadless(1920, 1080).Value());
        Object* cam = rt.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        cam->transform().SetPosition({0, 0, -10});
        cam->AddComponent<Camera>()->orthographicSize = 12;
        system = rt.CreateObject("Particles")->AddComponent<ParticleSystem>();
        Image atlas(1024, 512);
        paint::Fill(atlas, {1, 1, 1, 0.5f});
        system->atlas = Texture::Create(std::move(atlas));
        system->columns = 4;
        system->rows = 2;
        system->additive = true;
        system->SetCapacity(content::kBlastParticleCapacity);
        system->emitsPerFrame = content::kBlastParticleCapacity;
        this->size = size;
        Refill();
    }
    // Keeps the pool full, as a run of blasts would.
    void Refill() {
        for (int i = 0; system->Count() < system->Capacity(); ++i) system->Emit(Spark(i, size));
    }
    float size;
};

void BM_SimulateAndBuildQuadsAtBudget(benchmark::State& state) {
    Scene scene(false, 0.2f);
    std::vector<ParticleSystem::Quad> quads;
    for (auto _ : state) {
        scene.system->Simulate(static_cast<float>(Time::headlessFrameTime));
        quads.clear();
        scene.system->WriteQuads(quads);
        benchmark::DoNotOptimize(quads.data());
        state.PauseTiming();
        scene.rt.Frame(Time::headlessFrameTime);  // a new frame's emit allowance
        scene.Refill();
        state.ResumeTiming();
    }
    state.counters["particles"] = scene.system->Capacity();
}
BENCHMARK(BM_SimulateAndBuildQuadsAtBudget)->Unit(benchmark::kMicrosecond);

// Drawing the full pool in the headless (software) renderer; range(0) is the particle size in
// hundredths of a world unit (0.2: sparks of about 9 pixels; 1.5: puffs of about 70).
void BM_DrawAtBudget(benchmark::State& state) {
    Scene scene(true, static_cast<float>(state.range(0)) / 100);
    for (auto _ : state) scene.renderer->Draw();
    state.counters["particles"] = scene.renderer->LastFrameStats().particlesDrawn;
    state.counters["batches"] = scene.renderer->LastFrameStats().particleBatches;
}
BENCHMARK(BM_DrawAtBudget)->Arg(20)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
