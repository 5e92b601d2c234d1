// A push button. A click is a press and a release of the primary pointer over the same button
// while it is interactable; releasing elsewhere cancels it. While held it shows pressedColor.
#pragma once

#include "engine/render/selectable.h"
#include "engine/render/ui_event.h"

namespace engine {

class Button : public Selectable {
  public:
    UiEvent<> onClick;

    // Shorthands for onClick.
    template <class... A>
    auto AddListener(A&&... a) {
        return onClick.AddListener(std::forward<A>(a)...);
    }
    template <class... A>
    void RemoveListener(A&&... a) {
        onClick.RemoveListener(std::forward<A>(a)...);
    }
    void RemoveAllListeners() { onClick.RemoveAllListeners(); }

    // Calls the listeners as a click does (for keyboard shortcuts and tests).
    void Click() { onClick.Invoke(); }

    void OnPointerUp() override;
};

}  // namespace engine
