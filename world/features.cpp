// The feature registry: the records, their typing rule and the lookups.
#include "world/features.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "cloud/snapshot.h"
#include "engine/platform/numbers.h"
#include "online/server.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::optional<bool> ReadBool(std::string_view text) {
    text = Trim(text);
    if (EqualsIgnoringCase(text, "true")) return true;
    if (EqualsIgnoringCase(text, "false")) return false;
    return std::nullopt;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number in the invariant format: [sign] digits with "," group separators, an
// optional "." with fraction digits, an optional exponent. The grammar is checked here by hand
// and the cleaned text is converted with from_chars, which never looks at the process locale:
// a device set to a language with a decimal comma must read "2.5" as 2.5 all the same.
std::optional<float> ReadFloat(std::string_view text) {
    text = Trim(text);
    std::string clean;
    clean.reserve(text.size());
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool integerDigits = false;
    if (i < text.size() && IsDigit(text[i])) {
        while (i < text.size() && (IsDigit(text[i]) || text[i] == ',')) {
            if (text[i] != ',') clean += text[i];
            ++i;
        }
        integerDigits = true;
    }
    bool fractionDigits = false;
    if (i < text.size() && text[i] == '.') {
        clean += '.';
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            clean += text[i++];
            fractionDigits = true;
        }
    }
    if (!integerDigits && !fractionDigits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        clean += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
        bool exponentDigits = false;
        while (i < text.size() && IsDigit(text[i])) {
            clean += text[i++];
            exponentDigits = true;
        }
        if (!exponentDigits) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    // Parsed as a double first, so a value beyond the float range saturates to infinity and a
    // tiny one rounds to zero instead of being refused.
    double value = 0;
    auto [end, error] = engine::FromChars(clean.data(), clean.data() + clean.size(), value);
    if (error == std::errc::result_out_of_range) {
        const bool hugeExponent = clean.find("e-") == std::string::npos;
        value = hugeExponent ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != clean.data() + clean.size()) {
        return std::nullopt;
    }
    const float result = static_cast<float>(value);
    return negative ? -result : result;
}

}  // namespace

FeatureRegistry::FEATURE::FEATURE(std::string featureName) : name(std::move(featureName)) {}

FeatureRegistry::FEATURE::FEATURE(std::string featureName, cloud::Variant featureValue,
                                  SEVERITY featureSeverity)
    : name(std::move(featureName)), value(std::move(featureValue)), severity(featureSeverity) {}

FeatureRegistry::FEATURE::FEATURE(const cloud::Snapshot& featureSnapshot)
    : name(featureSnapshot.Key()), severity(SEVERITY::CRITICAL) {
    const cloud::Snapshot child = featureSnapshot.Child("Value");
    if (child.Exists()) value = child.Value();
}

cloud::Variant FeatureRegistry::FEATURE::GetValue() const { return TypeValue(value); }

cloud::Variant FeatureRegistry::TypeValue(const cloud::Variant& stored) {
    // Maps and lists never read as a boolean or a number, and none keeps meaning "no value".
    if (stored.IsNone() || stored.IsMap() || stored.IsList()) return stored;
    const std::string text = stored.ToString();
    if (auto b = ReadBool(text)) return *b;
    if (auto f = ReadFloat(text)) return *f;
    return stored;
}

std::shared_ptr<const FeatureRegistry::FeatureList> FeatureRegistry::features() {
    return features_.Current()->value;
}

void FeatureRegistry::SetFeatures(std::shared_ptr<const FeatureList> list) {
    // Every write is a whole list of its own generation: of two writers the one that began last
    // stays, and a reader never sees half of either.
    features_.Publish(features_.Begin(), std::move(list));
}

bool FeatureRegistry::HasFeatures() { return features() != nullptr; }

cloud::Variant FeatureRegistry::GetFeature(const std::string& featureName,
                                           const cloud::Variant& defaultValue) {
    const auto list = features();
    if (!list) return defaultValue;
    for (const FEATURE& feature : *list) {
        if (feature.name == featureName) return feature.GetValue();
    }
    return defaultValue;
}

cloud::Variant FeatureRegistry::GetFeature(const std::string& featureName) {
    return GetFeature(featureName, cloud::Variant(false));
}

void FeatureRegistry::OverrideFeature(const std::string& featureName,
                                      const cloud::Snapshot& featureSnapshot) {
    Replace(featureName, FEATURE(featureSnapshot));
}

void FeatureRegistry::OverrideFeature(const std::string& featureName, const cloud::Variant& value) {
    Replace(featureName, FEATURE(featureName, value, FEATURE::SEVERITY::CRITICAL));
}

void FeatureRegistry::Replace(const std::string& featureName, FEATURE feature) {
    // Live changes arrive on the main thread; a copy with the one entry replaced is published so
    // a reader holding the old list keeps a consistent one.
    const auto list = features();
    if (!list) return;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if ((*list)[i].name != featureName) continue;
        auto changed = std::make_shared<FeatureList>(*list);
        (*changed)[i] = std::move(feature);
        SetFeatures(std::move(changed));
        return;
    }
}
// clang-format on
