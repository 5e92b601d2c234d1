#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

namespace engine {
namespace {

// Headless drawing must not need a display.
class HeadlessTest : public testing::Test {
  protected:
    HeadlessTest() {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        auto r = Renderer::CreateHeadless(320, 180);
        if (!r)
            ADD_FAILURE() << r.ErrorMessage();
        else
            renderer = std::move(r.Value());
        Object* cam = rt.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        camera = cam->AddComponent<Camera>();
        camera->orthographicSize = 1;  // 90 pixels per unit
        camera->backgroundColor = Color::Black();
    }

    SpriteRenderer* Square(const char* name, Color c, Vec3 at) {
        static std::shared_ptr<Sprite> white = [] {
            Image img(10, 10);
            paint::Fill(img, Color::White());
            return Sprite::Create(Texture::Create(std::move(img)), 10);  // one unit square
        }();
        Object* o = rt.CreateObject(name);
        o->transform().SetPosition(at);
        auto* s = o->AddComponent<SpriteRenderer>();
        s->sprite = white;
        s->color = c;
        return s;
    }

    static Color At(const Image& img, int x, int yFromBottom) {
        return paint::GetPixel(img, x, img.height - 1 - yFromBottom);
    }

    Runtime rt;
    std::unique_ptr<Renderer> renderer;
    Camera* camera = nullptr;
};

TEST_F(HeadlessTest, SmallerZIsDrawnInFrontAndTiesGoBySortingOrder) {
    ASSERT_TRUE(renderer);
    // Created front-first so creation order alone would give the wrong answer.
    Square("Front", {0, 0, 1, 1}, {0, 0, -1});
    Square("Back", {1, 0, 0, 1}, {0.3f, 0, 0});
    SpriteRenderer* low = Square("Low", {0, 1, 0, 1}, {-0.6f, 0.6f, 5});
    low->sortingOrder = 2;
    Square("High", {1, 1, 0, 1}, {-0.6f, 0.6f, 5});
    renderer->Draw();
    Image shot = renderer->Capture();
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 180);

    EXPECT_EQ(At(shot, 160, 90), (Color{0, 0, 1, 1}));            // overlap of front and back
    EXPECT_EQ(At(shot, 160 + 60, 90), (Color{1, 0, 0, 1}));       // only the back square
    EXPECT_EQ(At(shot, 160 - 54, 90 + 54), (Color{0, 1, 0, 1}));  // larger sortingOrder wins
    EXPECT_EQ(At(shot, 5, 5), (Color{0, 0, 0, 1}));               // background
    EXPECT_EQ(renderer->LastFrameStats().spritesDrawn, 4);
}

TEST_F(HeadlessTest, AHugeTurnedSpriteIsClippedToTheScreen) {
    ASSERT_TRUE(renderer);
    // A blast's flash seen from close by: thousands of screens wide and turned, so it goes
    // through the triangle path. Unclipped, SDL's software rasteriser crashes on it.
    SpriteRenderer* flash = Square("Flash", {1, 0, 0, 1}, {0, 0, 0});
    flash->transform().SetLocalScale({20000, 20000});
    flash->transform().SetRotation(30);
    Image shot = renderer->Capture();
    ASSERT_EQ(shot.width, 320);
    EXPECT_EQ(At(shot, 160, 90), (Color{1, 0, 0, 1}));
    EXPECT_EQ(At(shot, 2, 2), (Color{1, 0, 0, 1}));
}

TEST_F(HeadlessTest, MirroredSpritesLargerThanTheScreenDrawMirrored) {
    ASSERT_TRUE(renderer);
    // A backdrop wider than the screen, left half red and right half green, mirrored by a
    // negative scale, by flipX and by both with flipY. SDL's software rasteriser crashed on
    // such a sprite when it went through the triangle path.
    Image img(8, 8);
    paint::Fill(img, Color{1, 0, 0, 1});
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) paint::SetPixel(img, x, y, Color{0, 1, 0, 1});
    auto halves = Sprite::Create(Texture::Create(std::move(img)), 1);  // 8 units square
    Object* o = rt.CreateObject("Backdrop");
    auto* s = o->AddComponent<SpriteRenderer>();
    s->sprite = halves;
    struct Case {
        Vec2 scale;
        bool flipX, flipY;
        Color left;
    };
    for (const Case& c :
         {Case{{-3, 3}, false, false, {0, 1, 0, 1}}, Case{{3, 3}, true, false, {0, 1, 0, 1}},
          Case{{-3, -3}, false, false, {0, 1, 0, 1}}, Case{{-3, 3}, true, true, {1, 0, 0, 1}}}) {
        o->transform().SetLocalScale(c.scale);
        s->flipX = c.flipX;
        s->flipY = c.flipY;
        Image shot = renderer->Capture();
        ASSERT_EQ(shot.width, 320);
        EXPECT_EQ(At(shot, 10, 90), c.left) << c.scale.x << " " << c.flipX;
        EXPECT_NE(At(shot, 310, 90), c.left) << c.scale.x << " " << c.flipX;
    }
}

TEST_F(HeadlessTest, CullsSpritesOutsideTheViewAndSkipsInactiveOnes) {
    ASSERT_TRUE(renderer);
    Square("Seen", {1, 1, 1, 1}, {0, 0, 0});
    Square("FarAway", {1, 1, 1, 1}, {50, 0, 0});
    Square("Hidden", {1, 1, 1, 1}, {0.5f, 0, 0})->object().SetActive(false);
    renderer->Draw();
    EXPECT_EQ(renderer->LastFrameStats().spritesDrawn, 1);
    EXPECT_EQ(renderer->LastFrameStats().spritesCulled, 1);
}

TEST_F(HeadlessTest, UiTextAndImagesDrawOverTheWorldWithAlpha) {
    ASSERT_TRUE(renderer);
    Object* canvas = rt.CreateObject("Canvas");
    canvas->AddComponent<Canvas>();
    Object* panel = rt.CreateObject("Panel", canvas);
    panel->AddComponent<UiRect>()->Stretch();
    panel->AddComponent<UiImage>()->color = {1, 1, 1, 0.5f};
    Object* label = rt.CreateObject("Label", canvas);
    label->AddComponent<UiRect>()->Set({0.5f, 0.5f}, {0, 0}, {1600, 400});
    UiText* text = label->AddComponent<UiText>();
    text->text = "Smash it!";
    text->fontSize = 200;
    text->bold = true;
    text->color = {1, 0, 0, 1};
    renderer->Draw();
    Image shot = renderer->Capture();

    Color corner = At(shot, 2, 2);  // half-transparent white over black
    EXPECT_NEAR(corner.r, 0.5f, 0.02f);
    int red = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            Color c = paint::GetPixel(shot, x, y);
            red += c.r > 0.9f && c.g < 0.1f;
        }
    // The glyphs cover a fair part of the middle band of the frame.
    EXPECT_GT(red, 800);
    text->color.a = 0;  // a fully faded text draws nothing
    renderer->Draw();
    Image faded = renderer->Capture();
    int left = 0;
    for (int y = 0; y < faded.height; ++y)
        for (int x = 0; x < faded.width; ++x) left += paint::GetPixel(faded, x, y).g < 0.4f;
    EXPECT_EQ(left, 0);
}

TEST_F(HeadlessTest, CaptureRegionUsesScreenCoordinatesFromTheLowerLeft) {
    ASSERT_TRUE(renderer);
    Square("Corner", {0, 1, 0, 1}, {-1.77f + 0.5f, -0.5f, 0});  // lower-left of the view
    Image part = renderer->CaptureRegion({0, 0, 40, 30});
    ASSERT_EQ(part.width, 40);
    ASSERT_EQ(part.height, 30);
    EXPECT_EQ(paint::GetPixel(part, 20, 15), (Color{0, 1, 0, 1}));
    EXPECT_TRUE(renderer->CaptureRegion({400, 400, 10, 10}).Empty());
}

}  // namespace
}  // namespace engine
