/*
 * Copies the game's globals and the profile figures into fields each frame, formats them as lines
 * and joins those into one text. Update does the copying and Lines only formats the fields, so a
 * caller of Lines gets the values of the last update. Without the overlay flag, Start asks for the
 * whole object to be destroyed.
 */
#include "views/var_viewer.h"

#include <charconv>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/numbers.h"
#include "online/user.h"
#include "views/debug.h"
#include "world/game_rules.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

std::string Number(float value) {
    char buffer[32];
    // The text runs from the buffer's start to the returned end; a failed conversion shows a
    // question mark instead of partial digits.
    auto [end, error] = engine::ToChars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string Flag(bool value) {
    return value ? "True" : "False";
}

}  // namespace

void VarViewer::Awake() {
    me = this;
}

void VarViewer::Start() {
    if (!widgets::DEBUG::overlayEnabled) {
        engine::Destroy(&object());
        return;
    }
}

void VarViewer::Update() {
    // Start may already have asked for this object's destruction; an update that still arrives
    // must not read the profile.
    if (object().IsBeingDestroyed()) return;
    cameraZoom = GameRules::cameraZoom;
    isZoomAllowed = GameRules::isZoomAllowed;
    userID = USER::userID();
    sessions = USER::sessions();
    timesPlayed = USER::timesPlayed();
    secondsPlayed = USER::secondsPlayed();
    interstitialsWatched = USER::interstitialsWatched();
    rewardedVideosWatched = USER::rewardedVideosWatched();
    firstActivity = USER::firstActivity();
    group = USER::group();
    bucksCount = GameRules::bucksCount;
    friction = GameRules::friction;
    simulationSpeed = GameRules::simulationSpeed;
    explosionFactor = GameRules::explosionFactor();
    if (engine::UiText* t = text.Get()) {
        // The panel is narrow: the player id shows its first eight characters there (Lines()
        // keeps it whole).
        std::vector<std::string> lines = Lines();
        // Index 3 is the userID line of Lines(), so a line added or moved ahead of it there must
        // change this number too.
        if (userID && userID->size() > 8) lines[3] = "userID: " + userID->substr(0, 8) + "...";
        std::string joined;
        for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
        t->text = joined;
    }
}

void VarViewer::OnDestroy() {
    // A newer list may have taken over the pointer in its Awake; an older one that goes away later
    // must not clear it.
    if (me == this) me = nullptr;
}

std::vector<std::string> VarViewer::Lines() const {
    return {
        "cameraZoom: " + Number(cameraZoom),
        "isZoomAllowed: " + Flag(isZoomAllowed),
        "isEditingAllowed: " + Flag(isEditingAllowed),
        "userID: " + userID.value_or("none"),
        "sessions: " + std::to_string(sessions),
        "timesPlayed: " + std::to_string(timesPlayed),
        "secondsPlayed: " + std::to_string(secondsPlayed),
        "interstitialsWatched: " + std::to_string(interstitialsWatched),
        "rewardedVideosWatched: " + std::to_string(rewardedVideosWatched),
        "firstActivity: " + std::to_string(firstActivity),
        "group: " + std::to_string(group),
        "bucksCount: " + std::to_string(bucksCount),
        "friction: " + Number(friction),
        "simulationSpeed: " + Number(simulationSpeed),
        "explosionFactor: " + Number(explosionFactor),
    };
}
