#include "content/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/paint.h"
#include "engine/render/particle_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "tools/explosive_tools.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/gravity.h"
#include "world/material.h"
#include "world/sound.h"

namespace content {
namespace {

using engine::Color;
using engine::Image;
using engine::Vec2;
namespace paint = engine::paint;

constexpr float kEffectPixelsPerUnit = 128;

// Grows and fades a short-lived visual over its object's life, so it never just blinks out.
class EffectFade : public engine::Component {
  public:
    double lifetime = 0.2;
    float startScale = 1;
    float endScale = 1;

    void Start() override {
        born_ = engine::Time::time();
        Apply(0);
    }
    void Update() override { Apply(static_cast<float>((engine::Time::time() - born_) / lifetime)); }

  private:
    void Apply(float x) {
        x = std::clamp(x, 0.0f, 1.0f);
        const float s = startScale + (endScale - startScale) * std::sqrt(x);
        transform().SetLocalScale({s, s});
        if (auto* look = object().GetComponent<engine::SpriteRenderer>())
            look->color = look->color.WithAlpha((1 - x) * (1 - x));
    }
    double born_ = 0;
};

std::shared_ptr<engine::Sprite> MakeSprite(Image img, const char* name, Vec2 pivot = {0.5f, 0.5f}) {
    auto texture = engine::Texture::Create(std::move(img), name);
    auto sprite = engine::Sprite::Create(texture, kEffectPixelsPerUnit, pivot);
    sprite->name = name;
    return sprite;
}

// A plain chip for debris that no block dressed (Material gives it the block's own sprite).
std::shared_ptr<engine::Sprite> ChipSprite() {
    static const auto sprite = [] {
        Image img(32, 32);
        paint::Polygon(img, {{4, 8}, {20, 3}, {29, 14}, {24, 28}, {8, 25}},
                       Color{0.55f, 0.45f, 0.35f, 1});
        paint::Noise(img, 4, 0.2f, 0xC41B, 2);
        return MakeSprite(std::move(img), "Particle");
    }();
    return sprite;
}

// A crown of water: a foamy base and droplets thrown up and out, drawn standing on its lower
// edge (the pivot), one unit wide.
std::shared_ptr<engine::Sprite> SplashSprite() {
    static const auto sprite = [] {
        const int w = 128, h = 96;
        Image img(w, h);
        const Color water{0.55f, 0.8f, 1.0f, 0.85f};
        const Color foam{0.92f, 0.97f, 1.0f, 0.95f};
        paint::Ellipse(img, {w / 2.0f, h - 8.0f}, {52, 10}, water);
        paint::Ellipse(img, {w / 2.0f, h - 10.0f}, {36, 7}, foam);
        // Sheets of water rising from the base, leaning outwards.
        for (int side = -1; side <= 1; side += 2) {
            paint::Polygon(img,
                           {{w / 2.0f + side * 10.0f, h - 10.0f},
                            {w / 2.0f + side * 30.0f, h - 12.0f},
                            {w / 2.0f + side * 44.0f, h - 52.0f},
                            {w / 2.0f + side * 22.0f, h - 40.0f}},
                           water);
        }
        const struct {
            float x, y, r;
        } drops[] = {{64, 18, 6},   {46, 26, 4.5f}, {82, 24, 5}, {30, 40, 4},  {98, 38, 4},
                     {56, 8, 3.5f}, {74, 6, 3},     {18, 56, 3}, {110, 54, 3}, {64, 34, 4}};
        for (const auto& d : drops) {
            paint::Disc(img, {d.x, d.y}, d.r, water);
            paint::Disc(img, {d.x - d.r * 0.3f, d.y - d.r * 0.3f}, d.r * 0.35f, foam);
        }
        return MakeSprite(std::move(img), "Splash", {0.5f, 0.0f});
    }();
    return sprite;
}

// --- Blasts

// The particle atlas: four cells a row, 256 pixels each (a big blast's puffs cover a good part
// of the screen, and the software renderer samples them without filtering).
constexpr int kCell = 256;
constexpr int kAtlasColumns = 4, kAtlasRows = 2;
enum Cell { FIRE = 0, SMOKE = 1, SPARK = 2, RING = 3, GLOW = 4, SMOKE_B = 5, FIRE_B = 6 };

// A puff: a soft disc whose edge is eaten by noise, brightest at the middle. White, so each
// particle's colour tints it.
void PaintPuff(Image& img, int cx, int cy, std::uint32_t seed, float core) {
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const float dx = (x + 0.5f - kCell / 2.0f) / (kCell / 2.0f);
            const float dy = (y + 0.5f - kCell / 2.0f) / (kCell / 2.0f);
            const float r = std::sqrt(dx * dx + dy * dy);
            const float n = paint::FractalNoise(x / 44.0f, y / 44.0f, seed, 4);
            const float edge = std::clamp((1.0f - r) * 2.2f - (1 - n) * 0.9f, 0.0f, 1.0f);
            const float a = edge * edge * (3 - 2 * edge);
            const float shade = 1 - core * r * r;
            paint::SetPixel(img, cx + x, cy + y, Color{shade, shade, shade, a});
        }
}

void PaintGlow(Image& img, int cx, int cy, float sharpness) {
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const float dx = (x + 0.5f - kCell / 2.0f) / (kCell / 2.0f);
            const float dy = (y + 0.5f - kCell / 2.0f) / (kCell / 2.0f);
            const float r = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            const float a = std::pow(1 - r, sharpness);
            paint::SetPixel(img, cx + x, cy + y, Color{1, 1, 1, a});
        }
}

void PaintRing(Image& img, int cx, int cy) {
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            const float dx = (x + 0.5f - kCell / 2.0f) / (kCell / 2.0f);
            const float dy = (y + 0.5f - kCell / 2.0f) / (kCell / 2.0f);
            const float r = std::sqrt(dx * dx + dy * dy);
            // A thin bright front with a soft wake inside it.
            const float front = std::exp(-std::pow((r - 0.9f) / 0.05f, 2.0f));
            const float wake = r < 0.9f ? 0.35f * std::pow(r / 0.9f, 3.0f) : 0;
            paint::SetPixel(img, cx + x, cy + y, Color{1, 1, 1, std::min(1.0f, front + wake)});
        }
}

const std::shared_ptr<engine::Texture>& ParticleAtlas() {
    static const auto texture = [] {
        Image img(kCell * kAtlasColumns, kCell * kAtlasRows);
        auto at = [](int cell) {
            return std::pair{(cell % kAtlasColumns) * kCell, (cell / kAtlasColumns) * kCell};
        };
        auto [fx, fy] = at(FIRE);
        PaintPuff(img, fx, fy, 0xF12E, 0.35f);
        auto [sx, sy] = at(SMOKE);
        PaintPuff(img, sx, sy, 0x5A0C, 0.15f);
        auto [kx, ky] = at(SPARK);
        PaintGlow(img, kx, ky, 2.5f);
        auto [rx, ry] = at(RING);
        PaintRing(img, rx, ry);
        auto [gx, gy] = at(GLOW);
        PaintGlow(img, gx, gy, 1.6f);
        auto [bx, by] = at(SMOKE_B);
        PaintPuff(img, bx, by, 0x9B7D, 0.15f);
        auto [ex, ey] = at(FIRE_B);
        PaintPuff(img, ex, ey, 0x3E41, 0.35f);
        return engine::Texture::Create(std::move(img), "BlastParticles");
    }();
    return texture;
}

// The systems live on one object under the play screen's particle holder, so a screen change
// takes them (and their particles) away with everything else.
engine::Ref<engine::ParticleSystem> smokeSystem, fireSystem;

void MakeBlastSystems() {
    if (smokeSystem && fireSystem) return;
    engine::Object* holder =
        Effects::playScreenParticleHolder ? Effects::playScreenParticleHolder() : nullptr;
    engine::Object* object = engine::Runtime::Current().CreateObject("BlastParticles", holder);
    // Smoke a blast throws in front of the blocks; fire in front of the smoke.
    auto make = [object](int order, bool additive) {
        engine::Object* layer =
            engine::Runtime::Current().CreateObject(additive ? "BlastFire" : "BlastSmoke", object);
        auto* system = layer->AddComponent<engine::ParticleSystem>();
        system->atlas = ParticleAtlas();
        system->columns = kAtlasColumns;
        system->rows = kAtlasRows;
        system->additive = additive;
        system->sortingOrder = order;
        system->SetCapacity(kBlastParticleCapacity);
        system->emitsPerFrame = kBlastEmitsPerFrame;
        return system;
    };
    smokeSystem = make(18, false);
    fireSystem = make(21, true);
}

// The blast's own dice: seeded by where, when and how strong, never by the game's random
// stream, so the visuals change nothing that physics or the tools draw afterwards and the same
// run always looks the same.
class BlastDice {
  public:
    BlastDice(Vec2 centre, float intensity, long long frame) {
        auto bits = [](float f) {
            std::uint32_t u;
            std::memcpy(&u, &f, sizeof u);
            return u;
        };
        state_ = 0x9E3779B97F4A7C15ull ^ (std::uint64_t(bits(centre.x)) << 32) ^ bits(centre.y) ^
                 (std::uint64_t(bits(intensity)) * 0xBF58476D1CE4E5B9ull) ^
                 (std::uint64_t(frame) * 0x94D049BB133111EBull);
        if (state_ == 0) state_ = 1;
    }
    float Unit() {  // 0..1
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<float>(state_ >> 40) / static_cast<float>(1 << 24);
    }
    float Range(float a, float b) { return a + (b - a) * Unit(); }
    Vec2 Direction() { return Vec2{1, 0}.Rotated(Range(0, 360)); }
    // A point in the unit disc, denser toward the middle.
    Vec2 InDisc() { return Direction() * std::sqrt(Unit()); }

  private:
    std::uint64_t state_;
};

Color Shade(Color c, float k, float alpha) {
    return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), alpha};
}

void EmitFireball(engine::ParticleSystem& fire, engine::ParticleSystem& smoke,
                  const BlastLook& look, Vec2 centre, Vec2 up, BlastDice& dice) {
    const float r = look.fireballRadius;
    const float lifeScale = std::pow(look.scale, 0.35f);
    // The flash: a white disc far wider than the fireball, gone in a few frames.
    engine::Particle flash;
    flash.position = centre;
    flash.frame = GLOW;
    flash.life = 0.12f * lifeScale;
    flash.startSize = r * 4.5f;
    flash.endSize = r * 6;
    flash.startColor = {1, 0.97f, 0.9f, 1};
    flash.endColor = {1, 0.9f, 0.7f, 0};
    fire.Emit(flash);

    // The shock ring, racing out past the fireball.
    engine::Particle ring;
    ring.position = centre;
    ring.frame = RING;
    ring.life = 0.3f * lifeScale;
    ring.startSize = r * 0.6f;
    ring.endSize = r * 5.5f;
    ring.growth = 0.55f;
    ring.startColor = {1, 0.95f, 0.85f, 0.8f};
    ring.endColor = {1, 0.8f, 0.6f, 0};
    fire.Emit(ring);

    for (int i = 0; i < look.fireballPuffs; ++i) {
        engine::Particle p;
        p.frame = i % 2 ? FIRE_B : FIRE;
        p.position = centre + dice.InDisc() * (r * 0.3f);
        p.velocity = dice.Direction() * (dice.Range(1.5f, 3.5f) * r) + up * (0.6f * r);
        p.drag = 3.5f;
        p.acceleration = up * (0.8f * r);
        p.life = dice.Range(0.45f, 0.85f) * lifeScale;
        p.startSize = r * dice.Range(0.35f, 0.6f);
        p.endSize = r * dice.Range(0.9f, 1.3f);
        p.growth = 0.5f;
        p.rotation = dice.Range(0, 360);
        p.spin = dice.Range(-90, 90);
        p.startColor = Shade(look.fireColor, 1.2f, 1);
        p.endColor = Shade(look.fireColor, 0.5f, 0);
        fire.Emit(p);
    }
    // A white-hot core over the puffs.
    engine::Particle core;
    core.position = centre;
    core.frame = GLOW;
    core.life = 0.35f * lifeScale;
    core.startSize = r * 1.2f;
    core.endSize = r * 2.2f;
    core.growth = 0.5f;
    core.startColor = {1, 1, 0.9f, 1};
    core.endColor = Shade(look.fireColor, 1, 0);
    fire.Emit(core);

    for (int i = 0; i < look.sparks; ++i) {
        engine::Particle p;
        p.frame = SPARK;
        p.position = centre + dice.InDisc() * (r * 0.2f);
        const float speed = dice.Range(6, 16) * std::sqrt(look.scale) *
                            (look.kind == BlastLook::Kind::DYNAMITE ? 1.4f : 1.0f);
        p.velocity = dice.Direction() * speed + up * (0.25f * speed);
        p.drag = 1.2f;
        p.acceleration = up * -14.0f;
        p.life = dice.Range(0.35f, 0.9f) * lifeScale;
        p.startSize = p.endSize = dice.Range(0.1f, 0.18f) * std::sqrt(look.scale);
        p.stretch = 0.035f;
        p.startColor = {1, 0.95f, 0.6f, 1};
        p.endColor = {1, 0.45f, 0.1f, 0};
        fire.Emit(p);
    }

    const float smokeLife = std::pow(look.scale, 0.3f);
    for (int i = 0; i < look.smokePuffs; ++i) {
        engine::Particle p;
        p.frame = i % 2 ? SMOKE_B : SMOKE;
        p.position = centre + dice.InDisc() * (r * 0.6f);
        // Thrown out with the fireball, then carried up and away from the ground as it cools.
        p.velocity = dice.Direction() * (dice.Range(0.6f, 1.6f) * r) + up * (0.3f * r);
        p.drag = 1.6f;
        p.acceleration = (up + Vec2{up.y, -up.x} * dice.Range(-0.3f, 0.3f)) * (0.6f * std::sqrt(r));
        p.life = dice.Range(2.0f, 3.4f) * smokeLife;
        p.startSize = r * dice.Range(0.5f, 0.8f);
        p.endSize = r * dice.Range(1.6f, 2.3f);
        p.growth = 0.6f;
        p.fadeIn = 0.12f;
        p.rotation = dice.Range(0, 360);
        p.spin = dice.Range(-25, 25);
        p.startColor = look.smokeColor;
        p.endColor = Shade(look.smokeColor, 1.5f, 0);
        smoke.Emit(p);
    }
}

// The nuke's mushroom: a column of smoke and fire climbing from the blast, a cap rolling out
// wide at its top, and a skirt of dust running along the ground.
void EmitMushroom(engine::ParticleSystem& fire, engine::ParticleSystem& smoke,
                  const BlastLook& look, Vec2 centre, Vec2 up, BlastDice& dice) {
    const float r = look.fireballRadius;
    const float height = r * 4.5f;
    const Vec2 side{up.y, -up.x};
    const int n = look.columnPuffs;
    // With drag d a puff thrown at speed v stops d⁻¹ v further on: speeds spread over the column
    // spread the puffs along it.
    const float drag = 1.1f;
    for (int i = 0; i < n; ++i) {
        const float h = (i + 0.5f) / n;
        engine::Particle p;
        p.frame = i % 2 ? SMOKE_B : SMOKE;
        p.position = centre + side * dice.Range(-0.2f, 0.2f) * r;
        p.velocity = up * (h * height * drag) + side * dice.Range(-0.15f, 0.15f) * r;
        p.drag = drag;
        p.life = dice.Range(3.0f, 4.0f);
        p.startSize = r * dice.Range(0.45f, 0.6f);
        p.endSize = r * dice.Range(0.8f, 1.0f) * (0.7f + 0.5f * h);
        p.growth = 0.5f;
        p.fadeIn = 0.05f;
        p.rotation = dice.Range(0, 360);
        p.spin = dice.Range(-20, 20);
        p.startColor = {0.6f, 0.48f, 0.4f, 0.9f};
        p.endColor = {0.7f, 0.66f, 0.62f, 0};
        smoke.Emit(p);
        if (i % 2 == 0) {
            engine::Particle glow = p;
            glow.frame = FIRE;
            glow.life = dice.Range(0.9f, 1.3f);
            glow.startSize *= 0.8f;
            glow.endSize *= 0.7f;
            glow.startColor = {1, 0.55f, 0.2f, 0.9f};
            glow.endColor = {0.7f, 0.15f, 0.05f, 0};
            fire.Emit(glow);
        }
    }
    // The cap: puffs thrown to the top of the column and out to both sides, so it spreads into
    // a dome wider than the stem.
    const int cap = n * 2;
    for (int i = 0; i < cap; ++i) {
        const float across = dice.Range(-1, 1);
        engine::Particle p;
        p.frame = i % 2 ? SMOKE_B : SMOKE;
        p.position = centre;
        p.velocity =
            up * (height * drag * dice.Range(0.95f, 1.12f) * (1 - 0.12f * across * across)) +
            side * (across * r * 1.6f * drag);
        p.drag = drag;
        p.life = dice.Range(3.2f, 4.2f);
        p.startSize = r * 0.7f;
        p.endSize = r * dice.Range(1.1f, 1.5f);
        p.growth = 0.5f;
        p.fadeIn = 0.05f;
        p.rotation = dice.Range(0, 360);
        p.spin = dice.Range(-30, 30);
        p.startColor = {0.66f, 0.5f, 0.4f, 0.95f};
        p.endColor = {0.75f, 0.7f, 0.66f, 0};
        smoke.Emit(p);
        engine::Particle glow = p;
        glow.frame = i % 2 ? FIRE_B : FIRE;
        glow.life = dice.Range(1.2f, 1.8f);
        glow.endSize *= 0.85f;
        glow.startColor = {1, 0.7f, 0.3f, 1};
        glow.endColor = {0.8f, 0.2f, 0.05f, 0};
        fire.Emit(glow);
    }
    for (int i = 0; i < n; ++i) {
        engine::Particle p;
        p.frame = SMOKE;
        p.position = centre;
        const float dir = i % 2 ? 1.0f : -1.0f;
        p.velocity = side * (dir * dice.Range(0.5f, 1.0f) * r * 4) + up * dice.Range(0, 0.3f) * r;
        p.drag = 1.5f;
        p.life = dice.Range(2.0f, 3.0f);
        p.startSize = r * 0.4f;
        p.endSize = r * dice.Range(0.8f, 1.1f);
        p.growth = 0.5f;
        p.fadeIn = 0.08f;
        p.startColor = {0.6f, 0.52f, 0.44f, 0.8f};
        p.endColor = {0.7f, 0.66f, 0.6f, 0};
        smoke.Emit(p);
    }
}

// Soot in a block's own outline: the block sprite's alpha, blotched by noise, nearly black.
std::shared_ptr<engine::Sprite> SootFor(const std::shared_ptr<engine::Sprite>& block) {
    struct Made {
        std::weak_ptr<engine::Sprite> block;
        std::shared_ptr<engine::Sprite> soot;
    };
    static std::map<const engine::Sprite*, Made> made;
    auto it = made.find(block.get());
    if (it != made.end() && !it->second.block.expired()) return it->second.soot;
    const Image& src = block->texture->GetImage();
    const int x0 = static_cast<int>(block->rect.x);
    const int w = static_cast<int>(block->rect.width), h = static_cast<int>(block->rect.height);
    const int top = src.height - static_cast<int>(block->rect.y + block->rect.height);
    Image img(std::max(1, w), std::max(1, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Color under = paint::GetPixel(src, x0 + x, top + y);
            const float n = paint::FractalNoise(x / 14.0f, y / 14.0f, 0x50C7, 4);
            const float a = under.a * std::clamp(0.35f + (n - 0.35f) * 1.6f, 0.0f, 1.0f);
            paint::SetPixel(img, x, y, Color{0.07f, 0.05f, 0.04f, a});
        }
    auto texture = engine::Texture::Create(std::move(img), block->name + " soot");
    auto soot = engine::Sprite::Create(texture, block->pixelsPerUnit, block->pivot);
    soot->name = block->name + " soot";
    made[block.get()] = {block, soot};
    return soot;
}

void Scorch(Vec2 centre, float reach) {
    if (reach <= 0) return;
    for (Material* block : GameRules::FindBlocks()) {
        const float d = Vec2::Distance(block->transform().Position().xy(), centre);
        if (d >= reach) continue;
        auto* look = block->object().GetComponent<engine::SpriteRenderer>();
        if (!look || !look->sprite || !look->sprite->texture) continue;
        engine::Object* child = block->object().FindChild("Scorch");
        engine::SpriteRenderer* soot =
            child ? child->GetComponent<engine::SpriteRenderer>() : nullptr;
        if (!soot) {
            engine::Object* mark =
                engine::Runtime::Current().CreateObject("Scorch", &block->object());
            soot = mark->AddComponent<engine::SpriteRenderer>();
            soot->sprite = SootFor(look->sprite);
            soot->color = Color{1, 1, 1, 0};
        }
        soot->sortingOrder = look->sortingOrder + 1;
        soot->flipX = look->flipX;
        soot->flipY = look->flipY;
        soot->drawSize = look->drawSize;
        // Blasts add up: each blackens what the last left bare, closer ones more.
        const float strength = 0.85f * std::pow(1 - d / reach, 0.6f);
        const float a = 1 - (1 - soot->color.a) * (1 - strength);
        soot->color = Color{1, 1, 1, std::min(0.9f, a)};
    }
}

// Sets the blast off when the explosion starts, once Effects has given it its force.
class BlastVisual : public engine::Component {
  public:
    void Start() override {
        auto* effector = object().GetComponent<engine::RadialForceEffector>();
        if (!effector) return;
        const float factor = GameRules::explosionFactor();
        // The tool's intensity is what Effects scaled the force from; with no factor to undo,
        // the reach, which Effects grows with the cube root of the intensity, tells it.
        float intensity = factor > 0 ? effector->forceMagnitude / (2 * factor) : 0;
        if (!(intensity > 0)) {
            const float k = effector->radius / Effects::explosionRadiusPerCubeRoot;
            intensity = k * k * k;
        }
        SetOffBlast(transform().Position().xy(), intensity);
    }
};

void BuildExplosion(engine::Object& root) {
    auto* effector = root.AddComponent<engine::RadialForceEffector>();
    effector->radius = kExplosionRadius;
    effector->falloff = kExplosionFalloff;
    effector->forceMode = engine::RadialForceEffector::ForceMode::FORCE;
    // The visuals outlive the 0.2 s push: the blast hands them to the particle systems when it
    // starts, once Effects has set its force and reach.
    root.AddComponent<BlastVisual>();
}

void BuildParticle(engine::Object& root) {
    auto* body = root.AddComponent<engine::Rigidbody2D>();
    body->mass = 1;
    body->angularDrag = 0;
    body->maxSpeed = Material::maxSpeed;
    // Debris lands on the ground and lies there; it passes through blocks and other debris, so
    // a shower of chips costs the broad phase next to nothing. The box is the picture's, which
    // Material swaps for the block's own, and the box with it.
    auto* box = root.AddComponent<engine::BoxCollider2D>();
    box->size = ChipSprite()->WorldSize();
    box->friction = 0.8f;
    box->layer = Material::debrisLayer;
    box->collidesWith = Material::debrisCollidesWith;
    auto* look = root.AddComponent<engine::SpriteRenderer>();
    look->sprite = ChipSprite();
    look->sortingOrder = 5;
    root.AddComponent<Gravity>();
    root.transform().SetLocalScale({0.3f, 0.3f});
}

void BuildSplash(engine::Object& root) {
    auto* look = root.AddComponent<engine::SpriteRenderer>();
    look->sprite = SplashSprite();
    look->sortingOrder = 15;
    auto* fade = root.AddComponent<EffectFade>();
    fade->lifetime = Effects::splashLifetime;
    fade->startScale = 1.2f;
    fade->endScale = 2.0f;
}

void BuildSound(engine::Object& root) {
    root.tag = "SoundPrefab";
    root.AddComponent<engine::AudioSource>();
    root.AddComponent<Sound>();
}

const engine::Template* RegisterOnce(const char* name, void (*build)(engine::Object&)) {
    if (const engine::Template* t = engine::Templates::Find(name)) return t;
    return engine::Templates::Register({name, build});
}

}  // namespace

BlastLook BlastLookFor(float intensity) {
    BlastLook look;
    intensity = std::max(intensity, 1.0f);
    auto near = [intensity](float tool) { return std::abs(intensity - tool) <= tool * 0.01f; };
    if (near(NukeTool::intensity))
        look.kind = BlastLook::Kind::NUKE;
    else if (near(MegaDynamiteTool::intensity) || intensity > NukeTool::intensity * 1.5f)
        look.kind = BlastLook::Kind::MEGA;
    else if (near(DynamiteTool::intensity))
        look.kind = BlastLook::Kind::DYNAMITE;
    else if (intensity < BombTool::intensity * 0.75f)
        look.kind = BlastLook::Kind::SMALL;
    // The reach Effects gives the push grows with the cube root of the intensity; the picture
    // follows it, a little slower, so the biggest blasts still fit a zoomed-out screen.
    look.scale = std::clamp(std::cbrt(intensity / BombTool::intensity), 0.5f, 12.0f);
    look.fireballRadius = 1.6f * std::pow(look.scale, 0.9f);
    const float count = std::pow(look.scale, 1.2f);
    look.fireballPuffs = std::clamp(static_cast<int>(14 * count), 8, 160);
    look.sparks = std::clamp(static_cast<int>(26 * count), 12, 300);
    look.smokePuffs = std::clamp(static_cast<int>(12 * count), 6, 160);
    look.fireColor = {1, 0.55f, 0.15f, 1};
    // Smoke is seen against the night sky as much as against the blocks: dark, but lighter than
    // the sky.
    look.smokeColor = {0.34f, 0.31f, 0.29f, 0.85f};
    switch (look.kind) {
        case BlastLook::Kind::DYNAMITE:
            look.sparks *= 2;
            look.fireColor = {1, 0.4f, 0.12f, 1};
            look.smokeColor = {0.75f, 0.73f, 0.68f, 0.75f};
            break;
        case BlastLook::Kind::MEGA:
            look.fireColor = {1, 0.78f, 0.45f, 1};
            look.smokeColor = {0.45f, 0.41f, 0.38f, 0.85f};
            break;
        case BlastLook::Kind::NUKE:
            look.fireColor = {1, 0.62f, 0.25f, 1};
            look.smokeColor = {0.55f, 0.45f, 0.38f, 0.85f};
            look.columnPuffs = 28;
            break;
        default:
            break;
    }
    look.scorchReach = Effects::ExplosionRadius(intensity) * 0.6f;
    return look;
}

engine::ParticleSystem* BlastSmoke() {
    return smokeSystem.Get();
}

engine::ParticleSystem* BlastFire() {
    return fireSystem.Get();
}

void SetOffBlast(Vec2 centre, float intensity) {
    const BlastLook look = BlastLookFor(intensity);
    MakeBlastSystems();
    engine::ParticleSystem* smoke = smokeSystem.Get();
    engine::ParticleSystem* fire = fireSystem.Get();
    if (!smoke || !fire) return;
    // Up is away from the world's centre, whichever side of the island the blast is on.
    Vec2 up = (centre - Material::worldCentre).Normalized();
    if (up.SqrLength() < 0.5f) up = {0, 1};
    BlastDice dice(centre, intensity, engine::Time::frameCount());
    EmitFireball(*fire, *smoke, look, centre, up, dice);
    if (look.kind == BlastLook::Kind::NUKE) EmitMushroom(*fire, *smoke, look, centre, up, dice);
    Scorch(centre, look.scorchReach);
}

float ScorchOf(const engine::Object& block) {
    const engine::Object* child = block.FindChild("Scorch");
    const auto* soot = child ? child->GetComponent<engine::SpriteRenderer>() : nullptr;
    return soot ? soot->color.a : 0;
}

EffectTemplates RegisterEffectTemplates() {
    EffectTemplates t;
    t.explosion = RegisterOnce("Explosion", BuildExplosion);
    t.particle = RegisterOnce("Particle", BuildParticle);
    t.splash = RegisterOnce("Splash", BuildSplash);
    t.sound = RegisterOnce("Sound", BuildSound);
    return t;
}

}  // namespace content
