#include "world/material.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/sounds.h"

namespace {

void PlayBlockSound(const std::string& sound, float volume) {
    if (MaterialFeedback::playSound) return MaterialFeedback::playSound(sound, volume);
    // A name that Parse does not recognise is silently dropped.
    if (auto member = Sounds::Parse(sound)) Sounds::PlaySound(*member, volume);
}

engine::Object* SummonDebris(engine::Vec2 position) {
    if (MaterialFeedback::summonParticle) return MaterialFeedback::summonParticle(position, 1, 1);
    return Effects::SummonEffect(Effects::Effect::PARTICLE, position, 1, 1);
}

// A chip of a block's picture: the square at its middle, as wide as the picture's short side.
// A long block (a slab, a plank) breaks into chips, not into sticks as long as a fifth of it that
// stand up out of the ground. Kept per picture: the blocks' pictures live as long as the game.
std::shared_ptr<engine::Sprite> ChipOf(const std::shared_ptr<engine::Sprite>& sprite) {
    static std::map<std::shared_ptr<engine::Sprite>, std::shared_ptr<engine::Sprite>> chips;
    auto found = chips.find(sprite);
    if (found != chips.end()) return found->second;
    const engine::Rect& r = sprite->rect;
    const float side = std::min(r.width, r.height);
    const engine::Rect square{r.x + (r.width - side) / 2, r.y + (r.height - side) / 2, side, side};
    auto chip =
        engine::Sprite::Create(sprite->texture, square, {0.5f, 0.5f}, sprite->pixelsPerUnit);
    chips.emplace(sprite, chip);
    return chip;
}

std::string WithoutClone(std::string name) {
    static const std::string clone = "(Clone)";
    // The search resumes at the cut, so adjacent suffixes go too: "Rock(Clone)(Clone)" becomes
    // "Rock".
    for (auto at = name.find(clone); at != std::string::npos; at = name.find(clone, at))
        name.erase(at, clone.size());
    return name;
}

}  // namespace

float Material::GetHeight() const {
    // A block centred at (0, 0) is 250 from the centre and so has height 5.
    return engine::Vec2::Distance(transform().Position().xy(), worldCentre) - groundRadius;
}

engine::Rigidbody2D* Material::GetRigidbody() const {
    return object().GetComponent<engine::Rigidbody2D>();
}

void Material::Start() {
    // Taken before anything can move the block, so the measure starts from the built scene.
    startHeight = GetHeight();
    sceneNumber = GameRules::sceneNumber;
    GameRules::FreezeMaterial.Subscribe(this, &Material::OnFreezeMaterial);
    GameRules::RemoveMaterial.Subscribe(this, &Material::OnRemoveMaterial);
    GameRules::SetMaterialFriction.Subscribe(this, &Material::OnSetMaterialFriction);
}

void Material::OnDestroy() {
    // A block taken out of the scene in play (by the sea, a tool, the editor) keeps counting
    // with the displacement it had; the blocks of a replaced scene count no more.
    // Only while a scene is in play: the end of the world screen or of the program takes
    // everything down and leaves no score behind.
    if (HasStarted() && sceneNumber == GameRules::sceneNumber && DestructionSceneManager::me &&
        !engine::Runtime::Current().IsTearingDown())
        GameRules::BlockDeparted(GetHeight() - startHeight);
    GameRules::FreezeMaterial.Unsubscribe(this, &Material::OnFreezeMaterial);
    GameRules::RemoveMaterial.Unsubscribe(this, &Material::OnRemoveMaterial);
    GameRules::SetMaterialFriction.Unsubscribe(this, &Material::OnSetMaterialFriction);
}

void Material::OnSetMaterialFriction(float friction) {
    if (auto* body = GetRigidbody()) body->linearDrag = friction;
}

void Material::OnFreezeMaterial() {
    if (auto* body = GetRigidbody()) {
        // Stops only the present motion; nothing here pins the body, so later forces can move it
        // again.
        body->velocity = {0, 0};
        body->angularVelocity = 0;
    }
}

void Material::OnRemoveMaterial() {
    engine::Destroy(&object());
}

std::string Material::SoundFor(const std::string& objectName) {
    const std::string name = WithoutClone(objectName);
    if (name == "Crate" || name == "Log" || name == "Plank") return "WOODENCRACK";
    if (name == "Rock") return "ROCK";
    if (name == "ConcretePillar" || name == "ConcreteBlock") return "CONCRETE";
    return "";
}

void Material::OnContactBegin(const engine::Contact& contact) {
    engine::Object* other = contact.other.Get();
    if (!other || !other->GetComponent<Material>()) return;
    const float v = contact.relativeVelocity.Length();
    if (v <= hardContactSpeed) return;

    const std::string sound = SoundFor(object().name);
    if (!sound.empty() && HardContactBudget::TakeSound()) PlayBlockSound(sound, v / 30);

    if (!HardContactBudget::TakeDebris()) return;
    engine::Object* debris = SummonDebris(transform().Position().xy());
    if (!debris) return;
    auto* look = debris->GetComponent<engine::SpriteRenderer>();
    auto* mine = object().GetComponent<engine::SpriteRenderer>();
    // A chip: a square patch of the block's picture, as wide as four tenths of the block's
    // thickness. A long block (a slab, a pillar, however its length is made: a long picture or
    // a stretched one) breaks into chips, not into sticks that stand up out of the ground.
    const engine::Vec2 scale = transform().LocalScale();
    float side = 0.4f * std::min(std::abs(scale.x), std::abs(scale.y));
    if (look && mine && mine->sprite) look->sprite = ChipOf(mine->sprite);
    const engine::Vec2 whole = mine && mine->sprite ? mine->sprite->WorldSize() : engine::Vec2{};
    const float chip = std::min(whole.x, whole.y);
    if (look && chip > 0) {
        side = 0.4f * std::min(whole.x * std::abs(scale.x), whole.y * std::abs(scale.y));
        // The debris's box follows its picture, so the chip rests on the ground as it is drawn.
        if (auto* box = debris->GetComponent<engine::BoxCollider2D>()) box->size = {chip, chip};
        debris->transform().SetLocalScale({side / chip, side / chip});
    } else {
        debris->transform().SetLocalScale({side, side});
    }
    const float radius = side * 0.7072f;  // half the chip's diagonal
    // A block lying on the ground breaks where it lies: its chips start above the ground, never
    // inside it.
    const engine::Vec2 at = debris->transform().Position().xy();
    const engine::Vec2 out = at - worldCentre;
    const float distance = out.Length();
    if (distance > 0 && distance < groundRadius + radius) {
        const engine::Vec2 lifted = worldCentre + out * ((groundRadius + radius) / distance);
        debris->transform().SetPosition({lifted.x, lifted.y, debris->transform().Position().z});
    }
}
