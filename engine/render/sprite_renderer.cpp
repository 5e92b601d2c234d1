#include "engine/render/sprite_renderer.h"

#include <algorithm>

#include "engine/core/object.h"

namespace engine {

namespace {

std::vector<SpriteRenderer*>& Registry() {
    static std::vector<SpriteRenderer*> all;
    return all;
}
std::uint64_t nextSerial = 1;

}  // namespace

SpriteRenderer::SpriteRenderer() : serial_(nextSerial++) {
    Registry().push_back(this);
}

SpriteRenderer::~SpriteRenderer() {
    auto& r = Registry();
    // Renderers usually die in bulk at a screen change, newest last; search from the back.
    auto it = std::find(r.rbegin(), r.rend(), this);
    if (it != r.rend()) {
        *it = r.back();
        r.pop_back();
    }
}

const std::vector<SpriteRenderer*>& SpriteRenderer::All() {
    return Registry();
}

Vec2 SpriteRenderer::WorldSize() const {
    Vec2 base = drawSize ? *drawSize : (sprite ? sprite->WorldSize() : Vec2{});
    Vec2 s = transform().LossyScale();
    return {base.x * std::abs(s.x), base.y * std::abs(s.y)};
}

void SpriteRenderer::WorldCorners(Vec2 out[4]) const {
    Vec2 base = drawSize ? *drawSize : (sprite ? sprite->WorldSize() : Vec2{});
    Vec2 pivot = sprite ? sprite->pivot : Vec2{0.5f, 0.5f};
    Vec2 lo{-pivot.x * base.x, -pivot.y * base.y};
    Vec2 hi{lo.x + base.x, lo.y + base.y};
    // The lossy scale keeps its sign, so a negative scale mirrors the sprite as it would any
    // child object.
    Affine2 pose = Affine2::Pose(transform().Position().xy(), transform().Rotation(),
                                 transform().LossyScale());
    out[0] = pose.Apply(lo);
    out[1] = pose.Apply({hi.x, lo.y});
    out[2] = pose.Apply(hi);
    out[3] = pose.Apply({lo.x, hi.y});
}

Rect SpriteRenderer::Bounds() const {
    Vec2 c[4];
    WorldCorners(c);
    Vec2 lo = c[0], hi = c[0];
    for (Vec2 p : c) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

}  // namespace engine
