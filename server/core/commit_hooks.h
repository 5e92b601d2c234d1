#pragma once
// Records the server keeps in step with the database's writes (the game's vote totals, for one):
// the server's composition registers them, and every accepted database write runs them inside
// its own transaction, after its changes and before the commit, so a write and what it implies
// are stored together or not at all.

#include <functional>
#include <string>
#include <vector>

#include "server/core/path.h"
#include "server/core/tree_store.h"

namespace server {

struct CommitHook {
    // Whether the hook needs to hear of a change at `path` in `ns` (of the node or of anything
    // below or above it). Cheap: it runs for every change of every write.
    std::function<bool(const std::string& ns, const Path& path)> wants;
    // The node at `path` was `before` and is now `after` (export form, null for absent). False
    // with *error undoes the whole write.
    std::function<bool(Txn& txn, const std::string& ns, const Path& path, const Json& before,
                       const Json& after, std::string* error)>
        apply;
};

using CommitHooks = std::vector<CommitHook>;

}  // namespace server
