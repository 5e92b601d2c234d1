// The scene browser opening on a loopback smashwick-server holding 1,000, 10,000 or 100,000
// shared-scene records: from the panel switch until page 0 shows its seven rows with their
// thumbnails, either fetched (no picture on the device) or from the cache. Frames are paced to
// 60 a second as on a display; each run reports the time until the page was complete and the
// longest frame meanwhile, which is what the player feels (the goal: none over 16 ms).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_store.h"
#include "bench/bench_transport.h"
#include "cloud/database.h"
#include "cloud/main_thread.h"
#include "cloud/storage.h"
#include "content/game_content.h"
#include "content/layouts/scene_editor_layout.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/image.h"
#include "engine/platform/log.h"
#include "engine/platform/png.h"
#include "engine/platform/settings.h"
#include "engine/render/paint.h"
#include "engine/render/ui_system.h"
#include "online/scene_browser.h"
#include "server/core/tree_store.h"
#include "server/server.h"
#include "views/browser_view.h"
#include "views/scene_editor_view.h"
#include "views/scene_ui.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Shelf {
    int records = 0;
    std::filesystem::path dir;
    std::unique_ptr<server::Server> srv;
    cloud::Database database;
    cloud::Storage storage;
    std::vector<std::string> topNames;  // the seven with the most downloads
};

// Writes the records straight into the store the server then opens; scene i has i downloads.
bool SeedRecords(Shelf& shelf, std::string* error) {
    auto store = bench::OpenSeedStore(shelf.dir, error);
    if (!store) return false;
    const bool ok = bench::WriteInChunks(
        *store, shelf.records, 20'000,
        [&](server::Txn& txn, int i) {
            const server::Json record{{"Downloads", i},
                                      {"Likes", i % 97},
                                      {"Dislikes", i % 13},
                                      {"uploadTime", 1'700'000'000'000LL + i}};
            return txn.Put("game", {"scene", bench::RecordId(i)}, record, error);
        },
        error);
    if (!ok) return false;
    store->Close();
    return true;
}

// A small picture per top scene, uploaded as its thumbnail.
bool UploadIcons(Shelf& shelf) {
    const std::filesystem::path icon = shelf.dir / "icon.png";
    engine::Image image(100, 65);
    engine::paint::LinearGradient(image, {0, 65}, {0, 0}, {0.4f, 0.6f, 0.9f, 1},
                                  {0.9f, 0.8f, 0.6f, 1});
    if (!engine::SavePngFile(image, icon)) return false;
    std::atomic<int> pending{0};
    for (int i = 0; i < BrowserView::pageSize; ++i) {
        const std::string name = bench::RecordId(shelf.records - 1 - i);
        shelf.topNames.push_back(name);
        ++pending;
        shelf.storage.Root()
            .Child("scenes/" + name + "/Icon")
            .PutFileAsync(icon, "image/png", {}, nullptr,
                          [&pending](const cloud::StorageResult&) { --pending; });
    }
    for (int i = 0; i < 60'000 && pending > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pending == 0;
}

class Game {
  public:
    Game() {
        runtime.AddSystem(&mainThread);
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
    }
    ~Game() {
        runtime.RemoveSystem(&ui);
        runtime.RemoveSystem(&mainThread);
    }
    // One frame at 1/60 s of game time; its wall-clock length in milliseconds.
    double Frame() {
        const auto start = Clock::now();
        runtime.Frame(1.0 / 60);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    cloud::MainThreadSystem mainThread;
    engine::UiSystem ui;
};

bool PageComplete() {
    if (!BrowserView::me) return false;
    const std::vector<SceneUI*> rows = BrowserView::me->Entries();
    if (rows.size() != BrowserView::pageSize) return false;
    return std::all_of(rows.begin(), rows.end(),
                       [](SceneUI* row) { return row->iconState() == SceneUI::ICON::LOADED; });
}

// Whether the thumbnails are already on the device is the argument.
void BM_OpenBrowser(benchmark::State& state, Shelf* seeded) {
    Shelf& shelf = *seeded;
    const bool cached = state.range(0) == 1;
    const std::filesystem::path data = shelf.dir / "player";
    std::filesystem::create_directories(data);
    engine::DataDirectory::Set(data);
    engine::Settings::Open(data / "settings.txt");
    Game game;
    SceneBrowser::SetDatabaseReference(shelf.database.Root().Child(SceneBrowser::kRecords));
    SceneBrowser::sceneStorageReference = shelf.storage.Root().Child(SceneBrowser::kFiles);

    double longest = 0, drawnMs = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine::Screens::Load(content::kSceneEditorScreen);
        for (int i = 0; i < 3; ++i) game.Frame();
        for (const std::string& name : shelf.topNames) {
            std::error_code ec;
            if (!cached) std::filesystem::remove(data / (name + ".png"), ec);
        }
        state.ResumeTiming();

        const auto opened = Clock::now();
        SceneEditorView::me->OnToggleBrowser();
        double worst = 0;
        int count = 0;
        auto next = Clock::now();
        while (!PageComplete() && Clock::now() - opened < std::chrono::seconds(120)) {
            worst = std::max(worst, game.Frame());
            ++count;
            next += std::chrono::microseconds(16'667);
            std::this_thread::sleep_until(next);
        }
        if (!PageComplete()) {
            state.SkipWithError("page 0 did not complete within 120 s");
            break;
        }
        drawnMs += std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
        longest = std::max(longest, worst);
        frames += count;
    }
    const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["drawn_ms"] = drawnMs / runs;
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames"] = frames / runs;
    state.SetLabel(std::to_string(shelf.records) + " records, thumbnails " +
                   (cached ? "cached" : "fetched"));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
    std::vector<std::unique_ptr<Shelf>> shelves;
    for (int records : {1'000, 10'000, 100'000}) {
        auto shelf = std::make_unique<Shelf>();
        shelf->records = records;
        shelf->dir = std::filesystem::temp_directory_path() /
                     ("smashwick-bench-browser-" + std::to_string(std::random_device{}()));
        std::string error;
        const auto seeding = Clock::now();
        if (!SeedRecords(*shelf, &error)) {
            std::fprintf(stderr, "seeding failed: %s\n", error.c_str());
            return 1;
        }
        server::ServerOptions options;
        options.dataDir = shelf->dir;
        options.openAccess = true;
        options.writesPerSecondPerIp = 0;
        shelf->srv = server::Server::Start(options, &error);
        if (!shelf->srv) {
            std::fprintf(stderr, "server: %s\n", error.c_str());
            return 1;
        }
        auto transport = std::make_shared<bench::MeteredTransport>(true);
        cloud::DatabaseOptions dbo;
        dbo.transport = transport;
        dbo.requestTimeout = std::chrono::milliseconds(120000);
        cloud::StorageOptions so;
        so.transport = transport;
        shelf->database = cloud::Database::FromUrl(shelf->srv->Origin() + "/?ns=game", dbo).Value();
        shelf->storage =
            cloud::Storage::FromUrl(shelf->srv->Origin() + "/v0/b/smashwick", so).Value();
        if (!UploadIcons(*shelf)) {
            std::fprintf(stderr, "icon upload failed\n");
            return 1;
        }
        std::fprintf(stderr, "seeded %d records in %.1f s\n", records,
                     std::chrono::duration<double>(Clock::now() - seeding).count());
        const std::string name = "BM_OpenBrowser/" + std::to_string(records);
        for (int cached : {0, 1})
            benchmark::RegisterBenchmark((name + (cached ? "/cached" : "/fetched")).c_str(),
                                         BM_OpenBrowser, shelf.get())
                ->Arg(cached)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        shelves.push_back(std::move(shelf));
    }
    benchmark::RunSpecifiedBenchmarks();
    for (auto& shelf : shelves) {
        shelf->srv->Stop();
        std::error_code ec;
        std::filesystem::remove_all(shelf->dir, ec);
    }
    benchmark::Shutdown();
    return 0;
}
