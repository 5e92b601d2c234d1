// USER: the player's anonymous profile on this device: a random identifier made at the first
// start, counters of starts, plays, seconds and ads, and averages of the current run. Every
// property reads and writes the settings store through USEFUL on each access (no cache), so
// the profile survives restarts; the exception are the three values IncrementSecondsPlayed
// changes every second (secondsPlayed, deltaTime, internetRatio). Each save of the store waits
// for the disk (about 10 ms), far too long to spend in a frame every second, so those three
// are held in memory and saved together every kSecondsPerSave seconds and by Finish; their
// getters include what is not saved yet. A killed process loses at most the seconds since the
// last save. USER sends nothing itself: ANALYTICS uploads its record.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

class USER {
  public:
    // The record ANALYTICS uploads; its JSON has exactly these keys in this order.
    struct User {
        std::int32_t sessions = 0;
        std::int32_t secondsPlayed = 0;
        std::int32_t interstitialsWatched = 0;
        std::int32_t rewardedVideosWatched = 0;
        std::int64_t lastActivity = 0;   // ticks
        std::int64_t firstActivity = 0;  // ticks
        std::int32_t timesPlayed = 0;
        std::int32_t group = 0;
        std::string language;
        std::string version;
        float deltaTime = 0;
        float internetRatio = 0;

        nlohmann::ordered_json ToJson() const;
        // Compact JSON text; texts escaped, numbers with "." whatever the locale.
        std::string ToJsonText() const;
    };

    // ---- Persisted properties (settings keys as named, upper-cased by USEFUL)
    static std::string userID();
    static void userID(const std::string& value);
    static std::int32_t sessions();
    static void sessions(std::int32_t value);
    static std::int32_t timesPlayed();
    static void timesPlayed(std::int32_t value);
    static std::int32_t secondsPlayed();
    static void secondsPlayed(std::int32_t value);
    static std::int32_t interstitialsWatched();
    static void interstitialsWatched(std::int32_t value);
    static std::int32_t rewardedVideosWatched();
    static void rewardedVideosWatched(std::int32_t value);
    // Ticks of the first start. Kept exactly, as decimal text: a 32-bit float would round it
    // to a multiple of 2^36 ticks (almost two hours). A value stored as a float by an older
    // build is still read.
    static std::int64_t firstActivity();
    static void firstActivity(std::int64_t ticks);
    static std::int32_t group();
    static void group(std::int32_t value);
    // Stored but unused: the record carries the device's language and the app's version.
    static std::string language();
    static void language(const std::string& value);
    static std::string version();
    static void version(const std::string& value);
    static float deltaTime();
    static void deltaTime(float value);
    static float internetRatio();
    static void internetRatio(float value);

    // ---- Run state (not persisted)
    static inline float sessionLength = 0;   // seconds counted since start
    static inline float deltaTimeCount = 0;  // sum of the frame times sampled each second
    static inline float internetCount = 0;   // seconds at which a network was reachable
    static inline bool debug = true;
    static bool initDone() { return initDone_; }

    // Whether the device reports a network as reachable right now. The default asks the
    // operating system for a network interface other than loopback that is up; tests and
    // other platforms replace it.
    static inline std::function<bool()> networkReachable;

    // Creates the identity on the first start and subscribes IncrementSecondsPlayed to
    // STEPPER::SecondPassed; later calls do nothing. Never fails the caller.
    static void Init();
    // A new identifier, the first-activity time and a test group in 0..30.
    static void CreateUser();
    // One second of play: seconds played, run length, network share and frame-time average;
    // saved to the store every kSecondsPerSave calls.
    static void IncrementSecondsPlayed();
    // Saves what IncrementSecondsPlayed holds in memory (one save of the store), if anything.
    static void SaveSecondsPlayed();
    // A fresh record of the stored values, with lastActivity taken now.
    static User ReturnUser();
    static void Load() {}
    // Saves the per-second values still held in memory.
    static void Finish();

    static constexpr int kGroups = 31;
    static constexpr int kSecondsPerSave = 10;

  private:
    static inline bool initDone_ = false;
    // What IncrementSecondsPlayed counted since the last save of these values.
    static inline std::int32_t unsavedSeconds_ = 0;
    static inline std::optional<float> unsavedDeltaTime_;
    static inline std::optional<float> unsavedInternetRatio_;
};
