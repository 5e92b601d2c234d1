// The six block templates a building is made of, and the sprites they wear. Each block is
// tagged "Material" and carries a Rigidbody2D, one collider, a SpriteRenderer, Material and
// Gravity. Nominal sizes at scale 1 (scenes scale them): Crate 1 x 1, Log 2 x 0.5, Plank
// 2 x 0.25, Rock about 1 across, ConcretePillar 0.5 x 2 (upright), ConcreteBlock 1 x 1.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace engine {
struct Sprite;
struct Template;
}  // namespace engine

namespace content {

// Block sprites are drawn at this many pixels per world unit.
inline constexpr float kBlockPixelsPerUnit = 128;

// The physical make of one block kind.
struct BlockKind {
    const char* name;
    float mass;
    float friction;
    float bounciness;
    engine::Vec2 size;  // nominal bounding size at scale 1
};

// The six kinds in palette order: Crate, Log, Plank, Rock, ConcretePillar, ConcreteBlock.
const std::vector<BlockKind>& BlockKinds();

// Registers the six templates under their names (again only when missing, so it is safe to
// call from every screen builder) and returns them in palette order, ready for
// Assets.materialPrefabs.
std::vector<const engine::Template*> RegisterBlockTemplates();

// The sprite of a block kind by template name (drawn once, then shared); nullptr for an unknown
// name.
std::shared_ptr<engine::Sprite> BlockSprite(const std::string& name);

// The rock's outline in local units (convex, counter-clockwise); its sprite follows it.
const std::vector<engine::Vec2>& RockOutline();

}  // namespace content
