/*
 * Both methods pass straight through to the shared settings store, caching nothing.
 */
#include "online/consent.h"

#include "engine/platform/settings.h"

bool PrivacyConsent::Given() {
    return engine::Settings::Instance().Has(key);
}

void PrivacyConsent::Store() {
    engine::Settings::Instance().SetString(key, text);
}
