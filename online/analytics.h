// ANALYTICS: how the game is used, along two roads. Named events go to the analytics service,
// tagged with the player's identifier. Usage statistics go to the rest and the maker's shared
// database: the player record at an interval, and a census answer (one more "ActiveUsers")
// whenever a census request node changes.
//
// Nothing leaves the device before Init, the explicit start that STEPPER calls: events posted
// earlier are dropped, and no record or census answer is sent. Every event names the screen it
// was posted on. Events the server could not take before the quit are kept in kKeepFileName in
// the data directory (at most AnalyticsOptions::maxQueued) and sent by the next start.
//
// Main thread only: the one-second event and the value listeners are delivered there.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cloud/snapshot.h"
#include "cloud/variant.h"

class ANALYTICS {
  public:
    static inline float uploadInterval = 0;
    // Starts high so that the first upload step uploads at once.
    static inline float timeSinceLastUpload = 10000;
    static inline bool debug = true;
    static bool initDone() { return initDone_; }

    static constexpr float kDefaultUploadInterval = 30;
    static constexpr const char* kKeepFileName = "analyticsQueue.jsonl";

    // Opens the analytics client, sends the user id, the properties "secondsPlayed" and
    // "sessions" and the current screen, attaches the interval and census listeners to both
    // shared databases, counts this start in USER::sessions and subscribes Upload to
    // STEPPER::SecondPassed. A second call does nothing.
    static void Init();
    // The event `eventName` with one parameter named by the text of `value`, valued userID.
    static void PostEvent(const std::string& eventName, const cloud::Variant& value);
    // The event `eventName` with the parameter "userID" = userID.
    static void LogEvent(const std::string& eventName);
    // One upload step: the interval from the feature "AnalyticsInterval" (default 30), then
    // the player record to both databases when it is due. Steps before the account settled
    // the player's id (ACCOUNT::Settled) write nothing and count nothing.
    static void Upload();
    // ACCOUNT::PlayerChanged: the events from now on carry the new id.
    static void OnPlayerChanged();
    static void OnGetActiveUsers(const cloud::Snapshot& snapshot);
    static void UpdateUploadInterval(const cloud::Snapshot& snapshot);
    // Stops the upload steps, removes the four listeners and hands the queued events over,
    // waiting for them until `handOverBy` at the latest (the quit's grace), or 2 s without it;
    // those not handed over by then are kept for the next start.
    static void Finish(std::chrono::steady_clock::time_point handOverBy);
    static void Finish();

    // The names of the events handed to the analytics service in this run, in the order they
    // were posted (events dropped before Init are not among them).
    static const std::vector<std::string>& postedEvents();
    // Upload steps that wrote the player record (each step writes it to both databases).
    static int statisticsUploads() { return statisticsUploads_; }

    // Posts the queued events and waits up to `timeout`; true when none is left.
    static bool Flush(std::chrono::milliseconds timeout);

    // Where the record of `userID` lives below a database root: "Users" / "UserStatistics" /
    // first character / userID.
    static std::string UserStatisticsPath(const std::string& userID);

  private:
    static inline bool initDone_ = false;
    static inline int statisticsUploads_ = 0;
};
