// Particles: a pool of plain records (position, velocity, size, colour over a life) simulated by
// one component and drawn by the renderer in a single textured batch. A blast throws hundreds of
// sparks and puffs for a second or two; as scene objects each would cost a transform, a sprite
// renderer and a place in the draw sort, so they live here instead.
//
// The pool never grows past its capacity and a frame may emit only so many particles; an Emit
// beyond either is refused, so the cost of a frame stays bounded however many blasts go off at
// once. Everything is advanced by the game clock, so a headless run draws the same particles
// every time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/affine.h"
#include "engine/render/texture.h"

namespace engine {

struct Particle {
    Vec2 position;
    Vec2 velocity;
    Vec2 acceleration;  // world units/s², constant over the life (gravity, buoyancy)
    float drag = 0;     // velocity falls by the factor e^(-drag) each second
    float life = 1;     // seconds
    float age = 0;
    float startSize = 1, endSize = 1;  // world units across
    float growth = 1;  // size runs start → end as age/life raised to this (below 1: fast at first)
    float rotation = 0, spin = 0;  // degrees, degrees/s
    // Lengthens the quad along the velocity by this many seconds of travel (sparks as streaks).
    float stretch = 0;
    Color startColor = Color::White();
    Color endColor = Color::White().WithAlpha(0);
    float fadeIn = 0;  // fraction of the life over which the alpha rises from 0
    int frame = 0;     // cell of the atlas, row by row from the top-left
};

class ParticleSystem : public Component {
  public:
    // One drawn particle: corners in world space (lower-left, lower-right, upper-right,
    // upper-left), its atlas cell as texture coordinates (v from the top row) and its colour.
    struct Quad {
        Vec2 corners[4];
        float u0, v0, u1, v1;
        Color color;
    };

    // The atlas every particle samples one cell of, `columns` x `rows` equal cells.
    std::shared_ptr<Texture> atlas;
    int columns = 1, rows = 1;
    // Light adds up (fire, sparks, flashes) instead of covering what is behind.
    bool additive = false;
    // Drawn among the sprites by its object's world z and this order, like a SpriteRenderer.
    int sortingOrder = 0;
    // New particles a frame accepts; Emit refuses the rest.
    int emitsPerFrame = 512;

    ParticleSystem();
    ~ParticleSystem() override;

    // Live particles at most; the pool is allocated once, here.
    void SetCapacity(int capacity);
    int Capacity() const { return capacity_; }
    int Count() const { return static_cast<int>(particles_.size()); }
    const std::vector<Particle>& Particles() const { return particles_; }

    // Adds one particle; false when the pool is full or this frame's allowance is spent.
    bool Emit(const Particle& particle);
    // Emits left this frame.
    int EmitsLeft() const;
    void Clear();

    // Ages and moves every particle by `dt` seconds, dropping those past their life; the
    // survivors keep their order, so the draw order of overlapping smoke never flips.
    void Simulate(float dt);
    void Update() override;

    // The drawn quads, oldest first (later ones in front), appended to `out`; invisible ones
    // (alpha 0) are left out.
    void WriteQuads(std::vector<Quad>& out) const;
    // World bounds of every live particle (for culling).
    Rect Bounds() const;

    std::uint64_t Serial() const { return serial_; }
    static const std::vector<ParticleSystem*>& All();

  private:
    void Refresh();
    std::vector<Particle> particles_;
    int capacity_ = 2048;
    long long frame_ = -1;
    int emitted_ = 0;
    std::uint64_t serial_;
};

}  // namespace engine
