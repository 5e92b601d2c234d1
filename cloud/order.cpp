#include "cloud/order.h"

#include <algorithm>
#include <charconv>

#include "cloud/snapshot.h"
#include "cloud/url.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace cloud {

// Leading zeros are accepted, so "007" gives 7. A lone "-" has no digits and is refused, as is
// "2147483648", which has ten digits but exceeds 32 bits.
std::optional<std::int32_t> IntegerKey(const std::string& key) {
    std::size_t digits = key.size() - (!key.empty() && key[0] == '-' ? 1 : 0);
    if (digits < 1 || digits > 10) return std::nullopt;
    for (std::size_t i = key.size() - digits; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9') return std::nullopt;
    // Ten digits can exceed 32 bits, so the number is parsed in 64 and range-checked afterwards.
    std::int64_t n = 0;
    auto r = std::from_chars(key.data(), key.data() + key.size(), n);
    if (r.ec != std::errc() || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(n);
}

namespace {

template <class T>
int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// False and true have ranks of their own, so equal ranks already mean equal booleans. Integers and
// doubles share one rank and are compared by number.
int Rank(const Variant& v) {
    switch (v.GetType()) {
        case Variant::Type::NONE:
            return 0;
        case Variant::Type::BOOL:
            return v.AsBool() ? 2 : 1;
        case Variant::Type::INT:
        case Variant::Type::DOUBLE:
            return 3;
        case Variant::Type::TEXT:
            return 4;
        default:
            return 5;
    }
}

int CompareNumbers(const Variant& a, const Variant& b) {
    // Two integers are compared exactly; as doubles, 9007199254740993 and 9007199254740992 would
    // come out equal.
    if (a.IsInt() && b.IsInt()) return Sign(a.AsInt(), b.AsInt());
    return Sign(a.AsDouble(), b.AsDouble());
}

// The value a node sorts by: its leaf, an empty map standing for "an object", or none.
Variant SortValue(const SnapshotNode* node) {
    if (!node) return {};
    if (!node->children.empty()) return Variant::Map{};
    return node->leaf;
}

// An empty path returns the node itself, which lets ordering by value share the code for ordering
// by child. A missing step gives null, and SortValue turns that into none, which sorts first.
const SnapshotNode* Descend(const SnapshotNode* node, const std::vector<std::string>& path) {
    for (const auto& step : path) {
        if (!node) return nullptr;
        const SnapshotNode* next = nullptr;
        for (const auto& [k, c] : node->children)
            if (k == step) {
                next = c.get();
                break;
            }
        node = next;
    }
    return node;
}

}  // namespace

// "9" comes before "10" by number, "7" before "07" by length, and both before "a". The byte
// comparison of the remaining keys matches code point order for UTF-8 text.
int CompareKeys(const std::string& a, const std::string& b) {
    auto ia = IntegerKey(a), ib = IntegerKey(b);
    if (ia && ib) {
        if (*ia != *ib) return Sign(*ia, *ib);
        return Sign(a.size(), b.size());
    }
    if (ia) return -1;
    if (ib) return 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int CompareValues(const Variant& a, const Variant& b) {
    int ra = Rank(a), rb = Rank(b);
    if (ra != rb) return Sign(ra, rb);
    if (ra == 3) return CompareNumbers(a, b);
    if (ra == 4) {
        int c = a.AsText().compare(b.AsText());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

int ComparePriorities(const Variant& a, const Variant& b) {
    // Anything that is neither number nor text, booleans included, ranks as no priority.
    auto rank = [](const Variant& v) { return v.IsNumber() ? 1 : (v.IsText() ? 2 : 0); };
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return Sign(ra, rb);
    if (ra == 1) return CompareNumbers(a, b);
    if (ra == 2) {
        int c = a.AsText().compare(b.AsText());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

void SortChildren(SnapshotChildren& children, const Order& order) {
    auto byKey = [](const auto& x, const auto& y) { return CompareKeys(x.first, y.first) < 0; };
    switch (order.kind) {
        case OrderKind::KEY:
            std::stable_sort(children.begin(), children.end(), byKey);
            return;
        case OrderKind::PRIORITY:
            std::stable_sort(children.begin(), children.end(), [](const auto& x, const auto& y) {
                int c = ComparePriorities(x.second->priority, y.second->priority);
                return c ? c < 0 : CompareKeys(x.first, y.first) < 0;
            });
            return;
        case OrderKind::VALUE:
        case OrderKind::CHILD: {
            std::vector<std::string> path;
            if (order.kind == OrderKind::CHILD) path = SplitPath(order.child);
            // Sort values are computed once per child rather than once per comparison.
            std::vector<std::pair<Variant, std::size_t>> keyed;
            keyed.reserve(children.size());
            for (std::size_t i = 0; i < children.size(); ++i)
                keyed.emplace_back(SortValue(Descend(children[i].second.get(), path)), i);
            // Sorts value and index pairs while the children stay in place, because the tie-break
            // looks up their keys by index.
            std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
                int c = CompareValues(x.first, y.first);
                return c ? c < 0
                         : CompareKeys(children[x.second].first, children[y.second].first) < 0;
            });
            SnapshotChildren sorted;
            sorted.reserve(children.size());
            // Moving starts only once the sort is done, and each index occurs once, so no child is
            // read after being moved from.
            for (const auto& k : keyed) sorted.push_back(std::move(children[k.second]));
            children = std::move(sorted);
            return;
        }
    }
}

}  // namespace cloud
