#include "content/tool_sprites.h"

#include <cmath>
#include <map>

#include "content/tool_shapes.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"

namespace content {
namespace {

using namespace tool_shapes;
using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;

constexpr float kPpu = kToolPixelsPerUnit;

Color Rgb(float r, float g, float b, float a = 1) {
    return {r, g, b, a};
}

const Color kInk = Rgb(0.08f, 0.07f, 0.09f);
const Color kSparkCore = Rgb(1, 0.98f, 0.8f);
const Color kSparkHot = Rgb(1, 0.78f, 0.2f);
const Color kSparkRed = Rgb(1, 0.35f, 0.08f);

// The sprite's pivot from a pixel of the image (y down), as Sprite wants it (a fraction, y up).
std::shared_ptr<engine::Sprite> MakeSprite(Image img, const char* name, Vec2 pivotPixel,
                                           float ppu = kPpu) {
    const Vec2 pivot{pivotPixel.x / img.width, 1 - pivotPixel.y / img.height};
    auto texture = engine::Texture::Create(std::move(img), name);
    auto sprite = engine::Sprite::Create(texture, ppu, pivot);
    sprite->name = name;
    return sprite;
}

// Keeps only what lies inside the disc (anti-aliased), for details painted over a ball.
void MaskDisc(Image& img, Vec2 c, float r) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const float d = Vec2::Distance({x + 0.5f, y + 0.5f}, c);
            const float cover = std::clamp(r - d + 0.5f, 0.0f, 1.0f);
            auto* p = img.Pixel(x, y);
            p[3] = static_cast<std::uint8_t>(p[3] * cover);
        }
}

// A shiny ball: the body colour, a shadow towards the lower right and a highlight at the top
// left.
void Ball(Image& img, Vec2 c, float r, Color body, float shine = 0.55f) {
    paint::Disc(img, c, r + 2, kInk);
    paint::Disc(img, c, r, body);
    Image shade(img.width, img.height);
    paint::Disc(shade, c, r, body);
    paint::RadialGradient(shade, c + Vec2{-r * 0.35f, -r * 0.4f}, r * 1.5f,
                          Color::White().WithAlpha(0.0f), Color::Black().WithAlpha(0.55f));
    MaskDisc(shade, c, r);
    paint::DrawImage(img, shade, 0, 0, static_cast<float>(img.width),
                     static_cast<float>(img.height));
    paint::Ellipse(img, c + Vec2{-r * 0.38f, -r * 0.45f}, {r * 0.32f, r * 0.2f},
                   Color::White().WithAlpha(shine));
    paint::Disc(img, c + Vec2{-r * 0.48f, -r * 0.5f}, r * 0.09f,
                Color::White().WithAlpha(std::min(1.0f, shine + 0.35f)));
}

// A burning spark: rays of light round a white-hot core.
void Spark(Image& img, Vec2 c, float r) {
    paint::RadialGradient(img, c, r * 1.6f, kSparkHot.WithAlpha(0.55f), kSparkRed.WithAlpha(0));
    for (int i = 0; i < 8; ++i) {
        const float a = i * engine::kPi / 4 + 0.2f;
        const float len = (i % 2 ? 0.7f : 1.15f) * r;
        const Vec2 d{std::cos(a), std::sin(a)};
        paint::Line(img, c + d * (r * 0.2f), c + d * len, r * 0.16f, kSparkHot);
    }
    paint::Disc(img, c, r * 0.38f, kSparkHot);
    paint::Disc(img, c, r * 0.2f, kSparkCore);
}

// A fuse cord along a quadratic curve from `a` through the pull of `bend` to `b`.
void Fuse(Image& img, Vec2 a, Vec2 bend, Vec2 b, float thickness) {
    const int steps = 14;
    Vec2 last = a;
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps;
        const Vec2 p = a * ((1 - t) * (1 - t)) + bend * (2 * t * (1 - t)) + b * (t * t);
        paint::Line(img, last, p, thickness + 2, kInk);
        last = p;
    }
    last = a;
    for (int i = 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps;
        const Vec2 p = a * ((1 - t) * (1 - t)) + bend * (2 * t * (1 - t)) + b * (t * t);
        paint::Line(img, last, p, thickness,
                    i % 2 ? Rgb(0.78f, 0.66f, 0.45f) : Rgb(0.6f, 0.48f, 0.3f));
        last = p;
    }
}

// --- Bomb: the classic round black bomb with its neck, a curling fuse and a spark.
std::shared_ptr<engine::Sprite> DrawBomb() {
    Image img(112, 112);
    const Vec2 c{48, 66};
    const float r = kBombRadius * kPpu;
    // The neck, leaning to the upper right.
    const Vec2 n = c + Vec2{0.55f, -0.84f} * (r - 2);
    const Vec2 along = Vec2{0.55f, -0.84f};
    const Vec2 side{-along.y, along.x};
    auto neck = [&](float grow) {
        return std::vector<Vec2>{n - side * (12 + grow) - along * 4,
                                 n + side * (12 + grow) - along * 4,
                                 n + side * (11 + grow) + along * (11 + grow),
                                 n - side * (11 + grow) + along * (11 + grow)};
    };
    paint::Polygon(img, neck(2), kInk);
    Ball(img, c, r, Rgb(0.17f, 0.17f, 0.2f));
    paint::Polygon(img, neck(0), Rgb(0.36f, 0.37f, 0.42f));
    paint::Line(img, n - side * 10 + along * 2, n + side * 10 + along * 2, 2,
                Color::White().WithAlpha(0.35f));
    const Vec2 top = n + along * 11;
    Fuse(img, top, top + Vec2{14, -10}, {96, 16}, 4);
    Spark(img, {97, 15}, 13);
    return MakeSprite(std::move(img), "BombTool", c);
}

// --- Proximity bomb: a dark sea-mine ball with a steel band, studs and a glowing red sensor.
std::shared_ptr<engine::Sprite> DrawProximityBomb() {
    Image img(104, 108);
    const Vec2 c{52, 60};
    const float r = kBombRadius * kPpu;
    // Contact studs round the ball.
    for (int i = 0; i < 6; ++i) {
        const float a = engine::kPi * (0.25f + i / 3.0f);
        const Vec2 d{std::cos(a), std::sin(a)};
        paint::Line(img, c + d * r, c + d * (r + 8), 9, kInk);
        paint::Line(img, c + d * r, c + d * (r + 7), 5, Rgb(0.55f, 0.56f, 0.6f));
    }
    Ball(img, c, r, Rgb(0.2f, 0.27f, 0.24f), 0.4f);
    // The band round its middle.
    Image band(img.width, img.height);
    paint::FillRect(band, 0, c.y - 6, static_cast<float>(img.width), 12, Rgb(0.62f, 0.64f, 0.68f));
    paint::FillRect(band, 0, c.y - 6, static_cast<float>(img.width), 3,
                    Color::White().WithAlpha(0.5f));
    paint::FillRect(band, 0, c.y + 4, static_cast<float>(img.width), 2,
                    Color::Black().WithAlpha(0.4f));
    for (float x = c.x - r + 8; x < c.x + r; x += 14)
        paint::Disc(band, {x, c.y}, 2, Rgb(0.35f, 0.36f, 0.4f));
    MaskDisc(band, c, r);
    paint::DrawImage(img, band, 0, 0, static_cast<float>(img.width),
                     static_cast<float>(img.height));
    // The sensor dome on top, glowing red.
    const Vec2 s{c.x, c.y - r + 1};
    paint::RadialGradient(img, s, 30, Rgb(1, 0.15f, 0.1f, 0.6f), Rgb(1, 0, 0, 0));
    paint::Ellipse(img, s + Vec2{0, 3}, {15, 7}, kInk);
    paint::Ellipse(img, s + Vec2{0, 3}, {13, 5}, Rgb(0.45f, 0.46f, 0.5f));
    paint::Disc(img, s, 11, kInk);
    paint::Disc(img, s, 9, Rgb(0.92f, 0.08f, 0.06f));
    paint::Disc(img, s + Vec2{-3, -3}, 3.5f, Rgb(1, 0.75f, 0.7f));
    return MakeSprite(std::move(img), "ProximityBombTool", c);
}

// --- Remote bomb: a grey charge block with a receiver, an antenna and a blinking LED (the LED
// is its own child sprite; the body shows it lit for the tool bar).
void DrawLed(Image& img, Vec2 c, float r) {
    paint::RadialGradient(img, c, r * 2.6f, Rgb(1, 0.2f, 0.1f, 0.7f), Rgb(1, 0.1f, 0, 0));
    paint::Disc(img, c, r + 1.5f, kInk);
    paint::Disc(img, c, r, Rgb(1, 0.18f, 0.12f));
    paint::Disc(img, c + Vec2{-r * 0.35f, -r * 0.35f}, r * 0.4f, Rgb(1, 0.8f, 0.75f));
}
std::shared_ptr<engine::Sprite> DrawRemoteBomb() {
    const float w = kRemoteSize.x * kPpu, h = kRemoteSize.y * kPpu;
    Image img(88, 100);
    const float x0 = (88 - w) / 2, y0 = 100 - h - 4;
    const Vec2 c{x0 + w / 2, y0 + h / 2};
    // Antenna from the receiver box, with a ball on its tip.
    paint::Line(img, {x0 + 16, y0 - 6}, {x0 + 6, 8}, 5, kInk);
    paint::Line(img, {x0 + 16, y0 - 6}, {x0 + 6, 8}, 2.5f, Rgb(0.75f, 0.76f, 0.8f));
    paint::Disc(img, {x0 + 6, 8}, 5, kInk);
    paint::Disc(img, {x0 + 6, 8}, 3.5f, Rgb(0.85f, 0.2f, 0.15f));
    paint::RoundedRect(img, x0 - 2, y0 - 2, w + 4, h + 4, 9, kInk);
    paint::RoundedRect(img, x0, y0, w, h, 8, Rgb(0.5f, 0.53f, 0.5f));
    paint::ShadeLinear(img, {0, y0}, {0, y0 + h}, Color::White().WithAlpha(0.3f),
                       Color::Black().WithAlpha(0.3f));
    // Two straps round the charge and the receiver box on top.
    for (float sx : {x0 + w * 0.2f, x0 + w * 0.8f - 6})
        paint::FillRect(img, sx, y0, 6, h, Rgb(0.2f, 0.2f, 0.22f, 0.9f));
    paint::RoundedRect(img, x0 + 8, y0 - 10, 30, 14, 3, kInk);
    paint::RoundedRect(img, x0 + 10, y0 - 8, 26, 10, 2, Rgb(0.25f, 0.27f, 0.3f));
    // The panel with the LED.
    const Vec2 led = c + Vec2{kRemoteLed.x, -kRemoteLed.y} * kPpu;
    paint::RoundedRect(img, led.x - 12, led.y - 10, 24, 20, 4, Rgb(0.15f, 0.16f, 0.18f));
    DrawLed(img, led, 6);
    return MakeSprite(std::move(img), "RemoteBombTool", c);
}
std::shared_ptr<engine::Sprite> DrawRemoteLed() {
    Image img(40, 40);
    DrawLed(img, {20, 20}, 6);
    return MakeSprite(std::move(img), "RemoteBombLed", {20, 20});
}

// --- Dynamite: one red stick with paper bands, a fuse from its top and a spark.
void Stick(Image& img, float x, float y, float w, float h, Color red) {
    // Drawn on its own layer: the shading runs across the whole layer and must not touch the
    // sticks already drawn.
    Image layer(img.width, img.height);
    paint::RoundedRect(layer, x - 2, y - 2, w + 4, h + 4, 6, kInk);
    paint::RoundedRect(layer, x, y, w, h, 5, red);
    paint::ShadeLinear(layer, {x, 0}, {x + w, 0}, Color::White().WithAlpha(0.28f),
                       Color::Black().WithAlpha(0.38f));
    paint::FillRect(layer, x + w * 0.18f, y + 3, w * 0.14f, h - 6, Color::White().WithAlpha(0.25f));
    // Paper bands near both ends.
    for (float by : {y + h * 0.16f, y + h * 0.8f})
        paint::FillRect(layer, x, by, w, h * 0.05f, Rgb(0.95f, 0.88f, 0.7f, 0.9f));
    // The wick's cap.
    paint::Ellipse(layer, {x + w / 2, y + 2}, {w / 2 - 1, 3}, Rgb(0.55f, 0.12f, 0.1f));
    paint::DrawImage(img, layer, 0, 0, static_cast<float>(img.width),
                     static_cast<float>(img.height));
}
std::shared_ptr<engine::Sprite> DrawDynamite() {
    const float w = kStickSize.x * kPpu, h = kStickSize.y * kPpu;
    Image img(64, 150);
    const float x0 = 10, y0 = 150 - h - 3;
    Stick(img, x0, y0, w, h, Rgb(0.82f, 0.12f, 0.1f));
    Fuse(img, {x0 + w / 2, y0 + 1}, {x0 + w / 2 - 4, y0 - 20}, {50, 14}, 3.5f);
    Spark(img, {51, 13}, 11);
    return MakeSprite(std::move(img), "DynamiteTool", {x0 + w / 2, y0 + h / 2});
}

// --- Mega dynamite: a bundle of five sticks bound with black tape, one thick fuse.
std::shared_ptr<engine::Sprite> DrawMegaDynamite() {
    const float h = kBundleSize.y * kPpu;
    Image img(136, 158);
    const float y0 = 158 - h - 3;
    const float stick = 26;
    // Two sticks behind, three in front.
    for (float x : {26.0f, 26.0f + stick + 4})
        Stick(img, x + 2, y0 - 6, stick, h - 4, Rgb(0.6f, 0.08f, 0.07f));
    for (int i = 0; i < 3; ++i)
        Stick(img, 12 + i * (stick + 4), y0, stick, h, Rgb(0.86f, 0.13f, 0.1f));
    const float bw = 3 * stick + 8 + 8;
    for (float ty : {y0 + h * 0.3f, y0 + h * 0.66f}) {
        paint::RoundedRect(img, 8, ty - 1, bw, 14, 3, kInk);
        paint::RoundedRect(img, 9, ty, bw - 2, 12, 3, Rgb(0.16f, 0.16f, 0.18f));
        paint::FillRect(img, 10, ty + 1, bw - 4, 3, Color::White().WithAlpha(0.2f));
    }
    // A bold warning diamond on the tape.
    const Vec2 mark{12 + 1.5f * stick + 4, y0 + h * 0.66f + 6};
    paint::Polygon(
        img, {mark + Vec2{0, -11}, mark + Vec2{11, 0}, mark + Vec2{0, 11}, mark + Vec2{-11, 0}},
        kInk);
    paint::Polygon(img,
                   {mark + Vec2{0, -9}, mark + Vec2{9, 0}, mark + Vec2{0, 9}, mark + Vec2{-9, 0}},
                   Rgb(1, 0.8f, 0.1f));
    paint::Line(img, mark + Vec2{0, -5}, mark + Vec2{0, 2}, 2.5f, kInk);
    paint::Disc(img, mark + Vec2{0, 5}, 1.5f, kInk);
    // The fuses of the front sticks twist into one.
    const Vec2 knot{58, y0 - 18};
    for (int i = 0; i < 3; ++i)
        Fuse(img, {12 + i * (stick + 4) + stick / 2, y0 + 1},
             {12 + i * (stick + 4) + stick / 2, y0 - 10}, knot, 3);
    Fuse(img, knot, knot + Vec2{20, -18}, {118, 16}, 4.5f);
    Spark(img, {119, 15}, 14);
    return MakeSprite(std::move(img), "MegaDynamiteTool", {68, y0 + h / 2});
}

// --- Nuke: a fat olive bomb falling nose down, tail fins up, with the radiation mark.
std::shared_ptr<engine::Sprite> DrawNuke() {
    const float w = kNukeSize.x * kPpu, h = kNukeSize.y * kPpu;
    Image img(static_cast<int>(w) + 40, static_cast<int>(h) + 8);
    const float cx = img.width / 2.0f, top = 4;
    const Color olive = Rgb(0.42f, 0.47f, 0.27f);
    const Color fin = Rgb(0.33f, 0.37f, 0.22f);
    // Fins round the tail: the two side fins and the ring that joins them.
    const float tail = top + h * 0.3f;
    for (int side = -1; side <= 1; side += 2) {
        std::vector<Vec2> f{{cx + side * 8.0f, tail},
                            {cx + side * (w / 2 + 14), top + 2},
                            {cx + side * (w / 2 + 14), top + 18},
                            {cx + side * 14.0f, tail + 14}};
        paint::Polygon(img, f, kInk);
        std::vector<Vec2> g{{cx + side * 9.0f, tail - 2},
                            {cx + side * (w / 2 + 11), top + 5},
                            {cx + side * (w / 2 + 11), top + 16},
                            {cx + side * 14.0f, tail + 10}};
        paint::Polygon(img, g, fin);
    }
    paint::RoundedRect(img, cx - 16, top, 32, h * 0.32f, 4, kInk);
    paint::RoundedRect(img, cx - 13, top + 2, 26, h * 0.32f - 3, 3, fin);
    paint::FillRect(img, cx - 2, top + 2, 4, h * 0.32f - 3, kInk.WithAlpha(0.6f));
    // The body: an egg, widest below its middle.
    const Vec2 bc{cx, top + h * 0.6f};
    const Vec2 br{w / 2, h * 0.4f};
    paint::Ellipse(img, bc, br + Vec2{2, 2}, kInk);
    paint::Ellipse(img, bc, br, olive);
    paint::ShadeLinear(img, {cx - w / 2, 0}, {cx + w / 2, 0}, Color::White().WithAlpha(0.3f),
                       Color::Black().WithAlpha(0.4f));
    paint::FillRect(img, cx - w / 2 + 2, bc.y - br.y * 0.45f, w - 4, 5, kInk.WithAlpha(0.55f));
    paint::Ellipse(img, bc + Vec2{-w * 0.2f, -br.y * 0.2f}, {5, br.y * 0.5f},
                   Color::White().WithAlpha(0.3f));
    // The radiation mark: three black blades round a dot on a yellow disc.
    const Vec2 m = bc + Vec2{0, br.y * 0.18f};
    paint::Disc(img, m, 21, kInk);
    paint::Disc(img, m, 19, Rgb(1, 0.84f, 0.1f));
    for (int i = 0; i < 3; ++i) {
        const float a = -engine::kPi / 2 + i * 2 * engine::kPi / 3;
        std::vector<Vec2> blade{m};
        for (int k = 0; k <= 6; ++k) {
            const float t = a - 0.52f + k * (1.04f / 6);
            blade.push_back(m + Vec2{std::cos(t), std::sin(t)} * 16.5f);
        }
        paint::Polygon(img, blade, kInk);
    }
    paint::Disc(img, m, 6.5f, Rgb(1, 0.84f, 0.1f));
    paint::Disc(img, m, 4, kInk);
    return MakeSprite(std::move(img), "NukeTool", bc - Vec2{0, h * 0.1f});
}

// --- UFO: a silver saucer with a glass dome, a ring of lights and the glow of its beam; the
// beam itself is a child sprite, so the tool bar shows the saucer alone.
std::shared_ptr<engine::Sprite> DrawUfo() {
    Image img(300, 160);
    const Vec2 c{150, 96};
    // The beam's glow under the hull.
    paint::Ellipse(img, c + Vec2{0, 28}, {70, 18}, Rgb(0.6f, 1, 0.55f, 0.35f));
    paint::Ellipse(img, c + Vec2{0, 24}, {44, 12}, Rgb(0.8f, 1, 0.7f, 0.6f));
    // The dome: glass over a little pilot.
    const Vec2 d = c + Vec2{0, -20};
    paint::Ellipse(img, d, {56, 50}, kInk);
    paint::Ellipse(img, d, {53, 47}, Rgb(0.55f, 0.85f, 0.95f, 0.85f));
    paint::Disc(img, d + Vec2{0, 4}, 16, Rgb(0.45f, 0.8f, 0.35f));
    paint::Disc(img, d + Vec2{-6, 0}, 4, kInk);
    paint::Disc(img, d + Vec2{6, 0}, 4, kInk);
    paint::Ellipse(img, d + Vec2{-22, -22}, {12, 8}, Color::White().WithAlpha(0.7f));
    // The hull: a wide lens with a rim.
    paint::Ellipse(img, c, {144, 34}, kInk);
    paint::Ellipse(img, c, {141, 31}, Rgb(0.7f, 0.73f, 0.78f));
    paint::ShadeLinear(img, {0, c.y - 31}, {0, c.y + 31}, Color::White().WithAlpha(0.45f),
                       Color::Black().WithAlpha(0.45f));
    paint::Ellipse(img, c + Vec2{0, 4}, {141, 9}, Rgb(0.38f, 0.4f, 0.46f));
    paint::Ellipse(img, c + Vec2{0, 2}, {141, 5}, Rgb(0.55f, 0.58f, 0.64f));
    const Color lights[] = {Rgb(1, 0.85f, 0.2f), Rgb(0.3f, 1, 0.45f), Rgb(1, 0.3f, 0.3f),
                            Rgb(0.35f, 0.75f, 1)};
    for (int i = 0; i < 9; ++i) {
        const float x = c.x - 112 + i * 28;
        const float y = c.y + 3 + 3 * std::cos((x - c.x) / 141 * engine::kPi / 2);
        paint::Disc(img, {x, y}, 7, kInk);
        paint::Disc(img, {x, y}, 5.5f, lights[i % 4]);
        paint::Disc(img, {x - 1.5f, y - 1.5f}, 2, Color::White().WithAlpha(0.8f));
    }
    paint::Ellipse(img, c + Vec2{-40, -18}, {50, 5}, Color::White().WithAlpha(0.5f));
    return MakeSprite(std::move(img), "UfoTool", c);
}
// The proximity bomb's ring while it follows the finger: a red halo with a bright rim.
std::shared_ptr<engine::Sprite> DrawProximityRing() {
    Image img(160, 160);
    const Vec2 c{80, 80};
    paint::RadialGradient(img, c, 78, Rgb(1, 0.25f, 0.15f, 0), Rgb(1, 0.25f, 0.15f, 0));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const float d = Vec2::Distance({x + 0.5f, y + 0.5f}, c) / 78;
            if (d >= 1) continue;
            const float rim = std::clamp(1 - std::fabs(d - 0.86f) / 0.08f, 0.0f, 1.0f);
            const float glow = std::clamp((d - 0.45f) / 0.4f, 0.0f, 1.0f) * 0.35f;
            paint::SetPixel(img, x, y,
                            Rgb(1, 0.3f + 0.5f * rim, 0.2f + 0.4f * rim, std::max(rim, glow)));
        }
    return MakeSprite(std::move(img), "ProximityRing", c);
}

std::shared_ptr<engine::Sprite> DrawBeam() {
    Image img(128, 192);
    // A soft cone, brightest along its axis and at the saucer, fading to nothing at its foot.
    for (int y = 0; y < img.height; ++y) {
        const float t = (y + 0.5f) / img.height;
        const float half = 0.08f + 0.42f * t;
        for (int x = 0; x < img.width; ++x) {
            const float u = std::fabs((x + 0.5f) / img.width - 0.5f) / half;
            if (u >= 1) continue;
            const float edge = std::clamp((1 - u) * 6, 0.0f, 1.0f);
            const float a = edge * (0.42f + 0.33f * (1 - u * u)) * (1 - t * 0.8f);
            const float band = 0.9f + 0.1f * std::sin(t * 60);
            paint::SetPixel(img, x, y, Rgb(0.7f, 1, 0.6f, a * band));
        }
    }
    return MakeSprite(std::move(img), "UfoBeam", {64, 0}, 16);
}

// --- Meteor: a glowing rock with craters and a mane of fire streaming behind it (to the right:
// it comes in from the right).
std::shared_ptr<engine::Sprite> DrawMeteor() {
    Image img(272, 176);
    const float r = kMeteorRadius * kPpu;
    const Vec2 c{88, 88};
    // Flames: overlapping tongues, from dark red outside to white-hot at the rock.
    const struct {
        float spread, len;
        Color colour;
    } tongues[] = {
        {1.0f, 1.0f, Rgb(0.85f, 0.15f, 0.05f, 0.75f)},
        {0.78f, 0.82f, Rgb(1, 0.45f, 0.08f, 0.85f)},
        {0.55f, 0.62f, Rgb(1, 0.78f, 0.25f, 0.9f)},
        {0.32f, 0.42f, Rgb(1, 0.97f, 0.75f, 0.95f)},
    };
    for (const auto& t : tongues) {
        std::vector<Vec2> flame;
        const int n = 24;
        for (int i = 0; i <= n; ++i) {
            const float a = -engine::kPi / 2 + engine::kPi * i / n;  // round the rock's front
            flame.push_back(
                c + Vec2{-std::cos(a) * r * 1.05f * t.spread, std::sin(a) * r * 1.1f * t.spread});
        }
        // The tail, ragged.
        const float len = (img.width - c.x - 6) * t.len;
        for (int i = 0; i <= 10; ++i) {
            const float s = 1 - i / 10.0f;
            const float y = c.y + r * 1.1f * t.spread * (2 * s - 1);
            const float x = c.x + len * (0.55f + 0.45f * (i % 2 ? 0.7f : 1.0f) *
                                                     (1 - std::fabs(2 * s - 1) * 0.6f));
            flame.push_back({x, y});
        }
        paint::Polygon(img, flame, t.colour);
    }
    // The rock.
    paint::Disc(img, c, r + 2, kInk);
    std::vector<Vec2> rock;
    for (int i = 0; i < 14; ++i) {
        const float a = i * 2 * engine::kPi / 14;
        const float k = 0.9f + 0.1f * std::sin(i * 2.7f);
        rock.push_back(c + Vec2{std::cos(a), std::sin(a)} * (r * k));
    }
    paint::Polygon(img, rock, Rgb(0.42f, 0.28f, 0.22f));
    paint::Noise(img, 10, 0.12f, 0x3E7E0);
    Image shade(img.width, img.height);
    paint::Polygon(shade, rock, Rgb(0.42f, 0.28f, 0.22f));
    paint::RadialGradient(shade, c + Vec2{-r * 0.5f, 0}, r * 1.6f, Rgb(1, 0.55f, 0.2f, 0.55f),
                          Color::Black().WithAlpha(0.6f));
    MaskDisc(shade, c, r);
    paint::DrawImage(img, shade, 0, 0, static_cast<float>(img.width),
                     static_cast<float>(img.height));
    const struct {
        Vec2 at;
        float radius;
    } craters[] = {{{-22, -18}, 13}, {{18, 12}, 17}, {{-16, 30}, 9}, {{28, -28}, 8}, {{-38, 6}, 7}};
    for (const auto& k : craters) {
        paint::Disc(img, c + k.at, k.radius, Rgb(0.2f, 0.12f, 0.1f, 0.75f));
        paint::Disc(img, c + k.at + Vec2{-2, -2}, k.radius * 0.7f, Rgb(0.32f, 0.2f, 0.15f, 0.9f));
    }
    // Hot cracks.
    paint::Line(img, c + Vec2{-50, -10}, c + Vec2{-20, 2}, 3, Rgb(1, 0.6f, 0.15f));
    paint::Line(img, c + Vec2{-20, 2}, c + Vec2{-4, -12}, 2.5f, Rgb(1, 0.6f, 0.15f));
    paint::Line(img, c + Vec2{-30, 24}, c + Vec2{-8, 40}, 2.5f, Rgb(1, 0.5f, 0.1f));
    return MakeSprite(std::move(img), "MeteorTool", c);
}

// --- Basketball: orange with black seams, lit from the top left.
std::shared_ptr<engine::Sprite> DrawBasketball() {
    const float r = kBallRadius * kPpu;
    const int n = static_cast<int>(2 * r) + 8;
    Image img(n, n);
    const Vec2 c{n / 2.0f, n / 2.0f};
    Ball(img, c, r, Rgb(0.95f, 0.47f, 0.12f), 0.35f);
    paint::Noise(img, 2.5f, 0.08f, 0xBA11, 2);
    Image seams(n, n);
    const Color seam = Rgb(0.12f, 0.06f, 0.03f);
    paint::Line(seams, {c.x - r, c.y}, {c.x + r, c.y}, 3.5f, seam);
    paint::Line(seams, {c.x, c.y - r}, {c.x, c.y + r}, 3.5f, seam);
    paint::Ring(seams, c + Vec2{-r * 1.25f, 0}, r * 0.95f, 3.5f, seam);
    paint::Ring(seams, c + Vec2{r * 1.25f, 0}, r * 0.95f, 3.5f, seam);
    MaskDisc(seams, c, r);
    paint::DrawImage(img, seams, 0, 0, static_cast<float>(n), static_cast<float>(n));
    return MakeSprite(std::move(img), "BasketballTool", c);
}

// Who paints which sprite, by the name asked for.
using Painter = std::shared_ptr<engine::Sprite> (*)();
const std::map<std::string, Painter>& Painters() {
    static const std::map<std::string, Painter> painters = {
        {"BombTool", DrawBomb},
        {"ProximityBombTool", DrawProximityBomb},
        {"RemoteBombTool", DrawRemoteBomb},
        {"DynamiteTool", DrawDynamite},
        {"MegaDynamiteTool", DrawMegaDynamite},
        {"NukeTool", DrawNuke},
        {"UfoTool", DrawUfo},
        {"MeteorTool", DrawMeteor},
        {"BasketballTool", DrawBasketball},
        {"RemoteBombLed", DrawRemoteLed},
        {"ProximityRing", DrawProximityRing},
        {"UfoBeam", DrawBeam},
    };
    return painters;
}

}  // namespace

std::shared_ptr<engine::Sprite> ToolSprite(const std::string& name) {
    static std::map<std::string, std::shared_ptr<engine::Sprite>> sprites;
    if (auto it = sprites.find(name); it != sprites.end()) return it->second;
    const auto painter = Painters().find(name);
    if (painter == Painters().end()) return nullptr;
    std::shared_ptr<engine::Sprite> sprite = painter->second();
    if (sprite) sprites[name] = sprite;
    return sprite;
}

}  // namespace content
