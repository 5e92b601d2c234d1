#include "world/feature_enable.h"

#include "engine/core/object.h"
#include "engine/platform/log.h"
#include "world/features.h"

void FEATUREENABLE::Start() {
    Init();
}

void FEATUREENABLE::Init() {
    if (!FeatureRegistry::HasFeatures()) {
        // Scheduled calls run whatever the object's activity, so the retry keeps going on an
        // object the screen data left hidden.
        Invoke("Init", retryDelay, [this] { Init(); });
        return;
    }
    const cloud::Variant hide = FeatureRegistry::GetFeature(featureName);
    if (!hide.IsBool()) {
        // A switch that is not a boolean (a number or a text in the database) cannot say
        // whether to hide; the object keeps the state the screen gave it.
        engine::Log::Warning("Feature " + featureName + " is not a boolean: " + hide.ToString());
        return;
    }
    object().SetActive(!hide.AsBool());
}
