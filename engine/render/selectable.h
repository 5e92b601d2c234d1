// Base of the interactive controls (Button, Slider): the pressed and disabled looks on a target
// graphic, and the pointer state the UiSystem drives. The UiSystem sends pointer hooks to the
// nearest selectable at or above the UI element under the pointer, so a label or icon inside a
// button presses the button.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/render/ui_graphic.h"

namespace engine {

class Selectable : public Component {
  public:
    bool interactable = true;
    // The graphic tinted by state; nullptr uses the UiImage on the same object, if any.
    Ref<UiGraphic> targetGraphic;
    Color normalColor = Color::White();
    Color pressedColor{0.72f, 0.72f, 0.72f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    bool IsPressed() const { return pressed_; }

    void OnPointerDown() override;
    void OnPointerUp() override;
    void Update() override;
    void OnDestroy() override;

  protected:
    UiGraphic* Target() const;
    void ApplyTint();
    bool pressed_ = false;
};

}  // namespace engine
