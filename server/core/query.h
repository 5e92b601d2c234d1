#pragma once
// Ordered queries over the children of one node: sort, then range, then limit.

#include <map>
#include <optional>
#include <string>

#include "server/core/tree_value.h"

namespace server {

struct Bound {
    Json value;                      // compared in the query's order
    std::optional<std::string> key;  // the optional second argument: tie-break by key
};

struct Query {
    enum class Order { NONE, KEY, VALUE, PRIORITY, CHILD };
    Order order = Order::NONE;
    Path child;  // for CHILD: the (possibly deep) child path
    std::optional<Bound> startAt, endAt, startAfter, endBefore, equalTo;
    std::optional<std::size_t> limitToFirst, limitToLast;
    bool shallow = false;

    bool HasFilter() const;
};

// Parses the query parameters of a GET. False with a message for a bad query.
bool ParseQuery(const std::multimap<std::string, std::string>& params, Query* out,
                std::string* error);

// Key order: integer-like keys numerically first (shorter text first on equal numbers), then
// the rest in code-point order. Negative when a sorts before b.
int CompareKeys(const std::string& a, const std::string& b);
// Value order for `$value` and child orders: null, false, true, numbers, strings, objects.
int CompareValues(const Json& a, const Json& b);
// Priority order: none, numbers, strings.
int ComparePriorities(const Json& a, const Json& b);

// Applies `query` to `node` (export form) and returns the selected children in export form.
Json ApplyQuery(const Json& node, const Query& query);

}  // namespace server
