#include "content/sky.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "content/dice.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "views/fade.h"
#include "views/scale.h"
#include "views/sky_script.h"

namespace content {
namespace {

using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;

constexpr int kTilePixelsX = 768;
constexpr int kTilePixelsY = 384;
constexpr float kTilePpu = kTilePixelsX / kSkyTileWidth;
constexpr int kStarPixels = 64;
constexpr float kStarPpu = 48;

float Lattice(int i, int j, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 374761393u +
                      static_cast<std::uint32_t>(j) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

// Value noise on a lattice of cellsX x cellsY cells that wraps around, so a tile painted with it
// continues into its neighbours without a seam. (x, y) are in cells.
float PeriodicNoise(float x, float y, int cellsX, int cellsY, std::uint32_t seed) {
    int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    float fx = x - i, fy = y - j;
    auto wrap = [](int v, int n) { return ((v % n) + n) % n; };
    int i0 = wrap(i, cellsX), i1 = wrap(i + 1, cellsX);
    int j0 = wrap(j, cellsY), j1 = wrap(j + 1, cellsY);
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float top = Lattice(i0, j0, seed) + (Lattice(i1, j0, seed) - Lattice(i0, j0, seed)) * sx;
    float bottom = Lattice(i0, j1, seed) + (Lattice(i1, j1, seed) - Lattice(i0, j1, seed)) * sx;
    return top + (bottom - top) * sy;
}

float PeriodicFractal(float u, float v, int cellsX, int cellsY, std::uint32_t seed) {
    float sum = 0, weight = 0.5f, total = 0;
    for (int octave = 0; octave < 3; ++octave) {
        int scale = 1 << octave;
        sum += weight * PeriodicNoise(u * cellsX * scale, v * cellsY * scale, cellsX * scale,
                                      cellsY * scale, seed + octave);
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

float Smooth(float from, float to, float x) {
    float t = std::clamp((x - from) / (to - from), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Deep-blue night with soft lighter and violet clouds and a scatter of faint stars. Everything
// wraps at the tile's edges: the noise is periodic and a star near an edge is drawn again on the
// opposite side. The tile is mirrored at random in the grid, which a periodic tile survives too.
Image DrawSkyTile() {
    Image img(kTilePixelsX, kTilePixelsY);
    const Color night{0.035f, 0.06f, 0.16f, 1};
    const Color haze{0.11f, 0.19f, 0.40f, 1};
    const Color violet{0.24f, 0.12f, 0.36f, 1};
    for (int y = 0; y < kTilePixelsY; ++y) {
        for (int x = 0; x < kTilePixelsX; ++x) {
            float u = (x + 0.5f) / kTilePixelsX, v = (y + 0.5f) / kTilePixelsY;
            float cloud = PeriodicFractal(u, v, 4, 2, 7);
            float tint = PeriodicFractal(u, v, 2, 1, 31);
            float c = Smooth(0.38f, 0.78f, cloud);
            float w = Smooth(0.4f, 0.7f, tint) * c;
            Color px{night.r + (haze.r - night.r) * c + (violet.r - haze.r) * w,
                     night.g + (haze.g - night.g) * c + (violet.g - haze.g) * w,
                     night.b + (haze.b - night.b) * c + (violet.b - haze.b) * w, 1};
            paint::SetPixel(img, x, y, px);
        }
    }
    Dice dice{20240611u};
    const float w = kTilePixelsX, h = kTilePixelsY;
    for (int i = 0; i < 140; ++i) {
        Vec2 at{dice.Range(0, w), dice.Range(0, h)};
        float bright = dice.Next();
        float radius = 0.6f + 1.1f * bright * bright;
        Color star = Color{0.85f, 0.9f, 1.0f, 1}.WithAlpha(0.25f + 0.6f * bright);
        for (float dx : {-w, 0.0f, w})
            for (float dy : {-h, 0.0f, h}) {
                Vec2 p{at.x + dx, at.y + dy};
                if (p.x < -6 || p.x > w + 6 || p.y < -6 || p.y > h + 6) continue;
                if (bright > 0.8f) paint::Disc(img, p, radius * 3, star.WithAlpha(0.08f));
                paint::Disc(img, p, radius, star);
            }
    }
    return img;
}

// A four-pointed sparkle with a soft glow around a bright core.
Image DrawStar() {
    Image img(kStarPixels, kStarPixels);
    const Vec2 c{kStarPixels * 0.5f, kStarPixels * 0.5f};
    paint::RadialGradient(img, c, kStarPixels * 0.45f, Color{0.75f, 0.85f, 1.0f, 0.55f},
                          Color{0.75f, 0.85f, 1.0f, 0});
    const float arm = kStarPixels * 0.46f, waist = kStarPixels * 0.07f;
    std::vector<Vec2> points;
    for (int k = 0; k < 8; ++k)
        points.push_back(c + Vec2{k % 2 == 0 ? arm : waist, 0}.Rotated(45.0f * k));
    paint::Polygon(img, points, Color{1, 1, 1, 0.9f});
    paint::Disc(img, c, kStarPixels * 0.08f, Color::White());
    return img;
}

std::shared_ptr<engine::Sprite> SharedSprite(Image (*draw)(), float ppu, const char* name) {
    auto texture = engine::Texture::Create(draw(), name);
    auto sprite = engine::Sprite::Create(texture, ppu);
    sprite->name = name;
    return sprite;
}

std::shared_ptr<engine::Sprite> SkySprite() {
    static auto sprite = SharedSprite(DrawSkyTile, kTilePpu, "Sky");
    return sprite;
}

std::shared_ptr<engine::Sprite> StarSprite() {
    static auto sprite = SharedSprite(DrawStar, kStarPpu, "Star");
    return sprite;
}

void BuildSkyTile(engine::Object& root) {
    auto* renderer = root.AddComponent<engine::SpriteRenderer>();
    renderer->sprite = SkySprite();
    // Neighbouring tiles overlap by a hair so rounding never opens a line between them.
    renderer->drawSize = Vec2{kSkyTileWidth + 0.02f, kSkyTileHeight + 0.02f};
}

void BuildStar(engine::Object& root) {
    auto* renderer = root.AddComponent<engine::SpriteRenderer>();
    renderer->sprite = StarSprite();
    renderer->sortingOrder = 1;  // in front of the tiles, which share its z
    auto* grow = root.AddComponent<SCALE>();
    grow->start = 0;
    grow->end = 1;
    grow->duration = 0.35f;
    // The alpha starts above 1 (drawn as 1), so the star holds full brightness for its first
    // third and then fades out exactly as it dies.
    auto* fade = root.AddComponent<FADE>();
    fade->kind = FADE::FADABLECOMPONENT::SPRITERENDERER;
    fade->start = 1.5f;
    fade->end = 0;
    fade->duration = static_cast<float>(kStarLifetime);
    engine::Destroy(&root, kStarLifetime);
}

}  // namespace

SkyTemplates RegisterSkyTemplates() {
    const engine::Template* sky = engine::Templates::Find("Sky");
    if (!sky) sky = engine::Templates::Register({"Sky", BuildSkyTile});
    const engine::Template* star = engine::Templates::Find("Star");
    if (!star) star = engine::Templates::Register({"Star", BuildStar});
    return {sky, star};
}

engine::Object* CreateSky(float z) {
    SkyTemplates templates = RegisterSkyTemplates();
    engine::Object* object = engine::Runtime::Current().CreateObject("Sky");
    object->transform().SetPosition({0, 0, z});
    auto* script = object->AddComponent<Sky_Script>();
    script->sky = templates.sky;
    script->star = templates.star;
    return object;
}

}  // namespace content
