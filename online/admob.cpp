/*
 * Starts the ad network once, holds the current ads and takes the input away from the game while
 * an ad shows. Init must succeed first: until network_ is set the load calls return at once and
 * there is nothing to show. Each show call is followed by a load, so the next ad is on its way
 * while the current one is up. InputGuard asks Showing() every frame to decide who gets the input.
 */
#include "online/admob.h"

#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/platform/data_directory.h"
#include "engine/platform/log.h"
#include "online/endpoints.h"
#include "support/toast.h"

namespace {

using engine::Log;

// A text setting of config.json, or `fallback` when the file, the key or a text under it is
// missing. A malformed file is the endpoint settings' to report; here it only means defaults.
std::string ConfigText(const char* key, const char* fallback) {
    std::ifstream in(engine::DataDirectory::Path() / Endpoints::kConfigFile);
    if (!in) return fallback;
    // With exceptions off, malformed text gives a discarded value, which the object test below
    // turns into the fallback.
    const nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
    if (!config.is_object()) return fallback;
    auto it = config.find(key);
    if (it == config.end()) return fallback;
    if (!it->is_string() || it->get<std::string>().empty()) {
        Log::Warning(std::string("ADMOB: \"") + key + "\" in " + Endpoints::kConfigFile +
                     " is not a text; using \"" + fallback + "\"");
        return fallback;
    }
    return it->get<std::string>();
}

}  // namespace

std::string ADMOB::appID() {
    return ConfigText("adAppID", kDefaultAppID);
}
std::string ADMOB::interstitialAdID() {
    return ConfigText("interstitialAdID", kDefaultInterstitialAdID);
}
std::string ADMOB::rewardBasedAdID() {
    return ConfigText("rewardBasedAdID", kDefaultRewardBasedAdID);
}

void ADMOB::Init() {
    if (initDone_) return;
    std::string error;
    try {
        const std::string& origin = Endpoints::ServerOrigin();
        if (origin.empty()) {
            error = "no ad server is configured";
        } else {
            auto network = cloud::AdNetwork::Initialise(appID(), origin);
            if (network) {
                // Must be set before LoadInterstitial, which does nothing without it.
                network_ = network.Value();
                LoadInterstitial();
            } else {
                error = network.ErrorMessage();
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    if (!error.empty()) {
        Log::Warning("ADMOB init failed! " + error);
        TOAST::Show("ADMOB init failed! " + error);
    }
    // Set after a failure too, so the start is tried once per process.
    initDone_ = true;
}

void ADMOB::LoadInterstitial() {
    if (!network_) return;
    interstitial = network_->CreateInterstitial(interstitialAdID());
    interstitial->Load();
}

void ADMOB::LoadRewardedVideo() {
    if (!network_) return;
    rewardBasedVideo = network_->RewardedVideo(rewardBasedAdID());
    rewardBasedVideo->Load();
}

bool ADMOB::IsInterstitialLoaded() {
    return interstitial && interstitial->IsLoaded();
}
bool ADMOB::IsRewardedVideoLoaded() {
    return rewardBasedVideo && rewardBasedVideo->IsLoaded();
}

void ADMOB::ShowInterstitial() {
    if (interstitial) interstitial->Show();
    // From here `interstitial` is the next ad; the one on screen is reached through Showing().
    LoadInterstitial();
}

void ADMOB::ShowRewardedVideo(const std::string& /*reward*/) {
    if (rewardBasedVideo) rewardBasedVideo->Show();
    LoadRewardedVideo();
}

std::shared_ptr<cloud::Ad> ADMOB::Showing() {
    return network_ ? network_->Showing() : nullptr;
}

void ADMOB::CloseShowing() {
    // The local pointer keeps the ad alive during Close, even if the network lets go of it.
    if (auto ad = Showing()) ad->Close();
}

void ADMOB::InputGuard::BeginFrame() {
    engine::Input::State& state = engine::Input::MutableState();
    if (!Showing()) {
        adInput = {};
        adInput.screenSize = state.screenSize;
        // Remembered on every frame without an ad, so the first frame with one knows whether the
        // game was following a press.
        gameHeld_ = state.pointerHeld;
        return;
    }
    // The real input has to be saved before the idle state replaces it below.
    adInput = state;
    engine::Input::State idle;
    idle.screenSize = state.screenSize;
    idle.pointerPosition = state.pointerPosition;
    // A press the game was following when the ad came up ends here, so no gesture is left
    // half done behind the ad.
    idle.pointerUp = gameHeld_;
    gameHeld_ = false;
    state = idle;
}
