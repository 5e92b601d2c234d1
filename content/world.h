// The round world every building stands in: the planet (a static circle of radius 245 around
// (0, -250), the circle the height measure is taken from), the grassy island on its top where
// buildings stand, and the sea all around the island that swallows whatever falls in.
#pragma once

namespace engine {
class Object;
}

namespace content {

// Blocks stand on the island within this arc length of the top of the planet (x = 0); the sea
// begins at kSeaStart and runs all the way round to the island's other shore.
inline constexpr float kIslandHalfWidth = 15;
inline constexpr float kSeaStart = 15.5f;
// The sea's trigger reaches a little above the ground circle, so a block that comes to rest on
// the ground beyond the shore touches it; the water drawn ends just below the island's grass.
inline constexpr float kSeaTop = 245.12f;
inline constexpr float kSeaBottom = 243;

struct WorldObjects {
    engine::Object* ground = nullptr;          // "Ground": the planet's collider and sprites
    engine::Object* sea = nullptr;             // "Sea": triggers with the Sea component
    engine::Object* materialHolder = nullptr;  // "MaterialHolder": the parent for the blocks
};

// Builds the world into the current screen. The pictures are drawn once per process and shared.
WorldObjects BuildWorld();

}  // namespace content
