/*
 * Maintains scene counters and records through a transaction supplied by the caller. Each write is
 * a Put followed by a Record of the same path and value, and the first failing call ends the
 * function with false. Votes are copied one way, from "Scenes" to "scene". Nothing here commits,
 * so the caller decides the fate of writes made before a failure.
 */
#include "server/core/scene_records.h"

#include <algorithm>
#include <set>

namespace server {
namespace {

const char* const kAppNode = "ZOR 2";

// Writes `value` at `path` only when nothing is there yet.
bool CreateIfAbsent(Txn& txn, const std::string& ns, const Path& path, const Json& value,
                    std::string* error) {
    Json current;
    if (!txn.Read(ns, path, &current, error)) return false;
    // An existing value of any kind counts as present, even 0, so a repeated call changes nothing
    // and records no change.
    if (!current.is_null()) return true;
    if (!txn.Put(ns, path, value, error)) return false;
    txn.Record(Change{ns, path, false, value});
    return true;
}

}  // namespace

// Extracts the name between "scenes/" and "/<leaf>", or returns an empty string: with leaf "data",
// "scenes/Foo/data" gives "Foo".
std::string SceneOfObject(const std::string& object, const char* leaf) {
    const std::string prefix = "scenes/";
    std::string suffix = std::string("/") + leaf;
    // The length test demands at least one byte of name and keeps the subtractions below from
    // wrapping.
    if (object.size() <= prefix.size() + suffix.size() ||
        object.compare(0, prefix.size(), prefix) != 0 ||
        object.compare(object.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string name = object.substr(prefix.size(), object.size() - prefix.size() - suffix.size());
    // Keys cannot contain '/' or '.', so "scenes/a/b/data" yields an empty string instead of a
    // nested name.
    return IsValidKey(name) ? name : std::string();
}

// Uploading a scene again keeps its counts and its first uploadTime. The three nodes are created
// independently, so one that is absent is filled in even when the others exist.
bool RecordSceneUpload(Txn& txn, const std::string& ns, const std::string& name, std::int64_t nowMs,
                       std::string* error) {
    Json record = {{"Downloads", 0}, {"Likes", 0}, {"Dislikes", 0}, {"uploadTime", nowMs}};
    return CreateIfAbsent(txn, ns, {"scene", name}, record, error) &&
           CreateIfAbsent(txn, ns, {"Scenes", name, "Likes"}, 0, error) &&
           CreateIfAbsent(txn, ns, {"Scenes", name, "Dislikes"}, 0, error);
}

bool CountSceneDownload(Txn& txn, const std::string& ns, const std::string& name,
                        std::string* error) {
    Json record;
    if (!txn.Read(ns, {"scene", name}, &record, error)) return false;
    // A scene without a record is not counted, and that is a success, not an error.
    if (record.is_null()) return true;
    Path path = {"scene", name, "Downloads"};
    const Json current = Unwrapped(Child(record, {"Downloads"}));
    // An integer stays an integer, 4 becoming 5, and a fraction is raised as a double. Anything
    // that is not a number restarts at 1.
    Json next = current.is_number_integer() ? Json(current.get<std::int64_t>() + 1)
                : current.is_number()       ? Json(current.get<double>() + 1)
                                            : Json(1);
    Json priority = PriorityOf(Child(record, {"Downloads"}));
    // The priority is written along with the new count: 4 with priority 2 becomes {".value": 5,
    // ".priority": 2}.
    if (!priority.is_null()) next = Json{{".value", next}, {".priority", priority}};
    if (!txn.Put(ns, path, next, error)) return false;
    txn.Record(Change{ns, path, false, next});
    return true;
}

bool MirrorSceneVotes(Txn& txn, const std::string& ns, const std::vector<Path>& written,
                      std::string* error) {
    std::set<std::string> names;
    bool all = false;
    for (const Path& w : written) {
        // A write at the root or at "Scenes" may touch any scene, so all are checked. Deeper paths
        // name theirs in w[1], and the set merges a Likes and a Dislikes write to one scene.
        if (w.empty() || (w.size() == 1 && w[0] == "Scenes"))
            all = true;
        else if (w[0] == "Scenes")
            names.insert(w[1]);
    }
    if (all) {
        Json scenes;
        if (!txn.Read(ns, {"Scenes"}, &scenes, error)) return false;
        if (scenes.is_object())
            for (auto it = scenes.begin(); it != scenes.end(); ++it)
                if (it.key() != ".priority") names.insert(it.key());
    }
    for (const std::string& name : names) {
        Json record;
        if (!txn.Read(ns, {"scene", name}, &record, error)) return false;
        // Votes alone do not create a scene record.
        if (!record.is_object()) continue;
        Json votes;
        if (!txn.Read(ns, {"Scenes", name}, &votes, error)) return false;
        for (const char* counter : {"Likes", "Dislikes"}) {
            const Json value = Unwrapped(Child(votes, {counter}));
            // A deleted or non-numeric counter leaves the last mirrored number in place.
            if (!value.is_number()) continue;
            // Equal values are skipped so that no change is recorded where nothing changed.
            if (Unwrapped(Child(record, {counter})) == value) continue;
            Path path = {"scene", name, counter};
            if (!txn.Put(ns, path, value, error)) return false;
            txn.Record(Change{ns, path, false, value});
        }
    }
    return true;
}

// Sets the listed counters to 0 where they are absent, skipping namespaces the caller did not
// pass. Existing counts survive, so it can run repeatedly.
bool SeedCounters(Txn& txn, const std::vector<std::string>& namespaces, std::string* error) {
    auto has = [&](const char* ns) {
        return std::find(namespaces.begin(), namespaces.end(), ns) != namespaces.end();
    };
    std::vector<std::pair<const char*, Path>> counters = {
        {"rest", {kAppNode, "Users", "ActiveUsers"}},
        {"rest", {kAppNode, "Settings", "Advertisement", "Admob", "FillRate", "Requested"}},
        {"rest", {kAppNode, "Settings", "Advertisement", "Admob", "FillRate", "Received"}},
        {"rest", {kAppNode, "Settings", "Advertisement", "UnityAds", "FillRate", "Requested"}},
        {"rest", {kAppNode, "Settings", "Advertisement", "UnityAds", "FillRate", "Received"}},
        {"tobrack", {kAppNode, "Users", "ActiveUsers"}},
        {"tobrack", {kAppNode, "Settings", "Advertisement", "Admob", "FillRate", "Requested"}},
        {"tobrack", {kAppNode, "Settings", "Advertisement", "Admob", "FillRate", "Received"}},
    };
    for (const auto& [ns, path] : counters)
        if (has(ns) && !CreateIfAbsent(txn, ns, path, 0, error)) return false;
    return true;
}

}  // namespace server
