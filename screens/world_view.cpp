/*
 * Publishes the loaded screen through a static pointer and hands banner messages to FADE; without
 * an instance or banner they are only logged.
 */
#include "screens/world_view.h"

#include "engine/platform/log.h"
#include "screens/fade.h"

void WorldView::Awake() {
    me = this;
}

void WorldView::OnDestroy() {
    // Only the published instance clears the pointer, so a newer one survives the old one's end.
    if (me == this) me = nullptr;
}

WorldView::~WorldView() {
    if (me == this) me = nullptr;
}

void WorldView::SetExplanationText(const std::string& text, float duration) {
    engine::UiText* banner = me ? me->explanationText.Get() : nullptr;
    if (!banner) {
        engine::Log::Debug("No play screen banner for the message \"" + text + "\"");
        return;
    }
    FADE::SetBannerText(*banner, text, duration);
}
