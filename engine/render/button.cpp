/*
 * Turns a pointer release into a click, taking the pressed state before the base handler runs.
 */
#include "engine/render/button.h"

#include "engine/render/ui_system.h"

namespace engine {

void Button::OnPointerUp() {
    bool wasPressed = pressed_;
    Selectable::OnPointerUp();
    if (wasPressed && interactable && enabled && UiSystem::HoveredObject() == &object())
        onClick.Invoke();
}

}  // namespace engine
