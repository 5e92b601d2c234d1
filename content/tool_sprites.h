// The tools' sprites, painted in code at kToolPixelsPerUnit: the nine tools and the extras
// their templates wear (the remote bomb's LED, the proximity bomb's ring, the UFO's beam).
#pragma once

#include <memory>
#include <string>

namespace engine {
struct Sprite;
}  // namespace engine

namespace content {

// Tool sprites are drawn at this many pixels per world unit.
inline constexpr float kToolPixelsPerUnit = 128;

// The sprite of a tool template, or of "RemoteBombLed", "ProximityRing" and "UfoBeam", by name
// (drawn once, then shared); nullptr for an unknown name.
std::shared_ptr<engine::Sprite> ToolSprite(const std::string& name);

}  // namespace content
