// A rigid body for the object it sits on. Its colliders (on the same object) give it shape; its
// mass is set here and the colliders' density follows from it. Fields are read by the physics
// world before every step, so changing one takes effect at the next step; velocity and
// angularVelocity are written back after every step in which the body was awake. While the body
// sleeps only a written velocity (which wakes it), MovePosition, a move of its transform (or a
// parent's) and a change of its activity are taken at once; other changes to it or its
// colliders wait until it wakes (WakeUp makes that the next step).
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

class b2Body;

namespace engine {

enum class BodyType { DYNAMIC, KINEMATIC, STATIC };

class Rigidbody2D;

// The velocity fields of a body: they read as their values, and a write by code reaches the
// physics world at once, which takes it at the next step even while the body sleeps (and
// therefore need not look at every sleeper every step).
class LinearVelocity : public Vec2 {
  public:
    explicit LinearVelocity(Rigidbody2D& body) : body_(body) {}
    LinearVelocity(const LinearVelocity&) = delete;
    LinearVelocity& operator=(const LinearVelocity& v) { return *this = static_cast<Vec2>(v); }
    LinearVelocity& operator=(Vec2 v) {
        Vec2::operator=(v);
        Written();
        return *this;
    }
    LinearVelocity& operator+=(Vec2 v) { return *this = *this + v; }
    LinearVelocity& operator-=(Vec2 v) { return *this = *this - v; }

  private:
    void Written() const;
    Rigidbody2D& body_;
};

class AngularVelocity {
  public:
    explicit AngularVelocity(Rigidbody2D& body) : body_(body) {}
    AngularVelocity(const AngularVelocity&) = delete;
    AngularVelocity& operator=(const AngularVelocity& v) { return *this = v.value_; }
    AngularVelocity& operator=(float v) {
        value_ = v;
        Written();
        return *this;
    }
    operator float() const { return value_; }

  private:
    void Written() const;
    Rigidbody2D& body_;
    float value_ = 0;
};

// FORCE acts over the next physics step (newtons); IMPULSE changes the velocity at once
// (newton-seconds).
enum class ForceMode { FORCE, IMPULSE };

class Rigidbody2D : public Component {
  public:
    BodyType bodyType = BodyType::DYNAMIC;
    float mass = 1;                  // must be > 0 for a dynamic body; smaller values become 1
    LinearVelocity velocity{*this};  // world units per second
    AngularVelocity angularVelocity{*this};  // degrees per second, counter-clockwise
    float linearDrag = 0;                    // damping of the velocity, per second
    float angularDrag = 0.05f;
    bool freezeRotation = false;
    // Kept so templates can state it; the world has no uniform gravity to scale.
    float gravityScale = 1;
    // Continuous collision against other dynamic bodies, for small fast tools.
    bool isBullet = false;
    // The body is created asleep: it rests where it was placed until a touch, a waking force or
    // WakeUp moves it. For pieces placed already at rest, which would otherwise re-settle by
    // the solver's slop.
    bool startAsleep = false;
    // The fastest the body may move (units/s) while a crowd flies (PhysicsWorld::speedCapCrowd);
    // 0, or no crowd, leaves it to Box2D's own limit of 2 units a step. Pushes of radial
    // effectors are cut to it before the step and the velocity after it, so a blast cannot
    // throw the body further in one step than this allows.
    float maxSpeed = 0;

    // Adds a force or impulse at the centre of mass. With wake = false a sleeping body stays
    // asleep and the force is dropped, so a pull applied every step costs nothing at rest.
    void AddForce(Vec2 force, ForceMode mode = ForceMode::FORCE, bool wake = true);
    // Adds a torque in newton-metres (counter-clockwise), over the next step.
    void AddTorque(float torque, bool wake = true);

    // A body that is not simulated yet (created this frame) counts as awake.
    bool IsAwake() const;
    void WakeUp();
    // Puts the body to sleep at once; its velocities become zero.
    void Sleep();

    // Moves the body to `position` during the next step, sweeping (and pushing) what lies on the
    // way, instead of teleporting it; its velocity is what it was before once the step is done.
    void MovePosition(Vec2 position);

    Vec2 Position() const;           // world position of the body's origin
    Vec2 WorldCenterOfMass() const;  // world centre of mass
    // Velocity of the body's material at a world point (linear plus rotational part).
    Vec2 GetPointVelocity(Vec2 worldPoint) const;

    void Awake() override;
    void OnDestroy() override;

  private:
    friend class PhysicsWorld;
    friend class LinearVelocity;
    friend class AngularVelocity;
    void VelocityWritten();

    struct Settings {
        BodyType bodyType = BodyType::DYNAMIC;
        float mass = 1;
        float linearDrag = 0;
        float angularDrag = 0;
        bool freezeRotation = false;
        bool isBullet = false;
        bool operator==(const Settings&) const = default;
    };
    Settings CurrentSettings() const {
        return {bodyType, mass, linearDrag, angularDrag, freezeRotation, isBullet};
    }

    b2Body* body_ = nullptr;
    bool removed_ = false;
    // What the world last exchanged with the body, to tell code changes from its own writes.
    Settings applied_;
    Vec2 syncedVelocity_;
    float syncedAngularVelocity_ = 0;
    // Work asked for before the body exists.
    Vec2 pendingForce_;
    Vec2 pendingImpulse_;
    float pendingTorque_ = 0;
    bool hasPendingMove_ = false;
    Vec2 pendingMove_;
};

}  // namespace engine
