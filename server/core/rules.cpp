// Checking reads and writes against parsed rules, and matching storage object names.

#include "server/core/rules.h"

#include <algorithm>

#include "server/core/rules_impl.h"

namespace server {
namespace {

RuleVerdict Allow() {
    return {true, {}};
}
RuleVerdict Deny(std::string reason) {
    return {false, std::move(reason)};
}

std::size_t CommonPrefix(const Path& a, const Path& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return n;
}

// The rule nodes on the way from the root to `path`: chain[k] is the rule for the first k keys.
// Shorter than path.size() + 1 where the rules stop.
void RuleChain(const RuleNode& root, const Path& path, std::vector<const RuleNode*>* chain) {
    chain->clear();
    const RuleNode* node = &root;
    chain->push_back(node);
    for (const std::string& key : path) {
        node = node->Child(key);
        if (!node) return;
        chain->push_back(node);
    }
}

// Checks every ".validate" at and below the after tree's node `value`, which sits at `path`
// and is governed by `rule`. `path` grows and shrinks as the walk goes down and back up.
bool ValidateBelow(const RuleNode& rule, const Json& value, Path& path, RuleEnv& env,
                   RuleVerdict* verdict) {
    if (rule.validate) {
        env.SetNode(path, path.size(), &value);
        if (!rule.validate->Evaluate(env)) {
            *verdict = Deny("validate failed at " + PathText(path) + ": " + rule.validate->Text());
            return false;
        }
    }
    if (!value.is_object() || value.contains(".value")) return true;
    auto visit = [&](const std::string& key, const Json& child, const RuleNode& childRule) {
        if (!childRule.validatesBelow) return true;
        path.push_back(key);
        bool ok = ValidateBelow(childRule, child, path, env, verdict);
        path.pop_back();
        return ok;
    };
    if (rule.wildcard) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == ".priority") continue;
            const RuleNode* childRule = rule.Child(it.key());
            if (!visit(it.key(), it.value(), *childRule)) return false;
        }
        return true;
    }
    // Without a wildcard only the named children have rules; look those up instead of walking
    // every child of a large node.
    for (const auto& [key, childRule] : rule.children) {
        auto it = value.find(key);
        if (it != value.end() && !visit(key, *it, *childRule)) return false;
    }
    return true;
}

}  // namespace

RuleVerdict Rules::CanRead(const RuleContext& ctx, const Path& path, const RuleTree& data) const {
    RuleEnv env(ctx, data, data);
    const RuleNode* node = &impl->root;
    for (std::size_t k = 0;; ++k) {
        if (node->read) {
            env.SetNode(path, k);
            if (node->read->Evaluate(env)) return Allow();
        }
        if (k == path.size()) break;
        node = node->Child(path[k]);
        if (!node) break;
    }
    return Deny("read denied at " + PathText(path));
}

RuleVerdict Rules::CanWrite(const RuleContext& ctx, const std::vector<Path>& changed,
                            const RuleTree& before, const RuleTree& after) const {
    // A changed path below another changed path lies inside the other's new subtree: the
    // outer path's grant covers it and its validation walk visits it. So only the outermost
    // paths are checked, in sorted order, where neighbours share their ancestors.
    std::vector<const Path*> outer;
    outer.reserve(changed.size());
    for (const Path& p : changed) outer.push_back(&p);
    std::sort(outer.begin(), outer.end(), [](const Path* a, const Path* b) { return *a < *b; });
    std::size_t kept = 0;
    for (const Path* p : outer)
        if (kept == 0 || !IsPrefix(*outer[kept - 1], *p)) outer[kept++] = p;
    outer.resize(kept);

    RuleEnv env(ctx, before, after);
    std::vector<const RuleNode*> chain;

    // Grants. A node on the shared part of two neighbouring paths is the same node, so once a
    // path is granted at depth g, the next path is granted too when it shares g keys, and
    // otherwise it need not ask again the nodes the previous path found no grant at.
    std::size_t previousGrant = 0;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const Path& path = *outer[i];
        std::size_t from = 0;
        if (i > 0) {
            std::size_t shared = CommonPrefix(*outer[i - 1], path);
            if (previousGrant <= shared) continue;
            from = shared + 1;
        }
        RuleChain(impl->root, path, &chain);
        bool granted = false;
        for (std::size_t k = from; k < chain.size() && !granted; ++k) {
            if (!chain[k]->write) continue;
            env.SetNode(path, k);
            if (chain[k]->write->Evaluate(env)) {
                granted = true;
                previousGrant = k;
            }
        }
        if (!granted) return Deny("write denied at " + PathText(path));
    }

    // Validation: the ancestors of each path that still exist, then the new data below it.
    RuleVerdict verdict = Allow();
    Path walk;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const Path& path = *outer[i];
        // Ancestors on the part shared with the previous path were validated with it.
        std::size_t from = i > 0 ? CommonPrefix(*outer[i - 1], path) + 1 : 0;
        RuleChain(impl->root, path, &chain);
        bool atPath = chain.size() == path.size() + 1;
        bool needValue = atPath && chain.back()->validatesBelow;
        for (std::size_t k = from; k < chain.size() && k < path.size() && !needValue; ++k)
            needValue = chain[k]->validate != nullptr;
        if (!needValue) continue;

        Json value = after.At(path);
        for (std::size_t k = from; k < chain.size() && k < path.size(); ++k) {
            if (!chain[k]->validate) continue;
            // A node that exists has all its ancestors; after a delete an ancestor may be gone,
            // and a node that is gone has nothing to validate.
            if (value.is_null() &&
                !after.Exists(Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k))))
                break;
            env.SetNode(path, k);
            if (!chain[k]->validate->Evaluate(env)) {
                Path at(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
                return Deny("validate failed at " + PathText(at) + ": " +
                            chain[k]->validate->Text());
            }
        }
        if (!atPath || value.is_null() || !chain.back()->validatesBelow) continue;
        walk = path;
        if (!ValidateBelow(*chain.back(), value, walk, env, &verdict)) return verdict;
    }
    return verdict;
}

const std::vector<IndexRule>& Rules::Indexes() const {
    return impl->indexes;
}

const std::vector<StorageRule>& Rules::Storage() const {
    return impl->storage;
}

const StorageRule* Rules::StorageFor(std::string_view objectName) const {
    for (std::size_t r = 0; r < impl->storage.size(); ++r) {
        const std::vector<std::string>& pattern = impl->storageSegments[r];
        std::size_t start = 0, k = 0;
        bool matches = true;
        for (; k < pattern.size(); ++k) {
            if (pattern[k] == "**") break;
            if (start > objectName.size()) {
                matches = false;
                break;
            }
            std::size_t slash = objectName.find('/', start);
            std::string_view segment = objectName.substr(
                start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
            if (pattern[k] == "*" ? segment.empty() : segment != pattern[k]) {
                matches = false;
                break;
            }
            start = slash == std::string_view::npos ? objectName.size() + 1 : slash + 1;
        }
        // Without "**" the name must end where the pattern does.
        if (matches && (k < pattern.size() || start > objectName.size())) return &impl->storage[r];
    }
    return nullptr;
}

}  // namespace server
