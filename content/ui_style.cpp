/*
 * Paints the interface's icons, buttons and panels in code, and builds widgets from them. A
 * picture starts as an Image, is drawn with the paint helpers, becomes a sprite in MakeSprite and
 * is kept in a function-local static, so later requests share it. The widget builders create an
 * object, hang images or text on it and return the component the caller goes on to configure.
 * Icons are found by using the enum value as an index into a table whose order is checked at
 * compile time. The caches are plain maps without a lock, so they are to be used from one thread.
 */
#include "content/ui_style.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/button.h"
#include "engine/render/paint.h"
#include "engine/render/slider.h"
#include "engine/render/texture.h"
#include "engine/render/ui_rect.h"
#include "views/fade.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace content::style {
namespace {

using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;

constexpr Color kIconWhite{1, 1, 1, 1};
constexpr Color kIconEdge{0.02f, 0.03f, 0.1f, 0.4f};
constexpr Color kGold{1, 0.80f, 0.22f, 1};
constexpr Color kGoldDark{0.72f, 0.46f, 0.06f, 1};

// Icons are drawn on a square of this many pixels; coordinates below are on that square.
constexpr int kIconSize = 128;
// Pixels along a side of the square button picture. AddIconButton uses this one picture for every
// widget size.
constexpr int kButtonSize = 192;
constexpr int kRoundSize = 256;

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new tone that lacks a colour.
Color ToneColor(Tone tone) {
    switch (tone) {
        case Tone::BLUE:
            return {0.17f, 0.52f, 0.92f, 1};
        case Tone::GREEN:
            return {0.24f, 0.74f, 0.31f, 1};
        case Tone::ORANGE:
            return {0.98f, 0.58f, 0.13f, 1};
        case Tone::RED:
            return {0.90f, 0.19f, 0.16f, 1};
        case Tone::PURPLE:
            return {0.58f, 0.33f, 0.88f, 1};
        case Tone::TEAL:
            return {0.09f, 0.66f, 0.70f, 1};
        case Tone::DARK:
            return {0.16f, 0.19f, 0.30f, 1};
    }
    // Reached only by a value outside the listed tones.
    return {0.5f, 0.5f, 0.5f, 1};
}

// Alpha is kept, so a darkened lip stays as opaque as its face. Nothing is clamped: a factor above
// 1 could push a channel past 1.
Color Scaled(Color c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}

// Takes the image by value so that callers can move the pixels in. The name does not tell sprites
// apart: all icons pass "Icon".
std::shared_ptr<engine::Sprite> MakeSprite(Image image, const std::string& name) {
    auto texture = engine::Texture::Create(std::move(image), name);
    return engine::Sprite::Create(texture, 100);
}

// A point at `degrees` (counter-clockwise from the right, as on paper) on a circle; image rows
// grow downward, hence the minus.
Vec2 OnCircle(Vec2 centre, float radius, float degrees) {
    // For centre (64, 66) and radius 32, 90 degrees gives (64, 34), the top of the circle.
    const float a = degrees * engine::kDeg2Rad;
    return {centre.x + radius * std::cos(a), centre.y - radius * std::sin(a)};
}

// A stroke along a circle from one angle to another, with round ends.
void Arc(Image& img, Vec2 centre, float radius, float from, float to, float thickness, Color c) {
    // About one segment for every 6 degrees, and at least 8. The reload arrow's 280 degrees give
    // 46 segments, a sound wave's 96 degrees give 16.
    const int steps = std::max(8, static_cast<int>(std::fabs(to - from) / 6));
    Vec2 last = OnCircle(centre, radius, from);
    for (int i = 1; i <= steps; ++i) {
        // When `to` is less than `from` the arc runs clockwise, as the lower half of the coin's
        // sign does. The float is multiplied before the division, so the fraction i / steps is not
        // lost to integer arithmetic.
        const Vec2 next = OnCircle(centre, radius, from + (to - from) * i / steps);
        paint::Line(img, last, next, thickness, c);
        last = next;
    }
}

// Cuts a shape out of what is drawn: the alpha falls by the shape's coverage. `sdf` is the
// signed distance to the shape, negative inside.
template <class Sdf>
void Punch(Image& img, Sdf sdf) {
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Distances are taken at the pixel's centre. Half a pixel inside gives coverage 1, on
            // the edge 0.5, half a pixel outside 0, so the cut has a soft edge one pixel wide.
            // This holds only if `sdf` measures in pixels.
            const float coverage = std::clamp(0.5f - sdf(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
            if (coverage <= 0) continue;
            std::uint8_t* p = img.Pixel(x, y);
            // Only alpha is lowered and the colour bytes stay. An opaque pixel on the edge goes
            // from 255 to 128.
            p[3] = static_cast<std::uint8_t>(std::lround(p[3] * (1 - coverage)));
        }
}

// Clamping t to 0..1 holds the nearest point on the segment, which makes the ends round. The 1e-6
// floor avoids a division by zero when a and b coincide; the shape is then a disc.
float SegmentSdf(Vec2 p, Vec2 a, Vec2 b, float halfWidth) {
    const Vec2 ab = b - a, ap = p - a;
    const float t = std::clamp(Vec2::Dot(ap, ab) / std::max(ab.SqrLength(), 1e-6f), 0.0f, 1.0f);
    return Vec2::Distance(p, a + ab * t) - halfWidth;
}

// The box runs to x = 46 and the cone starts at 42 with the same height, 48 to 80, so the two join
// without a seam.
void Speaker(Image& img) {
    paint::RoundedRect(img, 20, 48, 26, 32, 4, kIconWhite);
    paint::Polygon(img, {{42, 48}, {70, 24}, {70, 104}, {42, 80}}, kIconWhite);
}

// Five points 13 pixels apart, from y = 38 to 90, with the odd ones moved 8 pixels towards `sign`.
// Phone calls it at 28 with -1 and at 100 with 1, which mirrors the zigzags about x = 64 and bends
// both away from the phone.
void Tremor(Image& img, float x, float sign) {
    std::vector<Vec2> zig;
    for (int i = 0; i < 5; ++i) zig.push_back({x + sign * ((i % 2) ? 8.0f : 0.0f), 38.0f + 13 * i});
    for (std::size_t i = 1; i < zig.size(); ++i)
        paint::Line(img, zig[i - 1], zig[i], 6, kIconWhite);
}

void Phone(Image& img) {
    paint::RoundedRectOutline(img, 42, 20, 44, 88, 9, 8, kIconWhite);
    paint::Disc(img, {64, 94}, 4.5f, kIconWhite);
    Tremor(img, 28, -1);
    Tremor(img, 100, 1);
}

// A stroke across the whole icon with a clear gap along both sides, so it reads over the shape
// it strikes through.
void StrikeThrough(Image& img) {
    // A band 22 pixels wide is cut first and a stroke of thickness 9 is laid down its middle,
    // which leaves about 6.5 clear pixels on either side. In the other order the cut would take
    // the stroke away too.
    const Vec2 a{24, 108}, b{104, 20};
    Punch(img, [&](float x, float y) { return SegmentSdf({x, y}, a, b, 11); });
    paint::Line(img, a, b, 9, kIconWhite);
}

void PaintNext(Image& img) {
    paint::Polygon(img, {{30, 26}, {30, 102}, {86, 64}}, kIconWhite);
    paint::RoundedRect(img, 86, 26, 15, 76, 4, kIconWhite);
}

void PaintReload(Image& img) {
    const Vec2 centre{64, 66};
    const float r = 32;
    // From 40 round to 320 degrees, which leaves an 80 degree gap centred on the right.
    Arc(img, centre, r, 40, 320, 13, kIconWhite);
    // The head points the way the arrow turns: clockwise at the arc's start.
    const float a = 40 * engine::kDeg2Rad;
    // The stroke starts at about (88.5, 45.4). The head's point lies 20 pixels further on, and its
    // base, 38 pixels wide, lies 4 pixels back so that it overlaps the stroke.
    const Vec2 tip = OnCircle(centre, r, 40);
    const Vec2 along{std::sin(a), std::cos(a)};    // clockwise tangent, image rows down
    const Vec2 across{std::cos(a), -std::sin(a)};  // outward
    paint::Polygon(img,
                   {tip + along * 20, tip + across * 19 - along * 4, tip - across * 19 - along * 4},
                   kIconWhite);
}

void PaintEdit(Image& img) {
    const Vec2 tip{26, 102};
    // u runs up the pencil from its tip and v across it. The three pieces cover 0 to 24, 28 to 84
    // and 90 to 104 along u, and the gaps between them separate point, shaft and end.
    const Vec2 u = Vec2{1, -1}.Normalized(), v = Vec2{1, 1}.Normalized();
    const float w = 13;
    paint::Polygon(img, {tip, tip + u * 24 + v * w, tip + u * 24 - v * w}, kIconWhite);
    paint::Polygon(
        img,
        {tip + u * 28 + v * w, tip + u * 84 + v * w, tip + u * 84 - v * w, tip + u * 28 - v * w},
        kIconWhite);
    paint::Polygon(
        img,
        {tip + u * 90 + v * w, tip + u * 104 + v * w, tip + u * 104 - v * w, tip + u * 90 - v * w},
        kIconWhite);
}

void PaintHome(Image& img) {
    paint::Polygon(img, {{64, 18}, {112, 62}, {16, 62}}, kIconWhite);
    paint::FillRect(img, 30, 58, 68, 48, kIconWhite);
    // The doorway is a box: the largest of the four edge distances is negative only inside all of
    // them. Its lower edge, 106.5, lies just past the wall's, 58 + 48 = 106, so the door is open
    // at the bottom.
    Punch(img, [](float x, float y) { return std::max({54 - x, x - 74, 76 - y, y - 106.5f}); });
}

void PaintSoundOn(Image& img) {
    Speaker(img);
    // Both waves share one centre and span 48 degrees above and below the right-hand direction, so
    // they spread evenly from the speaker.
    Arc(img, {68, 64}, 20, -48, 48, 9, kIconWhite);
    Arc(img, {68, 64}, 38, -48, 48, 9, kIconWhite);
}

void PaintSoundOff(Image& img) {
    Speaker(img);
    paint::Line(img, {84, 46}, {110, 82}, 10, kIconWhite);
    paint::Line(img, {84, 82}, {110, 46}, 10, kIconWhite);
}

void PaintShakeOn(Image& img) {
    Phone(img);
}

void PaintShakeOff(Image& img) {
    Phone(img);
    // Has to follow Phone, since the gap is cut only out of what is already drawn.
    StrikeThrough(img);
}

// Ten points 36 degrees apart, alternating between radius 50 and 21, with the first straight up.
// The centre is at 68 rather than 64 because the star reaches 50 pixels up but only about 40 down,
// so it spans 18 to about 108.
void PaintStar(Image& img) {
    std::vector<Vec2> points;
    for (int i = 0; i < 10; ++i)
        points.push_back(OnCircle({64, 68}, i % 2 ? 21.0f : 50.0f, 90.0f + 36.0f * i));
    paint::Polygon(img, points, kIconWhite);
}

void PaintInfo(Image& img) {
    const Vec2 c{64, 64};
    paint::Ring(img, c, 44, 10, kIconWhite);
    paint::Disc(img, {64, 40}, 8, kIconWhite);
    paint::RoundedRect(img, 57, 54, 14, 42, 5, kIconWhite);
}

// Tiles cover 20 to 58 and 70 to 108 both ways, which leaves a 12 pixel gap and equal margins of
// 20.
void PaintApps(Image& img) {
    for (float y : {20.0f, 70.0f})
        for (float x : {20.0f, 70.0f}) paint::RoundedRect(img, x, y, 38, 38, 10, kIconWhite);
}

void PaintCoin(Image& img) {
    const Vec2 c{64, 64};
    // The dark disc shows as a rim that is thicker below, because the gold face on top is smaller
    // and sits 3 pixels higher.
    paint::Disc(img, c, 50, kGoldDark);
    paint::Disc(img, {64, 61}, 48, kGold);
    paint::Ring(img, {64, 61}, 39, 5, kGoldDark);
    paint::Line(img, {64, 32}, {64, 90}, 7, kGoldDark);
    // The two arcs make an S. The upper one turns counter-clockwise and ends at the bottom of its
    // circle, (64, 63); the lower one starts at the top of its own, (64, 60), and turns clockwise.
    // The strokes are 8 thick, so the ends overlap.
    Arc(img, {64, 50}, 13, 20, 270, 8, kGoldDark);
    Arc(img, {64, 73}, 13, 90, -160, 8, kGoldDark);
}

void PaintTrophy(Image& img) {
    paint::Polygon(img, {{34, 22}, {94, 22}, {94, 34}, {34, 34}}, kIconWhite);
    std::vector<Vec2> cup;
    // The lower half of an ellipse: sin(a) is added, and rows grow downward. It runs from y = 32
    // to 70, so it starts under the rim, which ends at 34, and covers the top of the stem, which
    // starts at 66.
    for (int i = 0; i <= 18; ++i) {
        const float a = engine::kPi * i / 18;
        cup.push_back({64 + 30 * std::cos(a), 32 + 38 * std::sin(a)});
    }
    paint::Polygon(img, cup, kIconWhite);
    paint::Ring(img, {32, 44}, 13, 7, kIconWhite);
    paint::Ring(img, {96, 44}, 13, 7, kIconWhite);
    paint::FillRect(img, 57, 66, 14, 22, kIconWhite);
    paint::RoundedRect(img, 38, 86, 52, 18, 5, kIconWhite);
}

void PaintMenu(Image& img) {
    for (float y : {28.0f, 57.0f, 86.0f}) paint::RoundedRect(img, 22, y, 84, 15, 7, kIconWhite);
}

void PaintGear(Image& img) {
    const Vec2 c{64, 64};
    paint::Disc(img, c, 33, kIconWhite);
    for (int i = 0; i < 8; ++i) {
        const float a = 45.0f * i;
        // Taking the centre away again leaves a unit vector pointing out of the gear, with `side`
        // at right angles to it. Each tooth starts at 24, inside the disc of radius 33, so it
        // joins on, and narrows from 20 to 16 pixels at 47.
        const Vec2 out = OnCircle(c, 1, a) - c, side = Vec2{-out.y, out.x};
        paint::Polygon(img,
                       {c + out * 24 + side * 10, c + out * 47 + side * 8, c + out * 47 - side * 8,
                        c + out * 24 - side * 10},
                       kIconWhite);
    }
    // Cut last, so that nothing drawn later can fill the hole.
    Punch(img, [&](float x, float y) { return Vec2::Distance({x, y}, c) - 13; });
}

void PaintSliders(Image& img) {
    const float knob[] = {46, 84, 62};
    for (int i = 0; i < 3; ++i) {
        const float y = 32.0f + 32 * i;
        paint::Line(img, {22, y}, {106, y}, 7, kIconWhite);
        paint::Disc(img, {knob[i], y}, 12, kIconWhite);
    }
}

void PaintLightning(Image& img) {
    paint::Polygon(img, {{76, 10}, {30, 72}, {60, 72}, {46, 118}, {100, 50}, {70, 50}, {88, 10}},
                   kIconWhite);
}

void PaintDetonator(Image& img) {
    paint::Disc(img, {64, 86}, 11, kIconWhite);
    // Both arcs are centred on 90 degrees, so the waves rise straight up from the knob.
    Arc(img, {64, 86}, 28, 40, 140, 9, kIconWhite);
    Arc(img, {64, 86}, 48, 45, 135, 9, kIconWhite);
    paint::Line(img, {64, 92}, {64, 116}, 8, kIconWhite);
}

void PaintPlay(Image& img) {
    paint::Polygon(img, {{38, 20}, {38, 108}, {108, 64}}, kIconWhite);
}

void PaintPower(Image& img) {
    const Vec2 c{64, 64};
    // 290 degrees counter-clockwise, ending at 415 - 360 = 55, so a 70 degree gap is left at the
    // top for the upright stroke. Writing 55 for 415 would draw the short arc across that gap
    // instead.
    Arc(img, c, 40, 125, 415, 12, kIconWhite);
    paint::Line(img, {64, 14}, {64, 62}, 12, kIconWhite);
}

void PaintVideo(Image& img) {
    paint::RoundedRect(img, 12, 26, 104, 76, 22, kIconWhite);
    Punch(img, [](float x, float y) {
        // The play triangle: the largest signed distance to its three edges, each edge's
        // normal turned away from the centre.
        const Vec2 corners[] = {{52, 44}, {86, 64}, {52, 84}};
        const Vec2 centre{63, 64};
        // Starts far below any real distance, so the first edge replaces it.
        float d = -1e9f;
        for (int i = 0; i < 3; ++i) {
            const Vec2 a = corners[i], b = corners[(i + 1) % 3];
            Vec2 n{b.y - a.y, a.x - b.x};
            // With a unit normal the result is in pixels, as the soft edge in Punch needs.
            n = n * (1 / std::sqrt(n.SqrLength()));
            // Makes the result independent of whether the corners are listed clockwise or
            // counter-clockwise.
            if (Vec2::Dot(centre - a, n) > 0) n = n * -1;
            d = std::max(d, Vec2::Dot(Vec2{x, y} - a, n));
        }
        return d;
    });
}

void PaintBug(Image& img) {
    paint::Disc(img, {64, 40}, 16, kIconWhite);
    std::vector<Vec2> shell;
    for (int i = 0; i < 24; ++i) {
        const float a = 2 * engine::kPi * i / 24;
        shell.push_back({64 + 26 * std::cos(a), 76 + 34 * std::sin(a)});
    }
    paint::Polygon(img, shell, kIconWhite);
    for (float y : {62.0f, 80.0f, 98.0f}) {
        paint::Line(img, {38, y}, {16, y - 8}, 6, kIconWhite);
        paint::Line(img, {90, y}, {112, y - 8}, 6, kIconWhite);
    }
    paint::Line(img, {56, 28}, {44, 12}, 5, kIconWhite);
    paint::Line(img, {72, 28}, {84, 12}, 5, kIconWhite);
    // Cut after the head and shell are filled: a slit 5 pixels wide with round ends, which divides
    // the shell into two wings.
    Punch(img, [](float x, float y) { return SegmentSdf({x, y}, {64, 50}, {64, 108}, 2.5f); });
}

void PaintHeart(Image& img) {
    std::vector<Vec2> heart;
    for (int i = 0; i < 48; ++i) {
        const float t = 2 * engine::kPi * i / 48;
        // The well-known parametric heart curve. Here x runs from -16 to 16 and the lowest point,
        // at t = pi, is y = -17. Scaled by 3.2 and with y turned over for image rows, the heart
        // spans about 13 to 115 across and its point lands near 114.
        const float x = 16 * std::pow(std::sin(t), 3.0f);
        const float y =
            13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        heart.push_back({64 + x * 3.2f, 60 - y * 3.2f});
    }
    paint::Polygon(img, heart, kIconWhite);
}

void PaintPeople(Image& img) {
    // The one behind, then a gap cut around the one in front, then the one in front.
    paint::Disc(img, {40, 42}, 16, kIconWhite);
    paint::RoundedRect(img, 12, 64, 56, 42, 21, kIconWhite);
    // min joins the head and torso into one shape, while max keeps the torso to the inside of its
    // four edges. The cut head has radius 24 and the drawn one 18, which gives a 6 pixel gap
    // around it.
    Punch(img, [](float x, float y) {
        const float head = Vec2::Distance({x, y}, {82, 44}) - 24;
        const float torso = std::max({50 - x, x - 122, 64 - y, y - 124.0f});
        return std::min(head, torso);
    });
    paint::Disc(img, {82, 44}, 18, kIconWhite);
    paint::RoundedRect(img, 54, 70, 58, 44, 22, kIconWhite);
}

void PaintClose(Image& img) {
    paint::Line(img, {30, 30}, {98, 98}, 16, kIconWhite);
    paint::Line(img, {98, 30}, {30, 98}, 16, kIconWhite);
}

void PaintShield(Image& img) {
    paint::Polygon(img, {{64, 12}, {108, 28}, {104, 72}, {64, 116}, {24, 72}, {20, 28}},
                   kIconWhite);
    // The tick is two strokes that share the corner (58, 82). min joins them, and each is 14
    // pixels wide.
    Punch(img, [](float x, float y) {
        return std::min(SegmentSdf({x, y}, {42, 64}, {58, 82}, 7),
                        SegmentSdf({x, y}, {58, 82}, {88, 46}, 7));
    });
}

// Who paints each icon, in the order of Icon, so an icon is its own index here.
struct IconPainter {
    // Read only by the order check below; drawing goes by the position in the table.
    Icon icon;
    void (*paint)(Image& img);
};
constexpr IconPainter kIconPainters[] = {
    {Icon::NEXT, PaintNext},           {Icon::RELOAD, PaintReload},
    {Icon::EDIT, PaintEdit},           {Icon::HOME, PaintHome},
    {Icon::SOUND_ON, PaintSoundOn},    {Icon::SOUND_OFF, PaintSoundOff},
    {Icon::SHAKE_ON, PaintShakeOn},    {Icon::SHAKE_OFF, PaintShakeOff},
    {Icon::STAR, PaintStar},           {Icon::INFO, PaintInfo},
    {Icon::APPS, PaintApps},           {Icon::COIN, PaintCoin},
    {Icon::TROPHY, PaintTrophy},       {Icon::MENU, PaintMenu},
    {Icon::GEAR, PaintGear},           {Icon::SLIDERS, PaintSliders},
    {Icon::LIGHTNING, PaintLightning}, {Icon::DETONATOR, PaintDetonator},
    {Icon::PLAY, PaintPlay},           {Icon::POWER, PaintPower},
    {Icon::VIDEO, PaintVideo},         {Icon::BUG, PaintBug},
    {Icon::HEART, PaintHeart},         {Icon::PEOPLE, PaintPeople},
    {Icon::CLOSE, PaintClose},         {Icon::SHIELD, PaintShield},
};

// Also proves that the listed icons count up from 0 without gaps, which the indexing in DrawIcon
// relies on.
constexpr bool InIconOrder() {
    for (std::size_t i = 0; i < std::size(kIconPainters); ++i)
        if (static_cast<std::size_t>(kIconPainters[i].icon) != i) return false;
    return true;
}
// SHIELD stands for the last icon here. An icon added after it needs a painter at the end of the
// table and its name in this check.
static_assert(InIconOrder() &&
                  std::size(kIconPainters) == static_cast<std::size_t>(Icon::SHIELD) + 1,
              "every icon has its painter, in the order of Icon");

// `icon` must be one of the listed values, as the index is not checked at run time. The outline
// comes last so that it is given the finished shape; the coin goes without, having its own dark
// gold rim.
Image DrawIcon(Icon icon) {
    Image img(kIconSize, kIconSize);
    kIconPainters[static_cast<std::size_t>(icon)].paint(img);
    if (icon != Icon::COIN) paint::Outline(img, 3, kIconEdge);
    return img;
}

// A rounded face in `tone` over a darker lip, lit from above.
Image DrawButton(Tone tone, int width, int height) {
    Image img(width, height);
    const Color face = ToneColor(tone);
    // The lip is 5.5% of the height but at least 6 pixels: about 10.6 at 192, and 6 rather than
    // 5.5 at 100.
    const float lip = std::max(6.0f, height * 0.055f);
    const float r = std::min(width, height) * 0.24f;
    // Drawn from back to front: a translucent ink border, the dark lip, then the face. Lip and
    // face have the same size, but the lip lies lower by `lip`, so only that strip of it shows
    // under the face.
    paint::RoundedRect(img, 2, 2, width - 4.0f, height - 4.0f, r + 2,
                       Color{kInk.r, kInk.g, kInk.b, 0.45f});
    paint::RoundedRect(img, 4, 4 + lip, width - 8.0f, height - 8.0f - lip, r, Scaled(face, 0.62f));
    paint::RoundedRect(img, 4, 4, width - 8.0f, height - 8.0f - lip, r, face);
    // A white sheen that is strongest at the top and gone by 55% of the height.
    paint::ShadeLinear(img, {0, 4}, {0, height * 0.55f}, Color{1, 1, 1, 0.32f}, Color{1, 1, 1, 0});
    paint::RoundedRectOutline(img, 6, 6, width - 12.0f, height - 12.0f - lip, r - 2, 2.5f,
                              Color{1, 1, 1, 0.28f});
    return img;
}

// `make` runs only when the key is missing. Nothing is ever removed, so a sprite lives until the
// program ends, and the key must hold everything that changes the picture.
template <class Key, class Make>
std::shared_ptr<engine::Sprite> Cached(std::map<Key, std::shared_ptr<engine::Sprite>>& cache,
                                       const Key& key, Make make) {
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    auto sprite = make();
    cache.emplace(key, sprite);
    return sprite;
}

engine::Object* AddUiObject(engine::Object* parent, const std::string& name, Vec2 anchor,
                            Vec2 position, Vec2 size) {
    engine::Object* object = engine::Runtime::Current().CreateObject(name, parent);
    object->AddComponent<engine::UiRect>()->Set(anchor, position, size);
    return object;
}

}  // namespace

std::shared_ptr<engine::Sprite> IconSprite(Icon icon) {
    static std::map<Icon, std::shared_ptr<engine::Sprite>> cache;
    return Cached(cache, icon, [&] { return MakeSprite(DrawIcon(icon), "Icon"); });
}

// Goes through WideButtonSprite, so both share one cache and a 192 by 192 wide button is this same
// sprite.
std::shared_ptr<engine::Sprite> ButtonSprite(Tone tone) {
    return WideButtonSprite(tone, kButtonSize, kButtonSize);
}

std::shared_ptr<engine::Sprite> WideButtonSprite(Tone tone, int width, int height) {
    static std::map<std::tuple<Tone, int, int>, std::shared_ptr<engine::Sprite>> cache;
    return Cached(cache, std::make_tuple(tone, width, height), [&] {
        // Sizes below 16 are drawn at 16, though the cache key keeps the size asked for. Each
        // distinct size adds an entry that stays, so a size that changes every frame should not be
        // passed in.
        return MakeSprite(DrawButton(tone, std::max(width, 16), std::max(height, 16)), "Button");
    });
}

std::shared_ptr<engine::Sprite> RoundButtonSprite(Tone tone) {
    static std::map<Tone, std::shared_ptr<engine::Sprite>> cache;
    return Cached(cache, tone, [&] {
        Image img(kRoundSize, kRoundSize);
        const Color face = ToneColor(tone);
        // The radius is 128 - 8 = 120 and the centre is moved up 6 pixels to 122. That leaves room
        // for the lip, whose disc lies 10 lower and ends at row 252 of 256.
        const float r = kRoundSize / 2.0f - 8;
        const Vec2 c{kRoundSize / 2.0f, kRoundSize / 2.0f - 6};
        paint::Disc(img, {c.x, c.y + 12}, r + 4, Color{kInk.r, kInk.g, kInk.b, 0.5f});
        paint::Disc(img, {c.x, c.y + 10}, r, Scaled(face, 0.55f));
        paint::Disc(img, c, r, face);
        paint::RadialGradient(img, {c.x, c.y - r * 0.3f}, r * 1.2f, Color{1, 1, 1, 0.22f},
                              Color{0, 0, 0, 0});
        paint::Ring(img, c, r - 5, 5, Color{1, 1, 1, 0.3f});
        paint::Ellipse(img, {c.x, c.y - r * 0.55f}, {r * 0.55f, r * 0.24f}, Color{1, 1, 1, 0.3f});
        return MakeSprite(std::move(img), "RoundButton");
    });
}

std::shared_ptr<engine::Sprite> PanelSprite(int width, int height) {
    static std::map<std::pair<int, int>, std::shared_ptr<engine::Sprite>> cache;
    return Cached(cache, std::make_pair(width, height), [&] {
        Image img(std::max(width, 16), std::max(height, 16));
        // Corners have a radius of 28 until the panel is lower than 84 pixels, then a third of the
        // height: a panel 60 high gets 20.
        const float r = std::min(28.0f, img.height / 3.0f);
        paint::RoundedRect(img, 0, 0, img.width, img.height, r,
                           Color{kInk.r, kInk.g, kInk.b, 0.66f});
        paint::RoundedRectOutline(img, 1, 1, img.width - 2.0f, img.height - 2.0f, r, 3,
                                  Color{1, 1, 1, 0.18f});
        return MakeSprite(std::move(img), "Panel");
    });
}

std::shared_ptr<engine::Sprite> HighlightSprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        constexpr int w = 220, h = 260;
        Image img(w, h);
        paint::RoundedRect(img, 14, 14, w - 28.0f, h - 28.0f, 30,
                           Color{kAmber.r, kAmber.g, kAmber.b, 0.16f});
        // Six outlines make a glow that strengthens inward: the inset goes from 2 to 12 while the
        // alpha goes from 0.05 to 0.30. The solid amber border at 14 is drawn over its inner edge.
        for (int i = 0; i < 6; ++i) {
            const float inset = 2.0f + 2 * i;
            paint::RoundedRectOutline(img, inset, inset, w - 2 * inset, h - 2 * inset,
                                      40 - 2.0f * i, 3,
                                      Color{kAmber.r, kAmber.g, kAmber.b, 0.05f + 0.05f * i});
        }
        paint::RoundedRectOutline(img, 14, 14, w - 28.0f, h - 28.0f, 30, 7, kAmber);
        return MakeSprite(std::move(img), "ToolHighlight");
    }();
    return sprite;
}

std::shared_ptr<engine::Sprite> BarSprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        // The gradient runs only from top to bottom, so 8 columns are enough for a bar that is
        // stretched sideways.
        Image img(8, 128);
        paint::LinearGradient(img, {0, 0}, {0, 128}, Color{kInk.r, kInk.g, kInk.b, 0.72f},
                              Color{kInk.r, kInk.g, kInk.b, 0});
        return MakeSprite(std::move(img), "ToolBar");
    }();
    return sprite;
}

// The values in these styles are, in order, font size, colour, bold, effect, effect colour and
// effect distance.
TextStyle Score() {
    return {64, kWhite, true, engine::UiText::Effect::OUTLINE, kShadow, 4};
}
TextStyle Counter() {
    return {44, kAmber, true, engine::UiText::Effect::OUTLINE, kShadow, 3};
}
// Has no effect of its own because AddExplanationBanner makes the shadow from a second, darker
// text.
TextStyle Banner() {
    return {50, {1, 0.93f, 0.55f, 1}, true, engine::UiText::Effect::NONE, kShadow, 0};
}
TextStyle Label() {
    return {36, kWhite, true, engine::UiText::Effect::OUTLINE, kShadow, 3};
}
TextStyle Small() {
    return {26, {0.85f, 0.88f, 0.95f, 1}, false, engine::UiText::Effect::SHADOW, kShadow, 2};
}
TextStyle ToolName() {
    return {28, kAmber, true, engine::UiText::Effect::OUTLINE, kShadow, 3};
}

// Leaves the wording, alignment and wrapping alone, so it can also restyle a text already in use.
void Apply(engine::UiText& text, const TextStyle& style) {
    text.fontSize = style.fontSize;
    text.color = style.color;
    text.bold = style.bold;
    text.effect = style.effect;
    text.effectColor = style.effectColor;
    text.effectDistance = style.effectDistance;
}

engine::UiText* AddText(engine::Object* parent, const std::string& name, const std::string& text,
                        const TextStyle& style, Vec2 anchor, Vec2 position, Vec2 size,
                        engine::TextAlignment alignment) {
    engine::Object* object = AddUiObject(parent, name, anchor, position, size);
    auto* ui = object->AddComponent<engine::UiText>();
    Apply(*ui, style);
    ui->text = text;
    ui->alignment = alignment;
    return ui;
}

// Builds a two-layer caption: a dark text on `back` itself and a light copy on a child. Only the
// back text is returned and neither gets any wording here, so whoever sets the message has to fill
// the child "ExplanationFront" as well.
engine::UiText* AddExplanationBanner(engine::Object* back, engine::TextAlignment alignment) {
    const TextStyle banner = Banner();
    auto* backText = back->AddComponent<engine::UiText>();
    Apply(*backText, banner);
    backText->alignment = alignment;
    // Set after Apply, which would otherwise put the banner's light colour back.
    backText->color = {0.35f, 0.13f, 0.02f, 1};
    auto* backFade = back->AddComponent<FADE>();
    backFade->kind = FADE::FADABLECOMPONENT::TEXT;
    backFade->start = 1;
    backFade->end = 0;

    engine::Object* front = engine::Runtime::Current().CreateObject("ExplanationFront", back);
    // Moves the light copy left and up, so the dark one shows at its lower right.
    front->transform().SetLocalPosition({-3, 4, 0});
    auto* frontText = front->AddComponent<engine::UiText>();
    Apply(*frontText, banner);
    frontText->alignment = alignment;
    // Takes the same kind, start and end as the back fade. If they differed, the shadow and the
    // text would not fade alike.
    auto* frontFade = front->AddComponent<FADE>();
    frontFade->kind = FADE::FADABLECOMPONENT::TEXT;
    frontFade->start = 1;
    frontFade->end = 0;
    return backText;
}

engine::Button* AddIconButton(engine::Object* parent, const std::string& name, Icon icon, Tone tone,
                              Vec2 anchor, Vec2 position, float size) {
    engine::Object* object = AddUiObject(parent, name, anchor, position, {size, size});
    object->AddComponent<engine::UiImage>()->sprite = ButtonSprite(tone);
    auto* button = object->AddComponent<engine::Button>();
    engine::Object* glyph = engine::Runtime::Current().CreateObject("Icon", object);
    // The face sits above the lip, so the icon does too.
    const float inset = size * 0.2f, lip = size * 0.05f;
    glyph->AddComponent<engine::UiRect>()->Stretch(inset, inset + lip, inset, inset - lip * 0.5f);
    auto* image = glyph->AddComponent<engine::UiImage>();
    image->sprite = IconSprite(icon);
    image->preserveAspect = true;
    // The glyph covers the middle of the button, so it must not take the touches meant for it.
    image->raycastTarget = false;
    return button;
}

engine::Button* AddTextButton(engine::Object* parent, const std::string& name,
                              const std::string& label, Tone tone, Vec2 anchor, Vec2 position,
                              Vec2 size) {
    engine::Object* object = AddUiObject(parent, name, anchor, position, size);
    // The picture is painted at 1.25 pixels per unit of widget size, so a 300 by 100 button gets
    // one of 375 by 125 and its corners keep their shape.
    object->AddComponent<engine::UiImage>()->sprite =
        WideButtonSprite(tone, static_cast<int>(std::lround(size.x * 1.25f)),
                         static_cast<int>(std::lround(size.y * 1.25f)));
    auto* button = object->AddComponent<engine::Button>();
    // The label is raised by 3% of the height to sit on the face rather than the lip, and keeps 12
    // units free at each end.
    engine::UiText* text = AddText(object, "Label", label, Label(), {0.5f, 0.5f},
                                   {0, size.y * 0.03f}, {size.x - 24, size.y});
    text->wrap = false;
    return button;
}

engine::Slider* AddSlider(engine::Object* parent, const std::string& name, Vec2 anchor,
                          Vec2 position, float width, float minValue, float maxValue) {
    // The slider lies on its own panel (a UI image drawn before the slider's parts) so it reads
    // over any building; the track runs across the middle and the label sits above it.
    constexpr float height = 170;
    engine::Object* object = AddUiObject(parent, name, anchor, position, {width, height});
    object->AddComponent<engine::UiImage>()->sprite =
        PanelSprite(static_cast<int>(width), static_cast<int>(height));
    auto* slider = object->AddComponent<engine::Slider>();
    slider->minValue = minValue;
    slider->maxValue = maxValue;
    // Thickness and handle size are given as fractions of the height: 16 / 170 is about 0.09 and
    // 50 / 170 about 0.29. Changing `height` therefore keeps them at 16 and 50 units.
    slider->trackThickness = 16 / height;
    slider->handleSize = 50 / height;
    slider->trackColor = {1, 1, 1, 0.22f};
    slider->fillColor = kAmber;
    slider->pressedColor = {0.9f, 0.9f, 0.9f, 1};
    // Starts empty, for the caller to fill through the child named "Label". It hangs from the top
    // edge, with its position 36 units below it.
    AddText(object, "Label", "", Label(), {0.5f, 1}, {0, -36}, {width - 40, 50});
    return slider;
}

// Sets the right sprite at the start, without waiting for the first Update.
void ToggleIcon::Start() {
    Show();
}
// Asks for the state on every update, so whatever changes the setting need not tell the icon.
void ToggleIcon::Update() {
    Show();
}

void ToggleIcon::Show() {
    auto* image = object().GetComponent<engine::UiImage>();
    // Without an image on the object, or before isOn is set, the icon is left as it is. The
    // component can therefore be added first and given its isOn afterwards.
    if (!image || !isOn) return;
    image->sprite = isOn() ? onSprite : offSprite;
}

}  // namespace content::style
