#include "content/effects.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/audio/audio_source.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "world/effects.h"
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
    // Reads the size from the explosion's circle and force when it starts (the template is
    // shared by every tool, from the proximity bomb to the mega dynamite).
    bool scaleByForce = false;

    void Start() override {
        born_ = engine::Time::time();
        if (scaleByForce) {
            engine::Object* blast = transform().Parent();
            auto* effector = blast ? blast->GetComponent<engine::RadialForceEffector>() : nullptr;
            if (effector) {
                const float reach = BlastReach(*effector);
                startScale = reach * 0.6f;
                endScale = reach * 1.4f;
            }
        }
        Apply(0);
    }
    void Update() override { Apply(static_cast<float>((engine::Time::time() - born_) / lifetime)); }

  private:
    // About how far the blast throws a block (world units): where the push over the effect's
    // life falls to a few newton-seconds.
    static float BlastReach(const engine::RadialForceEffector& effector) {
        const float push = effector.forceMagnitude * static_cast<float>(Effects::explosionLifetime);
        const float share = push > 0 ? std::min(1.0f, 5 / push) : 1.0f;
        const float falloff = std::max(effector.falloff, 0.1f);
        const float reach = effector.WorldRadius() * (1 - std::pow(share, 1 / falloff));
        return std::clamp(reach, 1.5f, 40.0f);
    }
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

// A fireball one unit across: white-hot core, orange body, a smoky red rim with a ragged edge.
std::shared_ptr<engine::Sprite> FireballSprite() {
    static const auto sprite = [] {
        const int n = 128;
        Image img(n, n);
        const Vec2 c{n / 2.0f, n / 2.0f};
        paint::RadialGradient(img, c, n * 0.5f, Color{1.0f, 0.45f, 0.1f, 0.9f},
                              Color{0.6f, 0.1f, 0.02f, 0.0f});
        paint::RadialGradient(img, c, n * 0.32f, Color{1.0f, 0.8f, 0.3f, 1.0f},
                              Color{1.0f, 0.5f, 0.1f, 0.0f});
        paint::RadialGradient(img, c, n * 0.16f, Color{1.0f, 1.0f, 0.9f, 1.0f},
                              Color{1.0f, 0.9f, 0.5f, 0.0f});
        paint::Noise(img, 14, 0.25f, 0xF1AE, 3);
        return MakeSprite(std::move(img), "Explosion");
    }();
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

void BuildExplosion(engine::Object& root) {
    auto* effector = root.AddComponent<engine::RadialForceEffector>();
    effector->radius = kExplosionRadius;
    effector->falloff = kExplosionFalloff;
    effector->forceMode = engine::RadialForceEffector::ForceMode::FORCE;
    // The flash is a child: its growing scale must not widen the effector's circle, which
    // scales with its own object.
    engine::Object* flash = engine::Runtime::Current().CreateObject("Flash", &root);
    auto* look = flash->AddComponent<engine::SpriteRenderer>();
    look->sprite = FireballSprite();
    look->sortingOrder = 20;
    auto* fade = flash->AddComponent<EffectFade>();
    fade->lifetime = Effects::explosionLifetime;
    fade->scaleByForce = true;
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

EffectTemplates RegisterEffectTemplates() {
    EffectTemplates t;
    t.explosion = RegisterOnce("Explosion", BuildExplosion);
    t.particle = RegisterOnce("Particle", BuildParticle);
    t.splash = RegisterOnce("Splash", BuildSplash);
    t.sound = RegisterOnce("Sound", BuildSound);
    return t;
}

}  // namespace content
