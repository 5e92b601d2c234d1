/*
 * Fills one list entry from its app, moves it on swipes and handles its install button. The app
 * has to be assigned before Start runs, because Start copies its picture and texts into the
 * widgets. A swipe goes from Update through the shared Swipe event to OnSwipe.
 */
#include "promotion/crosspromoter.h"

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/platform/open_link.h"
#include "engine/platform/settings.h"
#include "online/analytics.h"
#include "online/appregistration.h"
#include "support/toast.h"

void CROSSPROMOTER::Start() {
    if (appImage) appImage->sprite = app.appImage;
    const engine::Vec3 at = transform().Position();
    transform().SetPosition({at.x, at.y, kDepth});
    if (nameText) nameText->text = app.name;
    if (descriptionText) descriptionText->text = app.description;
    if (installButton) {
        // Named after the app, so each entry's button can be told apart (and tapped by name).
        installButton->object().name = "Install " + app.name;
        installButton->AddListener(this, &CROSSPROMOTER::Download);
    }
    Swipe.Subscribe(this, &CROSSPROMOTER::OnSwipe);
}

void CROSSPROMOTER::Update() {
    // The press is stored before the release is tested, so both in one frame give a distance of 0
    // and no swipe. Pressed at 200 and released at 215, d is 15 and raises +0.75; exactly 10
    // raises nothing.
    if (engine::Input::GetPointerDown()) yBefore = engine::Input::PointerPosition().y;
    if (engine::Input::GetPointerUp()) {
        const float d = engine::Input::PointerPosition().y - yBefore;
        if (d > kSwipePixels) Swipe.Raise(kSwipeShift);
        if (d < -kSwipePixels) Swipe.Raise(-kSwipeShift);
    }
}

void CROSSPROMOTER::OnDestroy() {
    // Swipe is static and outlives the entry, so it must not keep a destroyed listener.
    Swipe.Unsubscribe(this, &CROSSPROMOTER::OnSwipe);
}

void CROSSPROMOTER::OnSwipe(float y) {
    const engine::Vec3 at = transform().Position();
    transform().SetPosition({at.x, at.y + y, at.z});
}

void CROSSPROMOTER::Download() {
    engine::OpenLink(app.link);
    ANALYTICS::LogEvent("CrossPromotion_clicked");
    TOAST::Show(kThanks);
    // The mark goes to the store as it is, without the wrapper's upper-casing.
    engine::Settings::Instance().SetString(CROSSPROMOTION::ProjectName(app.project), "download");
    std::string id = app.GetBundleID();
    APPREGISTRATION::Log(id.empty() ? CROSSPROMOTION::ProjectName(app.project) : id);
}
