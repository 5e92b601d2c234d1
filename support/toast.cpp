#include "support/toast.h"

#include "engine/platform/log.h"
#include "engine/render/toast_widget.h"

void TOAST::Show(const std::string& message) {
    if (debug) engine::Log::Debug("Show Toast: " + message);
    // The callers are service start-ups and button handlers that must carry on whatever the
    // widget does, so no failure of it may reach them.
    try {
        engine::ToastWidget::Show(message);
    } catch (...) {
    }
}

void TOAST::Init() {
    if (!initDone) initDone = true;
}
