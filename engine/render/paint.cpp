/*
 * Paints shapes, gradients, noise and colour adjustments straight into an image's RGBA bytes. Most
 * shapes supply a signed distance function to FillSdf, which turns distance into edge coverage and
 * hands each pixel to BlendPixel; rectangles and polygons work out their coverage themselves.
 * Gradients and image drawing also end in BlendPixel, while shading, noise and colour scaling
 * rewrite the channels in place. Calls take effect in order, each on the result of the last, so
 * shading and noise belong after the shapes they should affect.
 */
#include "engine/render/paint.h"

#include <algorithm>
#include <cmath>

namespace engine::paint {

namespace {

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
// Clamps before the cast so no value can wrap, and rounds to the nearest step: 0.5 becomes 128.
std::uint8_t Byte(float v) {
    return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255));
}

// Coverage of a pixel whose centre lies at signed distance d from an edge (negative inside):
// a one-pixel ramp gives smooth edges at any size.
float Coverage(float d) {
    // Half a pixel inside or deeper gives 1, on the edge 0.5, half a pixel outside or further 0.
    return Clamp01(0.5f - d);
}

struct Box {
    int x0, y0, x1, y1;  // half-open
};
Box Bounds(const Image& img, float x0, float y0, float x1, float y1) {
    return {std::max(0, int(std::floor(x0)) - 1), std::max(0, int(std::floor(y0)) - 1),
            std::min(img.width, int(std::ceil(x1)) + 1),
            std::min(img.height, int(std::ceil(y1)) + 1)};
}

// The function is sampled at pixel centres and must return a distance in pixels, negative inside,
// because Coverage turns it into a ramp one pixel wide.
template <class Sdf>
void FillSdf(Image& img, Box b, Color c, Sdf sdf) {
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            float cov = Coverage(sdf(x + 0.5f, y + 0.5f));
            if (cov > 0) BlendPixel(img, x, y, c, cov);
        }
}

float RoundedBoxSdf(float px, float py, float cx, float cy, float hw, float hh, float r) {
    // A radius beyond the half size would turn the inner box inside out. With half sizes 10 and 5,
    // a radius of 8 becomes 5 and the box a pill.
    r = std::min({r, hw, hh});
    // The absolute values fold all four corners into one. q is the offset from the inner box,
    // which is the full box shrunk by r on each side.
    float qx = std::abs(px - cx) - (hw - r), qy = std::abs(py - cy) - (hh - r);
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    // Beyond the inner box the first term measures to its edge or corner; within it the second
    // gives the negative depth. Subtracting r then grows the box back with round corners.
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

float SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = b - a, ap = p - a;
    float len2 = ab.SqrLength();
    // Clamping t to the ends makes points past an end measure to that endpoint. A segment of zero
    // length uses t = 0, so a line from a point to itself paints a disc.
    float t = len2 > 0 ? std::clamp(Vec2::Dot(ap, ab) / len2, 0.0f, 1.0f) : 0;
    return (p - (a + ab * t)).Length();
}

// Unsigned arithmetic wraps by definition and negative coordinates convert predictably, so a given
// position and seed hash alike on every run. Changing a constant or shift changes every noise
// texture.
std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h =
        seed * 0x9E3779B9u ^ std::uint32_t(x) * 0x85EBCA6Bu ^ std::uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}
float Lattice(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Keeps 24 bits, which a float holds exactly, so the result spans 0 to 1 with both ends
    // possible.
    return (Hash(x, y, seed) & 0xFFFFFF) / float(0xFFFFFF);
}

// Computes channel * factor + offset on the three colour bytes and leaves alpha as it is.
void Scale(Image& img, float r, float g, float b, float addR, float addG, float addB) {
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
        std::uint8_t* p = &img.rgba[i];
        p[0] = Byte(p[0] / 255.0f * r + addR);
        p[1] = Byte(p[1] / 255.0f * g + addG);
        p[2] = Byte(p[2] / 255.0f * b + addB);
    }
}

// t isn't clamped here; the gradient callers do that first.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

}  // namespace

void BlendPixel(Image& img, int x, int y, Color c, float coverage) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    float sa = Clamp01(c.a) * Clamp01(coverage);
    // Leaving here also guarantees that oa is above zero for the division below.
    if (sa <= 0) return;
    std::uint8_t* p = img.Pixel(x, y);
    float da = p[3] / 255.0f;
    float oa = sa + da * (1 - sa);
    auto mix = [&](float s, std::uint8_t d) {
        // Each colour is weighted by its own alpha, and dividing by the combined alpha returns to
        // straight form. Half-covered white over opaque black gives 128; over a fully transparent
        // pixel the result is the source colour itself, with no dark fringe from the hidden
        // colour.
        return Byte((Clamp01(s) * sa + d / 255.0f * da * (1 - sa)) / oa);
    };
    p[0] = mix(c.r, p[0]);
    p[1] = mix(c.g, p[1]);
    p[2] = mix(c.b, p[2]);
    p[3] = Byte(oa);
}

Color GetPixel(const Image& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return Color::Clear();
    const std::uint8_t* p = img.Pixel(x, y);
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

void SetPixel(Image& img, int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    std::uint8_t* p = img.Pixel(x, y);
    p[0] = Byte(c.r);
    p[1] = Byte(c.g);
    p[2] = Byte(c.b);
    p[3] = Byte(c.a);
}

void Fill(Image& img, Color c) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) SetPixel(img, x, y, c);
}

void FillRect(Image& img, float x, float y, float w, float h, Color c) {
    if (w <= 0 || h <= 0) return;
    Box b = Bounds(img, x, y, x + w, y + h);
    for (int py = b.y0; py < b.y1; ++py) {
        // Coverage is the exact overlap of the pixel with the rectangle, not a distance ramp. A
        // left edge at 2.25 covers 0.75 of column 2, and edges on whole pixels stay sharp.
        float cy = Clamp01(std::min(y + h, py + 1.0f) - std::max(y, float(py)));
        if (cy <= 0) continue;
        for (int px = b.x0; px < b.x1; ++px) {
            float cx = Clamp01(std::min(x + w, px + 1.0f) - std::max(x, float(px)));
            if (cx > 0) BlendPixel(img, px, py, c, cx * cy);
        }
    }
}

void RoundedRect(Image& img, float x, float y, float w, float h, float radius, Color c) {
    if (w <= 0 || h <= 0) return;
    float cx = x + w / 2, cy = y + h / 2;
    FillSdf(img, Bounds(img, x, y, x + w, y + h), c, [&](float px, float py) {
        return RoundedBoxSdf(px, py, cx, cy, w / 2, h / 2, std::max(radius, 0.0f));
    });
}

void RoundedRectOutline(Image& img, float x, float y, float w, float h, float radius,
                        float thickness, Color c) {
    if (w <= 0 || h <= 0 || thickness <= 0) return;
    float cx = x + w / 2, cy = y + h / 2;
    FillSdf(img, Bounds(img, x, y, x + w, y + h), c, [&](float px, float py) {
        float d = RoundedBoxSdf(px, py, cx, cy, w / 2, h / 2, std::max(radius, 0.0f));
        // Intersects the box with everything deeper than the border removed. For thickness 2,
        // depth 1 gives -1 and is painted, while depth 3 gives +1 and stays empty.
        return std::max(d, -d - thickness);
    });
}

void Disc(Image& img, Vec2 center, float radius, Color c) {
    if (radius <= 0) return;
    FillSdf(img,
            Bounds(img, center.x - radius, center.y - radius, center.x + radius, center.y + radius),
            c,
            [&](float px, float py) { return std::hypot(px - center.x, py - center.y) - radius; });
}

void Ring(Image& img, Vec2 center, float radius, float thickness, Color c) {
    if (thickness <= 0) return;
    float outer = radius + thickness / 2;
    FillSdf(img,
            Bounds(img, center.x - outer, center.y - outer, center.x + outer, center.y + outer), c,
            [&](float px, float py) {
                // Distance from the centre line of the band, less half its width. A radius below
                // half the thickness leaves no hole.
                return std::abs(std::hypot(px - center.x, py - center.y) - radius) - thickness / 2;
            });
}

void Ellipse(Image& img, Vec2 center, Vec2 radii, Color c) {
    if (radii.x <= 0 || radii.y <= 0) return;
    FillSdf(
        img,
        Bounds(img, center.x - radii.x, center.y - radii.y, center.x + radii.x, center.y + radii.y),
        c, [&](float px, float py) {
            // Distance estimate: the implicit function over its gradient's length.
            float nx = (px - center.x) / radii.x, ny = (py - center.y) / radii.y;
            // f is 1 on the edge, but its slope differs by direction, so f - 1 isn't in pixels.
            // With radii 10 and 5, a point 12 to the right has f = 1.2 and slope 0.1, which gives
            // 2 pixels outside.
            float f = std::sqrt(nx * nx + ny * ny);
            // The centre has no gradient and would divide by zero; its depth is the shorter
            // radius.
            if (f == 0) return -std::min(radii.x, radii.y);
            float gx = nx / (f * radii.x), gy = ny / (f * radii.y);
            return (f - 1) / std::max(std::hypot(gx, gy), 1e-6f);
        });
}

void Line(Image& img, Vec2 a, Vec2 b, float thickness, Color c) {
    if (thickness <= 0) return;
    float r = thickness / 2;
    FillSdf(img,
            Bounds(img, std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
                   std::max(a.y, b.y) + r),
            c, [&](float px, float py) {
                // Subtracting the half width from the distance to the segment is what rounds the
                // ends.
                return SegmentDistance({px, py}, a, b) - r;
            });
}

void Polygon(Image& img, const std::vector<Vec2>& pts, Color c) {
    if (pts.size() < 3) return;
    float x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
    for (Vec2 p : pts) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    auto inside = [&](float x, float y) {
        bool in = false;
        // j trails i by one and starts at the last point, so the closing edge is tested too.
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Vec2 &a = pts[i], &b = pts[j];
            // Flips for each edge crossed by a ray to the right. Comparing with a strict > on both
            // ends counts a shared vertex once, and it rejects horizontal edges before the
            // division by b.y - a.y.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
    // 4 x 4 samples per pixel: exact enough for sprite edges and simple for any polygon.
    Box box = Bounds(img, x0, y0, x1, y1);
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            int n = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    n += inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4);
            // n counts hits out of 16, so 8 samples inside give half coverage.
            if (n) BlendPixel(img, x, y, c, n / 16.0f);
        }
}

void LinearGradient(Image& img, Vec2 a, Vec2 b, Color from, Color to) {
    Vec2 ab = b - a;
    // The floor avoids dividing by zero when both points coincide.
    float len2 = std::max(ab.SqrLength(), 1e-6f);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Projects the pixel centre onto the line from a to b. From (0, 0) to (10, 0), column
            // 4 has its centre at 4.5 and gets t = 0.45.
            float t = Clamp01(Vec2::Dot(Vec2{x + 0.5f, y + 0.5f} - a, ab) / len2);
            BlendPixel(img, x, y, Mix(from, to, t));
        }
}

void RadialGradient(Image& img, Vec2 center, float radius, Color inner, Color outer) {
    float r = std::max(radius, 1e-6f);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            float t = Clamp01(std::hypot(x + 0.5f - center.x, y + 0.5f - center.y) / r);
            BlendPixel(img, x, y, Mix(inner, outer, t));
        }
}

void ShadeLinear(Image& img, Vec2 a, Vec2 b, Color from, Color to) {
    Vec2 ab = b - a;
    float len2 = std::max(ab.SqrLength(), 1e-6f);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            // Undrawn pixels are skipped, so shading stays within the painted shape.
            if (p[3] == 0) continue;
            Color c = Mix(from, to, Clamp01(Vec2::Dot(Vec2{x + 0.5f, y + 0.5f} - a, ab) / len2));
            // The gradient's alpha serves as mixing strength, not opacity: 0.25 keeps three
            // quarters of the old colour.
            float k = Clamp01(c.a);
            p[0] = Byte(p[0] / 255.0f * (1 - k) + c.r * k);
            p[1] = Byte(p[1] / 255.0f * (1 - k) + c.g * k);
            p[2] = Byte(p[2] / 255.0f * (1 - k) + c.b * k);
        }
}

float ValueNoise(float x, float y, std::uint32_t seed) {
    // Floor, not truncation, keeps cells continuous below zero: x = -0.25 falls in cell -1 with
    // fraction 0.75.
    float fx = std::floor(x), fy = std::floor(y);
    auto ix = std::int32_t(fx), iy = std::int32_t(fy);
    float tx = x - fx, ty = y - fy;
    // Smoothstep between lattice values hides the grid.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    // Blends along x on the two rows of the cell, then between those results along y. Neighbouring
    // cells share corner values, so there are no seams.
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

float FractalNoise(float x, float y, std::uint32_t seed, int octaves) {
    float sum = 0, weight = 1, total = 0, freq = 1;
    for (int i = 0; i < std::max(octaves, 1); ++i) {
        // Each octave shifts the seed so that its layer doesn't repeat the pattern of the one
        // before.
        sum += ValueNoise(x * freq, y * freq, seed + 1013u * i) * weight;
        total += weight;
        weight *= 0.5f;
        freq *= 2;
    }
    // Dividing by the weights used, 1.875 for four octaves, keeps the result in 0..1 however many
    // there are.
    return sum / total;
}

void Noise(Image& img, float scale, float amount, std::uint32_t seed, int octaves) {
    float s = std::max(scale, 1e-3f);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            if (p[3] == 0) continue;
            // Noise of 0.5 leaves a pixel unchanged; with amount 0.2 the factor runs from 0.8 to
            // 1.2. One factor serves all three channels, which keeps the hue until a channel
            // clamps.
            float k = 1 + amount * (FractalNoise(x / s, y / s, seed, octaves) * 2 - 1);
            for (int i = 0; i < 3; ++i) p[i] = Byte(p[i] / 255.0f * k);
        }
}

void Grain(Image& img, float period, float amount, std::uint32_t seed) {
    float per = std::max(period, 1.0f);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            if (p[3] == 0) continue;
            // Sampling six times more slowly along x draws the grain out lengthwise. The wobble
            // shifts the bands by up to three periods.
            float wobble = FractalNoise(x / (per * 6), y / per, seed, 3) * 3;
            float band = 0.5f + 0.5f * std::sin((y / per + wobble) * 2 * kPi);
            // band runs from 0 to 1, so the factor lies between 1 and 1 - amount: a positive
            // amount only darkens.
            float k = 1 - amount * band;
            for (int i = 0; i < 3; ++i) p[i] = Byte(p[i] / 255.0f * k);
        }
}

void Darken(Image& img, float amount) {
    float k = 1 - Clamp01(amount);
    Scale(img, k, k, k, 0, 0, 0);
}

void Lighten(Image& img, float amount) {
    float k = Clamp01(amount);
    // Equals channel + (1 - channel) * k: with amount 0.25 a byte of 100 becomes 139, and white
    // stays white.
    Scale(img, 1 - k, 1 - k, 1 - k, k, k, k);
}

void Multiply(Image& img, Color c) {
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
        std::uint8_t* p = &img.rgba[i];
        p[0] = Byte(p[0] / 255.0f * c.r);
        p[1] = Byte(p[1] / 255.0f * c.g);
        p[2] = Byte(p[2] / 255.0f * c.b);
        p[3] = Byte(p[3] / 255.0f * c.a);
    }
}

void Outline(Image& img, float thickness, Color c) {
    if (thickness <= 0 || img.Empty()) return;
    // Search reach in whole pixels, rounded up so no neighbour within the thickness is missed. A
    // thickness of 2.5 reads 7 x 7 neighbours for each pixel, so wide borders get slow.
    int r = int(std::ceil(thickness));
    // The border goes to a second image because the search must keep reading the original alpha.
    Image out(img.width, img.height);
    // For every pixel the distance to the nearest drawn pixel within reach gives the border's
    // coverage; the original is then drawn over the border.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // With nothing drawn in reach this stays huge and the coverage comes out as 0.
            float best = 1e9f;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= img.width || sy >= img.height) continue;
                    // Pixels under about half opacity don't count as drawn, so a faint soft edge
                    // doesn't push the border outwards.
                    if (img.Pixel(sx, sy)[3] < 128) continue;
                    best = std::min(best, std::hypot(float(dx), float(dy)));
                }
            // A drawn pixel's edge lies half a pixel beyond its centre.
            float cov = Coverage(best - 0.5f - thickness);
            // Drawn pixels are at distance 0 and get full border colour as well, which shows
            // through wherever the original is translucent.
            if (cov > 0) BlendPixel(out, x, y, c, cov);
        }
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* p = img.Pixel(x, y);
            BlendPixel(out, x, y, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f});
        }
    img = std::move(out);
}

void DrawImage(Image& dst, const Image& src, float x, float y, float w, float h, Color tint) {
    if (src.Empty() || w <= 0 || h <= 0) return;
    int x0 = std::max(0, int(std::floor(x))), y0 = std::max(0, int(std::floor(y)));
    int x1 = std::min(dst.width, int(std::ceil(x + w))),
        y1 = std::min(dst.height, int(std::ceil(y + h)));
    for (int py = y0; py < y1; ++py) {
        // Walks the destination and maps each centre back to the source, so enlarging leaves no
        // gaps. Drawing 4 source columns 8 wide at x = 0, column 5 maps to 2.75 and reads source
        // column 2.
        int sy = std::clamp(int((py + 0.5f - y) / h * src.height), 0, src.height - 1);
        for (int px = x0; px < x1; ++px) {
            float cx = px + 0.5f, cy = py + 0.5f;
            // A pixel is painted only if its centre is inside, with the far edges excluded, so two
            // rectangles sharing an edge don't both paint the same pixels.
            if (cx < x || cx >= x + w || cy < y || cy >= y + h) continue;
            int sx = std::clamp(int((cx - x) / w * src.width), 0, src.width - 1);
            const std::uint8_t* p = src.Pixel(sx, sy);
            BlendPixel(dst, px, py,
                       {p[0] / 255.0f * tint.r, p[1] / 255.0f * tint.g, p[2] / 255.0f * tint.b,
                        p[3] / 255.0f * tint.a});
        }
    }
}

Image Scaled(const Image& src, int w, int h) {
    if (w <= 0 || h <= 0) return {};
    Image out(w, h);
    if (src.Empty()) return out;
    for (int y = 0; y < h; ++y) {
        // Samples at the centre of each output pixel: going from 2 rows to 4 reads rows 0, 0, 1,
        // 1. The min keeps the index on the last row.
        int sy = std::min(src.height - 1, int((y + 0.5f) * src.height / h));
        for (int x = 0; x < w; ++x) {
            int sx = std::min(src.width - 1, int((x + 0.5f) * src.width / w));
            // Copies all four bytes, so alpha and the colour of transparent pixels come through
            // unchanged.
            std::copy_n(src.Pixel(sx, sy), 4, out.Pixel(x, y));
        }
    }
    return out;
}

}  // namespace engine::paint
