/*
 * Keeps a JSON tree up to date by writing values at slash-separated paths. ApplyPatch breaks its
 * object into single puts, and ApplyPut normalises the data before SetAt walks down and stores it.
 * SetAt then prunes on the way back up, which keeps the tree normalised provided it was so before.
 */
#include "cloud/json_tree.h"

#include <vector>

#include "cloud/url.h"

namespace cloud {

// Works from the leaves up, so emptiness spreads to the parents: [null, 5] becomes {"1": 5}, and
// {"a": {"b": null}} becomes null as a whole.
nlohmann::json NormalizeTree(const nlohmann::json& j) {
    if (j.is_array()) {
        nlohmann::json o = nlohmann::json::object();
        for (std::size_t i = 0; i < j.size(); ++i) {
            auto child = NormalizeTree(j[i]);
            if (!child.is_null()) o[std::to_string(i)] = std::move(child);
        }
        return o.empty() ? nlohmann::json() : o;
    }
    if (j.is_object()) {
        nlohmann::json o = nlohmann::json::object();
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto child = NormalizeTree(*it);
            if (!child.is_null()) o[it.key()] = std::move(child);
        }
        return o.empty() ? nlohmann::json() : o;
    }
    return j;
}

namespace {

void SetAt(nlohmann::json& node, const std::vector<std::string>& steps, std::size_t i,
           const nlohmann::json& data) {
    if (i == steps.size()) {
        node = data;
        return;
    }
    if (data.is_null() && !node.is_object()) return;  // nothing there to delete
    // A plain value in the way of a deeper write is lost: putting 1 at a/b over {"a": 5} gives
    // {"a": {"b": 1}}.
    if (!node.is_object()) node = nlohmann::json::object();
    if (data.is_null()) {
        // Uses find because operator[] would insert the missing key as a null.
        auto it = node.find(steps[i]);
        if (it == node.end()) return;
        SetAt(*it, steps, i + 1, data);
        if (it->is_null()) node.erase(it);
    } else {
        SetAt(node[steps[i]], steps, i + 1, data);
    }
    // Tells the caller's level to erase this node. Deleting a/b from {"a": {"b": 1}} empties a,
    // then the root, and leaves null.
    if (node.empty()) node = nullptr;
}

}  // namespace

void ApplyPut(nlohmann::json& tree, const std::string& path, const nlohmann::json& data) {
    SetAt(tree, SplitPath(path), 0, NormalizeTree(data));
}

bool ApplyPatch(nlohmann::json& tree, const std::string& path, const nlohmann::json& data) {
    if (!data.is_object()) return false;
    std::string base = path;
    if (base.empty() || base.back() != '/') base += '/';
    for (auto it = data.begin(); it != data.end(); ++it) ApplyPut(tree, base + it.key(), *it);
    return true;
}

}  // namespace cloud
