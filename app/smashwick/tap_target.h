// Where a scripted tap on a named object lands on the screen.
#pragma once

#include <optional>
#include <string>

#include "engine/core/math.h"

namespace smashwick {

// The centre of the object's UI rect on the screen; for an object with a sprite or a collider
// and no UI rect, its world position seen through the main camera. nullopt when no active object
// has that name, or it is neither UI nor visible in the world.
std::optional<engine::Vec2> LocateTapTarget(const std::string& name);

}  // namespace smashwick
