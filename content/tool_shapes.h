// The sizes, in world units, that a tool's sprite is painted at and its collider is made to:
// shared by the painting (tool_sprites.cpp) and the templates (tools.cpp), so the two never
// drift apart.
#pragma once

#include "engine/core/math.h"

namespace content::tool_shapes {

inline constexpr float kBombRadius = 0.3f;  // the bomb and the proximity bomb
inline constexpr engine::Vec2 kRemoteSize{0.56f, 0.36f};
// The remote bomb's LED centre from the body's centre.
inline constexpr engine::Vec2 kRemoteLed{0.14f, -0.02f};
inline constexpr engine::Vec2 kStickSize{0.24f, 0.84f};   // dynamite
inline constexpr engine::Vec2 kBundleSize{0.86f, 0.86f};  // mega dynamite
inline constexpr engine::Vec2 kNukeSize{0.6f, 1.3f};
inline constexpr float kMeteorRadius = 0.6f;
inline constexpr float kBallRadius = 0.4f;

}  // namespace content::tool_shapes
