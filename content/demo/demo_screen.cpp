/*
 * Builds a scene in which twelve crates drop onto the top of a huge round ground, and reports how
 * they settle. Registration hands the screen registry the build function; running it paints the
 * sprites in code and creates camera, ground, crates and title. From then on each crate's DemoPull
 * pushes it toward the world centre at every physics step. The report fields share no state with
 * the builder: they find the crates again by their tag, so a crate without the tag would go
 * uncounted.
 */
#include "content/demo/demo_screen.h"

#include <cmath>
#include <memory>

#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/time.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/run_report.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

namespace content {
namespace {

using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;

// The ground's top is at y = -250 + 245 = -5, and the pictures and the collider all derive from
// these two values. DemoPull's default centre repeats the same point on its own, so move both
// together or the crates are pulled off the drawn world's centre.
constexpr Vec2 kWorldCenter{0, -250};
constexpr float kGroundRadius = 245;
constexpr Color kRock{0.42f, 0.33f, 0.26f, 1};
constexpr Color kGrass{0.33f, 0.62f, 0.25f, 1};

// The whole planet, for the parts far from the camera. At 2048 pixels across it is about four
// pixels per unit, too coarse for the rim the camera looks at; the crust below draws that. The
// disc is drawn a few pixels small so its soft, magnified edge stays hidden under the crust.
std::shared_ptr<engine::Sprite> PlanetSprite() {
    constexpr int size = 2048;
    Image img(size, size);
    Vec2 c{size / 2.0f, size / 2.0f};
    paint::Disc(img, c, size / 2.0f - 3, kRock);
    auto texture = engine::Texture::Create(std::move(img), "DemoPlanet");
    // The image spans the full diameter, 2048 / 490 = about 4.18 pixels per unit, so the 3 pixels
    // trimmed above leave the disc about 0.7 units short of the collider.
    return engine::Sprite::Create(texture, size / (2 * kGroundRadius));
}

// A sharp band of the planet's rim around the top, 40 x 8 units at 20 pixels per unit: the
// ground the crates land on.
constexpr float kCrustPixelsPerUnit = 20;
// Must contain the rim across the whole width: it is at y = -5 in the middle and about -5.8 at x =
// 20 or -20.
constexpr Vec2 kCrustMin{-20, -12}, kCrustMax{20, -4};
std::shared_ptr<engine::Sprite> CrustSprite() {
    const float ppu = kCrustPixelsPerUnit;
    Vec2 extent = kCrustMax - kCrustMin;
    Image img(static_cast<int>(extent.x * ppu), static_cast<int>(extent.y * ppu));
    // World to image pixels (y down from the top row).
    auto toPixels = [&](Vec2 w) {
        return Vec2{(w.x - kCrustMin.x) * ppu, (kCrustMax.y - w.y) * ppu};
    };
    // Lands at (400, 4920), far below the 800 x 160 image; with a radius of 4900 pixels only the
    // disc's top shows, starting at row 20, which is y = -5.
    Vec2 c = toPixels(kWorldCenter);
    paint::Disc(img, c, kGroundRadius * ppu, kRock);
    paint::Noise(img, 6, 0.08f, 7);
    // Drawn after the noise so the speckles stay in the rock. Half the width is taken off the
    // radius to bring the grass's outer edge to the collider's surface.
    paint::Ring(img, c, (kGroundRadius - 0.18f) * ppu, 0.36f * ppu, kGrass);
    auto texture = engine::Texture::Create(std::move(img), "DemoCrust");
    return engine::Sprite::Create(texture, ppu, Vec2{0.5f, 0.5f});
}

std::shared_ptr<engine::Sprite> CrateSprite() {
    constexpr int size = 64;
    Image img(size, size);
    const Color wood{0.72f, 0.50f, 0.27f, 1}, dark{0.40f, 0.25f, 0.12f, 1};
    paint::RoundedRect(img, 0, 0, size, size, 4, wood);
    paint::Grain(img, 9, 0.12f, 3);
    paint::Line(img, {8, 8}, {size - 8.0f, size - 8.0f}, 6, dark);
    paint::RoundedRectOutline(img, 0, 0, size, size, 4, 7, dark);
    auto texture = engine::Texture::Create(std::move(img), "DemoCrate");
    return engine::Sprite::Create(texture, size);  // one unit square
}

std::vector<engine::Object*> Boxes() {
    return engine::FindObjectsWithTag(kDemoBoxTag);
}

// Samples the speeds of this moment only. One moving crate, or one without a body, makes it false.
bool BoxesAtRest() {
    auto boxes = Boxes();
    if (boxes.empty()) return false;  // no demo running: nothing has come to rest
    for (engine::Object* o : boxes) {
        auto* body = o->GetComponent<engine::Rigidbody2D>();
        if (!body || body->velocity.Length() >= kRestSpeed) return false;
    }
    return true;
}

}  // namespace

void DemoPull::FixedUpdate() {
    auto* body = object().GetComponent<engine::Rigidbody2D>();
    if (!body) return;
    // Normalized, so the pull is equally strong at any distance.
    Vec2 towards = (center - transform().Position().xy()).Normalized();
    float step = static_cast<float>(engine::Time::deltaTime());
    // The step is part of the force: with a step of 0.02 a crate of mass 1 gets 1000 x 1 x 0.02 =
    // 20. Changing the physics step therefore changes how hard crates are pulled.
    body->AddForce(towards * (strength * body->mass * step), engine::ForceMode::FORCE, false);
}

void BuildDemoScreen() {
    auto& rt = engine::Runtime::Current();

    engine::Object* cameraObject = rt.CreateObject("Main Camera");
    cameraObject->tag = "MainCamera";
    cameraObject->transform().SetPosition({0, 1.5f, -10});
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->orthographicSize = 8;
    camera->backgroundColor = {0.53f, 0.76f, 0.92f, 1};

    engine::Object* ground = rt.CreateObject("Ground");
    ground->transform().SetPosition({kWorldCenter, 1});
    ground->AddComponent<engine::SpriteRenderer>()->sprite = PlanetSprite();
    ground->AddComponent<engine::CircleCollider2D>()->radius = kGroundRadius;

    engine::Object* crust = rt.CreateObject("Crust");
    // Centred on the band it was painted from, so its rim falls on the collider's. It is picture
    // only; the crates collide with the ground's circle.
    crust->transform().SetPosition({(kCrustMin + kCrustMax) * 0.5f, 0.5f});
    crust->AddComponent<engine::SpriteRenderer>()->sprite = CrustSprite();

    auto crate = CrateSprite();
    for (int i = 0; i < 12; ++i) {
        int row = i / 3, column = i % 3;
        // Odd rows shift by half a unit, like bricks. Crate 5 (i = 4) is in row 1, column 1, at
        // (-0.3, 2.2). The spacings of 1.6 and 1.7 exceed a unit square's diagonal, about 1.41, so
        // no tilt makes crates overlap at the start.
        Vec2 at{-2.4f + column * 1.6f + (row % 2) * 0.5f, 0.5f + row * 1.7f};
        engine::Object* box = rt.CreateObject("Crate " + std::to_string(i + 1));
        box->tag = kDemoBoxTag;
        box->transform().SetPosition({at, 0});
        // A fixed spread of tilts from -20 to 19 degrees, the same on every run; i = 4 gives 148 %
        // 40 - 20 = 8.
        box->transform().SetRotation(static_cast<float>((i * 37) % 40 - 20));
        box->AddComponent<engine::SpriteRenderer>()->sprite = crate;
        auto* body = box->AddComponent<engine::Rigidbody2D>();
        body->mass = 1;
        box->AddComponent<engine::BoxCollider2D>()->size = {1, 1};
        box->AddComponent<DemoPull>();
    }

    engine::Object* canvas = rt.CreateObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    engine::Object* title = rt.CreateObject("Title", canvas);
    title->AddComponent<engine::UiRect>()->Set({0.5f, 1}, {0, -60}, {1200, 80});
    auto* text = title->AddComponent<engine::UiText>();
    text->text = "Smashwick 2";
    text->fontSize = 64;
    text->bold = true;
    text->color = Color::White();
    text->effect = engine::UiText::Effect::OUTLINE;
}

void RegisterDemoScreen() {
    if (!engine::Screens::IsRegistered(kDemoScreen))
        engine::Screens::Register(kDemoScreen, BuildDemoScreen);
    // Both fields look the crates up when called, not now; with no demo running they give 0 and
    // false.
    engine::Report::AddField("boxes", [] { return Boxes().size(); });
    engine::Report::AddField("boxesAtRest", [] { return BoxesAtRest(); });
}

}  // namespace content
