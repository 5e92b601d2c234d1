#include "views/debug.h"

engine::UiText* DEBUG::Text() {
    return me ? me->debugText.Get() : nullptr;
}

void DEBUG::AddDebugLog(const std::string& text) {
    if (engine::UiText* t = Text()) t->text += text + "\n";
}

void DEBUG::SetDebugLog(const std::string& text) {
    if (engine::UiText* t = Text()) t->text = text;
}

void DEBUG::ResetDebugLog(const std::string& /*text*/) {
    if (engine::UiText* t = Text()) t->text.clear();
}

void DEBUG::Awake() {
    me = this;
}

void DEBUG::OnDestroy() {
    if (me == this) me = nullptr;
}
