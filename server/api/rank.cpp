// The rank extension: the counted index of sections and its endpoint group.

#include "server/api/rank.h"

#include <algorithm>
#include <cstdio>
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#include <unordered_map>

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/core/query.h"

namespace server {
namespace {

// One child of a section. The key is part of the order because children may share a priority.
struct Entry {
    Json priority;
    std::string key;
};

// The priority order of ordered queries, so a count agrees with a client that sorts the section.
struct EntryLess {
    bool operator()(const Entry& a, const Entry& b) const {
        int c = ComparePriorities(a.priority, b.priority);
        if (c != 0) return c < 0;
        // The tree keeps only one of two entries that compare equal, so equal priorities have to
        // be told apart by key.
        return CompareKeys(a.key, b.key) < 0;
    }
};

using OrderTree = __gnu_pbds::tree<Entry, __gnu_pbds::null_type, EntryLess, __gnu_pbds::rb_tree_tag,
                                   __gnu_pbds::tree_order_statistics_node_update>;

}  // namespace

// The children of one indexed path, held twice: "order" counts positions by priority, and byKey
// finds a child's node without knowing its priority. Both must change together, which Set does.
struct RankIndex::Section {
    Path path;
    OrderTree order;
    // Tree nodes never move, so the map's keys can view the keys held in the tree.
    std::unordered_map<std::string_view, OrderTree::point_iterator> byKey;
    // The index's clock at the last lookup; Build evicts the section with the smallest value.
    std::uint64_t lastAsked = 0;

    // Brings one child to the given state: added, moved to a new priority, or removed. Repeating a
    // call with the same state changes nothing, so a child reported twice does no harm.
    void Set(const std::string& key, bool exists, Json priority) {
        auto it = byKey.find(key);
        if (it != byKey.end()) {
            if (exists && it->second->priority == priority) return;
            OrderTree::point_iterator node = it->second;
            // The map entry goes first because its key views the string inside the tree node. The
            // node iterator was copied out above, as erasing the entry ends "it".
            byKey.erase(it);
            order.erase(node);
        }
        if (!exists) return;
        auto inserted = order.insert(Entry{std::move(priority), key});
        // The view is taken from the entry in the tree, not from the parameter, whose string may
        // be gone after the call.
        byKey.emplace(std::string_view(inserted.first->key), inserted.first);
    }
};

// At least one section is allowed, because with a limit of 0 Build would try to evict from an
// empty map. The listener captures a bare "this", so the index has to outlive the store's calls to
// it.
RankIndex::RankIndex(TreeStore& store, std::size_t maxSections)
    : store(store), maxSections(std::max<std::size_t>(1, maxSections)) {
    store.AddWriteListener([this](const std::vector<Touched>& touched, TreeReader& reader) {
        OnWrites(touched, reader);
    });
}

// Defined here, where Section is complete, since the map's owning pointers must be able to delete
// it.
RankIndex::~RankIndex() = default;

std::size_t RankIndex::IndexedSections() {
    std::lock_guard lock(mutex);
    return sections.size();
}

// The caller holds the mutex. False means the section is not indexed; true with an empty rank
// means it is, but has no such key.
bool RankIndex::AnswerLocked(const SectionId& id, const std::string& key, Answer* out) {
    auto it = sections.find(id);
    if (it == sections.end()) return false;
    Section& s = *it->second;
    s.lastAsked = ++clock;
    out->count = static_cast<std::int64_t>(s.order.size());
    out->rank.reset();
    auto entry = s.byKey.find(key);
    // Ranks count down from the highest priority. With 5 children, a key with 2 before it gets 5 -
    // 2 = 3, the last in order gets 1 and the first gets 5.
    if (entry != s.byKey.end())
        out->rank = out->count - static_cast<std::int64_t>(s.order.order_of_key(*entry->second));
    return true;
}

// Must run inside the store's Exclusive call and with the mutex free, as it takes the mutex
// itself. The section is filled privately, so lookups of other sections go on during the read, and
// a failed read leaves the index as it was.
bool RankIndex::Build(const std::string& ns, const Path& path, TreeReader& reader,
                      std::string* error) {
    auto section = std::make_unique<Section>();
    section->path = path;
    bool ok = reader.ChildPriorities(
        ns, path,
        [&](const std::string& key, Json&& priority) {
            section->Set(key, true, std::move(priority));
        },
        error);
    if (!ok) return false;
    std::lock_guard lock(mutex);
    // Makes room before the insert by dropping the section asked longest ago: of two last asked at
    // 7 and 4, the one at 4 goes.
    if (sections.size() >= maxSections) {
        auto oldest = sections.begin();
        for (auto it = sections.begin(); it != sections.end(); ++it)
            if (it->second->lastAsked < oldest->second->lastAsked) oldest = it;
        sections.erase(oldest);
    }
    section->lastAsked = ++clock;
    sections[{ns, EncodePath(path)}] = std::move(section);
    return true;
}

// Tries the store's persistent index, then a section already in memory, and last builds one. False
// means an error; a key that does not exist is a success with an empty rank.
bool RankIndex::Find(const std::string& ns, const Path& path, const std::string& key, Answer* out,
                     std::string* error) {
    // A section the rules index by priority is counted from the persistent index.
    bool indexed = false;
    std::int64_t count = 0;
    std::optional<std::int64_t> before;
    if (!store.Read(
            [&](TreeReader& reader) {
                return reader.IndexedCount(ns, path, ".priority", key, &count, &before, &indexed,
                                           error);
            },
            error))
        return false;
    if (indexed) {
        out->count = count;
        out->rank.reset();
        // The same formula as in AnswerLocked, so both sources give the same rank: 5 counted and 2
        // before make 3.
        if (before) out->rank = count - *before;
        return true;
    }
    const SectionId id{ns, EncodePath(path)};
    {
        std::lock_guard lock(mutex);
        if (AnswerLocked(id, key, out)) return true;
    }
    // Built on the committer: no write is open, and every earlier one has been applied to the
    // store, so nothing is counted twice or missed between the build and the next update.
    bool ran = false, ok = false;
    // The callback writes to locals by reference, so this relies on Exclusive returning only once
    // the callback has finished or will not run.
    store.Exclusive([&](TreeReader& reader) {
        ran = true;
        {
            std::lock_guard lock(mutex);
            // Another request may have built this section while this one waited, so a second look
            // avoids building it twice.
            if (AnswerLocked(id, key, out)) {
                ok = true;
                return;
            }
        }
        if (!Build(ns, path, reader, error)) return;
        std::lock_guard lock(mutex);
        ok = AnswerLocked(id, key, out);
    });
    // If the callback never ran, nothing has filled in the error text yet.
    if (!ran && error) *error = "the server is shutting down";
    return ok;
}

// Brings the indexed sections up to date after writes. A write at or above a section rereads it
// whole; one below it rereads only the child concerned. The mutex is held throughout, store reads
// included, so no lookup sees a section half updated.
void RankIndex::OnWrites(const std::vector<Touched>& touched, TreeReader& reader) {
    std::lock_guard lock(mutex);
    if (sections.empty()) return;
    for (auto& [id, section] : sections) {
        const std::string& ns = id.first;
        bool rebuild = false;
        std::vector<const std::string*> children;
        for (const Touched& t : touched) {
            if (t.ns != ns) continue;
            // For a section at a/b, a write at a or a/b may have replaced all its children. The
            // remaining writes need no look, since the reread covers them too.
            if (IsPrefix(t.path, section->path)) {
                rebuild = true;
                break;
            }
            // An equal path was caught above, so t.path is longer here and the index is in range:
            // for section a/b, a write at a/b/c/d gives child c.
            if (IsPrefix(section->path, t.path)) children.push_back(&t.path[section->path.size()]);
        }
        std::string error;
        if (rebuild) {
            auto fresh = std::make_unique<Section>();
            fresh->path = section->path;
            // The old stamp is kept, so that being written to does not count as being asked for
            // when sections are evicted.
            fresh->lastAsked = section->lastAsked;
            if (reader.ChildPriorities(
                    ns, fresh->path,
                    [&](const std::string& key, Json&& p) { fresh->Set(key, true, std::move(p)); },
                    &error)) {
                section = std::move(fresh);
                continue;
            }
        } else {
            bool failed = false;
            for (const std::string* key : children) {
                bool exists = false;
                Json priority;
                // The child's present state is read from the store, so several writes to one child
                // end in the same result.
                if (!reader.NodePriority(ns, Concat(section->path, {*key}), &exists, &priority,
                                         &error)) {
                    failed = true;
                    break;
                }
                section->Set(*key, exists, std::move(priority));
            }
            // A failure in either branch falls through to the drop below.
            if (!failed) continue;
        }
        // A section the store could not be asked about would drift; it is dropped and built
        // afresh on the next request.
        std::fprintf(stderr, "smashwick-server: rank index of %s dropped: %s\n",
                     PathText(section->path).c_str(), error.c_str());
        section.reset();
    }
    // Dropped sections are only emptied inside the loop, as erasing there would break its
    // iteration. They must be gone before the mutex is released, because AnswerLocked dereferences
    // each section without a null check.
    for (auto it = sections.begin(); it != sections.end();)
        it = it->second ? std::next(it) : sections.erase(it);
}

// Answers GET with "path", "key" and an optional "ns". The parameters are checked first, then the
// caller, the namespace and the read permission, all before Find, so a refused request never
// causes a section to be built.
void HandleRank(ApiContext& ctx, const Request& req, Response& res) {
    if (!ctx.ranks) {
        SendError(res, 404, "Not found; the rank extension is switched off on this server");
        return;
    }
    if (req.method != "GET") {
        SendError(res, 405, "The rank extension answers GET only");
        return;
    }
    if (!req.HasParam("path")) {
        SendError(res, 400, "The parameter \"path\" is missing");
        return;
    }
    if (!req.HasParam("key")) {
        SendError(res, 400, "The parameter \"key\" is missing");
        return;
    }
    Path section;
    std::string why;
    if (!SplitRelativePath(req.Param("path"), false, &section, &why)) {
        SendError(res, 400, why);
        return;
    }
    // The bound itself is refused too, because the key lies one level below the section and would
    // exceed maxDepth.
    if (static_cast<int>(section.size()) >= ValueLimits{}.maxDepth) {
        SendError(res, 400, "Invalid path: too deep");
        return;
    }
    const std::string key = req.Param("key");
    if (!IsValidKey(key, &why)) {
        SendError(res, 400, "Invalid key: " + why);
        return;
    }
    const std::string ns = req.HasParam("ns") ? req.Param("ns") : ctx.options.defaultNamespace;
    const Caller caller = Identify(ctx, req);
    if (caller.badToken) {
        SendError(res, 401, "Auth token is invalid or expired");
        return;
    }
    if (!ctx.KnownNamespace(ns, caller)) {
        SendError(res, 404, "Namespace \"" + ns + "\" does not exist");
        return;
    }
    // A rank tells as much of a section as reading it does.
    std::string reason;
    if (!MayRead(ctx, caller, ns, section, &reason)) {
        SendError(res, 401, "Permission denied");
        return;
    }
    RankIndex::Answer answer;
    std::string error;
    if (!ctx.ranks->Find(ns, section, key, &answer, &error)) {
        SendError(res, 503, error);
        return;
    }
    // A key that is not in the section is answered 200 with a null rank and the section's count.
    Json body = {{"rank", answer.rank ? Json(*answer.rank) : Json()}, {"count", answer.count}};
    SendJson(res, 200, body);
}

}  // namespace server
