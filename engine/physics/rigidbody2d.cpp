/*
 * Passes a component's calls on to its Box2D body, which exists only while body_ is set. Until
 * then, forces, torques and moves wait in the pending fields and reads fall back on the transform
 * and the component's own fields. Calls that should affect a sleeping body also report it through
 * PhysicsWorld::BodyWoken, so the world looks at it in the next step.
 */
#include "engine/physics/rigidbody2d.h"

#include <box2d/box2d.h>

#include "engine/core/object.h"
#include "engine/physics/physics_world.h"

namespace engine {

namespace {
b2Vec2 ToB2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 FromB2(const b2Vec2& v) {
    return {v.x, v.y};
}
}  // namespace

void LinearVelocity::Written() const {
    body_.VelocityWritten();
}

void AngularVelocity::Written() const {
    body_.VelocityWritten();
}

void Rigidbody2D::VelocityWritten() {
    if (body_) PhysicsWorld::BodyWoken(*body_);
}

void Rigidbody2D::Awake() {
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->ComponentAdded(object());
}

void Rigidbody2D::OnDestroy() {
    // The world is told while body_ still points at the body; only then is the pointer dropped.
    if (PhysicsWorld* world = PhysicsWorld::Current()) world->ComponentRemoved(*this);
    body_ = nullptr;
    removed_ = true;
}

void Rigidbody2D::AddForce(Vec2 force, ForceMode mode, bool wake) {
    if (!body_) {
        // The body is made before the next step and starts awake, so nothing is dropped.
        (mode == ForceMode::FORCE ? pendingForce_ : pendingImpulse_) += force;
        return;
    }
    if (wake) PhysicsWorld::BodyWoken(*body_);
    if (mode == ForceMode::FORCE) {
        body_->ApplyForceToCenter(ToB2(force), wake);
    } else {
        body_->ApplyLinearImpulseToCenter(ToB2(force), wake);
        // Reading velocity right after an impulse should show it, and the next step must not
        // take the old field value for a change made by code.
        velocity = syncedVelocity_ = FromB2(body_->GetLinearVelocity());
    }
}

void Rigidbody2D::AddTorque(float torque, bool wake) {
    if (!body_) {
        pendingTorque_ += torque;
        return;
    }
    if (wake) PhysicsWorld::BodyWoken(*body_);
    body_->ApplyTorque(torque, wake);
}

bool Rigidbody2D::IsAwake() const {
    return !body_ || body_->IsAwake();
}

void Rigidbody2D::WakeUp() {
    if (!body_) return;
    PhysicsWorld::BodyWoken(*body_);
    body_->SetAwake(true);
}

void Rigidbody2D::Sleep() {
    if (!body_) return;
    body_->SetAwake(false);
    // The synced copies are assigned before the fields, so both agree and the zeros are not
    // mistaken for a velocity set by code.
    velocity = syncedVelocity_ = {};
    angularVelocity = syncedAngularVelocity_ = 0;
}

void Rigidbody2D::MovePosition(Vec2 position) {
    // Only the target is recorded here, so a second call before the step replaces the first.
    hasPendingMove_ = true;
    pendingMove_ = position;
    if (body_) PhysicsWorld::BodyWoken(*body_);
}

Vec2 Rigidbody2D::Position() const {
    return body_ ? FromB2(body_->GetPosition()) : object().transform().Position().xy();
}

Vec2 Rigidbody2D::WorldCenterOfMass() const {
    return body_ ? FromB2(body_->GetWorldCenter()) : object().transform().Position().xy();
}

Vec2 Rigidbody2D::GetPointVelocity(Vec2 worldPoint) const {
    if (!body_) {
        // Without a body the velocity comes from the fields, turning about the transform's
        // position: at 90 degrees per second, a point 2 units to the right gains about (0, 3.14).
        Vec2 r = worldPoint - object().transform().Position().xy();
        float w = angularVelocity * kDeg2Rad;
        return velocity + Vec2{-w * r.y, w * r.x};
    }
    return FromB2(body_->GetLinearVelocityFromWorldPoint(ToB2(worldPoint)));
}

}  // namespace engine
