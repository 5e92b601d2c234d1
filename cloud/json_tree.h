// The client-side copy of a listened subtree, kept as plain JSON and updated by the stream's
// put and patch events. The tree is kept normalised: no nulls, no empty objects, arrays held
// as objects keyed "0", "1", …, so that equal data always compares equal.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace cloud {

nlohmann::json NormalizeTree(const nlohmann::json& j);
// Replaces what is at `path` (relative, "/"-separated; "/" is the root) with `data`; null
// deletes, and parents left empty vanish with it.
void ApplyPut(nlohmann::json& tree, const std::string& path, const nlohmann::json& data);
// Sets path/k to v for every member of `data` (keys may contain "/"). A non-object is ignored
// and reported false.
bool ApplyPatch(nlohmann::json& tree, const std::string& path, const nlohmann::json& data);

}  // namespace cloud
