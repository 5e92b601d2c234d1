// The scene browser on a loopback smashwick-server holding 1,000, 100,000 or 1,000,000
// shared-scene records, indexed by the rules as the default rules have them: from the panel
// switch until page 0 shows its seven rows with their thumbnails, either fetched (no picture on
// the device) or from the cache; and from a press of the right arrow until page 2 shows (read
// ahead while page 1 was on screen, or pressed while that read is on its way). Frames are paced to
// 60 a second as on a display; each run reports the time until the page was complete, the longest
// frame meanwhile (the goal: none over 16 ms) and the database bytes read for it. The goals at
// 1,000,000 records: a page drawn within 100 ms, at most 20 kB read per page.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// One database size with its server and the clients that talk to it. `main` fills it in order
// (records, rules, server, clients, pictures), and the benchmarks reach it through a raw pointer,
// so it must stay at one address until they have run.
struct Shelf {
    int records = 0;
    std::filesystem::path dir;
    std::unique_ptr<server::Server> srv;
    // Used by `database` alone. Storage gets a transport of its own, so thumbnail downloads never
    // count as database bytes.
    std::shared_ptr<bench::MeteredTransport> databaseBytes;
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
            // `Downloads` equals i, so no two records tie and the order by downloads is known
            // beforehand: with 1,000 records the top seven are 999 down to 993. `UploadIcons` and
            // `BM_NextPage` work out their ids from this.
            const server::Json record{{"Downloads", i},
                                      {"Likes", i % 97},
                                      {"Dislikes", i % 13},
                                      {"uploadTime", 1'700'000'000'000LL + i}};
            // `game` is the name the database URL asks for with `ns=game`, and `scene` is the node
            // that `WriteRules` gives an index. The three have to agree.
            return txn.Put("game", {"scene", bench::RecordId(i)}, record, error);
        },
        error);
    if (!ok) return false;
    // The server opens this same file next, so the store has to be closed by then.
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
    // Counts the uploads still under way. It is atomic because the wait below only sleeps and
    // reads it, while the callbacks lower it from elsewhere.
    std::atomic<int> pending{0};
    for (int i = 0; i < BrowserView::pageSize; ++i) {
        // Counts down from the most downloaded record, so the pictures belong to the rows the
        // browser shows first.
        const std::string name = bench::RecordId(shelf.records - 1 - i);
        shelf.topNames.push_back(name);
        // Raised before the upload starts, so a callback that comes at once cannot take the count
        // below zero.
        ++pending;
        shelf.storage.Root()
            .Child("scenes/" + name + "/Icon")
            .PutFileAsync(icon, "image/png", {}, nullptr,
                          [&pending](const cloud::StorageResult&) { --pending; });
    }
    // Up to 60,000 sleeps of 1 ms, so it gives up after a minute or slightly more.
    for (int i = 0; i < 60'000 && pending > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pending == 0;
}

// The part of the game the browser needs, with no renderer or audio. Each benchmark function
// builds its own, so no runtime is carried over from one to the next.
class Game {
  public:
    Game() {
        runtime.AddSystem(&mainThread);
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
    }
    // `ui` and `mainThread` are declared after `runtime` and so are destroyed before it. Taking
    // them out here keeps the runtime from holding pointers to systems that are gone.
    ~Game() {
        runtime.RemoveSystem(&ui);
        runtime.RemoveSystem(&mainThread);
    }
    // One frame at 1/60 s of game time; its wall-clock length in milliseconds.
    double Frame() {
        // Times the frame's work alone. The sleep that paces frames is in the callers' loops and
        // stays out of the longest frame.
        const auto start = Clock::now();
        runtime.Frame(1.0 / 60);
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    // Has to come before `physics`, which is built on a reference to it.
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    cloud::MainThreadSystem mainThread;
    engine::UiSystem ui;
};

// True once the panel exists, has a full page of rows and every row's picture is loaded. The count
// is checked first because `all_of` is true for an empty list, which would make a panel without
// rows look complete.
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
    // Shared by all runs on this shelf. The cached run finds the pictures the fetched run left
    // here, so it depends on `main` registering the fetched one first.
    const std::filesystem::path data = shelf.dir / "player";
    std::filesystem::create_directories(data);
    engine::DataDirectory::Set(data);
    engine::Settings::Open(data / "settings.txt");
    Game game;
    // These references are static and still point at the previous shelf's server when the next
    // size runs, so each run sets them before it loads the screen.
    SceneBrowser::SetDatabaseReference(shelf.database.Root().Child(SceneBrowser::kRecords));
    SceneBrowser::sceneStorageReference = shelf.storage.Root().Child(SceneBrowser::kFiles);

    double longest = 0, drawnMs = 0, frames = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Loaded anew for each iteration, with a few untimed frames to build it, because
        // `SceneEditorView::me` is used right after the clock resumes.
        engine::Screens::Load(content::kSceneEditorScreen);
        for (int i = 0; i < 3; ++i) game.Frame();
        for (const std::string& name : shelf.topNames) {
            std::error_code ec;
            // The error code keeps a picture that is not there, as before the very first fetch,
            // from throwing.
            if (!cached) std::filesystem::remove(data / (name + ".png"), ec);
        }
        state.ResumeTiming();

        // `received` is a running total over the shelf's life, so a run's share is the difference
        // from here.
        const std::uint64_t before = shelf.databaseBytes->received;
        const auto opened = Clock::now();
        SceneEditorView::me->OnToggleBrowser();
        double worst = 0;
        int count = 0;
        auto next = Clock::now();
        while (!PageComplete() && Clock::now() - opened < std::chrono::seconds(120)) {
            worst = std::max(worst, game.Frame());
            ++count;
            // Deadlines are counted from the start, not from the end of the last frame. After a 20
            // ms frame the 16.7 ms deadline has passed, the sleep returns at once and the next
            // deadline is still 33.3 ms. The frame that completes the page also waits for its
            // deadline, so the drawn time includes the rest of that slot.
            next += std::chrono::microseconds(16'667);
            std::this_thread::sleep_until(next);
        }
        // The loop also ends on the time limit, so the page is checked again. A run marked as
        // skipped must leave the benchmark loop, hence the `break`.
        if (!PageComplete()) {
            state.SkipWithError("page 0 did not complete within 120 s");
            break;
        }
        drawnMs += std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
        bytes += static_cast<double>(shelf.databaseBytes->received - before);
        longest = std::max(longest, worst);
        frames += count;
    }
    // At least 1, so the averages below never divide by zero when no iteration counted.
    const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["drawn_ms"] = drawnMs / runs;
    // The worst frame of all iterations, not an average: one slow frame must stay visible.
    state.counters["longest_frame_ms"] = longest;
    state.counters["frames"] = frames / runs;
    state.counters["db_bytes"] = bytes / runs;
    state.SetLabel(std::to_string(shelf.records) + " records, thumbnails " +
                   (cached ? "cached" : "fetched"));
}

// Page 2 after a press. Argument 1: the press comes once page 2 was read ahead; 0: the moment
// page 1 shows, while its read ahead is on its way.
void BM_NextPage(benchmark::State& state, Shelf* seeded) {
    Shelf& shelf = *seeded;
    const bool ahead = state.range(0) == 1;
    const std::filesystem::path data = shelf.dir / "player";
    std::filesystem::create_directories(data);
    engine::DataDirectory::Set(data);
    engine::Settings::Open(data / "settings.txt");
    Game game;
    SceneBrowser::SetDatabaseReference(shelf.database.Root().Child(SceneBrowser::kRecords));
    SceneBrowser::sceneStorageReference = shelf.storage.Root().Child(SceneBrowser::kFiles);
    // Page 2's first row: the eighth most downloaded.
    const std::string second = bench::RecordId(shelf.records - 1 - BrowserView::pageSize);
    // With 1,000 records the first page holds 999 to 993, so `second` is the id of 992. Unlike
    // `PageComplete`, this does not wait for pictures, only for a full page that starts with that
    // record.
    auto pageTwoShown = [&] {
        if (!BrowserView::me) return false;
        const std::vector<SceneUI*> rows = BrowserView::me->Entries();
        return rows.size() == BrowserView::pageSize && rows.front()->scene &&
               rows.front()->scene->name == second;
    };
    double longest = 0, drawnMs = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        engine::Screens::Load(content::kSceneEditorScreen);
        for (int i = 0; i < 3; ++i) game.Frame();
        SceneEditorView::me->OnToggleBrowser();
        const auto opened = Clock::now();
        // Untimed, and without pacing: frames run back to back until the first page has its rows
        // and the browser is ready for a press.
        while (!(SceneBrowser::isReady() && BrowserView::me &&
                 BrowserView::me->Entries().size() == BrowserView::pageSize) &&
               Clock::now() - opened < std::chrono::seconds(60))
            game.Frame();
        // Thirty frames with 5 ms between them give the read ahead at least 150 ms to arrive.
        // Without them the press falls while that read is under way.
        if (ahead)
            for (int i = 0; i < 30; ++i) {
                game.Frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        state.ResumeTiming();

        // An answer is counted when it arrives. A page read ahead during the setup is therefore
        // left out, while one still under way at the press counts in full.
        const std::uint64_t before = shelf.databaseBytes->received;
        const auto pressed = Clock::now();
        BrowserView::me->OnRight();
        double worst = 0;
        auto next = Clock::now();
        while (!pageTwoShown() && Clock::now() - pressed < std::chrono::seconds(60)) {
            worst = std::max(worst, game.Frame());
            next += std::chrono::microseconds(16'667);
            std::this_thread::sleep_until(next);
        }
        if (!pageTwoShown()) {
            state.SkipWithError("page 2 did not show within 60 s");
            break;
        }
        drawnMs += std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        bytes += static_cast<double>(shelf.databaseBytes->received - before);
        longest = std::max(longest, worst);
    }
    const double runs = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["drawn_ms"] = drawnMs / runs;
    state.counters["longest_frame_ms"] = longest;
    state.counters["db_bytes"] = bytes / runs;
    state.SetLabel(std::to_string(shelf.records) + " records, page 2 " +
                   (ahead ? "read ahead" : "pressed as page 1 shows"));
}

// Open access, as the other benchmarks have it, and the default rules' index of the records.
bool WriteRules(const std::filesystem::path& dir, std::string* error) {
    // Has to be written before the server starts, since that start builds the index. The four
    // indexed fields are the ones `SeedRecords` writes.
    std::filesystem::create_directories(dir / "rules");
    std::ofstream out(dir / "rules" / "game.json");
    out << R"({"rules": {".read": true, ".write": true,
  "scene": {".indexOn": ["Downloads", "Likes", "Dislikes", "uploadTime"]}},
  "storage": {"**": {"write": "anyone"}}})";
    if (!out) *error = "cannot write the rules";
    return static_cast<bool>(out);
}

}  // namespace

// Prepares all three sizes before any benchmark runs, so even a run filtered to one size seeds a
// million records. A failure in the preparation ends the program with 1.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    engine::Log::SetStderrLevel(engine::LogLevel::ERROR);
    // Held by pointer so that a shelf keeps its address when the vector grows; the registered
    // benchmarks keep that address.
    std::vector<std::unique_ptr<Shelf>> shelves;
    for (int records : {1'000, 100'000, 1'000'000}) {
        auto shelf = std::make_unique<Shelf>();
        shelf->records = records;
        // The random suffix keeps runs at the same time, and the three sizes, out of each other's
        // folders.
        shelf->dir = std::filesystem::temp_directory_path() /
                     ("smashwick-bench-browser-" + std::to_string(std::random_device{}()));
        std::string error;
        const auto seeding = Clock::now();
        if (!SeedRecords(*shelf, &error)) {
            std::fprintf(stderr, "seeding failed: %s\n", error.c_str());
            return 1;
        }
        if (!WriteRules(shelf->dir, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        server::ServerOptions options;
        options.dataDir = shelf->dir;
        options.openAccess = true;
        options.writesPerSecondPerIp = 0;
        // The first start builds the index of the records written before it.
        shelf->srv = server::Server::Start(options, &error);
        if (!shelf->srv) {
            std::fprintf(stderr, "server: %s\n", error.c_str());
            return 1;
        }
        auto transport = std::make_shared<bench::MeteredTransport>(true);
        shelf->databaseBytes = std::make_shared<bench::MeteredTransport>(true);
        cloud::DatabaseOptions dbo;
        dbo.transport = shelf->databaseBytes;
        dbo.requestTimeout = std::chrono::milliseconds(120000);
        cloud::StorageOptions so;
        so.transport = transport;
        shelf->database = cloud::Database::FromUrl(shelf->srv->Origin() + "/?ns=game", dbo).Value();
        shelf->storage =
            cloud::Storage::FromUrl(shelf->srv->Origin() + "/v0/b/smashwick", so).Value();
        // Goes over the wire, unlike the records, so it needs the running server.
        if (!UploadIcons(*shelf)) {
            std::fprintf(stderr, "icon upload failed\n");
            return 1;
        }
        std::fprintf(stderr, "seeded and indexed %d records in %.1f s\n", records,
                     std::chrono::duration<double>(Clock::now() - seeding).count());
        const std::string name = "BM_OpenBrowser/" + std::to_string(records);
        // Fetched comes first and fills the folder that the cached run reads. Real time is
        // reported because most of a run is spent asleep or waiting for the server, which CPU time
        // would leave out.
        for (int cached : {0, 1})
            benchmark::RegisterBenchmark((name + (cached ? "/cached" : "/fetched")).c_str(),
                                         BM_OpenBrowser, shelf.get())
                ->Arg(cached)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        for (int ahead : {1, 0})
            benchmark::RegisterBenchmark(
                ("BM_NextPage/" + std::to_string(records) + (ahead ? "/ahead" : "/onpress"))
                    .c_str(),
                BM_NextPage, shelf.get())
                ->Arg(ahead)
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        shelves.push_back(std::move(shelf));
    }
    benchmark::RunSpecifiedBenchmarks();
    for (auto& shelf : shelves) {
        // The server works on files in this folder, so it stops before the folder is removed.
        shelf->srv->Stop();
        std::error_code ec;
        std::filesystem::remove_all(shelf->dir, ec);
    }
    benchmark::Shutdown();
    return 0;
}
