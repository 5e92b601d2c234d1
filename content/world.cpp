#include "content/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/physics/collider2d.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "world/material.h"
#include "world/sea.h"

namespace content {
namespace {

using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;

constexpr Vec2 kCentre = Material::worldCentre;
constexpr float kRadius = Material::groundRadius;
// Depth of the drawn water surface below the ground circle.
constexpr float kWaterSurface = 0.15f;
constexpr float kSeabedDepth = 4.5f;

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
float Smooth(float t) {
    t = Clamp01(t);
    return t * t * (3 - 2 * t);
}
Color Mix(Color a, Color b, float t) {
    t = Clamp01(t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}
Color Shade(Color c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}
// `top` laid over `bottom` with top's alpha.
Color Over(Color top, Color bottom) {
    float a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) return Color::Clear();
    auto ch = [&](float t, float b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b), a};
}

const Color kGrass{0.38f, 0.68f, 0.25f, 1};
const Color kGrassLight{0.56f, 0.80f, 0.33f, 1};
const Color kBlade{0.29f, 0.56f, 0.19f, 1};
const Color kTopsoil{0.35f, 0.23f, 0.13f, 1};
const Color kEarth{0.55f, 0.38f, 0.23f, 1};
const Color kDeepRock{0.38f, 0.32f, 0.30f, 1};
const Color kStone{0.55f, 0.53f, 0.50f, 1};
const Color kSand{0.87f, 0.78f, 0.55f, 1};
const Color kWaterLine{0.78f, 0.92f, 0.98f, 1};
const Color kWaterTop{0.22f, 0.56f, 0.82f, 1};
const Color kWaterDeep{0.07f, 0.24f, 0.50f, 1};

// Depth of the land surface below the ground circle at arc length `a` from the top: the island
// is flat on the circle, rounds off at its shore and drops to the sea bed.
float LandDepth(float a, float s) {
    if (a <= kSeaStart - 0.4f) return 0;
    float seabed = kSeabedDepth + 1.2f * paint::FractalNoise(s * 0.08f, 3.1f, 41, 3);
    float t = (a - (kSeaStart - 0.4f)) / 5.5f;
    return seabed * Smooth(t) * (0.35f + 0.65f * Smooth(t * 1.4f));
}

std::uint32_t Hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
float Unit(std::uint32_t h) {
    return static_cast<float>(h & 0xffffu) / 65535.0f;
}

Color Pebbles(Vec2 p, float px, Color earth) {
    constexpr float cell = 1.1f;
    const int cx = static_cast<int>(std::floor(p.x / cell)),
              cy = static_cast<int>(std::floor(p.y / cell));
    for (int j = cy - 1; j <= cy + 1; ++j)
        for (int i = cx - 1; i <= cx + 1; ++i) {
            const std::uint32_t h = Hash(i, j, 53);
            if (Unit(h) > 0.45f) continue;
            const Vec2 centre{(i + 0.2f + 0.6f * Unit(h >> 3)) * cell,
                              (j + 0.2f + 0.6f * Unit(h >> 7)) * cell};
            const float radius = 0.07f + 0.2f * Unit(h >> 11) * Unit(h >> 11);
            const float tilt = 3.1416f * Unit(h >> 15);
            const Vec2 rel = p - centre;
            const float u = rel.x * std::cos(tilt) + rel.y * std::sin(tilt);
            const float v = -rel.x * std::sin(tilt) + rel.y * std::cos(tilt);
            const float e = std::sqrt(u * u + v * v * 2.2f);  // flattened across
            if (e > radius + px) continue;
            const float cover = Clamp01((radius - e) / px + 0.5f);
            const float rim = Smooth((radius - e) / std::max(0.025f, radius * 0.3f));
            const float lit = 0.85f + 0.35f * Clamp01(rel.y / radius * 0.5f + 0.5f);
            Color stone = Shade(kStone, lit * (0.8f + 0.3f * Unit(h >> 19)));
            return Mix(earth, Mix(Shade(earth, 0.5f), stone, rim), cover);
        }
    return earth;
}

// The world's colour at a point, with `px` the size of a pixel in units for the soft edges.
Color WorldColour(Vec2 p, float px, int octaves) {
    const Vec2 q = p - kCentre;
    const float r = q.Length();
    const float d = kRadius - r;  // depth below the ground circle
    if (d < -0.3f) return Color::Clear();
    const float s = kRadius * std::atan2(q.x, q.y);  // arc length from the top
    const float a = std::fabs(s);
    const bool island = a < kSeaStart;

    const float land = LandDepth(a, s);
    const float t = d - land;  // depth below the land surface
    Color colour = Color::Clear();

    if (t > -px) {
        // Earth in strata that follow the planet's curve, darker and stonier deeper down.
        float wobble = paint::FractalNoise(s * 0.15f, d * 0.15f, 7, octaves);
        float band = 0.5f + 0.5f * std::sin(d * 2.2f + wobble * 5);
        Color earth = Mix(kEarth, Shade(kEarth, 0.82f), band * 0.6f);
        earth = Mix(earth, kDeepRock, Smooth((d - 6) / 14));
        float grit = paint::FractalNoise(p.x * 1.6f, p.y * 1.6f, 13, octaves);
        earth = Shade(earth, 0.88f + 0.24f * grit);
        // Stones bedded in the earth: at most one per cell of a grid, each a tilted ellipse
        // with a dark rim and its top lit.
        earth = Pebbles(p, px, earth);
        // The island's grass and topsoil give way to sand along its shore.
        const float green = Smooth((kSeaStart + 0.3f - a) / 2.2f);
        if (green < 1) {
            float sandDepth = 0.5f + 0.3f * paint::ValueNoise(s * 0.7f, 1, 37);
            if (t < sandDepth + px)
                earth = Mix(Shade(kSand, 0.9f + 0.2f * grit), earth,
                            Clamp01((t - sandDepth) / px + 0.5f));
        }
        if (green > 0) {
            Color top = earth;
            float grassDepth = 0.26f + 0.08f * paint::ValueNoise(s * 3, 0, 17);
            float soilDepth = 0.75f + 0.25f * paint::ValueNoise(s * 1.1f, 5, 19);
            if (t < soilDepth)
                top = Mix(kTopsoil, earth, Smooth((t - grassDepth) / soilDepth * 3 - 1.6f));
            if (t < grassDepth + px) {
                Color grass = Mix(kGrassLight, kGrass, t / grassDepth);
                grass = Shade(grass, 0.92f + 0.16f * paint::ValueNoise(s * 9, t * 9, 23));
                top = Mix(grass, top, Clamp01((t - grassDepth) / px + 0.5f));
            }
            earth = Mix(earth, top, green);
        }
        colour = earth.WithAlpha(Clamp01(t / px + 0.5f));
    }

    if (island && t <= 0) {
        // Blades of grass standing above the island's edge.
        float stalk = s * 7.3f + 0.8f * paint::ValueNoise(s * 2, 0, 43);
        float tri = 1 - std::fabs(2 * (stalk - std::floor(stalk)) - 1);
        float height = 0.16f * tri * (0.5f + 0.7f * paint::ValueNoise(s * 3.3f, 7, 47));
        float shoulder = Smooth((kSeaStart - 0.3f - a) / 0.6f);
        float cover = Clamp01((height * shoulder + t) / px + 0.5f);
        if (cover > 0) colour = Over(kBlade.WithAlpha(cover), colour);
    }

    // Water above the shore and the sea bed: it fills what lies between the drawn surface and
    // the land, and tints the land it covers the deeper that lies.
    const float surface =
        kWaterSurface + 0.04f * std::sin(s * 1.7f) + 0.03f * std::sin(s * 4.1f + 1);
    const float covered = land - surface;  // water depth over the land here
    if (covered > 0) {
        const float w = d - surface;  // depth below the water surface
        if (t > 0 && t < 1.5f) {
            // Only the sea bed's skin: the earth under it is a cut-away, not seen through water.
            Color murk = Mix(kWaterTop, kWaterDeep, Smooth(covered / 6))
                             .WithAlpha(0.75f * Smooth(covered / 2.5f) * (1 - Smooth(t / 1.5f)));
            colour = Over(murk, colour);
        }
        if (w > -px && t < px) {
            Color water = Mix(kWaterTop, kWaterDeep, Smooth(w / 6));
            water.a = 0.93f;
            if (w < 0.12f) water = Mix(kWaterLine, water, Smooth(w / 0.12f)).WithAlpha(1);
            // Foam where the surface meets the island's shore.
            const float shore = covered / 0.5f;
            if (shore < 1 && w < 0.6f) water = Mix(Color{0.95f, 0.98f, 1, 1}, water, shore + w);
            water.a *= Clamp01(w / px + 0.5f) * Clamp01(0.5f - t / px);
            colour = Over(water, colour);
        }
    }
    return colour;
}

// A painted world region: its texture covers [min, min + size / ppu].
struct Picture {
    std::shared_ptr<engine::Texture> texture;
    Vec2 min;
    float ppu = 1;
    float z = 0;
    const char* name = "";
};

// Paints the world region [min, max] at `ppu` pixels per unit.
Picture Region(Vec2 min, Vec2 max, float ppu, int octaves, float z, const char* name) {
    const int w = static_cast<int>(std::lround((max.x - min.x) * ppu));
    const int h = static_cast<int>(std::lround((max.y - min.y) * ppu));
    Image img(w, h);
    const float px = 1 / ppu;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            Vec2 p{min.x + (i + 0.5f) * px, max.y - (j + 0.5f) * px};
            Color c = WorldColour(p, px, octaves);
            if (c.a > 0) paint::SetPixel(img, i, j, c);
        }
    return {engine::Texture::Create(std::move(img), name), min, ppu, z, name};
}

// The whole planet at two pixels a unit, for the far-out views, coloured like the sharper
// pictures. It is drawn half a unit inside the ground circle so its blurry rim always hides
// behind them near the top.
Picture PlanetPicture() {
    constexpr int size = 1024;
    const float ppu = size / (2 * kRadius);
    const float px = 1 / ppu;
    const Vec2 min = kCentre - Vec2{kRadius, kRadius};
    Image img(size, size);
    for (int j = 0; j < size; ++j)
        for (int i = 0; i < size; ++i) {
            const Vec2 p{min.x + (i + 0.5f) * px, min.y + (size - j - 0.5f) * px};
            const Vec2 q = p - kCentre;
            const float r = q.Length();
            if (r > kRadius + 0.3f || r < 1) continue;
            Color c = WorldColour(kCentre + q * ((r + 0.5f) / r), px, 1);
            if (c.a > 0) paint::SetPixel(img, i, j, c);
        }
    return {engine::Texture::Create(std::move(img), "Planet"), min, ppu, 3, "Planet"};
}

struct Layer {
    Vec2 min, max;
    float ppu;
    int octaves;
    float z;
    const char* name;
};

// Sharp where the camera looks at the buildings, coarser further out.
constexpr Layer kLayers[] = {
    {{-30, -17}, {30, -4.5f}, 40, 4, 1.0f, "PlanetTop"},
    {{-72, -48}, {72, -4.5f}, 12, 3, 2.0f, "PlanetCap"},
};

const std::vector<Picture>& WorldPictures() {
    static const std::vector<Picture> pictures = [] {
        std::vector<Picture> p;
        for (const Layer& l : kLayers)
            p.push_back(Region(l.min, l.max, l.ppu, l.octaves, l.z, l.name));
        p.push_back(PlanetPicture());
        return p;
    }();
    return pictures;
}

// Shows a picture as tiles of at most `tile` pixels, each its own sprite, leaving out empty
// ones and those wholly inside `hidden` (a world rectangle a sharper picture covers). Drawing a
// picture many times larger than the screen is slow on the software renderer even where it is
// clipped; tiles off the screen are simply not drawn.
void AddTiles(engine::Object& parent, const Picture& picture, int tile, engine::Rect hidden = {}) {
    const engine::Image& img = picture.texture->GetImage();
    for (int ty = 0; ty < img.height; ty += tile)
        for (int tx = 0; tx < img.width; tx += tile) {
            const int w = std::min(tile, img.width - tx), h = std::min(tile, img.height - ty);
            bool empty = true;
            for (int y = ty; y < ty + h && empty; ++y)
                for (int x = tx; x < tx + w && empty; ++x) empty = img.Pixel(x, y)[3] == 0;
            if (empty) continue;
            // Sprite rects count rows from the bottom; image rows from the top.
            // Each tile reaches one texel into its neighbours, so no seam opens between them
            // where the renderer rounds their edges differently.
            const int x0 = std::max(tx - 1, 0), y0 = std::max(ty - 1, 0);
            const int x1 = std::min(tx + w + 1, img.width), y1 = std::min(ty + h + 1, img.height);
            engine::Rect rect{static_cast<float>(x0), static_cast<float>(img.height - y1),
                              static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
            const Vec2 lo = picture.min + rect.Min() / picture.ppu;
            const Vec2 hi = picture.min + rect.Max() / picture.ppu;
            if (hidden.Contains(lo) && hidden.Contains(hi)) continue;
            auto sprite = engine::Sprite::Create(picture.texture, rect, {0.5f, 0.5f}, picture.ppu);
            sprite->name = picture.name;
            engine::Object* piece = engine::Runtime::Current().CreateObject(picture.name, &parent);
            const Vec2 centre = picture.min + rect.Center() / picture.ppu;
            piece->transform().SetPosition({centre, picture.z});
            piece->AddComponent<engine::SpriteRenderer>()->sprite = std::move(sprite);
        }
}

Vec2 OnCircle(float arc, float radius) {
    float angle = arc / kRadius;
    return kCentre + Vec2{std::sin(angle), std::cos(angle)} * radius;
}

// The sea's triggers: a band from kSeaBottom to kSeaTop that runs from one shore of the island
// round the planet to the other, cut into convex pieces whose outer side follows the circle
// closely (a block resting on the ground anywhere beyond the shore reaches into one).
void AddSeaColliders(engine::Object& sea) {
    constexpr float stepDegrees = 1;
    constexpr int stepsPerPiece = 5;
    const float start = kSeaStart, end = 2 * engine::kPi * kRadius - kSeaStart;
    const float step = kRadius * stepDegrees * engine::kDeg2Rad;
    for (float from = start; from < end - 1e-3f;) {
        float to = std::min(from + step * stepsPerPiece, end);
        std::vector<Vec2> points;
        const int n = std::max(1, static_cast<int>(std::ceil((to - from) / step - 1e-3f)));
        for (int k = 0; k <= n; ++k)
            points.push_back(OnCircle(from + (to - from) * k / n, kSeaTop) - kCentre);
        points.push_back(OnCircle(to, kSeaBottom) - kCentre);
        points.push_back(OnCircle(from, kSeaBottom) - kCentre);
        auto* collider = sea.AddComponent<engine::PolygonCollider2D>();
        collider->points = std::move(points);
        collider->isTrigger = true;
        from = to;
    }
}

}  // namespace

WorldObjects BuildWorld() {
    auto& rt = engine::Runtime::Current();
    WorldObjects world;

    world.ground = rt.CreateObject("Ground");
    world.ground->transform().SetPosition({kCentre, 3});
    auto* circle = world.ground->AddComponent<engine::CircleCollider2D>();
    circle->radius = kRadius;
    circle->friction = 0.8f;
    const auto& pictures = WorldPictures();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (i < std::size(kLayers)) {
            AddTiles(*world.ground, pictures[i], 256);
        } else {
            const Layer& cap = kLayers[std::size(kLayers) - 1];
            AddTiles(*world.ground, pictures[i], 128,
                     {cap.min.x, cap.min.y, cap.max.x - cap.min.x, cap.max.y - cap.min.y});
        }
    }

    // The sea's water is drawn with the planet; its object only holds the triggers, placed at
    // the world centre so their points are offsets from it.
    world.sea = rt.CreateObject("Sea");
    world.sea->transform().SetPosition({kCentre, 0});
    AddSeaColliders(*world.sea);
    world.sea->AddComponent<Sea>();

    world.materialHolder = rt.CreateObject("MaterialHolder");
    return world;
}

}  // namespace content
