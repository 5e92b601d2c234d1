// Draws a sprite at its object's world pose. Its world size is the sprite's pixel size divided
// by pixelsPerUnit, times the object's lossy scale (or drawSize, when set, times that scale).
// Draw order: larger world z is behind, smaller z in front; equal z by sortingOrder (larger in
// front), then by creation (later in front).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/affine.h"
#include "engine/render/texture.h"

namespace engine {

class SpriteRenderer : public Component {
  public:
    std::shared_ptr<Sprite> sprite;
    Color color = Color::White();
    int sortingOrder = 0;
    bool flipX = false;
    bool flipY = false;
    // Size in world units at scale 1, replacing the sprite's own size (tiling is not done: the
    // sprite is stretched).
    std::optional<Vec2> drawSize;

    SpriteRenderer();
    ~SpriteRenderer() override;

    // The four corners in world space (lower-left, lower-right, upper-right, upper-left of the
    // unflipped sprite) and their bounds.
    void WorldCorners(Vec2 out[4]) const;
    Rect Bounds() const;
    // Size in world units including the object's scale.
    Vec2 WorldSize() const;

    std::uint64_t Serial() const { return serial_; }
    // Every sprite renderer alive, in no particular order.
    static const std::vector<SpriteRenderer*>& All();

  private:
    std::uint64_t serial_;
};

}  // namespace engine
