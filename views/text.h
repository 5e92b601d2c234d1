// TEXT: a typewriter. When its object starts it takes the text of the UI text on its object (or
// the first one among its children), clears it and types it back one character every
// `deltaInSeconds` seconds. Characters are whole UTF-8 code points, so a text with accents never
// shows half a letter. Each step appends to what the UI text holds at that moment, so anything
// written into it meanwhile stays in front.
//
// Raising TEXT::Reset restarts every live typewriter from the UI text's current content. A reset
// that arrives mid-typing cancels the step already scheduled, so the restarted text types at its
// normal pace instead of two steps at a time.
//
// It lives in namespace widgets, declared with a TEXT macro set aside.
#pragma once

#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/ref.h"

namespace engine {
class UiText;
}

// DEBUG and TEXT may be macros in a port's build (engine/core/macro_names.h).
#pragma push_macro("TEXT")
#undef TEXT

namespace widgets {

class TEXT : public engine::Component {
  public:
    using RESET = engine::Event<>;
    static inline RESET Reset;

    float deltaInSeconds = 0.05f;
    // Spaces that follow a typed character are typed with it, at no extra delay.
    bool skipSpaces = false;

    void AddNextChar();
    void OnReset();

    void Start() override;
    void OnDestroy() override;

  private:
    // Takes the text to type from the UI element and clears it; false when there is none.
    bool Capture();
    void ScheduleNext();

    engine::Ref<engine::UiText> text;
    std::string textValue;
    // Byte offset into textValue of the next character to type.
    std::size_t charIndex = 0;
};

}  // namespace widgets

#pragma pop_macro("TEXT")
