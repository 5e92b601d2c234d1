/*
 * Picks one of three tints from interactable and pressed_ and writes it to the target graphic. The
 * pointer hooks apply it at once; Update repeats it, so direct changes to the public fields show
 * too.
 */
#include "engine/render/selectable.h"

#include "engine/core/object.h"

namespace engine {

UiGraphic* Selectable::Target() const {
    if (UiGraphic* g = targetGraphic.Get()) return g;
    return object().GetComponent<UiImage>();
}

void Selectable::ApplyTint() {
    UiGraphic* g = Target();
    if (!g) return;
    // Disabled wins over pressed.
    if (!interactable)
        g->stateTint = disabledColor;
    else if (pressed_)
        g->stateTint = pressedColor;
    else
        g->stateTint = normalColor;
}

void Selectable::OnPointerDown() {
    if (!interactable) return;
    pressed_ = true;
    ApplyTint();
}

void Selectable::OnPointerUp() {
    pressed_ = false;
    ApplyTint();
}

void Selectable::Update() {
    ApplyTint();
}

void Selectable::OnDestroy() {
    if (UiGraphic* g = targetGraphic.Get()) g->stateTint = Color::White();
}

}  // namespace engine
