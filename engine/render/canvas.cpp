/*
 * Registers canvases in creation order, numbers them with serials that aren't reused, and computes
 * the scale from reference to screen pixels.
 */
#include "engine/render/canvas.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
std::vector<Canvas*>& Registry() {
    static std::vector<Canvas*> all;
    return all;
}
std::uint64_t nextSerial = 1;
}  // namespace

Canvas::Canvas() : serial_(nextSerial++) {
    Registry().push_back(this);
}

Canvas::~Canvas() {
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

const std::vector<Canvas*>& Canvas::All() {
    return Registry();
}

float Canvas::ScaleFactorFor(Vec2 referenceResolution, float match, Vec2 screen) {
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return 1;
    if (match < 0) match = screen.x >= screen.y ? 1.0f : 0.0f;
    match = std::clamp(match, 0.0f, 1.0f);
    float logW = std::log2(screen.x / referenceResolution.x);
    float logH = std::log2(screen.y / referenceResolution.y);
    // Blending logarithms gives a geometric mean: a screen twice the reference width at equal
    // height, with match 0.5, scales by 1.41, not 1.5.
    return std::exp2(logW + (logH - logW) * match);
}

}  // namespace engine
