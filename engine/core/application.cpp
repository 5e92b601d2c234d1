/*
 * Stores the current frame number as the pending quit request.
 */
#include "engine/core/application.h"

#include "engine/core/time.h"

namespace engine {

void Application::Quit() {
    if (!quitFrame_) quitFrame_ = Time::frameCount();
}

}  // namespace engine
