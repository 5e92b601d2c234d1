/*
 * Keeps the installed sharing in one function-local static, which owns a reference; Installed
 * lends a pointer without ownership.
 */
#include "world/scene_sharing.h"

#include <utility>

namespace {

std::shared_ptr<SceneSharing>& TheSharing() {
    static std::shared_ptr<SceneSharing> sharing;
    return sharing;
}

}  // namespace

void SceneSharing::Install(std::shared_ptr<SceneSharing> sharing) {
    TheSharing() = std::move(sharing);
}

SceneSharing* SceneSharing::Installed() {
    return TheSharing().get();
}
