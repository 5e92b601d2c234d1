/*
 * Converts between parsed JSON and Variant, and reads JSON text without letting a parse exception
 * escape. Both converters switch on the value's type and call themselves for the elements of a
 * container, so deeper nesting means deeper recursion. ParseJson turns the parser's exception into
 * nullopt, and ErrorTextFromBody builds on it, so a body that isn't JSON just yields no error
 * text. The functions share no state between calls.
 */
#include "cloud/json.h"

#include <cmath>
#include <limits>

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace cloud {

Variant VariantFromJson(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null:
            return {};
        case nlohmann::json::value_t::boolean:
            return j.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return j.get<std::int64_t>();
        case nlohmann::json::value_t::number_unsigned: {
            auto u = j.get<std::uint64_t>();
            // The parser stores non-negative integers as unsigned, so an ordinary 5 arrives here
            // and must become an int64. 9223372036854775809 is above the limit and becomes a
            // double, rounded to 9223372036854775808.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(u);
            return static_cast<double>(u);
        }
        case nlohmann::json::value_t::number_float:
            return j.get<double>();
        case nlohmann::json::value_t::string:
            return j.get<std::string>();
        case nlohmann::json::value_t::object: {
            Variant::Map m;
            for (auto it = j.begin(); it != j.end(); ++it)
                m.emplace(it.key(), VariantFromJson(*it));
            return m;
        }
        case nlohmann::json::value_t::array: {
            Variant::List l;
            l.reserve(j.size());
            for (const auto& e : j) l.push_back(VariantFromJson(e));
            return l;
        }
        // Binary and discarded values end here and give the same default Variant as null.
        default:
            return {};
    }
}

nlohmann::json VariantToJson(const Variant& v) {
    switch (v.GetType()) {
        case Variant::Type::NONE:
            return nullptr;
        case Variant::Type::BOOL:
            return v.AsBool();
        case Variant::Type::INT:
            return v.AsInt();
        case Variant::Type::DOUBLE: {
            double d = v.AsDouble();
            if (!std::isfinite(d)) return nullptr;
            return d;
        }
        case Variant::Type::TEXT:
            return v.AsText();
        case Variant::Type::MAP: {
            // Made an object explicitly: a default-constructed json is null, so an empty map would
            // otherwise be written as null instead of {}. The list case does the same with
            // array().
            nlohmann::json o = nlohmann::json::object();
            for (const auto& [k, e] : v.AsMap()) o[k] = VariantToJson(e);
            return o;
        }
        case Variant::Type::LIST: {
            nlohmann::json a = nlohmann::json::array();
            for (const auto& e : v.AsList()) a.push_back(VariantToJson(e));
            return a;
        }
    }
    return nullptr;
}

std::optional<nlohmann::json> ParseJson(const std::string& text, std::string* error) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
}

std::string ErrorTextFromBody(const std::string& body) {
    auto j = ParseJson(body);
    if (!j || !j->is_object()) return "";
    auto it = j->find("error");
    if (it == j->end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object()) {
        auto m = it->find("message");
        if (m != it->end() && m->is_string()) return m->get<std::string>();
    }
    // An error of another shape is returned as compact JSON: {"error": {"code": 7}} gives
    // {"code":7}.
    return it->dump();
}

}  // namespace cloud
