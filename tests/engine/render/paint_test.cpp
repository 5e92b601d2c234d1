/*
 * Checks the drawing functions by painting on very small images and reading single pixels back.
 * Solid colours are compared exactly, while half-transparent results get a tolerance of 0.01,
 * because a colour byte cannot hold 0.5.
 */
#include "engine/render/paint.h"

#include <gtest/gtest.h>

namespace engine::paint {
namespace {

TEST(Paint, DiscIsSolidInsideSmoothAtTheEdgeAndClippedOutside) {
    Image img(40, 40);
    Disc(img, {20, 20}, 10, {1, 0, 0, 1});
    EXPECT_EQ(GetPixel(img, 20, 20), (Color{1, 0, 0, 1}));
    EXPECT_EQ(GetPixel(img, 2, 2).a, 0);
    // A pixel straddling the rim is partly covered.
    float edge = GetPixel(img, 29, 20).a;  // centre 9.5 from the middle: about half inside
    EXPECT_GT(edge, 0.3f);
    EXPECT_LT(edge, 1.0f);
    // The centre of pixel (0, 0) is 5.5 * 1.414, about 7.78, from the disc's centre, so it lies
    // just inside the radius of 8.
    Disc(img, {-5, -5}, 8, {0, 1, 0, 1});  // mostly outside the image: clipped, corner drawn
    EXPECT_GT(GetPixel(img, 0, 0).a, 0.5f);
    EXPECT_EQ(GetPixel(img, 0, 0).g, 1);
}

TEST(Paint, BlendingIsStraightAlphaOver) {
    Image img(1, 1);
    Fill(img, {0, 0, 1, 1});
    BlendPixel(img, 0, 0, {1, 0, 0, 0.5f});
    Color c = GetPixel(img, 0, 0);
    EXPECT_NEAR(c.r, 0.5f, 0.01f);
    EXPECT_NEAR(c.b, 0.5f, 0.01f);
    EXPECT_EQ(c.a, 1);
    Image clear(1, 1);
    BlendPixel(clear, 0, 0, {1, 0, 0, 0.5f});  // over nothing the colour stays pure
    // The mix is divided by the resulting alpha, 0.5 / 0.5 = 1. Without that step the red would
    // come out half as bright.
    EXPECT_EQ(GetPixel(clear, 0, 0).r, 1);
    EXPECT_NEAR(GetPixel(clear, 0, 0).a, 0.5f, 0.01f);
}

TEST(Paint, NoiseIsDeterministicPerSeedAndInRange) {
    float lo = 1, hi = 0;
    for (int i = 0; i < 200; ++i) {
        float v = FractalNoise(i * 0.37f, i * 0.11f, 7);
        // The same position and seed must give the identical value, so exact comparison is right
        // here.
        EXPECT_EQ(v, FractalNoise(i * 0.37f, i * 0.11f, 7));
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 0);
    EXPECT_LE(hi, 1);
    EXPECT_GT(hi - lo, 0.2f);  // it actually varies
    EXPECT_NE(ValueNoise(3.5f, 2.5f, 1), ValueNoise(3.5f, 2.5f, 2));
}

TEST(Paint, ScaledAndDrawImageUsePointSampling) {
    Image src(2, 1);
    SetPixel(src, 0, 0, {1, 0, 0, 1});
    SetPixel(src, 1, 0, {0, 0, 1, 1});
    Image big = Scaled(src, 4, 2);
    // At twice the width, columns 0 and 1 copy source column 0 and columns 2 and 3 copy column 1,
    // with no blending at the border.
    EXPECT_EQ(GetPixel(big, 1, 1), (Color{1, 0, 0, 1}));
    EXPECT_EQ(GetPixel(big, 2, 0), (Color{0, 0, 1, 1}));
    Image dst(10, 10);
    DrawImage(dst, src, 2, 2, 4, 4);
    EXPECT_EQ(GetPixel(dst, 3, 3), (Color{1, 0, 0, 1}));
    // The image covers pixels 2 to 5, and (5 - 2) * 2 / 4 rounds down to source column 1. Pixel 6
    // is the first one outside.
    EXPECT_EQ(GetPixel(dst, 5, 5), (Color{0, 0, 1, 1}));
    EXPECT_EQ(GetPixel(dst, 6, 6).a, 0);
}

TEST(Paint, OutlineSurroundsTheShapeBehindIt) {
    Image img(20, 20);
    FillRect(img, 8, 8, 4, 4, {1, 1, 1, 1});
    Outline(img, 2, {0, 0, 0, 1});
    EXPECT_EQ(GetPixel(img, 10, 10), (Color{1, 1, 1, 1}));
    // The square starts at column 8, so an outline of 2 fills columns 6 and 7, and column 2 stays
    // clear.
    EXPECT_EQ(GetPixel(img, 6, 10), (Color{0, 0, 0, 1}));
    EXPECT_EQ(GetPixel(img, 2, 10).a, 0);
}

}  // namespace
}  // namespace engine::paint
