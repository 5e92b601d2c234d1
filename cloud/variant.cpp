#include "cloud/variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cloud/json.h"
#include "engine/platform/numbers.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace cloud {

std::string FormatDouble(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto r = engine::ToChars(buf, buf + sizeof buf, d);
    // r.ptr marks the end of the written characters, so the buffer needs no terminating zero.
    return std::string(buf, r.ptr);
}

double Variant::AsDouble() const {
    if (IsInt()) return static_cast<double>(AsInt());
    // For a value that is neither int nor double, std::get throws std::bad_variant_access.
    return std::get<double>(v_);
}

std::string Variant::ToString() const {
    switch (GetType()) {
        case Type::NONE:
            return "";
        case Type::BOOL:
            return AsBool() ? "True" : "False";
        case Type::INT:
            return std::to_string(AsInt());
        case Type::DOUBLE:
            return FormatDouble(std::get<double>(v_));
        case Type::TEXT:
            return AsText();
        case Type::MAP:
        case Type::LIST:
            return VariantToJson(*this).dump();
    }
    return "";
}

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::int64_t> Variant::ToInt64() const {
    if (IsInt()) return AsInt();
    // Going through the text lets a whole-valued double pass: 30.0 becomes "30" and then 30, while
    // 30.5 stops at the point and gives nullopt. The string must be a named local because s points
    // into it.
    std::string text = ToString();
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::int64_t out = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return out;
}

std::optional<double> Variant::ToDouble() const {
    if (IsNumber()) return AsDouble();
    if (!IsText()) return std::nullopt;
    std::string_view s = Trim(AsText());
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double out = 0;
    // FromChars never consults the locale, which keeps "." the decimal point everywhere.
    auto r = engine::FromChars(s.data(), s.data() + s.size(), out);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return out;
}

}  // namespace cloud
