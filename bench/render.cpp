// Drawing speed of the headless renderer: a 2,000-block building in view, the same building
// scrolled out of view (culling), a UI of buttons and texts over it, and the play screen itself
// (sky, stars, ground and sea, a built-in building, the HUD) at a landscape and a portrait size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "content/game_content.h"
#include "content/layouts/world_layout.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "engine/render/ui_system.h"
#include "testsupport/temp_folder.h"

namespace {

using namespace engine;

// Members are destroyed in reverse order, so the renderer goes before the runtime whose objects it
// draws.
struct Scene {
    Runtime rt;
    std::unique_ptr<Renderer> renderer;
    Camera* camera = nullptr;

    // Either count may be zero: its loop then adds nothing, which is how a benchmark gets a
    // building without a UI or a UI without a building.
    explicit Scene(int blocks, int texts) {
        renderer = std::move(Renderer::CreateHeadless(1920, 1080).Value());
        Object* cam = rt.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        cam->transform().SetPosition({0, 12, -10});
        camera = cam->AddComponent<Camera>();
        camera->orthographicSize = 14;
        Image img(64, 64);
        paint::Fill(img, {0.6f, 0.4f, 0.2f, 1});
        paint::Grain(img, 6, 0.2f, 1);
        auto sprite = Sprite::Create(Texture::Create(std::move(img)), 128);  // half a unit
        for (int i = 0; i < blocks; ++i) {
            Object* o = rt.CreateObject("Crate");
            // Rows of 80 crates, spaced by the sprite's 64 / 128 = 0.5 units so that neighbours
            // touch. Crate 85 is column 5 of row 1, at (-17.5, 0.5); 2,000 crates fill 25 rows,
            // with x from -20 to 19.5 and y from 0 to 12.
            o->transform().SetPosition({-20 + (i % 80) * 0.5f, (i / 80) * 0.5f, 0});
            o->transform().SetRotation(float(i % 7) * 3);
            o->AddComponent<SpriteRenderer>()->sprite = sprite;
        }
        Object* canvas = rt.CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        for (int i = 0; i < texts; ++i) {
            Object* b = rt.CreateObject("Button", canvas);
            // Six buttons to a row, with rows going down as y falls: button 7 is column 1 of row
            // 1, at (450, -180).
            b->AddComponent<UiRect>()->Set({0, 1}, {150 + (i % 6) * 300.0f, -60 - (i / 6) * 120.0f},
                                           {280, 100});
            b->AddComponent<UiImage>()->color = {0.9f, 0.5f, 0.1f, 0.8f};
            Object* t = rt.CreateObject("Text", b);
            t->AddComponent<UiRect>()->Stretch();
            auto* text = t->AddComponent<UiText>();
            text->text = "Button " + std::to_string(i);
            text->effect = UiText::Effect::OUTLINE;
        }
    }
};

// The scene is built before the loop, so only Draw() is timed. Nothing changes between frames, so
// the last frame's count stands for the whole run.
void BM_DrawBuilding(benchmark::State& state) {
    Scene scene(int(state.range(0)), 0);
    for (auto _ : state) scene.renderer->Draw();
    state.counters["drawn"] = scene.renderer->LastFrameStats().spritesDrawn;
}
BENCHMARK(BM_DrawBuilding)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DrawBuildingOutOfView(benchmark::State& state) {
    Scene scene(int(state.range(0)), 0);
    // The crates end near x = 20, so at x = 500 the camera has the whole building far off to one
    // side.
    scene.camera->transform().SetPosition({500, 0, -10});
    for (auto _ : state) scene.renderer->Draw();
    state.counters["culled"] = scene.renderer->LastFrameStats().spritesCulled;
}
BENCHMARK(BM_DrawBuildingOutOfView)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DrawUi(benchmark::State& state) {
    Scene scene(0, int(state.range(0)));
    for (auto _ : state) scene.renderer->Draw();
}
BENCHMARK(BM_DrawUi)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_Capture(benchmark::State& state) {
    Scene scene(2000, 30);
    // DoNotOptimize keeps the captured result in use, so the compiler cannot drop the work.
    for (auto _ : state) benchmark::DoNotOptimize(scene.renderer->Capture());
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

using testsupport::TempFolder;

// The play screen as a headless run shows it, from 3 s to 7 s in: the stars come and go and the
// banner fades while nothing is thrown, the frames a scripted run spends most of its time in.
// Each iteration is the draw of one frame (a fixed count, so every run times the same frames);
// the frame's update runs outside the timing. The third argument turns the kept pictures of
// the static layers on (1) or off (0, every layer drawn every frame).
void BM_DrawPlayScreen(benchmark::State& state) {
    TempFolder folder;
    engine::DataDirectory::Set(folder.Path());
    engine::Settings::Open(folder / "settings.txt");
    engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
    engine::Device::Seed(1);
    Runtime rt;
    PhysicsWorld physics{rt};
    UiSystem ui;
    rt.AddSystem(&ui);
    auto renderer =
        std::move(Renderer::CreateHeadless(int(state.range(0)), int(state.range(1))).Value());
    renderer->SetLayerCaching(state.range(2) != 0);
    content::RegisterGameContent();
    Screens::Load(content::kWorldScreen);
    for (int i = 0; i < 180; ++i) rt.Frame(1.0 / 60);
    for (auto _ : state) {
        state.PauseTiming();
        rt.Frame(1.0 / 60);
        state.ResumeTiming();
        renderer->Draw();
    }
    state.counters["sprites"] = renderer->LastFrameStats().spritesDrawn;
    state.counters["ui"] = renderer->LastFrameStats().uiElementsDrawn;
    rt.RemoveSystem(&ui);
}
BENCHMARK(BM_DrawPlayScreen)
    ->ArgsProduct({{1920}, {1080}, {0, 1}})
    ->Args({720, 1280, 0})
    ->Args({720, 1280, 1})
    ->Iterations(240)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
