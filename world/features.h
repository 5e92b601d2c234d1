// FeatureRegistry: the remote feature switches and factors the game reads (ExplosionFactor,
// SceneEditorDisabled, ...), looked up by name with a default.
//
// The registry belongs to the world because the world's own parts read it (GameRules'
// explosion factor, FEATUREENABLE); it knows nothing of where the features come from. The online
// library fills it (SERVER::AcquireFeatures in online/) and keeps it current.
//
// Threads: the acquisition publishes on a worker thread while the main thread looks features
// up. The registry is an immutable list published as a whole (cloud::Latest), so a
// reader sees either the old list or the new one, never a half-built one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloud/latest.h"
#include "cloud/snapshot.h"
#include "cloud/variant.h"

class FeatureRegistry {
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
    static inline cloud::Latest<std::shared_ptr<const FeatureList>> features_;
};
