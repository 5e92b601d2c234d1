// The cost of the debug overlay's watch list: one VarViewer frame reads eight profile values
// from the settings store and lays the fifteen lines into its text. It only runs with
// --debug-overlay, but it should stay far below a frame's budget even so.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/settings.h"
#include "engine/render/ui_graphic.h"
#include "online/user.h"
#include "views/debug.h"
#include "views/var_viewer.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

void BM_VarViewerFrame(benchmark::State& state) {
    std::random_device rd;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("smashwick-bench-overlay-" + std::to_string(rd()));
    engine::DataDirectory::Set(folder);
    engine::Settings::Open(folder / "settings.txt");
    USER::userID("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    USER::sessions(12);
    widgets::DEBUG::overlayEnabled = true;
    {
        engine::Runtime runtime;
        engine::Object* object = runtime.CreateObject("VarViewer");
        auto* viewer = object->AddComponent<VarViewer>();
        viewer->text = runtime.CreateObject("Text")->AddComponent<engine::UiText>();
        runtime.Frame(1.0 / 60);
        for (auto _ : state) {
            viewer->Update();
            benchmark::DoNotOptimize(viewer->text->text.data());
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_VarViewerFrame);

}  // namespace

BENCHMARK_MAIN();
