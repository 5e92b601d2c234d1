// CROSSPROMOTER: one entry of the cross-promotion list: the app's picture, name, description and
// an install button (named "Install <name>") that opens the app's store page, thanks the player
// and records the click. Every entry watches the pointer and turns a vertical swipe into the
// class-wide Swipe, which moves every entry; with eight entries one swipe moves the list by
// 8 x 0.75 = 6 units.
#pragma once

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"
#include "engine/render/button.h"
#include "engine/render/ui_graphic.h"
#include "promotion/crosspromotion.h"

class CROSSPROMOTER : public engine::Component {
  public:
    using SWIPE = engine::Event<float>;
    static inline SWIPE Swipe;

    static constexpr float kSwipePixels = 10;  // a release must move more than this
    static constexpr float kSwipeShift = 0.75f;
    static constexpr float kDepth = 100;
    static constexpr const char* kThanks = "Thank you for checking out my apps :-)";

    CROSSPROMOTION::App app;
    engine::Ref<engine::UiImage> appImage;
    engine::Ref<engine::UiText> nameText;
    engine::Ref<engine::UiText> descriptionText;
    engine::Ref<engine::Button> installButton;

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    void Download();
    void OnSwipe(float y);

  private:
    float yBefore = 0;
};
