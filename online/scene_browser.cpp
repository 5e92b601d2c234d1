#include "online/scene_browser.h"

#include <mutex>
#include <utility>

#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "online/server.h"

namespace {

using engine::Log;

// Touched on the main thread only: references and the latest query's facts.
cloud::Reference sceneDatabaseReference;
cloud::Reference overrideRecords;
SceneBrowser::FILTER latestFilter = SceneBrowser::FILTER::UNDEFINED;

std::atomic<std::uint64_t> latestGeneration{0};

// The published result, written by the queries' completions on the workers. A namespace-scope
// static, made before the worker pool, so the pool ends (at quit, or at exit) before it goes.
std::shared_ptr<const SceneBrowser::Result> published =
    std::make_shared<const SceneBrowser::Result>(
        SceneBrowser::Result{0, false, std::make_shared<const SceneBrowser::SCENES>()});

std::shared_ptr<const SceneBrowser::Result> Latest() {
    return std::atomic_load_explicit(&published, std::memory_order_acquire);
}

// The published result when it answers the latest query, else nullptr.
std::shared_ptr<const SceneBrowser::Result> Current() {
    auto result = Latest();
    if (result->generation != latestGeneration.load(std::memory_order_acquire)) return nullptr;
    return result;
}

bool IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

void SceneBrowser::Init() {
    try {
        cloud::Reference records = SERVER::rootDatabase.Child(kRecords);
        if (records.Valid()) {
            sceneDatabaseReference = records;
        } else {
            Log::Warning("SceneBrowser Init: no scene records reference: " + records.Error());
        }
        if (SERVER::rootStorage.Valid()) {
            sceneStorageReference = SERVER::rootStorage.Child(kFiles);
        } else {
            Log::Warning("SceneBrowser Init: the storage root is not open");
        }
    } catch (const std::exception& e) {
        Log::Warning(std::string("SceneBrowser Init: ") + e.what());
    }
}

void SceneBrowser::SetDatabaseReference(cloud::Reference sceneRecords) {
    overrideRecords = std::move(sceneRecords);
}

const char* SceneBrowser::OrderingKey(FILTER filter) {
    switch (filter) {
        case FILTER::LIKES:
            return "Likes";
        case FILTER::DISLIKES:
            return "Dislikes";
        case FILTER::DOWNLOADS:
            return "Downloads";
        case FILTER::TIME:
            return "uploadTime";
        default:
            return "";
    }
}

const char* SceneBrowser::FilterName(FILTER filter) {
    switch (filter) {
        case FILTER::LIKES:
            return "LIKES";
        case FILTER::DISLIKES:
            return "DISLIKES";
        case FILTER::DOWNLOADS:
            return "DOWNLOADS";
        case FILTER::TIME:
            return "TIME";
        default:
            return "UNDEFINED";
    }
}

bool SceneBrowser::IsSceneName(std::string_view name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-' : !IsLowerHex(name[i])) return false;
    }
    return true;
}

std::string SceneBrowser::NewSceneName() {
    return engine::Device::NewUuid();
}

std::uint64_t SceneBrowser::BeginQuery(FILTER filter) {
    latestFilter = filter;
    return latestGeneration.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void SceneBrowser::Publish(Result result) {
    auto next = std::make_shared<const Result>(std::move(result));
    auto current = Latest();
    // Only a newer generation replaces the published one: a slow superseded query that ends
    // after the latest has published cannot take its place.
    while (current->generation < next->generation) {
        if (std::atomic_compare_exchange_weak_explicit(
                &published, &current, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

bool SceneBrowser::isReady() {
    auto result = Current();
    return result && !result->failed;
}

bool SceneBrowser::queryFailed() {
    auto result = Current();
    return result && result->failed;
}

std::shared_ptr<const SceneBrowser::SCENES> SceneBrowser::GetScenes() {
    auto result = Current();
    if (!result || result->failed || !result->scenes) return std::make_shared<const SCENES>();
    return result->scenes;
}

std::shared_ptr<UserMadeScene> SceneBrowser::GetScene(std::int32_t index) {
    const std::shared_ptr<const SCENES> scenes = GetScenes();
    const std::int64_t position = static_cast<std::int64_t>(scenes->size()) - 1 - index;
    if (index < 0 || position < 0 || position >= static_cast<std::int64_t>(scenes->size()))
        return nullptr;
    return (*scenes)[static_cast<std::size_t>(position)];
}

SceneBrowser::FILTER SceneBrowser::currentFilter() {
    return latestFilter;
}

void SceneBrowser::GetScenesAsync(FILTER filter) {
    // A new generation first: isReady() and queryFailed() turn false and every earlier
    // query's result stops counting, whatever it is doing.
    const std::uint64_t generation = BeginQuery(filter);
    const std::string key = OrderingKey(filter);
    if (key.empty()) {
        Log::Warning("Error! SceneBrowser.GetScenesAsync: no ordering for filter " +
                     std::to_string(static_cast<std::int32_t>(filter)));
        return;
    }
    const cloud::Reference records =
        overrideRecords.Valid() ? overrideRecords : sceneDatabaseReference;
    const bool methodDebug = debug;
    records.OrderByChild(key).GetValueAsync([generation, methodDebug](const cloud::Completion& c) {
        if (!c.ok) {
            Log::Info("GetScenesAsync Failed" + (c.error.empty() ? "" : ": " + c.error));
            Publish({generation, true, nullptr});
            return;
        }
        Log::Info("GetScenesAsync Success!");
        // Superseded while on its way: nothing of it is built or published.
        if (latestGeneration.load(std::memory_order_acquire) != generation) return;
        auto scenes = std::make_shared<SCENES>();
        const std::vector<cloud::Snapshot> children = c.snapshot.Children();
        scenes->reserve(children.size());
        std::size_t skipped = 0;
        for (const cloud::Snapshot& child : children) {
            if (!IsSceneName(child.Key())) {
                // Outside input: a download of this record would land in a file of that
                // name, e.g. over the player's own "SelfMadeScene.txt".
                if (skipped++ < 10 || methodDebug)
                    Log::Warning("GetScenesAsync: skipped a record with the malformed name \"" +
                                 child.Key().substr(0, 80) + "\"");
                continue;
            }
            scenes->push_back(std::make_shared<UserMadeScene>(child));
        }
        if (skipped > 10 && !methodDebug)
            Log::Warning("GetScenesAsync: " + std::to_string(skipped) +
                         " records with malformed names skipped in all");
        Publish({generation, false, std::move(scenes)});
    });
}
