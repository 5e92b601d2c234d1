/*
 * Passes each message to the engine's toast widget, logging it first when debug is set.
 */
#include "support/toast.h"

#include "engine/platform/log.h"
#include "engine/render/toast_widget.h"

void TOAST::Show(const std::string& message) {
    if (debug) engine::Log::Debug("Show Toast: " + message);
    engine::ToastWidget::Show(message);
}

void TOAST::Init() {
    if (!initDone) initDone = true;
}
