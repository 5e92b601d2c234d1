// ADVERTISEMENT: the ad policy over ADMOB. Switches in the rest database decide whether each ad
// kind may be shown; every allowed attempt is counted in both shared databases (requests and
// fills, for the fill rate), at the analytics service and in the player profile.
//
// Nothing is counted or shown before Init, the explicit start that STEPPER calls.
//
// Main thread only: button handlers and value listeners.
#pragma once

#include <string>

#include "cloud/snapshot.h"

class ADVERTISEMENT {
  public:
    // Received and logged; every allowed trigger attempts an interstitial whatever it says.
    static inline float displayRate = 1.0f;
    static inline bool interstitialAllowed = true;
    static inline bool rewardedVideoAllowed = true;
    static inline bool debug = false;
    static bool initDone() { return initDone_; }

    // Loads an interstitial and the rewarded video and listens to "DisplayRate",
    // "InterstitialAllowed" and "RewardedVideoAllowed" below restDatabase / "Settings" /
    // "Advertisement". A failure shows "ADVERTISEMENT init failed! ". A second call does nothing.
    static void Init();

    static void OnDisplayRateChanged(const cloud::Snapshot& snapshot);
    // A boolean (or the text "True" / "False") sets the switch; any other value keeps it. A
    // new ad is asked for in every case.
    static void OnInterstitialAllowedChanged(const cloud::Snapshot& snapshot);
    static void OnRewardedVideoAllowedChanged(const cloud::Snapshot& snapshot);

    // Between plays: when allowed, counts the request, and when an ad is loaded counts the
    // fill and the watch; then shows it (if loaded) and asks for the next.
    static void ShowInterstitial();
    // The same road for the rewarded video; nothing is granted for watching it.
    static void ShowRewardedVideo(const std::string& reward);

    static bool InterstitialLoaded();
    static bool RewardedVideoLoaded();
    // The listeners stay attached until the process ends.
    static void Finish() {}

  private:
    static inline bool initDone_ = false;
};
