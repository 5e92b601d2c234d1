/*
 * Paints the promotion's pictures pixel by pixel and wraps them as sprites: the square app icons,
 * the invitation bubble and the background of a list card. A request goes through a static cache
 * first; on a miss the shapes are painted back to front into an Image, which MakeSprite moves into
 * a texture. Later shapes cover earlier ones, so the order of the paint calls is part of each
 * picture. Coordinates are pixels with y growing downwards.
 */
#include "content/promotion_art.h"

#include <cmath>
#include <map>

#include "engine/core/math.h"
#include "engine/platform/image.h"
#include "engine/render/paint.h"
#include "engine/render/texture.h"

namespace content {
namespace {

using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;
using PROJECT = CROSSPROMOTION::PROJECT;

// The icon drawings use fixed coordinates meant for a 256-pixel square. Changing this number alone
// resizes the tile but leaves the shapes on it where they are.
constexpr int kIcon = 256;
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kInk{0.06f, 0.07f, 0.12f, 1};

// Takes the image by value so that callers can move their pixels in. At 100 pixels per unit a
// 256-pixel icon is naturally 2.56 world units wide.
std::shared_ptr<engine::Sprite> MakeSprite(Image image, const char* name) {
    return engine::Sprite::Create(engine::Texture::Create(std::move(image), name), 100);
}

// Blends alpha as well as colour. t is not clamped: 0 gives a, 1 gives b, and values outside that
// range overshoot.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// The sine is subtracted because y grows downwards, so angles run anticlockwise on screen: 90
// degrees lands at c.y - r, straight above the centre.
Vec2 OnCircle(Vec2 c, float r, float degrees) {
    const float a = degrees * engine::kDeg2Rad;
    return {c.x + r * std::cos(a), c.y - r * std::sin(a)};
}

// The tile every icon shares: rounded, lit from above, with a thin light rim.
void Tile(Image& img, Color face) {
    // The shadow is the face's own shape moved down 6 pixels. It ends at 10 + 244 = 254, just
    // inside the 256-pixel image, and must be painted before the face that covers most of it.
    paint::RoundedRect(img, 6, 10, kIcon - 12, kIcon - 12, 52, Color{0, 0, 0, 0.35f});
    paint::RoundedRect(img, 6, 4, kIcon - 12, kIcon - 12, 52, face);
    paint::ShadeLinear(img, {0, 0}, {0, kIcon}, Color{1, 1, 1, 0.28f}, Color{0, 0, 0, 0.22f});
    // Comes after the shading so that the rim keeps its even brightness, and uses the face's
    // rectangle and corner radius so that it follows the edge.
    paint::RoundedRectOutline(img, 6, 4, kIcon - 12, kIcon - 12, 52, 4, Color{1, 1, 1, 0.35f});
}

// Replaces the tint's own alpha with 0.55, so whatever is already painted shows through. The
// highlight scales with r: for centre (100, 150) and r = 56 it sits at about (80, 128), up and to
// the left.
void Bubble(Image& img, Vec2 c, float r, Color tint) {
    paint::Disc(img, c, r, tint.WithAlpha(0.55f));
    paint::Ring(img, c, r - 2, 5, kWhite.WithAlpha(0.85f));
    paint::Ellipse(img, {c.x - r * 0.35f, c.y - r * 0.4f}, {r * 0.28f, r * 0.18f},
                   kWhite.WithAlpha(0.9f));
}

void DrawFezzit(Image& img) {
    Tile(img, {0.1f, 0.7f, 0.78f, 1});
    Bubble(img, {100, 150}, 56, {0.95f, 0.35f, 0.55f, 1});
    Bubble(img, {170, 98}, 40, {1, 0.85f, 0.2f, 1});
    Bubble(img, {176, 182}, 28, {0.5f, 0.95f, 0.45f, 1});
    Bubble(img, {78, 70}, 22, {0.55f, 0.6f, 1, 1});
}

void DrawBomra(Image& img) {
    Tile(img, {0.93f, 0.42f, 0.16f, 1});
    // Painted first so that the collar hides the lower end of the fuse. The upper end, (186, 52),
    // lies about 7 pixels from the spark's centre and disappears under its core of radius 11.
    paint::Line(img, {150, 92}, {186, 52}, 9, {0.45f, 0.3f, 0.15f, 1});
    paint::RoundedRect(img, 128, 86, 40, 30, 6, {0.25f, 0.27f, 0.32f, 1});
    paint::Disc(img, {118, 150}, 66, kInk);
    paint::Ellipse(img, {94, 122}, {20, 13}, kWhite.WithAlpha(0.45f));
    // Eight rays 45 degrees apart close the full circle; i = 2, for instance, points straight up
    // to (192, 26).
    for (int i = 0; i < 8; ++i)
        paint::Line(img, {192, 48}, OnCircle({192, 48}, 22, i * 45.0f), 5, {1, 0.92f, 0.3f, 1});
    paint::Disc(img, {192, 48}, 11, {1, 0.98f, 0.7f, 1});
}

void DrawDravik(Image& img) {
    Tile(img, {0.25f, 0.55f, 0.95f, 1});
    // A paper dragon kite with a tail of bows.
    const std::vector<Vec2> kite{{128, 40}, {196, 118}, {128, 168}, {60, 118}};
    paint::Polygon(img, kite, {0.98f, 0.95f, 0.88f, 1});
    // This triangle and the next colour two opposite quarters red and leave the other two in the
    // paper colour. Their inner edges meet at (128, 118), where the two spars cross.
    paint::Polygon(img, {{128, 40}, {196, 118}, {128, 118}}, {0.95f, 0.3f, 0.3f, 1});
    paint::Polygon(img, {{128, 118}, {128, 168}, {60, 118}}, {0.95f, 0.3f, 0.3f, 1});
    paint::Line(img, {128, 40}, {128, 168}, 4, kInk.WithAlpha(0.6f));
    paint::Line(img, {60, 118}, {196, 118}, 4, kInk.WithAlpha(0.6f));
    paint::Disc(img, {108, 96}, 7, kInk);
    paint::Line(img, {128, 168}, {110, 196}, 4, kWhite);
    paint::Line(img, {110, 196}, {138, 220}, 4, kWhite);
    // The corners are listed in crossing order, so the outline cuts itself at the bow's centre and
    // fills two triangles. Listed around the rectangle they would give a plain box.
    for (Vec2 bow : {Vec2{112, 194}, Vec2{134, 217}})
        paint::Polygon(img,
                       {{bow.x - 12, bow.y - 8},
                        {bow.x + 12, bow.y + 8},
                        {bow.x + 12, bow.y - 8},
                        {bow.x - 12, bow.y + 8}},
                       {1, 0.85f, 0.2f, 1});
}

void DrawVeltis(Image& img) {
    Tile(img, {0.38f, 0.75f, 0.42f, 1});
    paint::Disc(img, {196, 62}, 22, {1, 0.95f, 0.7f, 1});
    paint::Polygon(img, {{50, 150}, {206, 150}, {150, 218}, {112, 212}}, {0.5f, 0.33f, 0.2f, 1});
    // The grass spans x 48 to 208, slightly wider than the soil's flat top from 50 to 206, and so
    // hides that edge.
    paint::Ellipse(img, {128, 150}, {80, 18}, {0.3f, 0.6f, 0.22f, 1});
    // The trunk's foot stands at 96 + 54 = 150, the middle of the grass. The crown painted next
    // covers its top down to y = 124.
    paint::FillRect(img, 122, 96, 12, 54, {0.45f, 0.3f, 0.18f, 1});
    paint::Disc(img, {128, 88}, 36, {0.16f, 0.5f, 0.2f, 1});
    paint::Disc(img, {110, 100}, 22, {0.2f, 0.58f, 0.24f, 1});
    paint::Disc(img, {148, 100}, 22, {0.2f, 0.58f, 0.24f, 1});
    paint::Line(img, {40, 200}, {80, 196}, 4, kWhite.WithAlpha(0.7f));
    paint::Line(img, {176, 226}, {216, 222}, 4, kWhite.WithAlpha(0.7f));
}

// DrawIcon uses this picture for PROJECT::ZOR. The blocks are stacked by hand: the lower pair ends
// at 156 + 50 = 206, the top of the ground, and the middle block at 106 + 50 = 156, the top of
// that pair. Moving one means moving those above it.
void DrawBrunmoor(Image& img) {
    Tile(img, {0.72f, 0.5f, 0.26f, 1});
    const Color wood{0.9f, 0.7f, 0.4f, 1};
    const Color stone{0.7f, 0.72f, 0.76f, 1};
    paint::FillRect(img, 30, 206, 196, 14, {0.35f, 0.55f, 0.25f, 1});
    paint::RoundedRect(img, 60, 156, 60, 50, 5, stone);
    paint::RoundedRect(img, 124, 156, 60, 50, 5, wood);
    paint::RoundedRect(img, 88, 106, 64, 50, 5, stone);
    // The top block tips over.
    paint::Polygon(img, {{140, 64}, {192, 84}, {176, 126}, {124, 106}}, wood);
    for (Vec2 chip : {Vec2{200, 140}, Vec2{212, 116}, Vec2{60, 132}})
        paint::Disc(img, chip, 6, stone);
}

void DrawOrrin(Image& img) {
    Tile(img, {0.36f, 0.26f, 0.66f, 1});
    for (Vec2 star : {Vec2{50, 56}, Vec2{210, 70}, Vec2{60, 200}, Vec2{200, 210}})
        paint::Disc(img, star, 4, kWhite.WithAlpha(0.8f));
    paint::Disc(img, {128, 130}, 52, {1, 0.6f, 0.3f, 1});
    // Placed before the orbit so that the dots and the moon are not darkened by it.
    paint::ShadeLinear(img, {90, 90}, {170, 170}, Color{1, 1, 1, 0.2f}, Color{0, 0, 0, 0.3f});
    // The orbit as a dotted ellipse, the moon on it.
    for (int i = 0; i < 36; ++i) {
        // Steps of 10 degrees make 36 dots a full turn. The radii 96 and 34 flatten the circle so
        // that it looks tilted.
        const float a = i * 10.0f * engine::kDeg2Rad;
        paint::Disc(img, {128 + 96 * std::cos(a), 130 + 34 * std::sin(a)}, 3,
                    kWhite.WithAlpha(0.75f));
    }
    // Uses the orbit's own formula at 0.6 radians, about 34 degrees, which puts the moon near
    // (207, 149), between two dots. Change the radii in both places or it leaves its path.
    paint::Disc(img, {128 + 96 * std::cos(0.6f), 130 + 34 * std::sin(0.6f)}, 15,
                {0.85f, 0.88f, 0.95f, 1});
}

void DrawPellum(Image& img) {
    Tile(img, {0.92f, 0.45f, 0.62f, 1});
    paint::RoundedRect(img, 64, 62, 128, 160, 26, kWhite.WithAlpha(0.3f));
    const Color colours[] = {{0.3f, 0.5f, 0.95f, 1},
                             {1, 0.85f, 0.25f, 1},
                             {0.35f, 0.85f, 0.45f, 1},
                             {0.95f, 0.3f, 0.3f, 1}};
    // Runs on across the rows instead of restarting, so the three rows begin with colours 0, 3 and
    // 2 and no bean has the same colour as the one beside it or the one in its column.
    int k = 0;
    // Rows go upwards from y = 200 in steps of 30, and the middle one is shifted 8 pixels to look
    // loosely piled. Its last bean reaches x = 172 + 16 = 188, still short of the jar's edge at
    // 192.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col, ++k)
            paint::Ellipse(img, {92 + col * 36.0f + (row % 2) * 8.0f, 200 - row * 30.0f}, {16, 12},
                           colours[k % 4]);
    paint::Ellipse(img, {128, 40}, {16, 12}, colours[1]);  // one more on its way down
    // The glass outline follows the beans so that it passes in front of them; the pale fill went
    // in before them.
    paint::RoundedRectOutline(img, 64, 62, 128, 160, 26, 6, kWhite.WithAlpha(0.9f));
    paint::RoundedRect(img, 56, 54, 144, 16, 8, kWhite.WithAlpha(0.9f));
}

void DrawSkarn(Image& img) {
    Tile(img, {0.45f, 0.42f, 0.4f, 1});
    paint::Polygon(img, {{20, 220}, {100, 70}, {140, 120}, {170, 90}, {236, 220}},
                   {0.62f, 0.55f, 0.48f, 1});
    paint::Polygon(img, {{100, 70}, {118, 104}, {92, 96}}, kWhite.WithAlpha(0.9f));
    paint::Disc(img, {128, 200}, 38, {0.12f, 0.1f, 0.1f, 1});
    // Same colour and width as the disc, 90 to 166, so the two merge into a cave mouth with a
    // round top and straight sides.
    paint::FillRect(img, 90, 200, 76, 20, {0.12f, 0.1f, 0.1f, 1});
    // A mole peeking out and a gem in the rock.
    paint::Disc(img, {128, 196}, 20, {0.38f, 0.28f, 0.25f, 1});
    paint::Disc(img, {128, 204}, 7, {1, 0.6f, 0.65f, 1});
    paint::Disc(img, {120, 188}, 3, kWhite);
    paint::Disc(img, {136, 188}, 3, kWhite);
    paint::Polygon(img, {{182, 150}, {196, 140}, {210, 150}, {196, 170}}, {0.3f, 0.9f, 0.95f, 1});
}

// The switch has no default, so a value without a case returns the image just as it was
// constructed. A new project needs a case here to get a picture.
Image DrawIcon(PROJECT project) {
    Image img(kIcon, kIcon);
    switch (project) {
        case PROJECT::Fezzit:
            DrawFezzit(img);
            break;
        case PROJECT::Bomra:
            DrawBomra(img);
            break;
        case PROJECT::Dravik:
            DrawDravik(img);
            break;
        case PROJECT::Veltis:
            DrawVeltis(img);
            break;
        case PROJECT::ZOR:
            DrawBrunmoor(img);
            break;
        case PROJECT::Orrin:
            DrawOrrin(img);
            break;
        case PROJECT::Pellum:
            DrawPellum(img);
            break;
        case PROJECT::Skarn:
            DrawSkarn(img);
            break;
        // Gets the bare tile with no drawing on it.
        case PROJECT::ZOR2:
            Tile(img, {0.2f, 0.3f, 0.5f, 1});
            break;
    }
    return img;
}

}  // namespace

std::shared_ptr<engine::Sprite> AppIconSprite(PROJECT project) {
    static std::map<PROJECT, std::shared_ptr<engine::Sprite>> cache;
    // operator[] inserts a null pointer for a project not seen before, and null means not painted
    // yet. Later calls return the same sprite, so a change made to it shows wherever that icon is
    // used.
    auto& sprite = cache[project];
    if (!sprite) sprite = MakeSprite(DrawIcon(project), "AppIcon");
    return sprite;
}

std::shared_ptr<engine::Sprite> InvitationSprite() {
    static std::shared_ptr<engine::Sprite> sprite;
    if (sprite) return sprite;
    // A speech bubble holding the Fezzit tile and a download arrow.
    Image img(420, 300);
    paint::RoundedRect(img, 8, 14, 404, 236, 48, Color{0, 0, 0, 0.35f});
    paint::RoundedRect(img, 8, 6, 404, 236, 48, {0.98f, 0.97f, 0.92f, 1});
    // The tail starts at y = 238, 4 pixels above the bubble's lower edge at 242, so no gap shows
    // between them.
    paint::Polygon(img, {{300, 238}, {350, 238}, {372, 292}}, {0.98f, 0.97f, 0.92f, 1});
    paint::RoundedRectOutline(img, 8, 6, 404, 236, 48, 6, {1, 0.77f, 0.14f, 1});
    // Paints the icon afresh because pixels are needed here, not a sprite, and shrinks it from 256
    // to 196.
    paint::DrawImage(img, DrawIcon(PROJECT::Fezzit), 30, 26, 196, 196);
    const Color green{0.2f, 0.72f, 0.32f, 1};
    paint::Disc(img, {318, 124}, 70, green);
    // Runs from 54 to 194, exactly the disc's top and bottom (124 - 70 and 124 + 70).
    paint::ShadeLinear(img, {318, 54}, {318, 194}, Color{1, 1, 1, 0.25f}, Color{0, 0, 0, 0.2f});
    // Shaft, head and bar are centred on the disc's x of 318. The shaft ends at 132, 6 pixels
    // inside the head, to avoid a seam.
    paint::FillRect(img, 304, 76, 28, 56, kWhite);
    paint::Polygon(img, {{278, 126}, {358, 126}, {318, 172}}, kWhite);
    paint::FillRect(img, 280, 176, 76, 10, kWhite);
    sprite = MakeSprite(std::move(img), "Invitation");
    return sprite;
}

std::shared_ptr<engine::Sprite> PromoterCardSprite(int width, int height) {
    static std::map<std::pair<int, int>, std::shared_ptr<engine::Sprite>> cache;
    // The key is the requested size, before the minimum of 32 is applied. Each different size
    // keeps its own texture in the cache, so this suits a few fixed sizes better than a size that
    // keeps changing.
    auto& sprite = cache[{width, height}];
    if (sprite) return sprite;
    Image img(std::max(width, 32), std::max(height, 32));
    const float w = static_cast<float>(img.width), h = static_cast<float>(img.height);
    // Card and shadow are both h - 8 tall and 8 pixels apart. At 540 x 360 the card covers y 0 to
    // 352 and the shadow 8 to 360, which leaves a dark strip along the bottom.
    paint::RoundedRect(img, 0, 8, w, h - 8, 34, Color{0, 0, 0, 0.45f});
    paint::RoundedRect(img, 0, 0, w, h - 8, 34, {0.12f, 0.15f, 0.27f, 0.97f});
    paint::ShadeLinear(img, {0, 0}, {0, h}, Color{1, 1, 1, 0.1f}, Color{0, 0, 0, 0.15f});
    // A fifth of the way to white turns the amber into about (1, 0.82, 0.31).
    paint::RoundedRectOutline(img, 0, 0, w, h - 8, 34, 4, Mix({1, 0.77f, 0.14f, 1}, kWhite, 0.2f));
    sprite = MakeSprite(std::move(img), "PromoterCard");
    return sprite;
}

}  // namespace content
