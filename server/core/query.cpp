/*
 * Turns request parameters into a Query and runs it over the children of one node. ParseQuery
 * settles orderBy first, because the accepted bounds depend on it, and then checks which
 * parameters may be combined. ApplyQuery pairs each child with its sort value, sorts, drops
 * children outside the bounds, applies the limit and copies the rest. Sorting and bounds share the
 * same comparison functions, so a bound cuts the list where the sort order says it should.
 */
#include "server/core/query.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <vector>

namespace server {
namespace {

// Accepts an optional '-' and 1 to 10 digits that fit in 32 bits, and sets value only on success.
// "007" counts as 7, while "2147483648" has few enough digits but fails the range test.
bool IntegerLike(const std::string& key, std::int64_t* value) {
    std::size_t digits = key.size() - (key.empty() || key[0] != '-' ? 0 : 1);
    if (digits < 1 || digits > 10) return false;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), v);
    // Parsing must reach the end of the key; "12a" stops at the 'a' and stays an ordinary string
    // key.
    if (ec != std::errc() || end != key.data() + key.size()) return false;
    if (key[0] == '+' || (key[0] == '-' && key.size() == 1)) return false;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = v;
    return true;
}

int Sign(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int CompareNumbers(const Json& a, const Json& b) {
    // Integers are compared without going through double, which cannot tell neighbours beyond 2^53
    // apart, such as 9007199254740992 and 9007199254740993.
    if (a.is_number_integer() && b.is_number_integer()) {
        auto x = a.get<std::int64_t>(), y = b.get<std::int64_t>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return Sign(a.get<double>() - b.get<double>());
}

int Rank(const Json& v) {
    if (v.is_null()) return 0;
    // false and true get ranks of their own, so CompareValues orders them by rank alone.
    if (v.is_boolean()) return v.get<bool>() ? 2 : 1;
    if (v.is_number()) return 3;
    if (v.is_string()) return 4;
    return 5;
}

bool ParseBound(const std::string& text, bool keyOrder, Bound* out, std::string* error) {
    // `33,"-Mn7x"` is a value and a key; reading it as the inside of a JSON array covers both.
    Json parsed = Json::parse("[" + text + "]", nullptr, false);
    // Empty text parses as an empty array and is refused here, as are more than two arguments.
    // Malformed JSON comes back as discarded instead of throwing.
    if (parsed.is_discarded() || parsed.empty() || parsed.size() > 2) {
        *error = "Invalid query bound: " + text;
        return false;
    }
    out->value = parsed[0];
    if (out->value.is_structured() ||
        (out->value.is_number_float() && !std::isfinite(out->value.get<double>()))) {
        *error = "Invalid query bound: " + text;
        return false;
    }
    // ApplyQuery reads a key bound as a string, so this must leave a string in value: 33 becomes
    // "33", while 1.5, true and null are refused.
    if (keyOrder && !out->value.is_string()) {
        // Key bounds compare with keys, so numbers are accepted in their text form.
        if (out->value.is_number_integer()) {
            out->value = std::to_string(out->value.get<std::int64_t>());
        } else {
            *error = "Invalid query bound for orderBy=\"$key\": it must be a string";
            return false;
        }
    }
    if (parsed.size() == 2) {
        if (!parsed[1].is_string()) {
            *error = "Invalid query bound: the key argument must be a string";
            return false;
        }
        out->key = parsed[1].get<std::string>();
    }
    return true;
}

// key and node point into the object being queried, so an Item is valid only while that object
// lives unchanged.
struct Item {
    const std::string* key;
    const Json* node;
    Json sortValue;
};

}  // namespace

// A limit of 0 still counts, since the test is whether the optional is set. orderBy and shallow
// are not filters.
bool Query::HasFilter() const {
    return startAt || endAt || startAfter || endBefore || equalTo || limitToFirst || limitToLast;
}

int CompareKeys(const std::string& a, const std::string& b) {
    std::int64_t x = 0, y = 0;
    bool ia = IntegerLike(a, &x), ib = IntegerLike(b, &y);
    if (ia && ib) {
        if (x != y) return x < y ? -1 : 1;
        // Equal numbers can have different spellings, so "7" sorts before "07". The text
        // comparison below separates "-0" from "00", leaving 0 for identical keys only.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (ia != ib) return ia ? -1 : 1;
    // std::string compares bytes as unsigned, which puts valid UTF-8 in code-point order.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareValues(const Json& a, const Json& b) {
    int ra = Rank(a), rb = Rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 3) return CompareNumbers(a, b);
    if (ra == 4) {
        int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

// Anything neither null nor a number is read as a string, so callers must not pass booleans or
// objects.
int ComparePriorities(const Json& a, const Json& b) {
    auto rank = [](const Json& p) { return p.is_null() ? 0 : (p.is_number() ? 1 : 2); };
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 1) return CompareNumbers(a, b);
    if (ra == 2) {
        int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

// Absent parameters leave their fields of q alone. On failure, q may already be partly filled and
// error holds the reason.
bool ParseQuery(const std::multimap<std::string, std::string>& params, Query* q,
                std::string* error) {
    auto get = [&](const char* name) -> const std::string* {
        auto it = params.find(name);
        return it == params.end() ? nullptr : &it->second;
    };
    if (const auto* s = get("shallow")) {
        if (*s != "true" && *s != "false") {
            *error = "shallow must be true or false";
            return false;
        }
        q->shallow = *s == "true";
    }
    if (const auto* o = get("orderBy")) {
        Json parsed = Json::parse(*o, nullptr, false);
        // This catches both malformed JSON and JSON of another type: the quotes are part of the
        // parameter, so a bare $key fails.
        if (!parsed.is_string()) {
            *error = "orderBy must be a valid JSON encoded path";
            return false;
        }
        const std::string& by = parsed.get_ref<const std::string&>();
        if (by == "$key") {
            q->order = Query::Order::KEY;
        } else if (by == "$value") {
            q->order = Query::Order::VALUE;
        } else if (by == "$priority") {
            q->order = Query::Order::PRIORITY;
        } else {
            q->order = Query::Order::CHILD;
            if (!SplitRelativePath(by, false, &q->child, error)) return false;
            // Text such as "/" splits into no keys, which would leave nothing to order by.
            if (q->child.empty()) {
                *error = "orderBy must be a valid JSON encoded path";
                return false;
            }
        }
    }
    bool keyOrder = q->order == Query::Order::KEY;
    struct Named {
        const char* name;
        std::optional<Bound>* slot;
    } bounds[] = {{"startAt", &q->startAt},
                  {"endAt", &q->endAt},
                  {"startAfter", &q->startAfter},
                  {"endBefore", &q->endBefore},
                  {"equalTo", &q->equalTo}};
    for (auto& b : bounds) {
        if (const auto* s = get(b.name)) {
            Bound bound;
            if (!ParseBound(*s, keyOrder, &bound, error)) return false;
            // ComparePriorities would take a boolean for a string, so it is stopped here;
            // ParseBound has already refused objects and arrays.
            if (q->order == Query::Order::PRIORITY && bound.value.is_boolean()) {
                *error = "Invalid query bound for orderBy=\"$priority\"";
                return false;
            }
            *b.slot = std::move(bound);
        }
    }
    struct Limit {
        const char* name;
        std::optional<std::size_t>* slot;
    } limits[] = {{"limitToFirst", &q->limitToFirst}, {"limitToLast", &q->limitToLast}};
    for (auto& l : limits) {
        if (const auto* s = get(l.name)) {
            Json parsed = Json::parse(*s, nullptr, false);
            if (!parsed.is_number_integer() || parsed.get<std::int64_t>() < 0) {
                *error = std::string(l.name) + " must be a non-negative integer";
                return false;
            }
            *l.slot = parsed.get<std::size_t>();
        }
    }
    if (q->limitToFirst && q->limitToLast) {
        *error = "limitToFirst and limitToLast cannot both be defined";
        return false;
    }
    if (q->HasFilter() && q->order == Query::Order::NONE) {
        *error = "orderBy must be defined when other query parameters are defined";
        return false;
    }
    // A filter without an order was refused just above, so this test also keeps shallow apart from
    // all bounds and limits.
    if (q->shallow && q->order != Query::Order::NONE) {
        *error = "Mixing 'shallow' and querying parameters is not supported";
        return false;
    }
    return true;
}

// A leaf, either a plain value or an object with ".value", has no children to select and comes
// back whole. For other nodes the result leaves out the node's own ".priority".
Json ApplyQuery(const Json& node, const Query& q) {
    if (!node.is_object() || node.contains(".value")) return node;
    std::vector<Item> items;
    items.reserve(node.size());
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (it.key() == ".priority") continue;
        Item item{&it.key(), &it.value(), Json()};
        switch (q.order) {
            case Query::Order::VALUE:
                item.sortValue = Unwrapped(it.value());
                break;
            case Query::Order::CHILD:
                item.sortValue = Unwrapped(Child(it.value(), q.child));
                break;
            case Query::Order::PRIORITY:
                item.sortValue = PriorityOf(it.value());
                break;
            // KEY and NONE keep a null sort value. With NONE all values tie, so the children fall
            // into key order.
            default:
                break;
        }
        items.push_back(std::move(item));
    }
    auto compareValue = [&](const Json& a, const Json& b) {
        if (q.order == Query::Order::PRIORITY) return ComparePriorities(a, b);
        return CompareValues(a, b);
    };
    // Position of an item against a bound: <0 before it, 0 on it, >0 after it.
    auto against = [&](const Item& item, const Bound& b) {
        if (q.order == Query::Order::KEY) return CompareKeys(*item.key, b.value.get<std::string>());
        int c = compareValue(item.sortValue, b.value);
        // Without a key, a bound covers all children with that value: startAfter 5 skips each 5.
        // With the key "m", it skips only those 5s whose key is "m" or sorts before it.
        if (c != 0 || !b.key) return c;
        return CompareKeys(*item.key, *b.key);
    };
    auto less = [&](const Item& a, const Item& b) {
        if (q.order != Query::Order::KEY) {
            int c = compareValue(a.sortValue, b.sortValue);
            if (c != 0) return c < 0;
        }
        return CompareKeys(*a.key, *b.key) < 0;
    };
    std::sort(items.begin(), items.end(), less);
    std::vector<const Item*> selected;
    // The pointers refer to elements of items, which must not be sorted or resized from here on.
    selected.reserve(items.size());
    for (const auto& item : items) {
        if (q.startAt && against(item, *q.startAt) < 0) continue;
        if (q.startAfter && against(item, *q.startAfter) <= 0) continue;
        if (q.endAt && against(item, *q.endAt) > 0) continue;
        if (q.endBefore && against(item, *q.endBefore) >= 0) continue;
        if (q.equalTo && against(item, *q.equalTo) != 0) continue;
        selected.push_back(&item);
    }
    std::size_t from = 0, to = selected.size();
    if (q.limitToFirst) to = std::min(to, *q.limitToFirst);
    // The comparison keeps the unsigned subtraction from wrapping. With 5 selected and a limit of
    // 2, from is 3; a limit of 5 or more keeps them all.
    if (q.limitToLast && *q.limitToLast < to) from = to - *q.limitToLast;
    Json out = Json::object();
    for (std::size_t i = from; i < to; ++i) out[*selected[i]->key] = *selected[i]->node;
    return out;
}

}  // namespace server
