/*
 * Sends static log calls to the text of the newest panel, which Awake registers.
 */
#include "views/debug.h"

#include "engine/core/macro_names.h"  // last: DEBUG below is ours

namespace widgets {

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
    // A newer panel may have taken over; destroying an older one must not disconnect it.
    if (me == this) me = nullptr;
}

}  // namespace widgets
