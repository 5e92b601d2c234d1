// An immutable picture of one database node as read or as a listener last heard it: key,
// value, priority and children in order. Copies are cheap (the tree is shared).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cloud/order.h"
#include "cloud/variant.h"

namespace cloud {

// The tree behind snapshots. A node is a leaf (`leaf` set, no children) or has children; an
// absent node is a null pointer. Children are held in the order the snapshot presents them.
struct SnapshotNode {
    Variant leaf;
    Variant priority;
    std::vector<std::pair<std::string, std::shared_ptr<const SnapshotNode>>> children;
};

class Snapshot {
  public:
    Snapshot() = default;  // an absent node with an empty key
    Snapshot(std::string key, std::shared_ptr<const SnapshotNode> node)
        : key_(std::move(key)), node_(std::move(node)) {}

    // Reads the export form (`{".value": v, ".priority": p}`, `.priority` members) as well as
    // plain JSON; arrays are read as objects keyed "0", "1", … with null entries dropped.
    // Children come in key order at every level.
    static Snapshot FromJson(std::string key, const nlohmann::json& j);

    const std::string& Key() const { return key_; }
    bool Exists() const { return node_ != nullptr; }
    // The value without priorities: a leaf's value, or a map of the children's values. A map
    // whose keys are all canonical non-negative integers with the largest below twice the
    // count reads as a list (holes are none), as the hosted database renders arrays.
    Variant Value() const;
    const Variant& Priority() const;
    bool HasChildren() const { return node_ && !node_->children.empty(); }
    std::size_t ChildrenCount() const { return node_ ? node_->children.size() : 0; }
    // In the order of the read: by the query's order for a query's result, else by key.
    std::vector<Snapshot> Children() const;
    // `path` may contain "/"; an absent child is a non-existing snapshot keyed by the last step.
    Snapshot Child(const std::string& path) const;
    bool HasChild(const std::string& path) const { return Child(path).Exists(); }
    // The plain JSON of Value() ("null" when absent).
    std::string GetRawJsonValue() const;
    // JSON with priorities in the export form.
    nlohmann::json ExportJson() const;

    // A copy whose direct children are ordered by `order` (deeper levels stay in key order).
    Snapshot Sorted(const Order& order) const;

    const std::shared_ptr<const SnapshotNode>& Node() const { return node_; }

  private:
    std::string key_;
    std::shared_ptr<const SnapshotNode> node_;
};

}  // namespace cloud
