// The browser's program. The page turns its address's query into the desktop's command-line
// options (?frames=N is --frames N, ?script=<url> a fetched copy for --script), mounts the data
// folder on IndexedDB and starts main; the session's frames then run from the browser's
// animation callback instead of a loop, and the page reads the run report and a PNG of the
// frame through the functions exported at the end.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/smashwick/options.h"
#include "app/smashwick/session.h"
#include "app/smashwick/tap_target.h"
#include "engine/core/application.h"
#include "engine/core/time.h"
#include "engine/input/input_script.h"
#include "engine/input/script_input_source.h"
#include "engine/input/sdl_input_source.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/open_link.h"
#include "engine/platform/png.h"
#include "engine/platform/run_report.h"
#include "online/analytics.h"
#include "online/endpoints.h"
#include "world/destruction_scene_manager.h"

// JavaScript in EM_JS blocks below: the format check reads only the includes above.
// clang-format off

namespace smashwick {
namespace {

// Where the page mounts IndexedDB; everything the game keeps goes below it.
constexpr const char* kDataFolder = "/data";

// The page's own origin: the server that served it serves the game's services too.
class PageOrigin : public Endpoints::EmbeddedServer {
  public:
    std::string Origin() const override {
        char* origin = reinterpret_cast<char*>(EM_ASM_INT({
            const text = window.location.origin;
            const size = lengthBytesUTF8(text) + 1;
            const at = _malloc(size);
            stringToUTF8(text, at, size);
            return at;
        }));
        std::string text = origin;
        free(origin);
        return text;
    }
    void Stop() override {}
};

struct Page {
    Options options;
    std::unique_ptr<Session> session;
    engine::ScriptInputSource* script = nullptr;
    long long frames = 0;
    double lastSeconds = 0;
    bool finished = false;
    std::string report;  // the last report handed to the page, kept alive for its reader
};

Page& ThePage() {
    static auto* page = new Page();
    return *page;
}

void Say(const std::string& line) {
    std::printf("smashwick: %s\n", line.c_str());
}

// Why the page cannot start, on the page itself as well as in the console.
void Refuse(const std::string& why) {
    Say(why);
    EM_ASM({
        if (Module.onStartRefused) Module.onStartRefused(UTF8ToString($0));
    }, why.c_str());
}

// A scripted run ends like a headless one; the page is told, and the report stays readable.
void Finish(Page& page) {
    if (page.finished) return;
    page.finished = true;
    emscripten_cancel_main_loop();
    if (page.script) {
        page.script->EndRun();
        for (const std::string& failure : page.script->Failures()) Say(failure);
    }
    engine::Log::Info("the page's run ended after " + std::to_string(page.frames) + " frames");
    EM_ASM({
        if (Module.onRunEnded) Module.onRunEnded();
    });
}

void Frame() {
    Page& page = ThePage();
    const double seconds = emscripten_get_now() / 1000.0;
    // A scripted page steps 1/60 s whatever the display's rate, so a run repeats; a played one
    // follows the clock, a long stall (a hidden tab) counting as one slow frame.
    double dt = engine::Time::headlessFrameTime;
    if (!page.script && page.frames > 0) dt = std::clamp(seconds - page.lastSeconds, 0.0, 0.1);
    page.lastSeconds = seconds;
    page.session->Frame(dt);
    ++page.frames;
    if (page.frames == 1) {
        // The page's first frame, in ms since it began loading: what the load-time goal counts.
        EM_ASM({ window.smashwickFirstFrameAt = performance.now(); });
    }
    if (engine::Application::QuitRequested() || (page.script && page.script->EndRequested()) ||
        (page.options.framesGiven && page.frames >= page.options.frames)) {
        Finish(page);
    }
}

int Start(const std::vector<std::string>& args) {
    auto parsed = ParseOptions(args);
    if (!parsed) {
        Refuse(parsed.ErrorMessage());
        return 2;
    }
    Page& page = ThePage();
    page.options = parsed.Value();
    const Options& options = page.options;
    engine::DataDirectory::Set(options.dataDir.value_or(kDataFolder));
    if (options.scene) DestructionSceneManager::requestedScene = *options.scene;
    if (options.server) Endpoints::SetServerOverride(*options.server);
    Endpoints::SetEmbeddedStarter([]() -> engine::Result<std::unique_ptr<Endpoints::EmbeddedServer>> {
        return std::unique_ptr<Endpoints::EmbeddedServer>(std::make_unique<PageOrigin>());
    });

    std::unique_ptr<engine::InputSource> input;
    auto renderer = engine::Renderer::CreateWindowed("Smashwick 2", options.width, options.height);
    if (!renderer) {
        Refuse("cannot draw on the page: " + renderer.ErrorMessage());
        return 1;
    }
    const engine::Vec2 size = renderer.Value()->ScreenSize();
    if (options.script) {
        auto text = engine::ReadTextFile(*options.script);
        if (!text) {
            Refuse("cannot read the script: " + text.ErrorMessage());
            return 2;
        }
        auto events = engine::ParseInputScript(text.Value());
        if (!events) {
            Refuse("the script: " + events.ErrorMessage());
            return 2;
        }
        // Fuses, debris and the tool bar draw random numbers: a fixed seed repeats a run.
        engine::Device::Seed(options.seed);
        auto scripted = std::make_unique<engine::ScriptInputSource>(std::move(events.Value()),
                                                                    LocateTapTarget, size);
        page.script = scripted.get();
        input = std::move(scripted);
    } else {
        engine::LinkOpener::SetLaunching(true);
        input = std::make_unique<engine::SdlInputSource>(size);
    }
    if (options.nowTicks) engine::Device::SetLocalTimeOverride(*options.nowTicks);
    page.session = std::make_unique<Session>(std::move(input), std::move(renderer.Value()),
                                             engine::AudioSystem::Device::DEFAULT,
                                             options.screen.value_or(kFirstScreen));
    page.session->AddReportFields();
    engine::Log::Info(std::string("smashwick starting in a browser") +
                      (page.script ? " with a script" : ""));
    // 0: the browser's own frame rate (requestAnimationFrame); the loop never returns here.
    emscripten_set_main_loop(Frame, 0, false);
    return 0;
}

}  // namespace
}  // namespace smashwick

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = smashwick::Start(args);
    if (code != 0) return code;
    // The runtime stays alive for the frames after main returns.
    emscripten_exit_with_live_runtime();
    return 0;
}

// What the page calls: window.smashwickReport() and the frame as PNG bytes.
extern "C" {

// The run report as --report writes it, as JSON text (valid until the next call).
EMSCRIPTEN_KEEPALIVE const char* smashwick_report() {
    smashwick::Page& page = smashwick::ThePage();
    page.report = engine::Report::Build().dump(2);
    return page.report.c_str();
}

// The current frame as a PNG, written to /tmp/frame.png for the page to read; its size in
// bytes, or 0 when it could not be made.
EMSCRIPTEN_KEEPALIVE int smashwick_screenshot() {
    smashwick::Page& page = smashwick::ThePage();
    if (!page.session) return 0;
    engine::Image image = page.session->renderer().Capture();
    if (image.Empty()) return 0;
    auto bytes = engine::EncodePng(image);
    if (!bytes) return 0;
    if (!engine::WriteFileAtomic("/tmp/frame.png", bytes.Value())) return 0;
    return static_cast<int>(bytes.Value().size());
}

// The tab is closing or going to the background (pagehide). A page gets no time to wait for
// anything then: the analytics still queued go out at once as keepalive fetches, which the
// browser finishes after the page is gone. Nothing else needs it: every durable write was
// stored in IndexedDB as it happened.
EMSCRIPTEN_KEEPALIVE void smashwick_pagehide() {
    EM_ASM({ Module.smashwickLeaving = true; });
    ANALYTICS::Flush(std::chrono::milliseconds(0));
}

// Where the page would touch to press the UI element or world object `name` (as a script's
// tap does): JSON {"x", "y"} as fractions of the canvas from its upper-left corner, or "null".
EMSCRIPTEN_KEEPALIVE const char* smashwick_locate(const char* name) {
    smashwick::Page& page = smashwick::ThePage();
    page.report = "null";
    if (!page.session) return page.report.c_str();
    const auto at = smashwick::LocateTapTarget(name);
    const engine::Vec2 size = page.session->renderer().ScreenSize();
    if (at && size.x > 0 && size.y > 0) {
        page.report = nlohmann::json{{"x", at->x / size.x}, {"y", 1.0 - at->y / size.y}}.dump();
    }
    return page.report.c_str();
}

}  // extern "C"
// clang-format on
