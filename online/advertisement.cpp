/*
 * Decides when ads are requested and shown, while ADMOB does the loading and showing. Init asks
 * for both ad kinds and attaches listeners that overwrite the rate and the two switches whenever
 * their nodes deliver a usable value. The show calls test the start flag and their switch first,
 * so a refused attempt leaves no count or event behind. An allowed one is counted as requested,
 * and as received only if an ad was already loaded.
 */
#include "online/advertisement.h"

#include <cmath>
#include <exception>
#include <optional>

#include "engine/platform/log.h"
#include "online/admob.h"
#include "online/analytics.h"
#include "online/server.h"
#include "online/user.h"
#include "support/toast.h"

namespace {

using engine::Log;

// Only the listened nodes are built from this prefix, e.g. "Settings/Advertisement/DisplayRate";
// the fill-rate counters below spell out their full paths, so a change here doesn't move them.
constexpr const char* kSettings = "Settings/Advertisement";

cloud::Reference Node(const cloud::Reference& root, const char* path) {
    return root.Child(std::string(kSettings) + "/" + path);
}

// The switch rule: true and false, as booleans or as their text forms "True" and "False";
// anything else (a missing node, "yes", a number) leaves the switch as it is.
std::optional<bool> ReadSwitch(const cloud::Variant& value) {
    if (value.IsBool()) return value.AsBool();
    // The comparison is exact: the text "true" in lower case matches neither form and yields
    // nullopt.
    if (value.IsText() && value.AsText() == "True") return true;
    if (value.IsText() && value.AsText() == "False") return false;
    return std::nullopt;
}

// Runs `step`; a failure becomes a toast with `prefix` and the description, and goes no further.
template <class Step>
void Guarded(const std::string& prefix, Step step) {
    std::string error;
    try {
        step();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown failure";
    }
    if (error.empty()) return;
    Log::Warning(prefix + error);
    TOAST::Show(prefix + error);
}

}  // namespace

void ADVERTISEMENT::Init() {
    if (initDone_) return;
    Guarded("ADVERTISEMENT init failed! ", [] {
        ADMOB::LoadInterstitial();
        ADMOB::LoadRewardedVideo();
        // An absent root (the database start failed) is logged by the client and attaches
        // nothing; the switches then keep their initial values.
        Node(SERVER::restDatabase, "DisplayRate").AddValueListener(&OnDisplayRateChanged);
        Node(SERVER::restDatabase, "InterstitialAllowed")
            .AddValueListener(&OnInterstitialAllowedChanged);
        Node(SERVER::restDatabase, "RewardedVideoAllowed")
            .AddValueListener(&OnRewardedVideoAllowedChanged);
    });
    // Set outside the guarded step, so a failed start counts as done too: it isn't retried, and
    // the show calls pass their first check.
    initDone_ = true;
}

void ADVERTISEMENT::OnDisplayRateChanged(const cloud::Snapshot& snapshot) {
    const cloud::Variant value = snapshot.Value();
    std::optional<double> rate = value.IsNumber() ? value.AsDouble() : value.ToDouble();
    // Text that gives no number, an infinity or a NaN leaves the previous rate in place.
    if (!rate || !std::isfinite(*rate)) return;
    displayRate = static_cast<float>(*rate);
    if (debug) Log::Info("DisplayRate: " + cloud::FormatDouble(displayRate));
}

void ADVERTISEMENT::OnInterstitialAllowedChanged(const cloud::Snapshot& snapshot) {
    // The condition tests whether a value was read, not the value itself, so a switch of false
    // still enters the branch and is stored.
    if (std::optional<bool> allowed = ReadSwitch(snapshot.Value())) interstitialAllowed = *allowed;
    ADMOB::LoadInterstitial();
}

void ADVERTISEMENT::OnRewardedVideoAllowedChanged(const cloud::Snapshot& snapshot) {
    if (std::optional<bool> allowed = ReadSwitch(snapshot.Value())) rewardedVideoAllowed = *allowed;
    ADMOB::LoadRewardedVideo();
}

void ADVERTISEMENT::ShowInterstitial() {
    if (!initDone_ || !interstitialAllowed) return;
    ANALYTICS::LogEvent("RequestInterstitial");
    SERVER::Increment(
        SERVER::tobrackDatabase.Child("Settings/Advertisement/Admob/FillRate/Requested"), false);
    SERVER::Increment(SERVER::restDatabase.Child("Settings/Advertisement/Admob/FillRate/Requested"),
                      false);
    Guarded("", [] {
        // Leaves only the lambda: ADMOB::ShowInterstitial below still runs and asks for the next
        // ad. Two allowed attempts with one ad loaded count two requests and one fill.
        if (!ADMOB::IsInterstitialLoaded()) return;
        ANALYTICS::LogEvent("ShowInterstitial");
        SERVER::Increment(
            SERVER::restDatabase.Child("Settings/Advertisement/Admob/FillRate/Received"), false);
        SERVER::Increment(
            SERVER::tobrackDatabase.Child("Settings/Advertisement/Admob/FillRate/Received"), false);
        USER::interstitialsWatched(USER::interstitialsWatched() + 1);
    });
    ADMOB::ShowInterstitial();
}

void ADVERTISEMENT::ShowRewardedVideo(const std::string& reward) {
    if (!initDone_ || !rewardedVideoAllowed) return;
    ANALYTICS::LogEvent("RequestRewardedVideo");
    Log::Info("Show!");
    SERVER::Increment(
        SERVER::restDatabase.Child("Settings/Advertisement/UnityAds/FillRate/Requested"), false);
    // With no video loaded the whole call ends here, after the request was counted but before any
    // fill or watch.
    if (!ADMOB::IsRewardedVideoLoaded()) return;
    ANALYTICS::LogEvent("ShowRewardedVideo");
    SERVER::Increment(
        SERVER::restDatabase.Child("Settings/Advertisement/UnityAds/FillRate/Received"), false);
    USER::rewardedVideosWatched(USER::rewardedVideosWatched() + 1);
    ADMOB::ShowRewardedVideo(reward);
}

// Reports loading alone; it can be true while interstitialAllowed is false.
bool ADVERTISEMENT::InterstitialLoaded() {
    return ADMOB::IsInterstitialLoaded();
}
bool ADVERTISEMENT::RewardedVideoLoaded() {
    return ADMOB::IsRewardedVideoLoaded();
}
