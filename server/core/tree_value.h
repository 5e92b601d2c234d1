#pragma once
// The database's value model. Inside the server every node is kept in "export form": a leaf is a
// JSON scalar, or {".value": v, ".priority": p} when it has a priority; an object holds its
// children and, when prioritised, a ".priority" member; JSON null means absent. Requests are
// validated and normalised into this form, and answers are rendered from it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "server/core/path.h"

namespace server {

using Json = nlohmann::json;

struct ValueLimits {
    int maxDepth = 32;                       // a leaf may sit at most this many keys deep
    std::size_t maxStringBytes = 10u << 20;  // one string
};

// Validates `input` (a parsed request body) written at a node `baseDepth` keys below the root
// and returns it in export form: arrays become objects keyed "0", "1", ..., null children and
// empty objects vanish, unsigned numbers past int64 become doubles. Server values ({".sv": ...})
// are kept for ResolveServerValues. False with `error` filled on any fault.
bool NormalizeValue(const Json& input, int baseDepth, const ValueLimits& limits, Json* out,
                    std::string* error);

// A priority as a request gives it: null (none), a finite number or a string.
bool IsValidPriority(const Json& priority);

bool ContainsServerValue(const Json& node);

// Replaces every {".sv": ...} in `node` (written at `at`) by its value. `current(path)` gives the
// value stored now (export form) at an absolute path, for increments.
template <typename CurrentFn>
bool ResolveServerValues(Json& node, const Path& at, std::int64_t nowMs, CurrentFn&& current,
                         std::string* error);

// The plain rendering clients see: priorities dropped, array-shaped objects as arrays.
Json Render(const Json& exported);

// Navigates an export-form node by a relative path; null when absent.
Json Child(const Json& exported, const Path& path);
// The value stripped of its priority wrapper ({".value": v} → v).
const Json& Unwrapped(const Json& exported);
// The priority of a node in export form, or null.
Json PriorityOf(const Json& exported);

std::string Etag(const Json& exported);  // "null_etag" for an absent node

// ---- implementation of the template ----

bool ApplyServerValue(const Json& sv, const Json& currentValue, std::int64_t nowMs, Json* out,
                      std::string* error);

template <typename CurrentFn>
bool ResolveServerValues(Json& node, const Path& at, std::int64_t nowMs, CurrentFn&& current,
                         std::string* error) {
    if (!node.is_object()) return true;
    auto sv = node.find(".sv");
    if (sv != node.end()) {
        Json priority = PriorityOf(node);
        Json resolved;
        if (!ApplyServerValue(*sv, Unwrapped(current(at)), nowMs, &resolved, error)) return false;
        if (priority.is_null()) {
            node = std::move(resolved);
        } else {
            node = Json{{".value", std::move(resolved)}, {".priority", priority}};
        }
        return true;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (it.key() == ".priority" || it.key() == ".value") continue;
        Path child = at;
        child.push_back(it.key());
        if (!ResolveServerValues(it.value(), child, nowMs, current, error)) return false;
    }
    return true;
}

}  // namespace server
