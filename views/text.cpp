#include "views/text.h"

#include "engine/core/object.h"
#include "engine/platform/log.h"
#include "engine/render/ui_graphic.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

constexpr const char* kStepName = "AddNextChar";

// Length in bytes of the UTF-8 sequence that starts at `i`. A stray continuation byte counts as
// one character, so broken input still types to its end.
std::size_t CodePointLength(const std::string& s, std::size_t i) {
    auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::size_t end = i + 1;
    while (end < s.size() && end < i + n && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        ++end;
    return end - i;
}

}  // namespace

namespace widgets {

bool TEXT::Capture() {
    text = object().GetComponentInChildren<engine::UiText>();
    if (!text) {
        engine::Log::Error("TEXT on " + object().name + " has no UI text to type into");
        return false;
    }
    textValue = text->text;
    text->text.clear();
    charIndex = 0;
    return true;
}

void TEXT::ScheduleNext() {
    if (textValue.empty()) return;
    Invoke(kStepName, deltaInSeconds, [this] { AddNextChar(); });
}

void TEXT::Start() {
    Reset.Subscribe(this, &TEXT::OnReset);
    if (Capture()) ScheduleNext();
}

void TEXT::OnDestroy() {
    Reset.Unsubscribe(this, &TEXT::OnReset);
}

void TEXT::OnReset() {
    CancelInvoke(kStepName);
    if (Capture()) ScheduleNext();
}

void TEXT::AddNextChar() {
    if (!text || charIndex >= textValue.size()) return;
    std::size_t length = CodePointLength(textValue, charIndex);
    text->text += textValue.substr(charIndex, length);
    charIndex += length;
    if (skipSpaces) {
        while (charIndex < textValue.size() && textValue[charIndex] == ' ') {
            text->text += ' ';
            ++charIndex;
        }
    }
    if (charIndex < textValue.size()) ScheduleNext();
}

}  // namespace widgets
