// The cross-promotion's part of the consent and intro screens: the install registration starts
// on the consent screen, the first one of every launch; the intro gets the invitation and its
// heart button becomes the supporter button too.
#include "content/layouts/front_layouts.h"
#include "content/promotion.h"
#include "engine/core/object.h"
#include "views/intro_view.h"

namespace content {

void RegisterPromotionAdditions() {
    AddToConsentScreen("APPREGISTRATION", [](const FrontScreen&) { AddAppRegistration(); });
    AddToIntroScreen("FEZZIT_INVITATION", [](const FrontScreen& screen) {
        if (screen.camera) AddInvitation(*screen.camera);
        IntroView* view =
            screen.controller ? screen.controller->GetComponent<IntroView>() : nullptr;
        if (view && view->patreonButton) AddPatreon(*view->patreonButton);
    });
}

}  // namespace content
