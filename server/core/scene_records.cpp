/*
 * Maintains per-scene records and counters in the tree store, inside a Txn the caller passes in.
 * Uploads create records with zero counts, downloads and votes add to them, and removal deletes
 * the scene's nodes. Creation goes through CreateIfAbsent and counting through AddTo, which both
 * Put a value and then Record the change. Functions return false once a store call fails and undo
 * nothing themselves, so earlier writes are still in the Txn.
 */
#include "server/core/scene_records.h"

#include <algorithm>
#include <map>
#include <set>

#include "server/core/moderation.h"

namespace server {
namespace {

const char* const kAppNode = "ZOR 2";

// Writes `value` at `path` only when nothing is there yet.
bool CreateIfAbsent(Txn& txn, const std::string& ns, const Path& path, const Json& value,
                    std::string* error) {
    Json current;
    if (!txn.Read(ns, path, &current, error)) return false;
    if (!current.is_null()) return true;
    if (!txn.Put(ns, path, value, error)) return false;
    txn.Record(Change{ns, path, false, value});
    return true;
}

}  // namespace

std::string SceneOfObject(const std::string& object, const char* leaf) {
    const std::string prefix = "scenes/";
    std::string suffix = std::string("/") + leaf;
    // Tested first, so the subtraction below cannot wrap and an empty name is refused. With leaf
    // "Data", "scenes/Town/Data" has 16 characters, 7 of prefix and 5 of suffix, which leaves the
    // 4 of "Town"; "scenes//Data" has just 12 and is rejected.
    if (object.size() <= prefix.size() + suffix.size() ||
        object.compare(0, prefix.size(), prefix) != 0 ||
        object.compare(object.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string name = object.substr(prefix.size(), object.size() - prefix.size() - suffix.size());
    return IsValidKey(name) ? name : std::string();
}

std::string SceneOfAnyObject(const std::string& object) {
    const std::string prefix = "scenes/";
    if (object.compare(0, prefix.size(), prefix) != 0) return {};
    std::size_t slash = object.find('/', prefix.size());
    // At least one character must follow the slash: "scenes/Town/x" gives "Town", while
    // "scenes/Town/" and "scenes/Town" give "".
    if (slash == std::string::npos || slash + 1 >= object.size()) return {};
    std::string name = object.substr(prefix.size(), slash - prefix.size());
    return IsValidKey(name) ? name : std::string();
}

bool RecordSceneUpload(Txn& txn, const std::string& ns, const std::string& name,
                       const std::string& owner, std::int64_t nowMs, std::string* error) {
    // Used only when the scene has no record: a repeated upload keeps the old counts, uploadTime
    // and owner. The two totals below are checked on their own, so a missing one is filled in even
    // beside an existing record.
    Json record = {{"Downloads", 0}, {"Likes", 0}, {"Dislikes", 0}, {"uploadTime", nowMs}};
    if (!owner.empty()) record["owner"] = owner;
    return CreateIfAbsent(txn, ns, {"scene", name}, record, error) &&
           CreateIfAbsent(txn, ns, {"Scenes", name, "Likes"}, 0, error) &&
           CreateIfAbsent(txn, ns, {"Scenes", name, "Dislikes"}, 0, error);
}

namespace {

// `current` + `delta`, keeping a priority the operator may have set.
Json Added(const Json& current, std::int64_t delta) {
    const Json& value = Unwrapped(current);
    // Integers stay integers and other numbers add as doubles. Anything else, such as a missing
    // node, counts as 0 and cannot start below it: 5 with -1 gives 4, null with 1 gives 1, null
    // with -1 gives 0.
    Json next = value.is_number_integer() ? Json(value.get<std::int64_t>() + delta)
                : value.is_number()       ? Json(value.get<double>() + static_cast<double>(delta))
                                          : Json(std::max<std::int64_t>(0, delta));
    Json priority = PriorityOf(current);
    return priority.is_null() ? next : Json{{".value", next}, {".priority", priority}};
}

bool AddTo(Txn& txn, const std::string& ns, const Path& path, std::int64_t delta,
           std::string* error) {
    // Returning before the read also keeps an untouched count from being created or recorded as a
    // change.
    if (delta == 0) return true;
    Json current;
    if (!txn.Read(ns, path, &current, error)) return false;
    Json next = Added(current, delta);
    if (!txn.Put(ns, path, next, error)) return false;
    txn.Record(Change{ns, path, false, next});
    return true;
}

}  // namespace

bool CountSceneDownload(Txn& txn, const std::string& ns, const std::string& name,
                        const std::string& uid, std::string* error) {
    if (uid.empty()) return true;
    bool exists = false;
    Json priority;
    if (!txn.NodePriority(ns, {"scene", name}, &exists, &priority, error)) return false;
    // Without this check the AddTo at the end would create a "scene" node holding nothing but
    // Downloads.
    if (!exists) return true;
    const Path mark = {"Downloaded", name, uid};
    if (!txn.NodePriority(ns, mark, &exists, &priority, error)) return false;
    if (exists) return true;
    // The mark goes into the same Txn as the counts, so a later call for this uid stops at the
    // test above and adds to neither the daily figure nor Downloads.
    if (!txn.Put(ns, mark, 1, error)) return false;
    if (!CountDaily(txn, "downloads", 1)) {
        *error = txn.Sql().LastError();
        return false;
    }
    return AddTo(txn, ns, {"scene", name, "Downloads"}, 1, error);
}

bool RemoveSceneRecords(Txn& txn, const std::string& ns, const std::string& name,
                        std::string* error) {
    // Hidden or shown, reported or not, with its own board: nothing of it is left behind.
    const Path paths[] = {{"scene", name},      {"Scenes", name},       {"Votes", name},
                          {"Downloaded", name}, {"HiddenScenes", name}, {"Reports", name},
                          {"Moderation", name}, {"SceneScores", name},  {"SceneBest", name}};
    for (const Path& path : paths) {
        bool exists = false;
        Json priority;
        if (!txn.NodePriority(ns, path, &exists, &priority, error)) return false;
        // Skipping missing nodes avoids recording deletions that changed nothing.
        if (!exists) continue;
        if (!txn.Put(ns, path, nullptr, error)) return false;
        txn.Record(Change{ns, path, false, nullptr});
    }
    return true;
}

namespace {

struct VoteCount {
    std::int64_t likes = 0, dislikes = 0;
};

// Adds `sign` times each vote found in `node` (export form at `at`, which lies at or above
// "Votes/<scene>/<uid>") to `counts`.
void CountVotes(const Json& node, const Path& at, int sign,
                std::map<std::string, VoteCount>* counts) {
    if (node.is_null()) return;
    // Three keys deep is a single vote, and at[1] is its scene. The number may be wrapped with a
    // priority, hence Unwrapped; a number other than 1 or -1 adds to neither side.
    if (at.size() == 3) {
        const Json& v = Unwrapped(node);
        if (!v.is_number()) return;
        VoteCount& c = (*counts)[at[1]];
        if (v == 1) c.likes += sign;
        if (v == -1) c.dislikes += sign;
        return;
    }
    // Above vote depth only a plain object can hold votes; one with ".value" is a leaf carrying a
    // priority.
    if (!node.is_object() || node.contains(".value")) return;
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (it.key() == ".priority") continue;
        Path child = at;
        child.push_back(it.key());
        CountVotes(it.value(), child, sign, counts);
    }
}

}  // namespace

CommitHook SceneVoteHook(std::string ns) {
    CommitHook hook;
    // The hook's own writes go to "scene" and "Scenes", which this test turns down, so they do not
    // call for it again. ns is captured by value because the hook outlives this call.
    hook.wants = [ns](const std::string& writtenNs, const Path& path) {
        return writtenNs == ns && (path.empty() || path[0] == "Votes");
    };
    hook.apply = [](Txn& txn, const std::string& ns, const Path& path, const Json& before,
                    const Json& after, std::string* error) {
        // A write above the votes (the root) carries them as its "Votes" child.
        const Path votes = {"Votes"};
        const Json& was = path.empty() ? Child(before, votes) : before;
        const Json& is = path.empty() ? Child(after, votes) : after;
        const Path at = path.empty() ? votes : path;
        if (at.size() > 3) return true;  // below a vote: the rules keep votes leaves
        std::map<std::string, VoteCount> counts;
        // Taking off the old votes and adding the new leaves only the difference, whether one vote
        // or the whole tree was written. A vote going from 1 to -1 gives likes -1 and dislikes +1;
        // an unchanged vote cancels to 0.
        CountVotes(was, at, -1, &counts);
        CountVotes(is, at, +1, &counts);
        for (const auto& [scene, c] : counts) {
            if (c.likes == 0 && c.dislikes == 0) continue;
            bool exists = false;
            Json priority;
            if (!txn.NodePriority(ns, {"scene", scene}, &exists, &priority, error)) return false;
            for (const char* root : {"scene", "Scenes"}) {
                // Adding to a scene without a record would create a partial "scene" node. The
                // "Scenes" totals are updated either way.
                if (std::string(root) == "scene" && !exists) continue;
                if (!AddTo(txn, ns, {root, scene, "Likes"}, c.likes, error) ||
                    !AddTo(txn, ns, {root, scene, "Dislikes"}, c.dislikes, error))
                    return false;
            }
        }
        return true;
    };
    return hook;
}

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
    // Entries whose namespace is not in the list are passed over, and an existing counter keeps
    // its value, so this can run repeatedly.
    for (const auto& [ns, path] : counters)
        if (has(ns) && !CreateIfAbsent(txn, ns, path, 0, error)) return false;
    return true;
}

}  // namespace server
