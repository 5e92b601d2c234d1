// SERVER: the process-wide access to the hosted services. This part holds the remote feature
// registry: named switches and factors read from the database once at start-up, looked up by
// name with a default everywhere the game needs them. The registry lives in world/ because the
// world's own users (GameRules::explosionFactor, FEATUREENABLE) must reach it; the database
// members join this class in online/.
//
// Threads: the acquisition fills the registry on a worker thread while the main thread looks
// features up. The registry is an immutable list published as a whole (an atomic shared_ptr
// swap), so a reader sees either the old list or the new one, never a half-built one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloud/variant.h"

namespace cloud {
class Snapshot;
}

class SERVER {
  public:
    struct FEATURE {
        enum class SEVERITY { CRITICAL = 0, RISKY = 1, NOT_CRITICAL = 2 };

        std::string name;
        cloud::Variant value;
        SEVERITY severity = SEVERITY::CRITICAL;

        explicit FEATURE(std::string featureName);
        FEATURE(std::string featureName, cloud::Variant featureValue, SEVERITY featureSeverity);
        // From a feature node: the key, the value of its child "Value" (none without one),
        // CRITICAL.
        explicit FEATURE(const cloud::Snapshot& featureSnapshot);

        // The typed value: a boolean for "true"/"false" in any case, a 32-bit float (as a
        // double) for a decimal number in the invariant format, else the stored value.
        cloud::Variant GetValue() const;
    };
    using FeatureList = std::vector<FEATURE>;

    // The registry, or nullptr until the first acquisition. Readers take one snapshot and keep
    // using it; writers publish a whole new list.
    static std::shared_ptr<const FeatureList> features();
    static void SetFeatures(std::shared_ptr<const FeatureList> list);

    // True once a registry exists, even an empty one.
    static bool HasFeatures();
    // The typed value of the first feature named exactly `featureName` (even when it is none),
    // else `defaultValue`.
    static cloud::Variant GetFeature(const std::string& featureName,
                                     const cloud::Variant& defaultValue);
    static cloud::Variant GetFeature(const std::string& featureName);  // default false
    // Replaces the first entry named `featureName` by one built from the snapshot (or from the
    // value); a name the registry does not hold, or no registry, changes nothing.
    static void OverrideFeature(const std::string& featureName,
                                const cloud::Snapshot& featureSnapshot);
    static void OverrideFeature(const std::string& featureName, const cloud::Variant& value);

    // The typing rule of FEATURE::GetValue on a bare value.
    static cloud::Variant TypeValue(const cloud::Variant& stored);

  private:
    static void Replace(const std::string& featureName, FEATURE feature);
    static inline std::shared_ptr<const FeatureList> features_;
};
