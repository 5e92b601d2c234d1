#include "online/scene_browser.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "cloud/latest.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "online/server.h"

namespace {

using engine::Log;

// Touched on the main thread only: references and the latest request's facts.
cloud::Reference sceneDatabaseReference;
cloud::Reference overrideRecords;
SceneBrowser::FILTER latestFilter = SceneBrowser::FILTER::UNDEFINED;
std::int32_t latestPage = 0;

// The published result, written by the queries' completions on the workers. A namespace-scope
// static, made before the worker pool, so the pool ends (at quit, or at exit) before it goes.
cloud::Latest<SceneBrowser::Result> published{
    SceneBrowser::Result{0, false, std::make_shared<const SceneBrowser::SCENES>()}};

// The published result when it answers the latest query (or the empty list before any), else
// nullptr.
std::shared_ptr<const SceneBrowser::Result> Current() {
    auto current = published.Current();
    if (!published.IsLatest(current->generation)) return nullptr;
    return {current, &current->value};
}

// Where a page starts: the ordering value and name of its top row, which the page before read
// as its eighth.
struct Cursor {
    cloud::Variant value;
    std::string key;
};

struct PageRead {
    bool loading = true;
    SceneBrowser::Result result;  // once in; its generation is not used
    std::optional<Cursor> next;   // where the following page starts, when one does
    std::uint64_t wanted = 0;     // the generation of a request waiting for this page
};

// The pages of the latest order read so far, shared with the completions. A new order starts a
// new epoch, and completions of an older one change nothing.
std::mutex listingMutex;
struct Listing {
    std::uint64_t epoch = 0;
    SceneBrowser::FILTER filter = SceneBrowser::FILTER::UNDEFINED;
    cloud::Reference records;
    std::map<std::int32_t, PageRead> pages;
} listing;

void ReadPage(std::int32_t page, std::optional<Cursor> from, std::uint64_t epoch,
              SceneBrowser::FILTER filter, const cloud::Reference& records, bool debug);

// Reads page `page` ahead unless it is read or on its way; the page before must be in.
// Main thread.
void ReadAheadPage(std::int32_t page) {
    std::optional<Cursor> from;
    std::uint64_t epoch;
    SceneBrowser::FILTER filter;
    cloud::Reference records;
    {
        std::lock_guard lock(listingMutex);
        if (listing.pages.count(page)) return;
        auto before = listing.pages.find(page - 1);
        if (before == listing.pages.end() || before->second.loading || !before->second.next) return;
        from = before->second.next;
        listing.pages[page] = PageRead{};
        epoch = listing.epoch;
        filter = listing.filter;
        records = listing.records;
    }
    ReadPage(page, std::move(from), epoch, filter, records, SceneBrowser::debug);
}

void ReadPage(std::int32_t page, std::optional<Cursor> from, std::uint64_t epoch,
              SceneBrowser::FILTER filter, const cloud::Reference& records, bool debug) {
    // The eight records up to the cursor, highest last: seven rows and the next page's top.
    cloud::Query query = records.OrderByChild(SceneBrowser::OrderingKey(filter));
    if (from) query = query.EndAt(from->value, from->key);
    query = query.LimitToLast(SceneBrowser::kPageRows + 1);
    const std::string key = SceneBrowser::OrderingKey(filter);
    query.GetValueAsync([page, epoch, key, debug](const cloud::Completion& c) {
        SceneBrowser::Result result;
        result.page = page;
        std::optional<Cursor> next;
        if (!c.ok) {
            Log::Info("GetScenesAsync Failed" + (c.error.empty() ? "" : ": " + c.error));
            result.failed = true;
        } else {
            Log::Info("GetScenesAsync Success!");
            auto scenes = std::make_shared<SceneBrowser::SCENES>();
            std::vector<cloud::Snapshot> children = c.snapshot.Children();
            if (children.size() > static_cast<std::size_t>(SceneBrowser::kPageRows)) {
                cloud::Variant value = children.front().Child(key).Value();
                if (value.IsMap() || value.IsList())
                    Log::Warning("GetScenesAsync: a record's " + key +
                                 " is not a value; the pages end here");
                else
                    next = Cursor{std::move(value), children.front().Key()};
                children.erase(children.begin());
            }
            result.more = next.has_value();
            scenes->reserve(children.size());
            std::size_t skipped = 0;
            for (const cloud::Snapshot& child : children) {
                if (!SceneBrowser::IsSceneName(child.Key())) {
                    // Outside input: a download of this record would land in a file of that
                    // name, e.g. over the player's own "SelfMadeScene.txt".
                    if (skipped++ < 10 || debug)
                        Log::Warning("GetScenesAsync: skipped a record with the malformed name \"" +
                                     child.Key().substr(0, 80) + "\"");
                    continue;
                }
                scenes->push_back(std::make_shared<UserMadeScene>(child));
            }
            result.scenes = std::move(scenes);
        }
        std::uint64_t wanted = 0;
        {
            std::lock_guard lock(listingMutex);
            if (listing.epoch != epoch) return;  // an order read before the latest
            auto it = listing.pages.find(page);
            if (it == listing.pages.end()) return;
            wanted = it->second.wanted;
            if (result.failed) {
                listing.pages.erase(it);  // asked again on the next request
            } else {
                it->second.loading = false;
                it->second.result = result;
                it->second.next = next;
            }
        }
        if (wanted == 0) return;
        result.generation = wanted;
        SceneBrowser::Publish(std::move(result));
    });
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

std::uint64_t SceneBrowser::BeginQuery(FILTER filter, std::int32_t page) {
    latestFilter = filter;
    latestPage = page;
    return published.Begin();
}

void SceneBrowser::Publish(Result result) {
    // A slow superseded query that ends after the latest has published cannot take its place.
    const std::uint64_t generation = result.generation;
    published.Publish(generation, std::move(result));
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

std::int32_t SceneBrowser::currentPage() {
    return latestPage;
}

bool SceneBrowser::hasMore() {
    auto result = Current();
    return result && !result->failed && result->more;
}

void SceneBrowser::GetScenesAsync(FILTER filter) {
    const std::string key = OrderingKey(filter);
    if (key.empty()) {
        // A new generation all the same: isReady() and queryFailed() turn false and every
        // earlier request's result stops counting, whatever it is doing.
        BeginQuery(filter, 0);
        Log::Warning("Error! SceneBrowser.GetScenesAsync: no ordering for filter " +
                     std::to_string(static_cast<std::int32_t>(filter)));
        return;
    }
    {
        std::lock_guard lock(listingMutex);
        ++listing.epoch;
        listing.filter = filter;
        listing.records = overrideRecords.Valid() ? overrideRecords : sceneDatabaseReference;
        listing.pages.clear();
    }
    GetPageAsync(0);
}

void SceneBrowser::ReadAhead() {
    if (hasMore()) ReadAheadPage(latestPage + 1);
}

void SceneBrowser::GetPageAsync(std::int32_t page) {
    // The pages are those of the order GetScenesAsync started last.
    FILTER filter;
    {
        std::lock_guard lock(listingMutex);
        filter = listing.filter;
    }
    const std::uint64_t generation = BeginQuery(filter, page);
    if (page < 0 || std::string(OrderingKey(filter)).empty()) {
        Publish({generation, true, nullptr, page});
        return;
    }
    std::optional<Cursor> from;
    std::uint64_t epoch;
    cloud::Reference records;
    {
        std::unique_lock lock(listingMutex);
        auto it = listing.pages.find(page);
        if (it != listing.pages.end()) {
            if (it->second.loading) {
                it->second.wanted = generation;  // its completion publishes it
                return;
            }
            Result result = it->second.result;
            lock.unlock();
            result.generation = generation;
            Publish(std::move(result));
            return;
        }
        if (page > 0) {
            auto before = listing.pages.find(page - 1);
            if (before == listing.pages.end() || before->second.loading || !before->second.next) {
                lock.unlock();
                Log::Warning("SceneBrowser: page " + std::to_string(page + 1) +
                             " asked for before the page above it");
                Publish({generation, true, nullptr, page});
                return;
            }
            from = before->second.next;
        }
        PageRead read;
        read.wanted = generation;
        listing.pages[page] = std::move(read);
        epoch = listing.epoch;
        records = listing.records;
    }
    ReadPage(page, std::move(from), epoch, filter, records, debug);
}
