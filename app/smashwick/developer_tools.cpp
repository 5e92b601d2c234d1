/*
 * Joins the developer options to the work-time tracker and the debug overlay.
 * ConfigureDeveloperTools sets global switches, StartDeveloperTools puts a component into the
 * runtime that calls the tracker from its Update, and FinishDeveloperTools drains the main-thread
 * queue until the answers are in or time is up. The answers land in WORKTIMETRACKER's maps, keyed
 * by project, where WorkTimeReport finds them for both the run report and the printed line.
 */
#include "app/smashwick/developer_tools.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "cloud/main_thread.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/run_report.h"
#include "online/server.h"
#include "online/work_time_tracker.h"
#include "views/debug.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace smashwick {
namespace {

using Json = nlohmann::json;

// How long the end of a run waits for the tracker's answers.
constexpr auto kAnswerWait = std::chrono::seconds(15);

// Starts the tracker once SERVER has opened its roots (the services may wait for the player's
// consent first); asks for the work time once this run's stamps have been answered, so the
// result counts them; then goes away.
class WorkTimeStarter : public engine::Component {
  public:
    bool track = false;
    std::optional<std::string> project;

    void Update() override {
        // The second test keeps an object already given to Destroy below from sending the same
        // requests again if it gets another Update.
        if (!SERVER::initDone || object().IsBeingDestroyed()) return;
        if (track) WORKTIMETRACKER::Init();
        if (project) {
            // Returning here skips Destroy, so the component stays and comes back through Init on
            // its next Update.
            if (track && WORKTIMETRACKER::WritesInFlight() > 0) return;
            WORKTIMETRACKER::GetWorkTime(*project);
            WORKTIMETRACKER::GetDailyWorkTime(*project);
        }
        engine::Destroy(&object());
    }
};

// Total and daily time sit in two maps, so success needs both entries. A failed read counts as an
// answer too, or the wait would run to its limit.
bool Answered(const std::string& project) {
    return WORKTIMETRACKER::failedReads.count(project) != 0 ||
           (WORKTIMETRACKER::totalWorkTimes.count(project) != 0 &&
            WORKTIMETRACKER::workTimes.count(project) != 0);
}

// Divides as double to keep the fraction: half of WORKTIMETRACKER::hour gives 0.5, not 0.
double Hours(std::int64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(WORKTIMETRACKER::hour);
}

// Null stands for an answer that has not come, as distinct from 0 hours. FinishDeveloperTools
// relies on this, and on error, hours and dailyHours being present whenever a project was named.
Json WorkTimeReport(const Options& options) {
    Json report = Json::object();
    if (options.trackWorkTime) {
        report["timeStamp"] =
            WORKTIMETRACKER::initDone() ? Json(WORKTIMETRACKER::timeStamp) : Json(nullptr);
        report["tracked"] = WORKTIMETRACKER::hasTracked;
    }
    if (options.workTime) {
        const std::string& project = *options.workTime;
        report["project"] = project;
        auto total = WORKTIMETRACKER::totalWorkTimes.find(project);
        auto daily = WORKTIMETRACKER::workTimes.find(project);
        auto failed = WORKTIMETRACKER::failedReads.find(project);
        report["hours"] =
            total != WORKTIMETRACKER::totalWorkTimes.end() ? Json(total->second.Hours()) : Json();
        report["sessions"] =
            total != WORKTIMETRACKER::totalWorkTimes.end() ? Json(total->second.sessions) : Json();
        report["dailyHours"] =
            daily != WORKTIMETRACKER::workTimes.end() ? Json(Hours(daily->second)) : Json();
        report["error"] =
            failed != WORKTIMETRACKER::failedReads.end() ? Json(failed->second) : Json();
    }
    return report;
}

}  // namespace

void ConfigureDeveloperTools(const Options& options) {
    widgets::DEBUG::overlayEnabled = options.debugOverlay;
    // Started from the developer's command line: this run counts as one in the development
    // editor, the only place the tracker writes from.
    WORKTIMETRACKER::isDevelopmentEditor = options.trackWorkTime;
}

void StartDeveloperTools(const Options& options) {
    if (!options.trackWorkTime && !options.workTime) return;
    engine::Object* starter = engine::Runtime::Current().CreateObject("WorkTimeStarter");
    starter->keepAcrossScreens = true;
    auto* component = starter->AddComponent<WorkTimeStarter>();
    component->track = options.trackWorkTime;
    component->project = options.workTime;
    // The callback holds its own copy of the options and reads the maps when it is called, so it
    // reports the answers known by then.
    engine::Report::AddField("workTime", [options] { return WorkTimeReport(options); });
}

void FinishDeveloperTools(const Options& options) {
    if (!options.trackWorkTime && !options.workTime) return;
    const auto giveUp = std::chrono::steady_clock::now() + kAnswerWait;
    auto waiting = [&] {
        if (options.trackWorkTime && WORKTIMETRACKER::WritesInFlight() > 0) return true;
        // Until SERVER::initDone the starter has asked for nothing, so waiting for a read would
        // only use up the time limit.
        return options.workTime && SERVER::initDone && !Answered(*options.workTime);
    };
    // No frames run at this point, so the queue has to be drained here for answers to reach the
    // maps.
    while (waiting() && std::chrono::steady_clock::now() < giveUp) {
        cloud::MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!options.workTime) return;
    const Json report = WorkTimeReport(options);
    const std::string& project = *options.workTime;
    // An error wins over values that did arrive. Either failure goes to stderr and leaves the exit
    // code alone.
    if (!report["error"].is_null()) {
        std::fprintf(stderr, "smashwick: work time of %s: the read failed: %s\n", project.c_str(),
                     report["error"].get<std::string>().c_str());
    } else if (report["hours"].is_null() || report["dailyHours"].is_null()) {
        std::fprintf(stderr, "smashwick: work time of %s: no answer from the rest database\n",
                     project.c_str());
    } else {
        std::printf(
            "smashwick: %s WorkTime: %g hours in %d sessions, %g hours in the last 24 hours\n",
            project.c_str(), report["hours"].get<double>(), report["sessions"].get<int>(),
            report["dailyHours"].get<double>());
    }
}

}  // namespace smashwick
