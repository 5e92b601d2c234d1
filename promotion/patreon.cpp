/*
 * Looks the supporter link up at each click instead of keeping it.
 */
#include "promotion/patreon.h"

#include "cloud/variant.h"
#include "engine/platform/open_link.h"
#include "world/features.h"

void Patreon::Start() {
    if (patreonButton) patreonButton->AddListener(this, &Patreon::OnPatreon);
}

void Patreon::OnPatreon() {
    const cloud::Variant link =
        FeatureRegistry::GetFeature("PatreonLink", cloud::Variant(std::string()));
    if (!link.IsText()) return;
    const std::string text = link.ToString();
    // The default is an empty text, which passes the type check above and is stopped here.
    if (!text.empty()) engine::OpenLink(text);
}
