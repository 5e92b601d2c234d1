/*
 * Keeps the player's profile through paired getters and setters over the settings store, and
 * builds the JSON record from it. Init makes an identity if none is saved, then hooks the
 * per-second counter to STEPPER. From there each tick adds to counters in memory, and
 * SaveSecondsPlayed folds them into the store. Getters for those values merge memory with the
 * store, so ReturnUser sees current numbers between saves.
 */
#include "online/user.h"

#include <charconv>
#include <cmath>
#include <exception>

#if __has_include(<ifaddrs.h>)
#include <ifaddrs.h>
#include <net/if.h>
#define SMASHWICK_HAS_IFADDRS 1
#endif

#include "engine/core/time.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/platform/numbers.h"
#include "engine/platform/settings.h"
#include "online/stepper.h"
#include "support/useful.h"

namespace {

using engine::Log;

// Looks for the first interface that is up, running and not loopback, and stops there. A failed
// query counts as no network.
bool AnyNetworkInterfaceUp() {
#ifdef SMASHWICK_HAS_IFADDRS
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (ifaddrs* a = list; a && !up; a = a->ifa_next) {
        // getifaddrs may list an interface without an address; such an entry is no sign of a
        // connection.
        if (!a->ifa_addr) continue;
        const unsigned flags = a->ifa_flags;
        up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    // The list is freed from its head, which is why the loop walks with a pointer of its own.
    freeifaddrs(list);
    return up;
#else
    // Without a way to ask, a reachable network is assumed rather than a permanent outage.
    return true;
#endif
}

bool NetworkReachable() {
    if (USER::networkReachable) return USER::networkReachable();
    return AnyNetworkInterfaceUp();
}

// A float written to JSON through its shortest decimal form, so 0.016666668f appears as
// 0.016666668 and not as the longer digits of its exact double value.
double ShortestDouble(float value) {
    // JSON has no NaN or infinity; 0 keeps the field a number.
    if (!std::isfinite(value)) return 0;
    char buffer[32];
    auto [end, ec] = engine::ToChars(buffer, buffer + sizeof buffer, value);
    // The plain widened value stands if the conversion to text fails.
    double out = value;
    if (ec == std::errc()) engine::FromChars(buffer, end, out);
    return out;
}

}  // namespace

// ---- Record

nlohmann::ordered_json USER::User::ToJson() const {
    // ordered_json writes keys in the order they are first assigned, so moving a line here changes
    // the uploaded text.
    nlohmann::ordered_json j;
    j["sessions"] = sessions;
    j["secondsPlayed"] = secondsPlayed;
    j["interstitialsWatched"] = interstitialsWatched;
    j["rewardedVideosWatched"] = rewardedVideosWatched;
    j["lastActivity"] = lastActivity;
    j["firstActivity"] = firstActivity;
    j["timesPlayed"] = timesPlayed;
    j["group"] = group;
    j["language"] = language;
    j["version"] = version;
    j["deltaTime"] = ShortestDouble(deltaTime);
    j["internetRatio"] = ShortestDouble(internetRatio);
    return j;
}

std::string USER::User::ToJsonText() const {
    // Invalid UTF-8 from the platform (a language name) is replaced rather than failing the
    // whole record.
    return ToJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---- Properties

std::string USER::userID() {
    return USEFUL::LoadStringValue("userID", "");
}
void USER::userID(const std::string& value) {
    USEFUL::SaveValue("userID", value);
}
std::int32_t USER::sessions() {
    return USEFUL::LoadIntValue("sessions", 0);
}
void USER::sessions(std::int32_t value) {
    USEFUL::SaveValue("sessions", value);
}
std::int32_t USER::timesPlayed() {
    return USEFUL::LoadIntValue("timesPlayed", 0);
}
void USER::timesPlayed(std::int32_t value) {
    USEFUL::SaveValue("timesPlayed", value);
}
std::int32_t USER::secondsPlayed() {
    // With 100 stored and 7 counted since, this gives 107.
    return USEFUL::LoadIntValue("secondsPlayed", 0) + unsavedSeconds_;
}
void USER::secondsPlayed(std::int32_t value) {
    // The value passed in is the whole total, so the unsaved part must go: saving 107 while still
    // holding 7 would read back as 114.
    unsavedSeconds_ = 0;
    USEFUL::SaveValue("secondsPlayed", value);
}
std::int32_t USER::interstitialsWatched() {
    return USEFUL::LoadIntValue("interstitialsWatched", 0);
}
void USER::interstitialsWatched(std::int32_t value) {
    USEFUL::SaveValue("interstitialsWatched", value);
}
std::int32_t USER::rewardedVideosWatched() {
    return USEFUL::LoadIntValue("rewardedVideosWatched", 0);
}
void USER::rewardedVideosWatched(std::int32_t value) {
    USEFUL::SaveValue("rewardedVideosWatched", value);
}

// Text that is present but not entirely a number, such as "12x", gives 0 and does not fall back to
// the numeric form; that form is read only when no text is stored.
std::int64_t USER::firstActivity() {
    const std::string text = USEFUL::LoadStringValue("firstActivity", "");
    if (!text.empty()) {
        std::int64_t ticks = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ticks);
        if (ec == std::errc() && end == text.data() + text.size()) return ticks;
        Log::Warning("USER: stored firstActivity \"" + text + "\" is not a tick count");
        return 0;
    }
    return USEFUL::LoadLongValue("firstActivity", 0);
}
void USER::firstActivity(std::int64_t ticks) {
    USEFUL::SaveValue("firstActivity", std::to_string(ticks));
}

std::int32_t USER::group() {
    return USEFUL::LoadIntValue("group", 0);
}
void USER::group(std::int32_t value) {
    USEFUL::SaveValue("group", value);
}
std::string USER::language() {
    return USEFUL::LoadStringValue("language", "");
}
void USER::language(const std::string& value) {
    USEFUL::SaveValue("language", value);
}
std::string USER::version() {
    return USEFUL::LoadStringValue("version", "");
}
void USER::version(const std::string& value) {
    USEFUL::SaveValue("version", value);
}
float USER::deltaTime() {
    // The average held in memory wins over the stored one until the setter clears it.
    return unsavedDeltaTime_ ? *unsavedDeltaTime_ : USEFUL::LoadFloatValue("deltaTime", 0);
}
void USER::deltaTime(float value) {
    unsavedDeltaTime_.reset();
    USEFUL::SaveValue("deltaTime", value);
}
float USER::internetRatio() {
    return unsavedInternetRatio_ ? *unsavedInternetRatio_
                                 : USEFUL::LoadFloatValue("internetRatio", 0);
}
void USER::internetRatio(float value) {
    unsavedInternetRatio_.reset();
    USEFUL::SaveValue("internetRatio", value);
}

// ---- Operations

void USER::Init() {
    if (initDone_) return;
    try {
        // Only a missing userID leads to a new identity; creating one on each start would replace
        // the player's id, first activity and group.
        if (!USEFUL::IsSaved("userID")) CreateUser();
        STEPPER::SecondPassed.Subscribe(&IncrementSecondsPlayed);
        if (debug) Log::Info("InitUser " + userID() + " " + std::to_string(secondsPlayed()));
    } catch (...) {
        // The profile keeps working against the store whatever went wrong here.
    }
    // Set after a failure too, so Init is not tried again in this run.
    initDone_ = true;
}

void USER::CreateUser() {
    // Spans the whole function, so the three setters below share one save.
    engine::Settings::Batch batch;
    userID(engine::Device::NewUuid());
    firstActivity(engine::Device::LocalTicks());
    group(engine::Device::RandomInt(0, kGroups));
    Log::Info("Handle with care!");
}

void USER::IncrementSecondsPlayed() {
    unsavedSeconds_ += 1;
    // Raised before the divisions below, so a first call divides by 1 and not by 0.
    sessionLength += 1;
    if (NetworkReachable()) internetCount += 1;
    deltaTimeCount += static_cast<float>(engine::Time::deltaTime());
    // Both averages cover the run since its start, not the time since the last save: a network
    // seen in 3 of 4 seconds gives 0.75.
    unsavedDeltaTime_ = deltaTimeCount / sessionLength;
    unsavedInternetRatio_ = internetCount / sessionLength;
    if (unsavedSeconds_ >= kSecondsPerSave) SaveSecondsPlayed();
}

void USER::SaveSecondsPlayed() {
    // The averages are checked as well, because setting secondsPlayed directly clears the seconds
    // but leaves them waiting.
    if (unsavedSeconds_ == 0 && !unsavedDeltaTime_ && !unsavedInternetRatio_) return;
    // One save for the three values instead of three.
    engine::Settings::Batch batch;
    // The getters return stored plus unsaved values, and each setter then clears its unsaved part,
    // so no second is counted twice.
    const std::int32_t seconds = secondsPlayed();
    const float frameTime = deltaTime();
    const float ratio = internetRatio();
    secondsPlayed(seconds);
    deltaTime(frameTime);
    internetRatio(ratio);
}

// Reads without saving anything; the userID is not part of the record.
USER::User USER::ReturnUser() {
    User user;
    user.sessions = sessions();
    user.secondsPlayed = secondsPlayed();
    user.interstitialsWatched = interstitialsWatched();
    user.rewardedVideosWatched = rewardedVideosWatched();
    user.lastActivity = engine::Device::LocalTicks();
    user.firstActivity = firstActivity();
    user.timesPlayed = timesPlayed();
    user.group = group();
    user.language = engine::Device::SystemLanguage();
    user.version = engine::Device::ApplicationVersion();
    user.deltaTime = deltaTime();
    user.internetRatio = internetRatio();
    return user;
}

void USER::Finish() {
    if (debug) Log::Info("FinishUSER");
    // Writes the remainder that has not reached kSecondsPerSave, for example the last 7 seconds of
    // a run.
    SaveSecondsPlayed();
}
