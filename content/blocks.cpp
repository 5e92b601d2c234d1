/*
 * Paints the sprites of the building blocks in code and registers one template per kind that
 * assembles the block object. RegisterBlockTemplates walks the table of BlockKinds and gives each
 * template a builder, which adds the body, collider, sprite, Material and Gravity. The kind's name
 * ties these together: it selects the collider shape in AddCollider and the drawing routine in
 * BlockSprite, which keeps each finished sprite for reuse. The drawings use fixed seeds, and their
 * pixel sizes follow the world sizes in the table, so picture and collider cover the same area.
 */
#include "content/blocks.h"

#include <cmath>
#include <cstdint>
#include <map>

#include "content/dice.h"
#include "engine/core/object.h"
#include "engine/core/template.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "world/gravity.h"
#include "world/material.h"

namespace content {
namespace {

using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;

// Sets both the pixel size of the drawings and the scale given to the sprites. An image 2 * kPpu
// wide therefore shows as 2 world units.
constexpr float kPpu = kBlockPixelsPerUnit;

// A lit-from-the-top-left bevel inside the rectangle (x, y, w, h): a light rim on the upper and
// left edges, a shadow on the lower and right ones.
void Bevel(Image& img, float x, float y, float w, float h, float width, float strength) {
    const Color light = Color::White().WithAlpha(0.35f * strength);
    const Color dark = Color::Black().WithAlpha(0.35f * strength);
    // The four strips share no pixel: the left one starts below the top one, the lower one starts
    // right of the left one, and the right one is shortened at both ends. Overlapping translucent
    // strips would blend twice and leave spots at the corners.
    paint::FillRect(img, x, y, w, width, light);
    paint::FillRect(img, x, y + width, width, h - width, light);
    paint::FillRect(img, x + width, y + h - width, w - width, width, dark);
    paint::FillRect(img, x + w - width, y + width, width, h - 2 * width, dark);
}

// A wooden board of the given size: base colour, grain along x, a little blotchy noise.
Image Board(int w, int h, Color wood, std::uint32_t seed, float period = 7) {
    Image img(w, h);
    paint::FillRect(img, 0, 0, static_cast<float>(w), static_cast<float>(h), wood);
    paint::Grain(img, period, 0.16f, seed);
    // The shifted seed keeps the noise from running on the same seed as the grain.
    paint::Noise(img, 18, 0.07f, seed + 11);
    return img;
}

// --- Crate: a frame of four boards around three horizontal planks, braced corner to corner.
Image DrawCrate() {
    const int s = static_cast<int>(kPpu);
    const Color wood{0.80f, 0.58f, 0.32f, 1};
    const Color frameWood{0.70f, 0.48f, 0.25f, 1};
    const Color seam{0.36f, 0.22f, 0.10f, 1};
    const float frame = 17;

    Image img = Board(s, s, wood, 21);
    // Gaps between the inner planks.
    for (int i = 1; i < 3; ++i) {
        // Splits the height inside the frame into three planks. If s were 100, the inner height
        // would be 66 and the seams would lie at 39 and 61. The float frame keeps the division
        // from truncating.
        float y = frame + i * (s - 2 * frame) / 3;
        // The dark gap is 3 pixels high and centred on y; the faint light strip starts exactly
        // where it ends, as the lit upper edge of the plank below.
        paint::FillRect(img, 0, y - 1.5f, static_cast<float>(s), 3, seam.WithAlpha(0.85f));
        paint::FillRect(img, 0, y + 1.5f, static_cast<float>(s), 2,
                        Color::White().WithAlpha(0.12f));
    }
    paint::ShadeLinear(img, {0, 0}, {0, static_cast<float>(s)}, Color::Black().WithAlpha(0.0f),
                       Color::Black().WithAlpha(0.12f));

    // The diagonal brace, from the lower left to the upper right, drawn as its own board.
    {
        const float half = 8;
        // Image y grows downwards, so the lower left corner has the large y. Both ends reach 4
        // pixels into the 17 pixel frame, whose boards are painted later and hide them.
        const Vec2 a{frame - 4, s - frame + 4}, b{s - frame + 4, frame - 4};
        const Vec2 along = (b - a).Normalized();
        // Perpendicular to the brace and 8 pixels long; adding and subtracting it gives a board 16
        // pixels wide.
        const Vec2 across{-along.y * half, along.x * half};
        std::vector<Vec2> brace{a + across, b + across, b - across, a - across};
        Image board = Board(s, s, frameWood, 37, 6);
        // The board is painted as a full square and then takes its alpha from the polygon mask,
        // which cuts the brace out of the grain without turning the grain with it.
        Image mask(s, s);
        paint::Polygon(mask, brace, Color::White());
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) board.Pixel(x, y)[3] = mask.Pixel(x, y)[3];
        // Centred 10 pixels from the brace's middle line and 3 wide, this line spans 8.5 to 11.5
        // pixels, just beyond the board's edge at 8, so the board drawn next leaves it visible.
        paint::Line(img, a - across * 1.25f, b - across * 1.25f, 3, Color::Black().WithAlpha(0.3f));
        paint::DrawImage(img, board, 0, 0, static_cast<float>(s), static_cast<float>(s));
        paint::Line(img, a + across, b + across, 1.5f, Color::White().WithAlpha(0.25f));
        paint::Line(img, a - across, b - across, 2, seam.WithAlpha(0.8f));
    }

    // The frame: four boards, the horizontal ones over the vertical ones.
    Image top = Board(s, static_cast<int>(frame), frameWood, 5);
    Image side = Board(static_cast<int>(frame), s, frameWood, 9, 9);
    paint::DrawImage(img, side, 0, 0, frame, static_cast<float>(s));
    paint::DrawImage(img, side, s - frame, 0, frame, static_cast<float>(s));
    paint::DrawImage(img, top, 0, 0, static_cast<float>(s), frame);
    paint::DrawImage(img, top, 0, s - frame, static_cast<float>(s), frame);
    // These seams straddle the inner edge of the frame by one pixel on each side, so they must
    // follow the frame boards, which would otherwise cover half of them.
    for (float y : {frame, s - frame}) {
        paint::FillRect(img, frame, y - 1, s - 2 * frame, 2, seam);
    }
    for (float x : {frame, s - frame}) {
        paint::FillRect(img, x - 1, frame, 2, s - 2 * frame, seam);
    }
    Bevel(img, frame, frame, s - 2 * frame, s - 2 * frame, 3, -0.6f);
    // Nails at the corners of the frame.
    for (float x : {frame / 2, s - frame / 2})
        for (float y : {frame / 2, s - frame / 2}) {
            // Each nail is a shadow shifted down and right, the head, then a glint shifted up and
            // left. The order matters because each disc covers part of the one before.
            paint::Disc(img, {x + 0.6f, y + 0.8f}, 2.6f, Color::Black().WithAlpha(0.35f));
            paint::Disc(img, {x, y}, 2.3f, Color{0.55f, 0.55f, 0.58f, 1});
            paint::Disc(img, {x - 0.6f, y - 0.6f}, 0.9f, Color::White().WithAlpha(0.7f));
        }
    Bevel(img, 0, 0, static_cast<float>(s), static_cast<float>(s), 3, 1);
    paint::RoundedRectOutline(img, 0, 0, static_cast<float>(s), static_cast<float>(s), 3, 2, seam);
    return img;
}

// --- Log: a bark-covered trunk with rounded ends and the cut rings showing at both ends.
const std::vector<Vec2>& LogOutline() {
    // Corners in world units around the log's centre, spanning 2 by 0.5 like the size in the kinds
    // table. The cut corners approximate the rounded ends that DrawLog paints, so a change to one
    // shape needs a matching change to the other.
    static const std::vector<Vec2> outline{{-1, -0.13f},    {-0.92f, -0.25f}, {0.92f, -0.25f},
                                           {1, -0.13f},     {1, 0.13f},       {0.92f, 0.25f},
                                           {-0.92f, 0.25f}, {-1, 0.13f}};
    return outline;
}

Image DrawLog() {
    // Pixel size of a log of 2 by 0.5 units; it has to agree with LogOutline and the kinds table.
    const int w = static_cast<int>(2 * kPpu), h = static_cast<int>(0.5f * kPpu);
    const Color bark{0.42f, 0.27f, 0.15f, 1};
    const Color barkDark{0.25f, 0.15f, 0.08f, 1};
    const Color heart{0.90f, 0.74f, 0.50f, 1};

    Image img(w, h);
    paint::RoundedRect(img, 0, 0, static_cast<float>(w), static_cast<float>(h), h * 0.36f, bark);
    // Bark: long furrows along the trunk, broken up by noise.
    paint::Grain(img, 5, 0.35f, 71);
    paint::Noise(img, 7, 0.18f, 73);
    // The furrows are drawn from one seeded sequence, so adding or removing a call in the loop
    // changes every furrow after it.
    Dice dice{91};
    for (int i = 0; i < 16; ++i) {
        float x = dice.Range(24, w - 24.0f), y = dice.Range(8, h - 8.0f);
        float len = dice.Range(14, 40);
        paint::Line(img, {x, y}, {x + len, y + dice.Range(-1.5f, 1.5f)}, dice.Range(1.2f, 2.4f),
                    barkDark.WithAlpha(0.55f));
    }
    // Round body: light along the top, shadow underneath.
    paint::ShadeLinear(img, {0, 0}, {0, static_cast<float>(h)}, Color::White().WithAlpha(0.22f),
                       Color::Black().WithAlpha(0.35f));
    // The cut faces, seen a little from the side.
    for (float cx : {h * 0.2f + 2, w - h * 0.2f - 2}) {
        const Vec2 c{cx, h / 2.0f};
        // The dark rim below is 2 pixels wider than r on each side, and the left cx equals r.x +
        // 2, so the rim just touches x = 0. The right face mirrors this at x = w. Vertically the
        // rim stops one pixel short of the image edge.
        const Vec2 r{h * 0.2f, h / 2.0f - 3};
        paint::Ellipse(img, c, {r.x + 2, r.y + 2}, barkDark);
        paint::Ellipse(img, c, r, heart);
        // Outermost ring first: each ring's heart-coloured inside covers the next one in.
        for (int ring = 4; ring >= 1; --ring) {
            // The rings sit at 0.8, 0.6, 0.4 and 0.2 of the face's radii. Painting 0.8 pixels
            // outside and then filling 0.6 inside leaves a band about 1.4 pixels wide.
            float f = ring / 5.0f;
            paint::Ellipse(img, c, {r.x * f + 0.8f, r.y * f + 0.8f},
                           Color{0.62f, 0.44f, 0.24f, 0.8f});
            paint::Ellipse(img, c, {r.x * f - 0.6f, r.y * f - 0.6f}, heart);
        }
        paint::Disc(img, c, 1.6f, Color{0.55f, 0.38f, 0.2f, 1});
    }
    paint::RoundedRectOutline(img, 0, 0, static_cast<float>(w), static_cast<float>(h), h * 0.36f, 2,
                              barkDark);
    return img;
}

// --- Plank: a sawn board with fine grain, a knot and a nail at each end.
Image DrawPlank() {
    // Pixel size of a plank of 2 by 0.25 units, as in the kinds table.
    const int w = static_cast<int>(2 * kPpu), h = static_cast<int>(0.25f * kPpu);
    const Color wood{0.88f, 0.68f, 0.42f, 1};
    const Color edge{0.45f, 0.29f, 0.14f, 1};
    Image img = Board(w, h, wood, 113, 4);
    // The knot is two concentric ellipses, the smaller and darker one on top.
    paint::Ellipse(img, {w * 0.63f, h * 0.55f}, {6, 3}, Color{0.55f, 0.36f, 0.18f, 0.8f});
    paint::Ellipse(img, {w * 0.63f, h * 0.55f}, {3, 1.5f}, Color{0.38f, 0.22f, 0.1f, 0.9f});
    for (float x : {10.0f, w - 10.0f}) {
        paint::Disc(img, {x, h / 2.0f}, 2.4f, Color{0.5f, 0.5f, 0.53f, 1});
        paint::Disc(img, {x - 0.6f, h / 2.0f - 0.6f}, 0.9f, Color::White().WithAlpha(0.7f));
    }
    Bevel(img, 0, 0, static_cast<float>(w), static_cast<float>(h), 2.5f, 1);
    paint::RoundedRectOutline(img, 0, 0, static_cast<float>(w), static_cast<float>(h), 2, 2, edge);
    return img;
}

// --- Rock: an irregular stone, grey with mottled noise, cracks and light from the top left.
Image DrawRock() {
    const int s = static_cast<int>(kPpu);
    const Vec2 c{s / 2.0f, s / 2.0f};
    auto toPixels = [&](Vec2 p, float inset) {
        // Converts an outline corner from world units to pixels and pulls it inset pixels towards
        // the centre. A corner 50 pixels out with inset 3.5 is scaled by 46.5 / 50 = 0.93. A
        // corner no farther out than the inset collapses onto the centre, which also avoids
        // dividing by zero. The minus on y turns the upward world axis into the downward image
        // axis.
        float r = p.Length() * kPpu;
        float f = r > inset ? (r - inset) / r : 0;
        return Vec2{c.x + p.x * kPpu * f, c.y - p.y * kPpu * f};
    };
    std::vector<Vec2> outer, inner;
    for (Vec2 p : RockOutline()) {
        // Insets of 0.5 and 3.5 pixels leave a dark rim 3 pixels deep at the corners once the
        // stone is laid over the outer polygon.
        outer.push_back(toPixels(p, 0.5f));
        inner.push_back(toPixels(p, 3.5f));
    }
    Image img(s, s);
    paint::Polygon(img, outer, Color{0.22f, 0.21f, 0.20f, 1});
    // The stone gets its own image so that its texture and cracks can be clipped to the inner
    // outline before they reach the rim.
    Image stone(s, s);
    paint::Polygon(stone, inner, Color{0.56f, 0.54f, 0.51f, 1});
    paint::Noise(stone, 16, 0.22f, 131, 5);
    paint::Noise(stone, 4, 0.10f, 137, 2);
    // Lichen and darker patches.
    Dice dice{139};
    for (int i = 0; i < 7; ++i) {
        Vec2 p{dice.Range(28, s - 28.0f), dice.Range(28, s - 28.0f)};
        paint::Disc(stone, p, dice.Range(3, 9), Color{0.40f, 0.39f, 0.37f, 0.35f});
    }
    paint::ShadeLinear(stone, {s * 0.15f, s * 0.1f}, {s * 0.85f, s * 0.95f},
                       Color::White().WithAlpha(0.3f), Color::Black().WithAlpha(0.45f));
    // Cracks, each a few short kinked segments.
    for (int i = 0; i < 3; ++i) {
        Vec2 p{dice.Range(36, s - 36.0f), dice.Range(36, s - 36.0f)};
        float angle = dice.Range(0, 6.283f);
        for (int k = 0; k < 4; ++k) {
            // Each of the four segments turns by at most 0.7 radians, about 40 degrees, and is 5
            // to 10 pixels long, so a crack wanders without folding back sharply at a joint.
            angle += dice.Range(-0.7f, 0.7f);
            Vec2 q = p + Vec2{std::cos(angle), std::sin(angle)} * dice.Range(5, 10);
            paint::Line(stone, p, q, 1.6f, Color{0.18f, 0.17f, 0.16f, 0.7f});
            paint::Line(stone, p + Vec2{0.8f, 1.2f}, q + Vec2{0.8f, 1.2f}, 1,
                        Color::White().WithAlpha(0.18f));
            p = q;
        }
    }
    // Clip the stone to its outline: the scratches above may have strayed outside.
    Image mask(s, s);
    paint::Polygon(mask, inner, Color::White());
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            auto* px = stone.Pixel(x, y);
            // Scales the alpha by the mask: 255 keeps a pixel as it is and 0 clears it. The
            // product is computed as int, so 255 * 255 does not overflow before the division.
            px[3] = static_cast<std::uint8_t>(px[3] * mask.Pixel(x, y)[3] / 255);
        }
    paint::DrawImage(img, stone, 0, 0, static_cast<float>(s), static_cast<float>(s));
    return img;
}

// --- Concrete: grey cast blocks with speckles of aggregate, a worn edge and a slight bevel.
Image DrawConcrete(int w, int h, std::uint32_t seed) {
    const Color concrete{0.70f, 0.70f, 0.67f, 1};
    Image img(w, h);
    paint::RoundedRect(img, 0, 0, static_cast<float>(w), static_cast<float>(h), 4, concrete);
    paint::Noise(img, 22, 0.08f, seed, 4);
    paint::Noise(img, 3, 0.05f, seed + 1, 2);
    Dice dice{seed + 7};
    // The count follows the area, so blocks of different sizes look equally rough. An image of 100
    // by 100 pixels gets 111 speckles and, in the loop further down, 10000 / 2500 + 1 = 5 air
    // pockets.
    const int speckles = w * h / 90;
    for (int i = 0; i < speckles; ++i) {
        Vec2 p{dice.Range(4, w - 4.0f), dice.Range(4, h - 4.0f)};
        float r = dice.Range(0.5f, 1.6f);
        bool pit = dice.Next() < 0.6f;
        paint::Disc(img, p, r,
                    pit ? Color{0.38f, 0.38f, 0.36f, 0.55f} : Color{0.9f, 0.9f, 0.87f, 0.5f});
    }
    // Air pockets: a few larger, darker pits with a lit lower rim.
    for (int i = 0; i < w * h / 2500 + 1; ++i) {
        Vec2 p{dice.Range(10, w - 10.0f), dice.Range(10, h - 10.0f)};
        float r = dice.Range(1.5f, 3);
        // The light disc goes first and 0.8 pixels lower, so the dark one covers all but a thin
        // crescent at the bottom.
        paint::Disc(img, p + Vec2{0, 0.8f}, r, Color::White().WithAlpha(0.25f));
        paint::Disc(img, p, r, Color{0.33f, 0.33f, 0.31f, 0.8f});
    }
    paint::ShadeLinear(img, {0, 0}, {static_cast<float>(w), static_cast<float>(h)},
                       Color::White().WithAlpha(0.10f), Color::Black().WithAlpha(0.14f));
    Bevel(img, 0, 0, static_cast<float>(w), static_cast<float>(h), 5, 0.9f);
    Bevel(img, 5, 5, w - 10.0f, h - 10.0f, 2, -0.35f);
    paint::RoundedRectOutline(img, 0, 0, static_cast<float>(w), static_cast<float>(h), 4, 2,
                              Color{0.30f, 0.30f, 0.29f, 1});
    return img;
}

Image DrawPillar() {
    // Pixel size of an upright pillar of 0.5 by 2 units, matching its size in the kinds table.
    const int w = static_cast<int>(0.5f * kPpu), h = static_cast<int>(2 * kPpu);
    Image img = DrawConcrete(w, h, 151);
    // Seams where the formwork boards met.
    for (int i = 1; i < 4; ++i) {
        // Seams at one, two and three quarters of the height. Dividing by 4.0f keeps fractions
        // that an integer division would drop.
        float y = h * i / 4.0f;
        // The 6 pixel margin at both ends keeps the seams off the 5 pixel bevel that DrawConcrete
        // has already painted.
        paint::FillRect(img, 6, y - 0.75f, w - 12.0f, 1.5f, Color{0.4f, 0.4f, 0.38f, 0.45f});
        paint::FillRect(img, 6, y + 0.75f, w - 12.0f, 1, Color::White().WithAlpha(0.2f));
    }
    return img;
}

Image DrawConcreteBlock() {
    const int s = static_cast<int>(kPpu);
    // The finished concrete, bevel and outline included, comes first; the damage is painted on top
    // of it.
    Image img = DrawConcrete(s, s, 163);
    // A chipped corner and a hairline crack make it look used.
    paint::Polygon(img, {{s - 3.0f, 3}, {s - 18.0f, 3}, {s - 3.0f, 14}},
                   Color{0.55f, 0.55f, 0.52f, 1});
    // Follows the slanted side of the chipped triangle, so it must use the same two corners as the
    // polygon.
    paint::Line(img, {s - 18.0f, 3}, {s - 3.0f, 14}, 1.2f, Color{0.3f, 0.3f, 0.29f, 0.8f});
    paint::Line(img, {20, s - 6.0f}, {30, s - 22.0f}, 1, Color{0.3f, 0.3f, 0.29f, 0.6f});
    // Starts where the previous line ends, at (30, s - 22), so the two form one bent crack.
    paint::Line(img, {30, s - 22.0f}, {27, s - 34.0f}, 1, Color{0.3f, 0.3f, 0.29f, 0.6f});
    return img;
}

std::shared_ptr<engine::Sprite> MakeSprite(Image img, const std::string& name) {
    auto texture = engine::Texture::Create(std::move(img), name);
    // Passing kPpu as the scale makes the sprite's world size equal its pixel size divided by
    // kPpu, which is what lines it up with the collider.
    auto sprite = engine::Sprite::Create(texture, kPpu);
    sprite->name = name;
    return sprite;
}

void AddCollider(engine::Object& root, const std::string& name, const BlockKind& kind) {
    // Log and Rock get polygons from their outlines; any other name gets a box of the kind's size.
    // A new kind with a shape that is not rectangular needs its own branch here. The shared
    // settings are applied once at the end through the base pointer.
    engine::Collider2D* collider = nullptr;
    if (name == "Log") {
        auto* polygon = root.AddComponent<engine::PolygonCollider2D>();
        polygon->points = LogOutline();
        collider = polygon;
    } else if (name == "Rock") {
        auto* polygon = root.AddComponent<engine::PolygonCollider2D>();
        polygon->points = RockOutline();
        collider = polygon;
    } else {
        auto* box = root.AddComponent<engine::BoxCollider2D>();
        box->size = kind.size;
        collider = box;
    }
    collider->friction = kind.friction;
    collider->bounciness = kind.bounciness;
    collider->layer = Material::blockLayer;
}

// Assembles one block on the given root object. The registered template calls it with its own copy
// of the kind. For a name BlockSprite cannot draw, the renderer is left with a null sprite.
void BuildBlock(engine::Object& root, const BlockKind& kind) {
    root.tag = "Material";
    auto* body = root.AddComponent<engine::Rigidbody2D>();
    body->mass = kind.mass;
    body->maxSpeed = Material::maxSpeed;
    AddCollider(root, kind.name, kind);
    root.AddComponent<engine::SpriteRenderer>()->sprite = BlockSprite(kind.name);
    root.AddComponent<Material>();
    root.AddComponent<Gravity>();
}

}  // namespace

// The table that drives everything here, built on first use and alive until exit. A new row needs
// a drawing branch in BlockSprite under the same name, and an image whose pixels equal the row's
// size times kPpu.
const std::vector<BlockKind>& BlockKinds() {
    // Wood is light and springy, stone and concrete heavy and dead.
    static const std::vector<BlockKind> kinds{
        {"Crate", 1.0f, 0.7f, 0.2f, {1, 1}},
        {"Log", 1.2f, 0.8f, 0.15f, {2, 0.5f}},
        {"Plank", 0.6f, 0.65f, 0.25f, {2, 0.25f}},
        {"Rock", 2.5f, 0.9f, 0.05f, {1, 1}},
        {"ConcretePillar", 3.5f, 0.85f, 0.02f, {0.5f, 2}},
        {"ConcreteBlock", 4.0f, 0.85f, 0.0f, {1, 1}},
    };
    return kinds;
}

// Shared by the rock's collider and DrawRock, so a change moves the physical and the painted edge
// together. The rising angles list the corners in order around the centre, so the edges do not
// cross.
const std::vector<Vec2>& RockOutline() {
    // Nine corners at uneven angles and radii: round enough to roll a little, lumpy enough to
    // read as a stone. Kept within half a unit so the rock fits its unit square.
    static const std::vector<Vec2> outline = [] {
        const float degrees[] = {8, 47, 88, 126, 166, 205, 246, 288, 327};
        const float radii[] = {0.47f, 0.5f, 0.46f, 0.49f, 0.44f, 0.48f, 0.45f, 0.5f, 0.46f};
        std::vector<Vec2> points;
        for (int i = 0; i < 9; ++i) {
            // Angles and radii pair up by index, so both arrays must keep as many entries as the
            // loop counts. The first corner, 8 degrees at radius 0.47, lands at about (0.465,
            // 0.065).
            float a = degrees[i] * engine::kDeg2Rad;
            points.push_back({std::cos(a) * radii[i], std::sin(a) * radii[i]});
        }
        return points;
    }();
    return outline;
}

// Returns the sprite of a kind, painting it on the first request and sharing it afterwards. The
// cache holds a reference, so sprites stay alive until exit. It has no lock, so calls must not
// overlap between threads. An unknown name gives null and leaves the cache untouched.
std::shared_ptr<engine::Sprite> BlockSprite(const std::string& name) {
    static std::map<std::string, std::shared_ptr<engine::Sprite>> drawn;
    if (auto it = drawn.find(name); it != drawn.end()) return it->second;
    Image img;
    if (name == "Crate")
        img = DrawCrate();
    else if (name == "Log")
        img = DrawLog();
    else if (name == "Plank")
        img = DrawPlank();
    else if (name == "Rock")
        img = DrawRock();
    else if (name == "ConcretePillar")
        img = DrawPillar();
    else if (name == "ConcreteBlock")
        img = DrawConcreteBlock();
    else
        return nullptr;
    return drawn[name] = MakeSprite(std::move(img), name);
}

// Returns the templates in the order of BlockKinds. Calling it again is harmless: a name already
// registered is found and reused, so its builder is not replaced.
std::vector<const engine::Template*> RegisterBlockTemplates() {
    std::vector<const engine::Template*> templates;
    for (const BlockKind& kind : BlockKinds()) {
        const engine::Template* t = engine::Templates::Find(kind.name);
        // The lambda captures the kind by value, so the builder does not depend on the loop's
        // reference.
        if (!t)
            t = engine::Templates::Register(
                {kind.name, [kind](engine::Object& root) { BuildBlock(root, kind); }});
        templates.push_back(t);
    }
    return templates;
}

}  // namespace content
