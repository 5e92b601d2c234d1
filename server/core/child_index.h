#pragma once
// Persistent indexes of the children of a node, kept in the tree store's own SQLite file and
// written in the same transaction as the rows they describe, so an ordered query with a limit
// reads only the page it answers (O(log n + page)) and a rank is counted in O(log n).
//
// An index is named by a rules file's ".indexOn": every node matching the rule's path (with a
// wildcard for each "$capture") has its children indexed by each named order: a child path
// ("Likes", "stats/best"), ".value" or ".priority". One entry per child and order holds the
// child's sort key: its value (or priority) in an order-preserving byte encoding followed by its
// key in the same kind of encoding, so SQLite's memcmp order of entries is exactly the order
// queries sort by (type order of values, ties by key order).
//
// Counting: SQLite's B-tree cannot say how many entries come before a key without walking them,
// so each index also keeps counted pages, a B-tree of counts beside the entries. Level 0 divides
// the entries into pages of at most 2F by their first sort key; level k+1 divides the pages of
// level k the same way; each row carries the number of entries below it. Counting the entries
// before a key reads at most 2F+1 rows per level and 2F entries at the bottom: O(F log_F n).
// A page that grows past 2F splits in two; pages emptied by deletes stay (their parents never
// hold more than 2F of them) until the index is built again.
//
// The SQLite tree store's own part: other code reaches indexes only through the store's calls
// (TreeStore::SetIndexes, TreeReader::IndexedQuery and IndexedCount, and the writes of Txn),
// which another store can implement in its own way.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/path.h"
#include "server/core/query.h"
#include "server/core/rules.h"
#include "server/core/sql.h"
#include "server/core/tree_value.h"

namespace server {

using IndexRules = std::map<std::string, std::vector<IndexRule>>;  // by namespace

// Order-preserving encodings: a memcmp comparison of two encodings agrees with CompareValues,
// ComparePriorities and CompareKeys of what they encode. A value encoding is never a prefix of
// another, so a key encoding may follow it.
std::string SortValue(const Json& value);
std::string SortPriority(const Json& priority);
std::string SortKey(std::string_view key);
// The key at the end of an entry's sort key; false when the bytes are not one.
bool EntryKey(std::string_view sortKey, std::string* key);

// The order an index must have to answer `query` ("" when none can: no order, or $key).
std::string IndexOrderOf(const Query& query);
// Whether one of `rules` indexes the children of `path` by `order`.
bool IndexCovers(const std::vector<IndexRule>& rules, const Path& path, const std::string& order);

class ChildIndex {
  public:
    explicit ChildIndex(Connection& sql) : sql(sql) {}

    // ---- reading ----
    // The index of `parent`'s children by `order`; *found is false when it holds no entry yet.
    bool Find(const std::string& ns, const Path& parent, const std::string& order, std::int64_t* id,
              bool* found, std::string* error);
    // The keys of the entries in [lower, upper) of sort-key order, ascending or from the end,
    // at most `limit` of them (no limit when absent).
    bool Select(std::int64_t id, std::string_view lower, std::string_view upper, bool fromEnd,
                std::optional<std::size_t> limit, std::vector<std::string>* keys,
                std::string* error);
    // The sort key of the child `key`; *found is false when it has no entry.
    bool SortKeyOf(std::int64_t id, const std::string& key, std::string* sortKey, bool* found,
                   std::string* error);
    // How many entries sort before `sortKey`, and how many there are in all.
    bool CountBefore(std::int64_t id, std::string_view sortKey, std::int64_t* before,
                     std::string* error);
    bool Count(std::int64_t id, std::int64_t* count, std::string* error);

    // ---- writing (inside the store's write transaction) ----
    // After a write replaced (or, with `priorityOnly`, re-prioritised) the node at `path` of
    // `ns`: every entry it may have changed is brought up to date. A new priority changes no
    // more than the entry of the node itself and of its ancestors below an indexed node.
    bool Update(const std::string& ns, const std::vector<IndexRule>& rules, const Path& path,
                bool priorityOnly, std::string* error);
    // Makes the stored indexes of `ns` those `rules` name: when they differ from the ones
    // built before (or none were), drops every index of `ns` and builds them from the data.
    // *built tells whether it did.
    bool Sync(const std::string& ns, const std::vector<IndexRule>& rules, bool* built,
              std::string* error);

  private:
    bool Fail(std::string* error);
    bool IdFor(const std::string& ns, const std::string& parent, const std::string& order,
               bool create, std::int64_t* id, std::string* error);
    bool DropId(std::int64_t id, std::string* error);
    // Entries of every node matching `rule` at or below `under` (a prefix of the pattern's
    // length or shorter), dropped and built from the data.
    bool Rebuild(const std::string& ns, const IndexRule& rule, const Path& under,
                 std::string* error);
    bool BuildParent(const std::string& ns, const Path& parent,
                     const std::vector<std::string>& orders, std::string* error);
    bool BuildPages(std::int64_t id, std::string* error);
    // The entries of `child` of `parent` by each of `orders`, made to match the data.
    bool Refresh(const std::string& ns, const Path& parent, const std::string& child,
                 const std::vector<std::string>& orders, std::string* error);
    // The entry of `key` moved from one value to another.
    bool Move(std::int64_t id, const std::string& key, const std::string& from,
              const std::string& to, std::string* error);
    // The low of the page of level 0 that holds `sortKey` ("" when there is none).
    bool PageOf(std::int64_t id, const std::string& sortKey, std::string* low, std::string* error);
    bool SortValueAt(const std::string& ns, const std::string& encodedPath, std::string* out,
                     bool* exists, std::string* error);
    bool Insert(std::int64_t id, const std::string& key, const std::string& valuePart,
                std::string* error);
    bool Remove(std::int64_t id, const std::string& key, const std::string& valuePart,
                std::string* error);
    // Adds `delta` to every counted page on the way to `sortKey`, splitting full pages.
    bool CountIn(std::int64_t id, const std::string& sortKey, int delta, std::string* error);
    bool TopLevel(std::int64_t id, std::int64_t* level, bool* any, std::string* error);
    bool Split(std::int64_t id, std::int64_t level, const std::string& low, std::int64_t count,
               std::string* error);

    Connection& sql;
};

}  // namespace server
