// The 2D physics world: one Box2D world without uniform gravity, stepped by the Runtime's fixed
// steps. Before each step it takes what code changed (moved objects, activity, component
// fields, new or removed components); after it, it writes the awake bodies' poses back to their
// transforms and delivers the contacts of the step to the components of both objects.
//
// Continuous collision (no tunnelling at speed) covers bullets (Rigidbody2D::isBullet) against
// everything and other dynamic bodies against static colliders, except in the steps after a
// blast: while dozens of bodies fly fast and no bullet does, it is off, and a body as fast as
// Box2D allows (2 units a step) may dip into a static collider for a step before it is pushed
// back out. Static colliders should therefore be solid shapes (a planet, a slab), not walls
// thinner than that.
//
// Create one after the Runtime and destroy it before; it registers itself as a System.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/ref.h"
#include "engine/core/system.h"

class b2Body;

namespace engine {

class Collider2D;
class Object;
class RadialForceEffector;
class Rigidbody2D;
class Runtime;

struct RaycastHit {
    Object* object = nullptr;
    Vec2 point;
    Vec2 normal;  // surface normal at the point, facing the ray's origin
    float distance = 0;
};

class PhysicsWorld : public System {
  public:
    static constexpr int velocityIterations = 8;
    static constexpr int positionIterations = 3;

    // The step work one frame may spend: Box2D's contacts (those a step makes count twice)
    // plus the bodies it steps awake. A
    // step predicted to need more is made shorter (down to slowestStep of the fixed step), and
    // one that still overspends leaves the next steps out (see Runtime): either way the world
    // plays in slow motion rather than stalling the frame. 0 switches both off.
    static constexpr double defaultFrameWork = 30000;
    static constexpr float slowestStep = 0.25f;
    double frameWork = defaultFrameWork;
    // Bodies' maxSpeed holds in a step only while at least this many bodies fly faster than
    // the crowd speed (20 units/s) in it: the cap is there to keep a blast's crowd cheap for
    // the broad phase, and a few blocks thrown alone keep the full force of the blast. 0 caps
    // always.
    static constexpr int defaultSpeedCapCrowd = 200;
    int speedCapCrowd = defaultSpeedCapCrowd;
    // The latest step's length over the fixed step's (1 unless the budget shortened it).
    float LastStepScale() const;

    explicit PhysicsWorld(Runtime& runtime);
    PhysicsWorld();  // on Runtime::Current()
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The world of the current runtime, or nullptr when there is none.
    static PhysicsWorld* Current();

    // System hooks: FixedStep syncs, applies the effectors and steps; AfterFixedStep delivers
    // the contacts gathered in the step.
    void FixedStep(double dt) override;
    void AfterFixedStep() override;
    void OnObjectDestroyed(Object& object) override;
    double LastStepLoad() const override;
    // An object marked for destruction leaves the simulation at once: it is still found until
    // the end of the frame, but it no longer pushes or is pushed by anything.
    void OnObjectDestroying(Object& object) override;

    // Queries over the colliders as they stand now (pending changes are applied first).
    // Triggers are hit unless `includeTriggers` is false. Objects are listed once each.
    std::optional<RaycastHit> Raycast(Vec2 origin, Vec2 direction, float distance,
                                      bool includeTriggers = true);
    std::vector<Object*> OverlapCircle(Vec2 center, float radius, bool includeTriggers = true);
    std::vector<Object*> OverlapPoint(Vec2 point, bool includeTriggers = true);

    // Number of bodies in the world (static ones included).
    int BodyCount() const;

    // Called by the physics components when they appear or go; not for game code.
    void ComponentAdded(Object& object);
    void ComponentRemoved(Rigidbody2D& body);
    void ComponentRemoved(Collider2D& collider);
    void EffectorAdded(RadialForceEffector& effector);
    void EffectorRemoved(RadialForceEffector& effector);
    // Code is waking `body` (WakeUp, a waking force): the world looks at it in the next step.
    static void BodyWoken(b2Body& body);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Runtime& runtime_;
};

}  // namespace engine
