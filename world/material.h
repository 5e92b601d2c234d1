// The block component. Every block of a building is a scene object tagged "Material" carrying
// one; the destruction measure (GameRules) sums its height over all blocks. It also answers the
// three global block events and gives a hard contact its sound and its debris.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
class Object;
class Rigidbody2D;
}  // namespace engine

// Where a block's hard contact sends its sound and its debris. Left empty, the calls go to
// Sounds::PlaySound and Effects::SummonEffect(PARTICLE, ...); tests (and a screen without those
// services) set them to record or to drop the calls. `sound` is the name of a Sounds::SOUND
// member ("WOODENCRACK", "ROCK", "CONCRETE").
struct MaterialFeedback {
    static inline std::function<void(const std::string& sound, float volume)> playSound;
    static inline std::function<engine::Object*(engine::Vec2 position, float duration,
                                                float intensity)>
        summonParticle;
};

class Material : public engine::Component {
  public:
    // The ground is a circle of this radius around the world centre; heights are measured from it.
    static constexpr engine::Vec2 worldCentre{0, -250};
    static constexpr float groundRadius = 245;
    // Contacts at or below this relative speed make no sound and no debris.
    static constexpr float hardContactSpeed = 2;

    // Collision layers (engine::Collider2D::layer): blocks, and the debris they shed, which
    // meets only the ground, the sea and the tools, never a block or other debris.
    static constexpr int blockLayer = 1;
    static constexpr int debrisLayer = 2;
    static constexpr std::uint16_t debrisCollidesWith =
        0xFFFF & ~((1u << blockLayer) | (1u << debrisLayer));
    // The fastest a block flies (units/s) while a crowd flies (PhysicsWorld::speedCapCrowd).
    // Below Box2D's own limit (100 units/s) the cloud of flying blocks keeps the broad phase's
    // boxes, stretched ahead of each block by its motion, small enough to step in a frame; a
    // blast that throws fewer keeps its full force, as the built-in buildings mostly see.
    static constexpr float maxSpeed = 40;

    // The block's height when it started; 0 before that.
    float startHeight = 0;
    // GameRules::sceneNumber when it started: a block of a replaced scene no longer counts.
    std::uint64_t sceneNumber = 0;

    // Altitude of the block's centre above the ground circle (negative below it).
    float GetHeight() const;

    // The block's rigid body (nullptr on a template without one).
    engine::Rigidbody2D* GetRigidbody() const;

    // Handlers of GameRules' block events.
    void OnSetMaterialFriction(float friction);
    void OnFreezeMaterial();
    void OnRemoveMaterial();

    // The sound a block of this template name makes on a hard contact ("" for none). Every
    // "(Clone)" is removed from `objectName` first; the comparison keeps letter case.
    static std::string SoundFor(const std::string& objectName);

    void Start() override;
    void OnDestroy() override;
    void OnContactBegin(const engine::Contact& contact) override;
};
