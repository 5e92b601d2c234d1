// The orders of the hosted database, applied on the client because a REST answer is an
// unordered JSON object. Keys: integer-like keys (-?[0-9]{1,10} within 32 bits) first by
// number, equal numbers shorter text first, then the rest by code point. Values: none, false,
// true, numbers, texts, objects (objects all equal), ties by key. Priorities: none, numbers,
// texts, ties by key.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cloud/variant.h"

namespace cloud {

struct SnapshotNode;

enum class OrderKind { KEY, VALUE, PRIORITY, CHILD };

struct Order {
    OrderKind kind = OrderKind::KEY;
    std::string child;  // for CHILD: a child name or a deep path "a/b"
};

// Negative, zero or positive like strcmp.
int CompareKeys(const std::string& a, const std::string& b);
// Plain values; maps and lists count as objects.
int CompareValues(const Variant& a, const Variant& b);
int ComparePriorities(const Variant& a, const Variant& b);

// The 32-bit integer an integer-like key stands for, or nullopt.
std::optional<std::int32_t> IntegerKey(const std::string& key);

using SnapshotChildren = std::vector<std::pair<std::string, std::shared_ptr<const SnapshotNode>>>;
void SortChildren(SnapshotChildren& children, const Order& order);

}  // namespace cloud
