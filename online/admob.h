// ADMOB: a thin wrapper over the ad network. It starts the network, keeps one interstitial and
// the shared rewarded video loading, and shows them. The ads are house ads served by the game's
// server; the identifiers are settings.
//
// A shown ad stays on screen until the UI closes it. While one is showing it takes all input:
// InputGuard, registered with the Runtime after the input source, moves the frame's input into
// adInput and leaves the game an idle pointer; the UI draws Showing() full screen from
// Showing()->Content() and calls CloseShowing() when adInput presses its close button.
//
// Main thread only; the network loads ads in the background.
#pragma once

#include <memory>
#include <string>

#include "cloud/ad_network.h"
#include "engine/core/system.h"
#include "engine/input/input.h"

class ADMOB {
  public:
    // Identifiers at the ad network: "adAppID", "interstitialAdID" and "rewardBasedAdID" in
    // the data directory's "config.json", else these defaults.
    static constexpr const char* kDefaultAppID = "smashwick";
    static constexpr const char* kDefaultInterstitialAdID = "smashwick-interstitial";
    static constexpr const char* kDefaultRewardBasedAdID = "smashwick-rewarded";
    static std::string appID();
    static std::string interstitialAdID();
    static std::string rewardBasedAdID();

    static inline std::shared_ptr<cloud::Ad> interstitial;      // replaced by every load
    static inline std::shared_ptr<cloud::Ad> rewardBasedVideo;  // the network's shared one
    static inline bool debug = false;
    static bool initDone() { return initDone_; }

    // Starts the network and loads an interstitial; a failure shows "ADMOB init failed! "
    // and the game goes on without ads. A second call does nothing.
    static void Init();
    // A new interstitial, loading. Without a network (before Init, or after it failed) there
    // is nothing to load.
    static void LoadInterstitial();
    static void LoadRewardedVideo();
    static bool IsInterstitialLoaded();
    static bool IsRewardedVideoLoaded();
    // Shows the interstitial if one is loaded, then asks for the next one at once.
    static void ShowInterstitial();
    // The same for the rewarded video; no reward is handled.
    static void ShowRewardedVideo(const std::string& reward);
    static void Finish() {}

    // The ad on screen, or null.
    static std::shared_ptr<cloud::Ad> Showing();
    // The ad's close button.
    static void CloseShowing();
    // The input of the latest frame an ad took (an idle state while none is showing).
    static inline engine::Input::State adInput;

    class InputGuard : public engine::System {
      public:
        void BeginFrame() override;

      private:
        bool gameHeld_ = false;
    };

  private:
    static inline std::shared_ptr<cloud::AdNetwork> network_;
    static inline bool initDone_ = false;
};
