// The tree a write would leave behind, seen without writing it: reads go to the stored tree
// and the replacements the write plans are laid over what they return.

#include "server/core/rules.h"

namespace server {
namespace {

// The node of `node` (export form) `path[from..]` below it, or null when there is none.
const Json* Find(const Json& node, const Path& path, std::size_t from) {
    const Json* at = &node;
    for (std::size_t k = from; k < path.size(); ++k) {
        if (!at->is_object() || at->contains(".value")) return nullptr;
        auto it = at->find(path[k]);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at->is_null() ? nullptr : at;
}

bool HasChildren(const Json& node) {
    if (!node.is_object() || node.contains(".value")) return false;
    for (auto it = node.begin(); it != node.end(); ++it)
        if (it.key() != ".priority") return true;
    return false;
}

// Puts `value` at `path[from..]` below `node`, as the store writes it: leaves on the way become
// objects (losing their priority), and a delete removes the objects it leaves without
// children.
void Place(Json& node, const Path& path, std::size_t from, const Json& value) {
    if (from == path.size()) {
        node = value;
        return;
    }
    if (value.is_null()) {
        if (!node.is_object() || node.contains(".value")) return;
        auto it = node.find(path[from]);
        if (it == node.end()) return;
        Place(*it, path, from + 1, value);
        if (it->is_null()) node.erase(it);
        if (!HasChildren(node)) node = nullptr;
        return;
    }
    if (!node.is_object() || node.contains(".value")) node = Json::object();
    Place(node[path[from]], path, from + 1, value);
}

}  // namespace

bool MemoryRuleTree::Exists(const Path& path) const {
    return Find(root, path, 0) != nullptr;
}

OverlayTree::OverlayTree(const RuleTree& before, std::vector<Replacement> replacements)
    : before(before), replacements(std::move(replacements)) {}

Json OverlayTree::At(const Path& path) const {
    std::size_t first = 0;  // replacements from here on may lie below `path`
    Json result;
    bool replaced = false;
    for (std::size_t i = replacements.size(); i-- > 0;) {
        const Replacement& r = replacements[i];
        if (IsPrefix(r.path, path)) {
            const Json* node = Find(r.value, path, r.path.size());
            if (node) result = *node;
            first = i + 1;
            replaced = true;
            break;
        }
    }
    if (!replaced) result = before.At(path);
    for (std::size_t i = first; i < replacements.size(); ++i) {
        const Replacement& r = replacements[i];
        if (r.path.size() > path.size() && IsPrefix(path, r.path))
            Place(result, r.path, path.size(), r.value);
    }
    return result;
}

bool OverlayTree::Exists(const Path& path) const {
    std::size_t first = 0;
    const Replacement* above = nullptr;
    for (std::size_t i = replacements.size(); i-- > 0;) {
        if (IsPrefix(replacements[i].path, path)) {
            above = &replacements[i];
            first = i + 1;
            break;
        }
    }
    const Replacement* lastBelow = nullptr;
    for (std::size_t i = first; i < replacements.size(); ++i) {
        const Replacement& r = replacements[i];
        if (r.path.size() > path.size() && IsPrefix(path, r.path)) lastBelow = &r;
    }
    if (!lastBelow)
        return above ? Find(above->value, path, above->path.size()) != nullptr
                     : before.Exists(path);
    // Nothing later touches what the last replacement below sets, so a value there means the
    // node exists; after a delete below, whether anything is left needs the whole node.
    if (!lastBelow->value.is_null()) return true;
    return !At(path).is_null();
}

}  // namespace server
