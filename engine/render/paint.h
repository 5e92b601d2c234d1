// Painting on images in memory, for the sprites the game draws by code (wood, stone, bombs, the
// planet, buttons). Coordinates are image pixels: x to the right, y DOWN from the top row (as
// the rows of an Image are stored); pixel (i, j) covers [i, i+1) x [j, j+1), so its centre is
// (i + 0.5, j + 0.5). Shapes blend over what is there with straight (non-premultiplied) alpha
// and are anti-aliased at their edges; anything outside the image is clipped. Colours are
// engine::Color with channels 0..1 (clamped).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/platform/image.h"

namespace engine::paint {

// Blends `c` over one pixel with the given coverage (0..1); outside the image does nothing.
void BlendPixel(Image& img, int x, int y, Color c, float coverage = 1);
// Reads a pixel as a colour (transparent black outside the image).
Color GetPixel(const Image& img, int x, int y);
// Writes a pixel without blending.
void SetPixel(Image& img, int x, int y, Color c);

// Replaces every pixel (no blending).
void Fill(Image& img, Color c);
void FillRect(Image& img, float x, float y, float w, float h, Color c);
void RoundedRect(Image& img, float x, float y, float w, float h, float radius, Color c);
// The outline of a rounded rectangle, `thickness` pixels wide, inside its bounds.
void RoundedRectOutline(Image& img, float x, float y, float w, float h, float radius,
                        float thickness, Color c);
void Disc(Image& img, Vec2 center, float radius, Color c);
// A ring centred on `radius` (so it spans radius - thickness/2 .. radius + thickness/2).
void Ring(Image& img, Vec2 center, float radius, float thickness, Color c);
void Ellipse(Image& img, Vec2 center, Vec2 radii, Color c);
// A line with round ends.
void Line(Image& img, Vec2 a, Vec2 b, float thickness, Color c);
// A filled polygon (even-odd rule; any vertex order).
void Polygon(Image& img, const std::vector<Vec2>& points, Color c);

// Gradients blended over the whole image: colour `from` at point a to `to` at point b (constant
// beyond), or from the centre out to `radius`.
void LinearGradient(Image& img, Vec2 a, Vec2 b, Color from, Color to);
void RadialGradient(Image& img, Vec2 center, float radius, Color inner, Color outer);
// Like the gradients above, but only where the image is already drawn: colours are mixed into
// the existing pixels by the gradient colour's alpha and the pixels keep their own alpha.
void ShadeLinear(Image& img, Vec2 a, Vec2 b, Color from, Color to);

// Smooth value noise in 0..1 at a point; the same seed always gives the same field. `Fractal`
// sums `octaves` layers, each twice the frequency and half the weight of the last.
float ValueNoise(float x, float y, std::uint32_t seed);
float FractalNoise(float x, float y, std::uint32_t seed, int octaves = 4);
// Darkens or lightens each drawn pixel by noise: factor 1 + amount * (noise * 2 - 1), with the
// noise sampled at (x / scale, y / scale). Alpha is kept.
void Noise(Image& img, float scale, float amount, std::uint32_t seed, int octaves = 4);
// Stretches noise along x (wood grain): bands of the given period across y, wobbled by noise.
void Grain(Image& img, float period, float amount, std::uint32_t seed);

// Multiplies the colour channels by (1 - amount), or moves them toward white by amount.
void Darken(Image& img, float amount);
void Lighten(Image& img, float amount);
// Multiplies every pixel by the colour (alpha included).
void Multiply(Image& img, Color c);
// Draws a `thickness`-pixel border of colour c around the drawn (alpha > 0) shapes, behind them.
void Outline(Image& img, float thickness, Color c);

// Draws src into dst's rectangle (x, y, w, h) scaled with point sampling, blended, tinted by
// `tint`.
void DrawImage(Image& dst, const Image& src, float x, float y, float w, float h,
               Color tint = Color::White());
// A copy of src scaled to w x h with point sampling (no blending).
Image Scaled(const Image& src, int w, int h);

}  // namespace engine::paint
