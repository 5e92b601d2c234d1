// The dynamically typed value the hosted database delivers: none, boolean, 64-bit integer,
// double, text, a map of named values or a list. Values copy deeply; they are plain data and
// safe to hand from a worker thread to the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// DEBUG and TEXT may be macros in a port's build (engine/core/macro_names.h).
#pragma push_macro("TEXT")
#undef TEXT

namespace cloud {

class Variant {
  public:
    enum class Type { NONE, BOOL, INT, DOUBLE, TEXT, MAP, LIST };
    using Map = std::map<std::string, Variant>;
    using List = std::vector<Variant>;

    Variant() = default;
    Variant(std::nullptr_t) {}
    Variant(bool b) : v_(b) {}
    // Every integer type becomes int64 (a `char` is a number here, not text).
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Variant(T i) : v_(static_cast<std::int64_t>(i)) {}
    Variant(double d) : v_(d) {}
    Variant(float f) : v_(static_cast<double>(f)) {}
    Variant(const char* s) : v_(std::string(s)) {}
    Variant(std::string s) : v_(std::move(s)) {}
    Variant(Map m) : v_(std::move(m)) {}
    Variant(List l) : v_(std::move(l)) {}

    Type GetType() const { return static_cast<Type>(v_.index()); }
    bool IsNone() const { return GetType() == Type::NONE; }
    bool IsBool() const { return GetType() == Type::BOOL; }
    bool IsInt() const { return GetType() == Type::INT; }
    bool IsDouble() const { return GetType() == Type::DOUBLE; }
    bool IsNumber() const { return IsInt() || IsDouble(); }
    bool IsText() const { return GetType() == Type::TEXT; }
    bool IsMap() const { return GetType() == Type::MAP; }
    bool IsList() const { return GetType() == Type::LIST; }

    // Typed access. Reading the wrong type is a bug and asserts; the Or-forms are for
    // outside data whose type is not known.
    bool AsBool() const { return std::get<bool>(v_); }
    std::int64_t AsInt() const { return std::get<std::int64_t>(v_); }
    double AsDouble() const;  // int or double
    const std::string& AsText() const { return std::get<std::string>(v_); }
    const Map& AsMap() const { return std::get<Map>(v_); }
    const List& AsList() const { return std::get<List>(v_); }
    Map& AsMap() { return std::get<Map>(v_); }
    List& AsList() { return std::get<List>(v_); }

    // The value's text form: booleans "True" / "False", integers in decimal, doubles in the
    // shortest decimal form that reads back exactly ("." as the point, "30" for 30.0), text
    // unchanged, none as "", maps and lists as compact JSON.
    std::string ToString() const;
    // The text form read as a whole decimal integer (sign allowed, surrounding blanks allowed).
    std::optional<std::int64_t> ToInt64() const;
    // The text form read as a decimal number in the invariant format.
    std::optional<double> ToDouble() const;

    friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Map, List> v_;
};

// Shortest round-trip decimal text of a double ("0.1", "30", "1e+300").
std::string FormatDouble(double d);

}  // namespace cloud

#pragma pop_macro("TEXT")
