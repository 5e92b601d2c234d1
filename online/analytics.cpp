#include "online/analytics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "cloud/analytics.h"
#include "engine/core/screen_registry.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/log.h"
#include "online/account.h"
#include "online/endpoints.h"
#include "online/server.h"
#include "online/stepper.h"
#include "online/user.h"
#include "world/features.h"

namespace {

using engine::Log;

// The node is kept beside the id because removal is called on the node that the listener was
// attached to.
struct Listener {
    cloud::Reference node;
    cloud::ListenerId id = 0;
};

// The client exists only between Init and the end of the process, so nothing is queued for
// sending before the start.
std::unique_ptr<cloud::Analytics>& Client() {
    static std::unique_ptr<cloud::Analytics> client;
    return client;
}

// Names of the events handed to the client, in order. postedEvents returns this live list, so a
// caller sees later events appear in it.
std::vector<std::string>& Posted() {
    static std::vector<std::string> names;
    return names;
}

std::vector<Listener>& Listeners() {
    static std::vector<Listener> listeners;
    return listeners;
}

// Yields nothing for what cannot be converted and for NaN or infinity. Zero and negative numbers
// pass, and make a record due at every Upload.
std::optional<float> ReadInterval(const cloud::Variant& value) {
    std::optional<double> number = value.IsNumber() ? value.AsDouble() : value.ToDouble();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return static_cast<float>(*number);
}

void Attach(const cloud::Reference& root, const char* path, cloud::ValueListener listener) {
    cloud::Reference node = root.Child(path);
    // An absent root (the database start failed) is logged by the client and attaches nothing.
    cloud::ListenerId id = node.AddValueListener(std::move(listener));
    // A zero id means nothing was attached, so there is nothing to remove later.
    if (id) Listeners().push_back({node, id});
}

// The screen shown now: a handler that loads another screen posts its event before the load
// takes effect, so the event names the screen it came from.
void NameCurrentScreen(cloud::Analytics& analytics) {
    const std::string& screen = engine::Screens::Current();
    if (!screen.empty()) analytics.SetCurrentScreen(screen, screen);
}

void WriteRecord(const cloud::Reference& root, const std::string& userID) {
    const std::string json = USER::ReturnUser().ToJsonText();
    root.Child(ANALYTICS::UserStatisticsPath(userID)).SetRawJsonValueAsync(json);
}

}  // namespace

// Groups users by the first character of their ID: "abc" gives "Users/UserStatistics/a/abc". An
// empty ID does not throw, but Upload returns before building a path from one.
std::string ANALYTICS::UserStatisticsPath(const std::string& userID) {
    return "Users/UserStatistics/" + userID.substr(0, 1) + "/" + userID;
}

void ANALYTICS::Init() {
    if (initDone_) return;
    const std::string userID = USER::userID();

    const std::string& origin = Endpoints::ServerOrigin();
    cloud::AnalyticsOptions options;
    options.auth = ACCOUNT::Auth();
    options.keepFile = engine::DataDirectory::Path() / kKeepFileName;
    auto client =
        origin.empty()
            ? engine::Result<cloud::Analytics>(engine::Error{"no analytics server is configured"})
            : cloud::Analytics::FromUrl(origin, options);
    if (client) {
        Client() = std::make_unique<cloud::Analytics>(client.Value());
    } else {
        Log::Warning("ANALYTICS: events are not sent: " + client.ErrorMessage());
        Client() = std::make_unique<cloud::Analytics>();
    }
    cloud::Analytics& analytics = *Client();
    analytics.SetUserId(userID);
    analytics.SetUserProperty("secondsPlayed", std::to_string(USER::secondsPlayed()));
    analytics.SetUserProperty("sessions", std::to_string(USER::sessions()));
    const std::string& screen = engine::Screens::Current();
    analytics.SetCurrentScreen(screen, screen);

    for (const cloud::Reference* root : {&SERVER::restDatabase, &SERVER::tobrackDatabase}) {
        Attach(*root, "Settings/Analytics/UploadInterval", &UpdateUploadInterval);
        Attach(*root, "Users/GetActiveUsers", &OnGetActiveUsers);
    }

    USER::sessions(USER::sessions() + 1);
    STEPPER::SecondPassed.Subscribe(&Upload);
    ACCOUNT::PlayerChanged.Subscribe(&OnPlayerChanged);
    if (debug) Log::Info("InitAnalytics");
    initDone_ = true;
}

void ANALYTICS::OnPlayerChanged() {
    if (Client()) Client()->SetUserId(USER::userID());
}

void ANALYTICS::PostEvent(const std::string& eventName, const cloud::Variant& value) {
    if (!Client()) {
        if (debug) Log::Info("ANALYTICS: \"" + eventName + "\" before the start is not sent");
        return;
    }
    NameCurrentScreen(*Client());
    Client()->LogEvent(eventName, value.ToString(), USER::userID());
    Posted().push_back(eventName);
}

void ANALYTICS::LogEvent(const std::string& eventName) {
    if (!Client()) {
        if (debug) Log::Info("ANALYTICS: \"" + eventName + "\" before the start is not sent");
        return;
    }
    NameCurrentScreen(*Client());
    Client()->LogEvent(eventName, "userID", USER::userID());
    Posted().push_back(eventName);
}

const std::vector<std::string>& ANALYTICS::postedEvents() {
    return Posted();
}

void ANALYTICS::Upload() {
    const cloud::Variant feature =
        FeatureRegistry::GetFeature("AnalyticsInterval", cloud::Variant(kDefaultUploadInterval));
    uploadInterval = ReadInterval(feature).value_or(kDefaultUploadInterval);

    const std::string userID = USER::userID();
    // Nothing is written under an id the sign-in may still replace; the steps start counting
    // once it is settled, so the first record goes at the first step after that.
    if (userID.empty() || !ACCOUNT::Settled()) return;
    if (timeSinceLastUpload >= uploadInterval) {
        // Two records, one per database, each with its own moment of last activity.
        WriteRecord(SERVER::restDatabase, userID);
        WriteRecord(SERVER::tobrackDatabase, userID);
        timeSinceLastUpload = 0;
        ++statisticsUploads_;
    }
    timeSinceLastUpload += 1;
}

void ANALYTICS::OnGetActiveUsers(const cloud::Snapshot& /*snapshot*/) {
    // Either database's request counts the player once in each, so a census can be run from
    // either side and still sees every running copy in both.
    SERVER::Increment(SERVER::restDatabase.Child("Users/ActiveUsers"), false);
    SERVER::Increment(SERVER::tobrackDatabase.Child("Users/ActiveUsers"), false);
    ACCOUNT::WhenSettled([] {
        const std::string userID = USER::userID();
        SERVER::restDatabase.Child("Users/LastUser").SetValueAsync(userID);
        SERVER::tobrackDatabase.Child("Users/LastUser").SetValueAsync(userID);
    });
}

void ANALYTICS::UpdateUploadInterval(const cloud::Snapshot& snapshot) {
    std::optional<float> interval = ReadInterval(snapshot.Value());
    if (!interval) return;
    uploadInterval = *interval;
    if (debug) Log::Info("UploadInterval: " + cloud::FormatDouble(uploadInterval));
}

void ANALYTICS::Finish() {
    Finish(std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

void ANALYTICS::Finish(std::chrono::steady_clock::time_point handOverBy) {
    STEPPER::SecondPassed.Unsubscribe(&Upload);
    ACCOUNT::PlayerChanged.Unsubscribe(&OnPlayerChanged);
    for (const Listener& l : Listeners()) l.node.RemoveValueListener(l.id);
    Listeners().clear();
    const auto left = std::max(std::chrono::steady_clock::duration::zero(),
                               handOverBy - std::chrono::steady_clock::now());
    if (!Client() || Flush(std::chrono::duration_cast<std::chrono::milliseconds>(left))) return;
    // What is left over is kept for the next start. User properties are not: every start sets
    // them anew.
    const std::size_t waiting = Client()->Queued();
    if (waiting == 0) return;
    const std::size_t kept = Client()->KeepQueued();
    if (kept == waiting)
        Log::Info("ANALYTICS: " + std::to_string(kept) +
                  " events could not be handed over before the end; kept for the next start");
    else
        Log::Warning("ANALYTICS: " + std::to_string(waiting) +
                     " events could not be handed over before the end and are lost");
}

bool ANALYTICS::Flush(std::chrono::milliseconds timeout) {
    // Without a client nothing was ever queued, so this counts as success.
    if (!Client()) return true;
    return Client()->Flush(timeout);
}
