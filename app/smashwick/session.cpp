#include "app/smashwick/session.h"

#include "cloud/transport.h"
#include "content/demo/demo_screen.h"
#include "content/game_content.h"
#include "engine/core/application.h"
#include "engine/core/screen_registry.h"
#include "engine/core/time.h"
#include "engine/platform/run_report.h"
#include "online/online_scene_sharing.h"
#include "online/stepper.h"
#include "views/ad_overlay.h"

namespace smashwick {
namespace {

// Moves on from the first screen to the screen asked for on the command line, once the first
// screen has been built and its objects have started. It asks from a call scheduled after the
// frame's updates, so its request comes after any a start or update of the first screen made,
// and wins.
class StartScreenJump : public engine::Component {
  public:
    std::string first;
    std::string target;

    void Update() override {
        if (engine::Screens::Current() != first || IsInvoking("Jump")) return;
        Invoke("Jump", 0, [this] {
            engine::Screens::Load(target);
            engine::Destroy(&object());
        });
    }
};

}  // namespace

void RegisterScreens() {
    content::RegisterGameContent();
    content::RegisterDemoScreen();
}

Session::Session(std::unique_ptr<engine::InputSource> input,
                 std::unique_ptr<engine::Renderer> renderer,
                 engine::AudioSystem::Device audioDevice, const std::string& startScreen)
    : systems_(runtime_, std::move(input), std::move(renderer), audioDevice) {
    // The editor and the browser share scenes through the world's seam; the hosted services
    // carry them.
    SceneSharing::Install(std::make_shared<OnlineSceneSharing>());
    RegisterScreens();
    // The interstitial, drawn over every screen while one shows.
    AdOverlay::Ensure();
    // The first screen carries STEPPER, which starts the online services and keeps its object
    // for the rest of the run.
    engine::Screens::Load(kFirstScreen);
    if (startScreen != kFirstScreen) {
        engine::Object* jump = runtime_.CreateObject("StartScreenJump");
        jump->keepAcrossScreens = true;
        auto* component = jump->AddComponent<StartScreenJump>();
        component->first = kFirstScreen;
        component->target = startScreen;
    }
}

void Session::Quit() {
    STEPPER::Quit();
    // The grace is over: whatever is still on its way is abandoned, and no network work runs
    // after this (nor while the game's objects and statics are destroyed).
    cloud::ShutDownNetwork();
}

Session::~Session() {
    // Quitting: the services finish (last writes get their moment) before the systems go.
    Quit();
    SceneSharing::Install(nullptr);
}

void Session::AddReportFields() {
    using engine::Report;
    Report::AddField("screen", [] { return engine::Screens::Current(); });
    Report::AddField("frame", [] { return engine::Time::frameCount(); });
    Report::AddField("time", [] { return engine::Time::time(); });
    Report::AddField("physicsTime", [] { return engine::Time::fixedTime(); });
    Report::AddField("objects", [] {
        return engine::Runtime::Exists() ? engine::Runtime::Current().ObjectCount() : 0;
    });
    Report::AddField("screens", [] {
        nlohmann::json loads = nlohmann::json::array();
        for (const auto& load : engine::Screens::History())
            loads.push_back({{"name", load.name}, {"frame", load.frame}});
        return loads;
    });
    Report::AddField("quit", [] {
        const auto frame = engine::Application::QuitFrame();
        return frame ? nlohmann::json(*frame) : nlohmann::json(nullptr);
    });
}

}  // namespace smashwick
