// SceneEditorView: the controller of the scene editor screen. Its single instance is reached
// through `me` while the screen is loaded.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"

class SceneEditorView : public engine::Component {
  public:
    // The instance of the loaded scene editor; nullptr while no scene editor is loaded.
    static inline SceneEditorView* me = nullptr;

    // The explanation banner: a UI text with a FADE whose first child holds a second text and
    // FADE.
    engine::Ref<engine::UiText> explanationText;

    // Shows `text` on the banner, fading over `duration` seconds. Without a loaded scene editor
    // there is no banner, and the message is dropped.
    static void SetExplanationText(const std::string& text, float duration);

    void Awake() override;
    void OnDestroy() override;
    ~SceneEditorView() override;
};
