// The acquisition of the world's feature registry: one read of every feature node, published
// whole, then a value listener per node for live changes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include "cloud/main_thread.h"
#include "cloud/timers.h"
#include "engine/platform/log.h"
#include "online/server.h"
#include "online/server_internal.h"
#include "world/features.h"

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRetryFirst{1000};
constexpr milliseconds kRetryMax{30000};

// Each acquisition takes the next number; a retry of an older one, or any retry once the
// databases are going offline, stops where it is.
std::atomic<unsigned> currentAcquisition{0};
std::atomic<bool> stopped{false};

bool Current(unsigned acquisition) {
    return !stopped.load() && acquisition == currentAcquisition.load();
}

// The server answered and refused (a status, or a body that is no JSON): asking again would
// get the same answer. Anything else means no answer came.
bool Answered(const std::string& error) {
    return error.rfind("HTTP ", 0) == 0 || error.rfind("malformed answer", 0) == 0;
}

// `debugLines` is SERVER::debug as it was when the acquisition started: the completion runs on a
// worker thread and must not read the main thread's flags.
void Read(const cloud::Reference& node, unsigned acquisition, milliseconds pause, bool debugLines) {
    node.GetValueAsync([node, acquisition, pause, debugLines](const cloud::Completion& c) {
        if (!Current(acquisition)) return;
        if (!c.ok) {
            if (Answered(c.error)) {
                engine::Log::Warning("Error! " + c.error);
                return;
            }
            // No network is not a failure here: the read waits until a server answers, and
            // the game runs on the defaults meanwhile.
            if (debugLines)
                engine::Log::Info("AcquireFeatures: no answer yet, trying again in " +
                                  std::to_string(pause.count()) + " ms");
            const milliseconds next = std::min(pause * 2, kRetryMax);
            cloud::Timers::Shared().After(pause, [node, acquisition, next, debugLines] {
                if (Current(acquisition)) Read(node, acquisition, next, debugLines);
            });
            return;
        }
        const std::vector<cloud::Snapshot> children = c.snapshot.Children();
        auto list = std::make_shared<FeatureRegistry::FeatureList>();
        list->reserve(children.size());
        for (const cloud::Snapshot& child : children) list->emplace_back(child);
        // Published before the listeners attach, so their first delivery finds its entry.
        FeatureRegistry::SetFeatures(std::move(list));
        for (const cloud::Snapshot& child : children)
            node.Child(child.Key()).AddValueListener(&SERVER::OnFeatureChanged);
        if (debugLines)
            engine::Log::Info("AcquireFeatures: " + std::to_string(children.size()) + " features");
        cloud::MainThread::Post([] { SERVER::HasAquiredFeatures.Raise(); });
    });
}

}  // namespace

void server_internal::StopFeatureAcquisition() {
    stopped.store(true);
}

cloud::Reference SERVER::GetFeatureReference(const std::string& featureName) {
    return tobrackDatabase.Child("Settings").Child("Features").Child(featureName);
}

void SERVER::AcquireFeatures() {
    const cloud::Reference node = tobrackDatabase.Child("Settings").Child("Features");
    const unsigned acquisition = currentAcquisition.fetch_add(1) + 1;
    if (!node.Valid()) {
        engine::Log::Warning("Error! " +
                             (node.Error().empty() ? std::string("no database") : node.Error()));
        return;
    }
    Read(node, acquisition, kRetryFirst, debug);
}

void SERVER::OnFeatureChanged(const cloud::Snapshot& featureSnapshot) {
    FeatureRegistry::OverrideFeature(featureSnapshot.Key(), featureSnapshot);
}
