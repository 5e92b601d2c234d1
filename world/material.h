// The block component. Every block of a building is a scene object tagged "Material" carrying
// one; the destruction measure (GameRules) sums its height over all blocks.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

class Material : public engine::Component {
  public:
    // The ground is a circle of this radius around the world centre; heights are measured from it.
    static constexpr engine::Vec2 worldCentre{0, -250};
    static constexpr float groundRadius = 245;

    // The block's height when it started; 0 before that.
    float startHeight = 0;

    // Altitude of the block's centre above the ground circle (negative below it).
    float GetHeight() const;

    void Start() override;
};
