/*
 * Publishes the loaded screen through a static pointer and forwards banner messages to FADE; a
 * missing instance or banner is only logged.
 */
#include "screens/scene_editor_view.h"

#include "engine/platform/log.h"
#include "screens/fade.h"

void SceneEditorView::Awake() {
    me = this;
}

void SceneEditorView::OnDestroy() {
    // The comparison keeps an old instance from clearing a pointer that a newer Awake has set.
    if (me == this) me = nullptr;
}

SceneEditorView::~SceneEditorView() {
    if (me == this) me = nullptr;
}

void SceneEditorView::SetExplanationText(const std::string& text, float duration) {
    engine::UiText* banner = me ? me->explanationText.Get() : nullptr;
    if (!banner) {
        engine::Log::Debug("No scene editor banner for the message \"" + text + "\"");
        return;
    }
    FADE::SetBannerText(*banner, text, duration);
}
