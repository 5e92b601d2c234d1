#pragma once
// One fuzz case of the write planning, shared by the libFuzzer target (tests/fuzz) and the test
// that replays a generated corpus in every test run. The first bytes choose the method and how
// deep below the root the URL's path starts (up to the limit and past it), because faults of
// depth show only near the limit; the rest is the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/core/write_plan.h"

namespace server::fuzzing {

// The deepest leaf below `node` (export form), counting from `depth`.
inline int DeepestLeaf(const Json& node, int depth) {
    if (!node.is_object() || node.contains(".value") || node.contains(".sv")) return depth;
    int deepest = depth;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (it.key() != ".priority")
            deepest = std::max(deepest, DeepestLeaf(it.value(), depth + 1));
    return deepest;
}

inline void PlanOne(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    static const char* const kMethods[] = {"PUT", "PATCH", "POST", "DELETE"};
    WriteRequest request;
    request.method = kMethods[data[0] & 3];
    request.priorityPath = (data[0] & 4) != 0;
    request.conditional = (data[0] & 8) != 0;
    const int depth = data[1] % (request.limits.maxDepth + 4);
    for (int i = 0; i < depth; ++i) request.path.push_back("k" + std::to_string(i % 10));
    request.pushKey = "-Push0000000000000000";
    request.body = std::string_view(reinterpret_cast<const char*>(data + 2), size - 2);
    WritePlan plan;
    std::string error;
    if (!PlanWrite(request, &plan, &error)) {
        if (error.empty()) std::abort();  // a refusal always says why
        return;
    }
    for (const NodeChange& change : plan.changes) {
        if (change.priority) {
            if (!IsValidPriority(change.value)) std::abort();
            continue;
        }
        if (change.value.is_null()) continue;
        if (DeepestLeaf(change.value, static_cast<int>(change.path.size())) >
            request.limits.maxDepth)
            std::abort();
        // What answers and streams do with an accepted value must terminate.
        (void)Render(change.value).dump();
        (void)Etag(change.value);
    }
}

}  // namespace server::fuzzing
