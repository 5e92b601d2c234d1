/*
 * Turns parsed request JSON into the form the server stores, and stored nodes into what clients
 * read. NormalizeValue walks the input recursively, refusing bad shapes with a message and
 * dropping nulls as it goes; server value markers survive that walk. ContainsServerValue finds
 * them later, and ApplyServerValue computes one from the value stored at its place. Reading goes
 * the other way: Child picks a node by path, Render strips the wrappers from it and Etag hashes
 * it.
 */
#include "server/core/tree_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "server/core/hash.h"

namespace server {
namespace {

// Returns false whatever happens, so a caller can set the message and refuse in one statement; a
// null `error` drops the text.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// `depth` is the number of keys from the root to `input`.
bool TooDeep(const ValueLimits& limits, std::string* error) {
    return Fail(error, "Invalid data; too deep: a value may sit at most " +
                           std::to_string(limits.maxDepth) + " keys below the root");
}

// Recursive step of NormalizeValue. On true, *out is null for an absent node, a scalar, a leaf
// wrapped with its priority, a ".sv" marker or a non-empty object, never an array. On false, *out
// has not been touched.
bool Normalize(const Json& input, int depth, const ValueLimits& limits, Json* out,
               std::string* error) {
    // Every value that is not null ends up as a leaf at `depth` or below, so a value already too
    // deep is refused here, whatever it is; below, each step down checks again.
    if (depth > limits.maxDepth && !input.is_null() && !input.is_discarded())
        return TooDeep(limits, error);
    switch (input.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            *out = nullptr;
            return true;
        case Json::value_t::boolean:
        case Json::value_t::number_integer:
            *out = input;
            return true;
        case Json::value_t::number_unsigned: {
            // The parser delivers non-negative integers as unsigned, so a plain 5 passes here and
            // becomes signed. 9223372036854775807 still fits; 9223372036854775808 is one too many
            // and becomes a double.
            auto u = input.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                *out = static_cast<std::int64_t>(u);
            else
                *out = static_cast<double>(u);
            return true;
        }
        case Json::value_t::number_float:
            if (!std::isfinite(input.get<double>()))
                return Fail(error, "Invalid data; NaN and Infinity are not allowed");
            *out = input;
            return true;
        case Json::value_t::string:
            if (input.get_ref<const std::string&>().size() > limits.maxStringBytes)
                return Fail(error, "Invalid data; a string is longer than 10 MB");
            *out = input;
            return true;
        case Json::value_t::binary:
            return Fail(error, "Invalid data");
        case Json::value_t::array: {
            Json obj = Json::object();
            // Null elements are skipped but the others keep their index: ["a", null, "c"] becomes
            // {"0": "a", "2": "c"}.
            for (std::size_t i = 0; i < input.size(); ++i) {
                Json child;
                if (!Normalize(input[i], depth + 1, limits, &child, error)) return false;
                if (!child.is_null()) obj[std::to_string(i)] = std::move(child);
            }
            *out = obj.empty() ? Json(nullptr) : std::move(obj);
            return true;
        }
        case Json::value_t::object:
            break;
    }
    // Objects alone get this far. The priority is checked before the value, so a bad one is
    // refused even on a node that turns out empty.
    Json priority;
    if (auto p = input.find(".priority"); p != input.end()) {
        if (!IsValidPriority(*p))
            return Fail(error, "Invalid data; .priority must be a number, a string or null");
        priority = *p;
        if (priority.is_number_unsigned())
            priority = Json(static_cast<double>(priority.get<std::uint64_t>()));
    }
    if (auto sv = input.find(".sv"); sv != input.end()) {
        for (auto it = input.begin(); it != input.end(); ++it)
            if (it.key() != ".sv" && it.key() != ".priority")
                return Fail(error, "Invalid data; .sv may not have sibling children");
        const Json& request = *sv;
        // {"increment": 2} passes; {"increment": "2"} and {"increment": 2, "x": 1} do not.
        // ApplyServerValue does not check the amount again and relies on its being a number.
        bool known =
            (request.is_string() && request.get_ref<const std::string&>() == "timestamp") ||
            (request.is_object() && request.size() == 1 && request.contains("increment") &&
             request["increment"].is_number() &&
             (!request["increment"].is_number_float() ||
              std::isfinite(request["increment"].get<double>())));
        if (!known) return Fail(error, "Invalid data; unknown server value " + request.dump());
        Json marker = Json{{".sv", request}};
        if (!priority.is_null()) marker[".priority"] = priority;
        *out = std::move(marker);
        return true;
    }
    if (auto v = input.find(".value"); v != input.end()) {
        for (auto it = input.begin(); it != input.end(); ++it)
            if (it.key() != ".value" && it.key() != ".priority")
                return Fail(error, "Invalid data; .value may not have sibling children");
        Json value;
        // The wrapper adds no key to the path, so the inner value is checked at the same depth.
        if (!Normalize(*v, depth, limits, &value, error)) return false;
        if (value.is_null()) {
            *out = nullptr;
            return true;
        }
        if (value.is_object()) {
            // {".value": {...}} is just the object; a priority beside it belongs to the object.
            if (!priority.is_null()) value[".priority"] = priority;
            *out = std::move(value);
            return true;
        }
        *out = priority.is_null() ? std::move(value)
                                  : Json{{".value", std::move(value)}, {".priority", priority}};
        return true;
    }
    Json obj = Json::object();
    for (auto it = input.begin(); it != input.end(); ++it) {
        const std::string& key = it.key();
        if (key == ".priority") continue;
        std::string why;
        if (!IsValidKey(key, &why))
            return Fail(error, "Invalid data; invalid key \"" + key + "\": " + why);
        Json child;
        if (!Normalize(it.value(), depth + 1, limits, &child, error)) return false;
        // Leaving out null children can empty the parent in turn: {"a": {"b": null}} ends as null.
        if (!child.is_null()) obj[key] = std::move(child);
    }
    if (obj.empty()) {
        *out = nullptr;  // a priority on an absent node is discarded
        return true;
    }
    if (!priority.is_null()) obj[".priority"] = priority;
    *out = std::move(obj);
    return true;
}

// Canonical non-negative integer key ("0", "17", not "017"), as the array rendering needs.
bool ArrayIndex(const std::string& key, std::size_t* index) {
    // With nine digits at most, the largest index is 999999999 and the sum below cannot overflow
    // even a 32-bit size_t.
    if (key.empty() || key.size() > 9) return false;
    if (key.size() > 1 && key[0] == '0') return false;
    std::size_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    *index = v;
    return true;
}

}  // namespace

bool IsValidPriority(const Json& p) {
    if (p.is_null() || p.is_string()) return true;
    if (p.is_number_float()) return std::isfinite(p.get<double>());
    return p.is_number();
}

bool NormalizeValue(const Json& input, int baseDepth, const ValueLimits& limits, Json* out,
                    std::string* error) {
    return Normalize(input, baseDepth, limits, out, error);
}

bool ContainsServerValue(const Json& node) {
    if (!node.is_object()) return false;
    if (node.contains(".sv")) return true;
    for (const auto& child : node)
        if (ContainsServerValue(child)) return true;
    return false;
}

// `sv` is what stood under ".sv". `current` must come without its priority wrapper, since a
// wrapped number would not count as a number here.
bool ApplyServerValue(const Json& sv, const Json& current, std::int64_t nowMs, Json* out,
                      std::string* error) {
    if (sv.is_string() && sv.get_ref<const std::string&>() == "timestamp") {
        *out = nowMs;
        return true;
    }
    if (sv.is_object() && sv.contains("increment")) {
        const Json& d = sv["increment"];
        // Incrementing an absent node or a non-number starts from zero, so the amount itself
        // becomes the value.
        if (!current.is_number()) {
            *out = d;
            return true;
        }
        if (current.is_number_integer() && d.is_number_integer()) {
            std::int64_t a = current.get<std::int64_t>(), b = d.get<std::int64_t>(), r;
            // When the sum leaves int64, as 9223372036854775807 + 1 does, r is not used and the
            // sum is made again in doubles below, at the price of rounding.
            if (!__builtin_add_overflow(a, b, &r)) {
                *out = r;
                return true;
            }
        }
        double r = current.get<double>() + d.get<double>();
        if (!std::isfinite(r)) return Fail(error, "Invalid data; the increment overflows");
        *out = r;
        return true;
    }
    return Fail(error, "Invalid data; unknown server value " + sv.dump());
}

Json Render(const Json& e) {
    if (!e.is_object()) return e;
    if (auto v = e.find(".value"); v != e.end()) return *v;
    std::size_t count = 0, maxIndex = 0;
    bool arrayShaped = true;
    for (auto it = e.begin(); it != e.end(); ++it) {
        if (it.key() == ".priority") continue;
        ++count;
        std::size_t index;
        if (arrayShaped && ArrayIndex(it.key(), &index)) {
            maxIndex = std::max(maxIndex, index);
        } else {
            arrayShaped = false;
        }
    }
    // An array is chosen when every key is an index and at least half the slots would be filled.
    // Keys 0, 1 and 3 give 3 < 6, so an array of four with null at 2; key 2 alone gives 2 < 2,
    // which fails, so it stays an object.
    if (arrayShaped && count > 0 && maxIndex < 2 * count) {
        Json arr = Json::array();
        // The new slots start as null, which is what the missing indexes show.
        arr.get_ref<Json::array_t&>().resize(maxIndex + 1);
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (it.key() == ".priority") continue;
            std::size_t index;
            ArrayIndex(it.key(), &index);
            arr[index] = Render(it.value());
        }
        return arr;
    }
    Json obj = Json::object();
    for (auto it = e.begin(); it != e.end(); ++it)
        if (it.key() != ".priority") obj[it.key()] = Render(it.value());
    return obj;
}

Json Child(const Json& e, const Path& path) {
    const Json* node = &e;
    for (const auto& key : path) {
        // A leaf with a priority is stored as an object, but its members are not children, so a
        // path that goes on below it finds nothing.
        if (!node->is_object() || node->contains(".value")) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return *node;
}

// The result refers into `e`, so the argument must outlive its use; a temporary lasts only to the
// end of the full expression.
const Json& Unwrapped(const Json& e) {
    if (e.is_object()) {
        auto v = e.find(".value");
        if (v != e.end()) return *v;
    }
    return e;
}

Json PriorityOf(const Json& e) {
    if (e.is_object()) {
        auto p = e.find(".priority");
        if (p != e.end()) return *p;
    }
    return nullptr;
}

// Hashes the stored form, so a changed priority changes the etag too. Json objects keep their keys
// sorted, so equal nodes dump to the same text whatever order their children arrived in.
std::string Etag(const Json& e) {
    if (e.is_null()) return "null_etag";
    return Base64(Sha1(e.dump()));
}

}  // namespace server
