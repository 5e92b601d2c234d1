// WorldView: the controller of the play screen. Its single instance is reached through `me`
// while the screen is loaded.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"

class WorldView : public engine::Component {
  public:
    // The instance of the loaded play screen; nullptr while no play screen is loaded.
    static inline WorldView* me = nullptr;

    // The explanation banner: a UI text with a FADE whose first child holds a second text and
    // FADE.
    engine::Ref<engine::UiText> explanationText;
    // Parents of the tool objects and of the summoned effects made during play.
    engine::Ref<engine::Object> toolHolder;
    engine::Ref<engine::Object> particleHolder;

    // Shows `text` on the banner, fading over `duration` seconds. Without a loaded play screen
    // there is no banner, and the message is dropped.
    static void SetExplanationText(const std::string& text, float duration);

    void Awake() override;
    void OnDestroy() override;
    ~WorldView() override;
};
