/*
 * Builds a tree of nodes from JSON and turns it back into plain values or export JSON.
 * NodeFromJson works from the bottom up and uses a null pointer for an absent node, so the readers
 * test for null first. Finished nodes are const and shared: Children and Child hand out snapshots
 * that point into the same tree, and Sorted copies one node instead of changing it.
 */
#include "cloud/snapshot.h"

#include "cloud/json.h"
#include "cloud/url.h"

namespace cloud {

namespace {

std::shared_ptr<const SnapshotNode> NodeFromJson(const nlohmann::json& j) {
    if (j.is_null()) return nullptr;
    auto node = std::make_shared<SnapshotNode>();
    if (j.is_array()) {
        for (std::size_t i = 0; i < j.size(); ++i)
            if (auto child = NodeFromJson(j[i]))
                node->children.emplace_back(std::to_string(i), child);
    } else if (j.is_object()) {
        // A wrapped value is parsed on its own and copied into this node, so that the priority
        // beside it can be added below: {".value": 5, ".priority": 1} becomes a leaf of 5 with
        // priority 1. A null value makes the whole node absent, whatever its priority.
        auto value = j.find(".value");
        if (value != j.end()) {
            auto inner = NodeFromJson(*value);
            if (!inner) return nullptr;
            *node = *inner;
        } else {
            for (auto it = j.begin(); it != j.end(); ++it) {
                if (it.key() == ".priority") continue;
                if (auto child = NodeFromJson(*it)) node->children.emplace_back(it.key(), child);
            }
            if (node->children.empty()) return nullptr;  // {} is null
        }
        auto priority = j.find(".priority");
        if (priority != j.end()) node->priority = VariantFromJson(*priority);
    } else {
        node->leaf = VariantFromJson(j);
    }
    SortChildren(node->children, Order{});
    return node;
}

// Canonical non-negative integer keys: "0", "7", "12", never "01" or "-1".
std::optional<std::size_t> ArrayIndex(const std::string& key) {
    // At most nine digits keep n below 1000000000, so the sum cannot overflow even a 32-bit size.
    if (key.empty() || key.size() > 9) return std::nullopt;
    if (key.size() > 1 && key[0] == '0') return std::nullopt;
    std::size_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

Variant ValueOf(const SnapshotNode* node) {
    if (!node) return {};
    if (node->children.empty()) return node->leaf;
    std::size_t largest = 0;
    bool arrayLike = true;
    for (const auto& [k, c] : node->children) {
        auto index = ArrayIndex(k);
        if (!index) {
            arrayLike = false;
            break;
        }
        largest = std::max(largest, *index);
    }
    // Keeps sparse keys from allocating a huge list. Keys 0 and 3 pass with 3 < 4 and give four
    // slots, two of them holes; keys 0 and 4 fail with 4 < 4 and stay a map.
    if (arrayLike && largest < 2 * node->children.size()) {
        Variant::List list(largest + 1);
        for (const auto& [k, c] : node->children) list[*ArrayIndex(k)] = ValueOf(c.get());
        return list;
    }
    Variant::Map map;
    for (const auto& [k, c] : node->children) map.emplace(k, ValueOf(c.get()));
    return map;
}

nlohmann::json ExportOf(const SnapshotNode* node) {
    if (!node) return nullptr;
    nlohmann::json out;
    if (node->children.empty()) {
        // Without a priority the leaf is written bare; with one it needs an object that can hold
        // both.
        if (node->priority.IsNone()) return VariantToJson(node->leaf);
        out = nlohmann::json::object();
        out[".value"] = VariantToJson(node->leaf);
    } else {
        out = nlohmann::json::object();
        for (const auto& [k, c] : node->children) out[k] = ExportOf(c.get());
    }
    if (!node->priority.IsNone()) out[".priority"] = VariantToJson(node->priority);
    return out;
}

// Gives Priority something to refer to when there is no node; being static, it outlives the call.
const Variant& NoValue() {
    static const Variant none;
    return none;
}

}  // namespace

Snapshot Snapshot::FromJson(std::string key, const nlohmann::json& j) {
    return Snapshot(std::move(key), NodeFromJson(j));
}

Variant Snapshot::Value() const {
    return ValueOf(node_.get());
}

const Variant& Snapshot::Priority() const {
    return node_ ? node_->priority : NoValue();
}

std::vector<Snapshot> Snapshot::Children() const {
    std::vector<Snapshot> out;
    if (!node_) return out;
    out.reserve(node_->children.size());
    for (const auto& [k, c] : node_->children) out.emplace_back(k, c);
    return out;
}

Snapshot Snapshot::Child(const std::string& path) const {
    auto steps = SplitPath(path);
    // An empty path keeps this snapshot's own key, and steps.back() below needs at least one step.
    if (steps.empty()) return *this;
    std::shared_ptr<const SnapshotNode> found = node_;
    for (const auto& step : steps) {
        std::shared_ptr<const SnapshotNode> next;
        if (found)
            for (const auto& [k, c] : found->children)
                if (k == step) {
                    next = c;
                    break;
                }
        // Once a step is missing, found stays null for the remaining steps and the result is
        // absent.
        found = next;
    }
    return Snapshot(steps.back(), found);
}

std::string Snapshot::GetRawJsonValue() const {
    return VariantToJson(Value()).dump();
}

nlohmann::json Snapshot::ExportJson() const {
    return ExportOf(node_.get());
}

Snapshot Snapshot::Sorted(const Order& order) const {
    if (!node_ || node_->children.empty()) return *this;
    // Only this node and its child list are copied; the subtrees stay shared, and other snapshots
    // of the node keep their order.
    auto copy = std::make_shared<SnapshotNode>(*node_);
    SortChildren(copy->children, order);
    return Snapshot(key_, copy);
}

}  // namespace cloud
