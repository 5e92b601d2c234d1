/*
 * Carries a run of the game from its arguments to its exit code. Main parses and checks the
 * options, sets the global choices that must stand before a session exists, and picks a headless
 * or a windowed run. Both kinds build a renderer and an input source, hand them to a Session, step
 * it frame by frame, then let FinishDeveloperTools collect late answers before FinishRun quits the
 * session and writes the files. If no window can be had, Main falls back to a short headless run
 * with a screenshot.
 */
#include "app/smashwick/run.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/embedded/embedded_server.h"
#include "app/smashwick/developer_tools.h"
#include "app/smashwick/frame_pacer.h"
#include "app/smashwick/session.h"
#include "app/smashwick/tap_target.h"
#include "content/scenes/built_in_scenes.h"
#include "engine/core/application.h"
#include "engine/core/screen_registry.h"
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
#include "online/endpoints.h"
#include "views/scene_buy_ui.h"
#include "world/assets.h"
#include "world/destruction_scene_manager.h"

namespace smashwick {
namespace {

void Say(const std::string& line) {
    std::printf("smashwick: %s\n", line.c_str());
}
// Errors go to stderr, apart from the normal messages that Say puts on stdout.
void Complain(const std::string& line) {
    std::fprintf(stderr, "smashwick: %s\n", line.c_str());
}

// Ends a run: writes the screenshot of the last frame, quits the session (the online services
// finish, so the report sees the writes the databases went offline on), then writes the report.
// False when something could not be written (already reported).
bool FinishRun(Session& session, const Options& options) {
    // A failed write is remembered but stops nothing: the session is still quit and the report
    // still attempted.
    bool ok = true;
    if (options.screenshot) {
        // An empty capture is turned into an error Status, so it shares the message for a file
        // that could not be saved.
        engine::Image image = session.renderer().Capture();
        auto saved = image.Empty()
                         ? engine::Status(engine::Error{"the frame could not be read back"})
                         : engine::SavePngFile(image, *options.screenshot);
        if (saved) {
            engine::Log::Info("screenshot written to " + options.screenshot->string());
        } else {
            Complain("cannot write the screenshot " + options.screenshot->string() + ": " +
                     saved.ErrorMessage());
            ok = false;
        }
    }
    session.Quit();
    if (options.report) {
        auto written =
            engine::WriteFileAtomic(*options.report, engine::Report::Build().dump(2) + "\n");
        if (!written) {
            Complain("cannot write the report " + options.report->string() + ": " +
                     written.ErrorMessage());
            ok = false;
        }
    }
    return ok;
}

// Why the --screen or --scene choice cannot be played, or empty when it can.
std::string CheckStartChoice(const Options& options) {
    // Has to come before the lookup and the list of names below, since no session has been built
    // at this point.
    RegisterScreens();
    if (options.screen && !engine::Screens::IsRegistered(*options.screen)) {
        std::string names;
        for (const std::string& name : engine::Screens::Names())
            names += (names.empty() ? "" : ", ") + name;
        return "--screen: no screen named '" + *options.screen + "' (screens: " + names + ")";
    }
    auto upper = [](std::string text) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char can hold for bytes outside ASCII.
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    if (options.scene) {
        std::string names;
        bool builtIn = false;
        // The loop goes on after a match because it also gathers the names for the error message.
        // Case is ignored in the comparison.
        for (const auto& text : BuiltInSceneTexts()) {
            builtIn = builtIn || upper(text->name) == upper(*options.scene);
            names += (names.empty() ? "" : ", ") + text->name;
        }
        std::error_code ec;
        // A built-in name wins over a file of the same name. The error_code overload makes a path
        // that cannot be looked up count as no file instead of throwing.
        if (!builtIn && !std::filesystem::is_regular_file(*options.scene, ec))
            return "--scene: no built-in scene and no file named '" + *options.scene +
                   "' (built-in scenes: " + names + ")";
    }
    if (options.buyScene) {
        std::string names;
        bool builtIn = false;
        for (const auto& text : BuiltInSceneTexts()) {
            builtIn = builtIn || upper(text->name) == upper(*options.buyScene);
            names += (names.empty() ? "" : ", ") + text->name;
        }
        // Unlike --scene, a file is no substitute here: the name must be that of a built-in scene.
        if (!builtIn)
            return "--buy-scene: no built-in scene named '" + *options.buyScene +
                   "' (built-in scenes: " + names + ")";
    }
    return {};
}

}  // namespace

// A variable that is set but empty counts as not set. A true result does not promise a window, as
// RunWindowed can still fail to open one.
bool HasDisplay() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The script is read and parsed before anything else is made, so a bad one ends with the usage
// code and no session. Later failures to make the renderer or write a file give kExitFailure.
int RunHeadless(const Options& options) {
    std::vector<engine::ScriptEvent> events;
    if (options.script) {
        auto text = engine::ReadTextFile(*options.script);
        if (!text) {
            Complain("cannot read the script " + options.script->string() + ": " +
                     text.ErrorMessage());
            return kExitUsage;
        }
        auto parsed = engine::ParseInputScript(text.Value());
        if (!parsed) {
            Complain(options.script->string() + ": " + parsed.ErrorMessage());
            return kExitUsage;
        }
        events = std::move(parsed.Value());
    }

    auto renderer = engine::Renderer::CreateHeadless(options.width, options.height);
    if (!renderer) {
        Complain("cannot make the off-screen renderer: " + renderer.ErrorMessage());
        return kExitFailure;
    }
    // Fuses, debris and the tool bar's order draw random numbers: a fixed seed makes a headless
    // run repeat exactly, which scripted checks rely on.
    engine::Device::Seed(options.seed);
    // Nobody sees the frames of a headless run; the screenshot draws the last one on demand.
    renderer.Value()->SetDrawEveryFrame(false);
    auto input = std::make_unique<engine::ScriptInputSource>(
        std::move(events), LocateTapTarget,
        engine::Vec2{static_cast<float>(options.width), static_cast<float>(options.height)});
    // Taken before the move below hands ownership to the session. It is valid only while the
    // session keeps the source alive, so its uses stay inside the block.
    engine::ScriptInputSource* script = input.get();
    int code = kExitOk;
    {
        Session session(std::move(input), std::move(renderer.Value()),
                        engine::AudioSystem::Device::NONE, options.screen.value_or(kFirstScreen));
        session.AddReportFields();
        StartDeveloperTools(options);
        if (options.buyScene) SceneBuyUI::OfferScene(*options.buyScene);
        // Set before the loop, so that frame 0 already runs at the chosen time.
        if (options.nowTicks) engine::Device::SetLocalTimeOverride(*options.nowTicks);
        engine::Log::Info("headless run of " + std::to_string(options.frames) + " frames" +
                          (options.realtime ? " in real time" : ""));
        // A period of 0 makes WaitForFrame return at once. With --realtime at 60 frames a second,
        // the last of 600 frames starts no earlier than 599/60, about 9.98 seconds, after the
        // first.
        FramePacer pacer(options.realtime ? engine::Time::headlessFrameTime : 0.0);
        // A player who declines the privacy policy or presses exit ends the run there.
        for (long long i = 0;
             i < options.frames && !engine::Application::QuitRequested() && !script->EndRequested();
             ++i) {
            pacer.WaitForFrame(i);
            // The step is the same however long a frame really took, which keeps the game's clock
            // independent of the machine's speed.
            session.Frame(engine::Time::headlessFrameTime);
        }
        script->EndRun();
        FinishDeveloperTools(options);
        if (!FinishRun(session, options)) code = kExitFailure;
        // A file that could not be written outranks a missed tap, so kExitFailure is kept when
        // both happen.
        if (code == kExitOk && !script->Failures().empty()) code = kExitMissingTap;
    }
    return code;
}

// Returns -1, which is not an exit code, when no window could be opened; Main takes a negative
// result as the sign to play off-screen. Once the session exists, the result is a real exit code.
int RunWindowed(const Options& options) {
    auto renderer = engine::Renderer::CreateWindowed("Smashwick 2", 1280, 720);
    if (!renderer) {
        Complain("cannot open a window (" + renderer.ErrorMessage() + ")");
        return -1;
    }
    // A player at a window can follow a link; a headless run only records them.
    engine::LinkOpener::SetLaunching(true);
    // Asks the renderer for its size instead of reusing 1280 and 720, and must do so before the
    // renderer is moved into the session.
    engine::Vec2 size = renderer.Value()->ScreenSize();
    auto input = std::make_unique<engine::SdlInputSource>(size);
    engine::InputSource* source = input.get();
    Session session(std::move(input), std::move(renderer.Value()),
                    engine::AudioSystem::Device::DEFAULT, options.screen.value_or(kFirstScreen));
    session.AddReportFields();
    StartDeveloperTools(options);
    if (options.buyScene) SceneBuyUI::OfferScene(*options.buyScene);
    if (options.nowTicks) engine::Device::SetLocalTimeOverride(*options.nowTicks);

    using Clock = std::chrono::steady_clock;
    // Read after all the setting up, so the first frame's step does not include the time spent
    // building the session.
    auto last = Clock::now();
    long long frames = 0;
    // The frame limit applies only when --frames was given; otherwise the default of 600 would
    // close the player's window.
    while (!source->QuitRequested() && !engine::Application::QuitRequested() &&
           (!options.framesGiven || frames < options.frames)) {
        auto now = Clock::now();
        // Measures from the start of the last frame to the start of this one, so its work, its
        // presenting and any sleep below are all counted.
        double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        session.Frame(dt);
        ++frames;
        // Presenting waits for vsync; where there is none, don't spin faster than ~240 fps.
        auto spent = Clock::now() - now;
        // A frame done in 1 ms sleeps for the other 3, while one that took 16 ms is not held up.
        if (spent < std::chrono::milliseconds(4))
            std::this_thread::sleep_for(std::chrono::milliseconds(4) - spent);
    }
    FinishDeveloperTools(options);
    return FinishRun(session, options) ? kExitOk : kExitFailure;
}

int Main(const std::vector<std::string>& args) {
    auto parsed = ParseOptions(args);
    if (!parsed) {
        Complain(parsed.ErrorMessage());
        return kExitUsage;
    }
    Options options = parsed.Value();
    // Answered before the log, the data directory or any other global is touched.
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    }
    // The player's terminal gets warnings only; the full log goes to the data directory.
    engine::Log::SetStderrLevel(engine::LogLevel::WARNING);
    if (options.dataDir) {
        engine::DataDirectory::Set(*options.dataDir);
        std::error_code ec;
        // Checked after Set, so a path that names a plain file is refused here. A lookup that
        // fails counts as no directory and does not throw.
        if (!std::filesystem::is_directory(*options.dataDir, ec)) {
            Complain("cannot use the data directory " + options.dataDir->string());
            return kExitUsage;
        }
    }
    if (std::string why = CheckStartChoice(options); !why.empty()) {
        Complain(why);
        return kExitUsage;
    }
    // A global rather than a session argument, so it has to be in place before either run builds
    // its session.
    if (options.scene) DestructionSceneManager::requestedScene = *options.scene;
    if (options.server) Endpoints::SetServerOverride(*options.server);
    // With nothing configured the desktop game plays on a server of its own.
    UseEmbeddedServer();
    ConfigureDeveloperTools(options);
    // Without a display the script is let through, because the run then falls back to headless and
    // can replay it.
    if (options.script && !options.headless && HasDisplay()) {
        Complain("--script replays input only in headless runs; add --headless");
        return kExitUsage;
    }
    engine::Log::Info(std::string("smashwick ") + SMASHWICK_VERSION + " starting" +
                      (options.headless ? " headless" : ""));

    if (options.headless) return RunHeadless(options);

    std::string why = "DISPLAY and WAYLAND_DISPLAY are not set";
    if (HasDisplay()) {
        int code = RunWindowed(options);
        // Any code from 0 up ends the program, even a failed run; only -1 goes on to the fallback.
        if (code >= 0) return code;
        why = "the window could not be opened";
    }
    // Without a display, play a short game off-screen so that `make run` shows something.
    Options fallback = options;
    // A frame count given by the player is kept, as are the other options, including a screenshot
    // path.
    if (!fallback.framesGiven) fallback.frames = kDefaultFrames;
    if (!fallback.screenshot)
        fallback.screenshot = engine::DataDirectory::Path() / "smashwick-screenshot.png";
    Say("no display (" + why + "); running a short headless game of " +
        std::to_string(fallback.frames) + " frames instead.");
    int code = RunHeadless(fallback);
    // A missed tap still means that the run finished and its files were written. After
    // kExitFailure the screenshot may not exist, so nothing is said about it.
    if (code == kExitOk || code == kExitMissingTap)
        Say("screenshot of the last frame written to " + fallback.screenshot->string());
    return code;
}

}  // namespace smashwick
