// The night sky behind the screens: the "Sky" tile template (a seamless tile of deep-blue sky
// with faint stars, 12 x 6 world units at scale 1, so Sky_Script's 10 x 8 grid at scale 2 spans
// 240 x 96 units around the origin) and the "Star" template (a twinkle that flares up, fades and
// destroys itself after kStarLifetime seconds). Both sprites are drawn by code once and shared.
#pragma once

namespace engine {
class Object;
struct Template;
}  // namespace engine

namespace content {

inline constexpr float kSkyTileWidth = 12;
inline constexpr float kSkyTileHeight = 6;
inline constexpr double kStarLifetime = 1.0;
// How far back a sky made by CreateSky sits: behind every block, tool and effect.
inline constexpr float kSkyZ = 100;

struct SkyTemplates {
    const engine::Template* sky;
    const engine::Template* star;
};

// Registers "Sky" and "Star" (again only when missing, so every screen builder may call it).
SkyTemplates RegisterSkyTemplates();

// A "Sky" object at (0, 0, z) carrying a Sky_Script wired to the two templates; its tiles are
// laid when it starts.
engine::Object* CreateSky(float z = kSkyZ);

}  // namespace content
