#pragma once
// The first stage of every database write: the request's method, path and body turned into the
// list of node changes it asks for, or the 400 that refuses it. Pure: no storage, no clock, no
// rules, so every fault of a request's shape is found here before anything is read or locked.
//
// Depth: a write is refused when any leaf it would leave lies more than ValueLimits::maxDepth
// keys below the root, counting the URL's path, the PATCH member's key segments and the nesting
// of the value alike.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/path.h"
#include "server/core/tree_value.h"

namespace server {

struct WriteRequest {
    std::string method;         // "PUT", "PATCH", "POST" or "DELETE"
    Path path;                  // the node the URL names (".priority" already taken off)
    bool priorityPath = false;  // the URL ended in "/.priority"
    std::string_view body;      // the request body (ignored for DELETE)
    bool conditional = false;   // an if-match header came with the request
    std::string pushKey;        // POST: the key of the new child
    std::size_t maxBodyBytes = 16u << 20;
    ValueLimits limits;
};

// One node the write replaces, or whose priority it sets.
struct NodeChange {
    std::string key;        // the PATCH member as sent (for the answer); "" otherwise
    Path path;              // absolute
    bool priority = false;  // sets the node's priority to `value` instead of replacing it
    Json value;             // export form, server values still to resolve; null deletes
};

struct WritePlan {
    enum class Kind { PUT, PATCH, POST, DELETE } kind = Kind::PUT;
    Path target;  // the node written (for POST with the push key)
    bool priorityPath = false;
    std::vector<NodeChange> changes;  // PATCH: one per member, none of them nested in another
};

// False with the 400's text in *error when the request cannot be applied as it stands.
bool PlanWrite(const WriteRequest& request, WritePlan* plan, std::string* error);

// The paths a plan replaces, priority-only changes included, for the access rules.
std::vector<Path> ChangedPaths(const WritePlan& plan);

}  // namespace server
