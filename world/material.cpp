#include "world/material.h"

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/transform.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/texture.h"
#include "engine/render/sprite_renderer.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/sounds.h"

namespace {

void PlayBlockSound(const std::string& sound, float volume) {
    if (MaterialFeedback::playSound) return MaterialFeedback::playSound(sound, volume);
    if (auto member = Sounds::Parse(sound)) Sounds::PlaySound(*member, volume);
}

engine::Object* SummonDebris(engine::Vec2 position) {
    if (MaterialFeedback::summonParticle) return MaterialFeedback::summonParticle(position, 1, 1);
    return Effects::SummonEffect(Effects::Effect::PARTICLE, position, 1, 1);
}

std::string WithoutClone(std::string name) {
    static const std::string clone = "(Clone)";
    for (auto at = name.find(clone); at != std::string::npos; at = name.find(clone, at))
        name.erase(at, clone.size());
    return name;
}

}  // namespace

float Material::GetHeight() const {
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
    if (look && mine) {
        look->sprite = mine->sprite;
        // The debris's box follows its new picture, so a slab's splinter lies on the ground as
        // long as it is drawn instead of poking into it.
        auto* box = debris->GetComponent<engine::BoxCollider2D>();
        if (box && mine->sprite) box->size = mine->sprite->WorldSize();
    }
    debris->transform().SetLocalScale(transform().LocalScale() * 0.4f);
}
