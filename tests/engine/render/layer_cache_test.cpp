// The kept pictures of a headless frame: every frame is byte for byte the frame drawn in full,
// whatever changed (a sprite in front, one at the back, a texture's pixels, a text, a fade, the
// background, the screen's content shrinking), and an unchanged beginning is not drawn again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/runtime.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

namespace engine {
namespace {

std::shared_ptr<Sprite> Grainy(Color c, int seed) {
    Image img(32, 32);
    paint::Fill(img, c);
    paint::Grain(img, 8, 0.3f, seed);
    return Sprite::Create(Texture::Create(std::move(img)), 16);  // two units
}

// A scene of each kind of draw: a mirrored background bigger than the screen, turned and
// upright sprites, plain and textured UI, outlined and shadowed texts.
class LayerCacheTest : public testing::Test {
  protected:
    LayerCacheTest() {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        full = std::move(Renderer::CreateHeadless(400, 240).Value());
        full->SetLayerCaching(false);
        cached = std::move(Renderer::CreateHeadless(400, 240).Value());
        Object* cam = rt.CreateObject("Main Camera");
        cam->tag = "MainCamera";
        camera = cam->AddComponent<Camera>();
        camera->orthographicSize = 3;

        back = Sprite("Back", Grainy({0.1f, 0.2f, 0.5f, 1}, 1), {0, 0, 10});
        back->transform().SetLocalScale({-6, 4});  // mirrored and far larger than the screen
        for (int i = 0; i < 6; ++i) {
            auto* s = Sprite("Block", crate, {-3.0f + i * 1.2f, -1.5f + (i % 2) * 0.4f, 0});
            s->transform().SetRotation(i * 17.0f);
            blocks.push_back(s);
        }
        mover = Sprite("Mover", Grainy({0.9f, 0.2f, 0.2f, 1}, 3), {0, 1, -1});

        Object* canvas = rt.CreateObject("Canvas");
        canvas->AddComponent<Canvas>();
        Object* panel = rt.CreateObject("Panel", canvas);
        panel->AddComponent<UiRect>()->Set({0, 1}, {100, -40}, {180, 60});
        panelImage = panel->AddComponent<UiImage>();
        panelImage->color = {0.2f, 0.8f, 0.3f, 0.7f};
        Object* label = rt.CreateObject("Label", panel);
        label->AddComponent<UiRect>()->Stretch();
        text = label->AddComponent<UiText>();
        text->text = "Destruction: 0";
        text->effect = UiText::Effect::OUTLINE;
        Object* banner = rt.CreateObject("Banner", canvas);
        banner->AddComponent<UiRect>()->Set({0.5f, 0.5f}, {0, 0}, {300, 50});
        bannerText = banner->AddComponent<UiText>();
        bannerText->text = "GRAB a TOOL";
        bannerText->effect = UiText::Effect::SHADOW;
        Object* icon = rt.CreateObject("Icon", canvas);
        icon->AddComponent<UiRect>()->Set({1, 0}, {-40, 40}, {60, 60});
        icon->AddComponent<UiImage>()->sprite = crate;
    }

    SpriteRenderer* Sprite(const char* name, std::shared_ptr<engine::Sprite> sprite, Vec3 at) {
        Object* o = rt.CreateObject(name);
        o->transform().SetPosition(at);
        auto* s = o->AddComponent<SpriteRenderer>();
        s->sprite = std::move(sprite);
        return s;
    }

    // Runs a frame and compares both pictures; returns the kept-picture renderer's stats.
    Renderer::Stats Frame(const std::string& what) {
        rt.Frame(1.0 / 60);
        Image a = cached->Capture();
        Image b = full->Capture();
        Renderer::Stats stats = cached->LastFrameStats();
        EXPECT_EQ(a.width, b.width);
        EXPECT_TRUE(a.rgba == b.rgba)
            << "the frame after " << what << " differs from the full draw";
        return stats;
    }

    Runtime rt;
    std::unique_ptr<Renderer> full, cached;
    Camera* camera = nullptr;
    std::shared_ptr<engine::Sprite> crate = Grainy({0.6f, 0.4f, 0.2f, 1}, 2);
    SpriteRenderer* back = nullptr;
    SpriteRenderer* mover = nullptr;
    std::vector<SpriteRenderer*> blocks;
    UiImage* panelImage = nullptr;
    UiText* text = nullptr;
    UiText* bannerText = nullptr;
};

TEST_F(LayerCacheTest, EveryFrameIsTheFullDrawWhateverChanged) {
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}},
        {"the front sprite moved",
         [this] {
             mover->transform().SetPosition({0.5f, 1, -1});
         }},
        {"it moved again",
         [this] {
             mover->transform().SetPosition({0.7f, 0.8f, -1});
         }},
        {"a block turned", [this] { blocks[2]->transform().SetRotation(40); }},
        {"the banner faded", [this] { bannerText->color.a = 0.5f; }},
        {"the score changed", [this] { text->text = "Destruction: 12"; }},
        {"the banner faded on", [this] { bannerText->color.a = 0.25f; }},
        {"the background was tinted",
         [this] {
             back->color = {0.8f, 0.8f, 0.8f, 1};
         }},
        {"the crate's pixels changed",
         [this] {
             Image img(32, 32);
             paint::Fill(img, {0.3f, 0.7f, 0.7f, 1});
             crate->texture->SetImage(std::move(img));
         }},
        {"the camera's colour changed", [this] { camera->backgroundColor = Color::White(); }},
        {"a block was removed", [this] { blocks[5]->enabled = false; }},
        {"the panel went", [this] { panelImage->enabled = false; }},
        {"the panel came back", [this] { panelImage->enabled = true; }},
        {"the camera moved",
         [this] {
             camera->transform().SetPosition({0.3f, 0, -10});
         }},
        {"nothing", [] {}},
    };
    Frame("the start");
    for (const Step& s : steps) {
        s.change();
        Frame(s.what);
    }
}

TEST_F(LayerCacheTest, OnlyWhatFollowsTheFirstChangeIsDrawnAgain) {
    const Renderer::Stats first = Frame("the start");
    EXPECT_EQ(first.drawCallsRun, first.drawCalls);
    EXPECT_EQ(Frame("nothing").drawCallsRun, 0);

    // The banner is among the last draws: what comes before it is not drawn again, from the
    // second fade on (the first keeps the picture before it).
    bannerText->color.a = 0.6f;
    Frame("a fade");
    bannerText->color.a = 0.5f;
    const Renderer::Stats fading = Frame("the fade going on");
    EXPECT_GT(fading.drawCallsRun, 0);
    EXPECT_LE(fading.drawCallsRun, 4);

    // Turned off, every frame draws everything, and the picture is still right.
    cached->SetLayerCaching(false);
    const Renderer::Stats off = Frame("caching turned off");
    EXPECT_EQ(off.drawCallsRun, off.drawCalls);
    cached->SetLayerCaching(true);
    Frame("caching turned on");
    EXPECT_EQ(Frame("nothing").drawCallsRun, 0);
}

}  // namespace
}  // namespace engine
