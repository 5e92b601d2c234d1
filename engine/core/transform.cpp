#include "engine/core/transform.h"

#include <algorithm>

#include "engine/core/object.h"

namespace engine {

namespace {
// Stamps of pose changes. One counter for all transforms, so the largest stamp along a chain
// of parents moves whenever any transform of the chain moves.
std::uint64_t poseStamp = 0;

float SafeDivide(float a, float b) {
    return b != 0 ? a / b : 0.0f;
}
}  // namespace

void Transform::Changed() {
    version_ = ++poseStamp;
    owner_.TellPoseChanged();
}

void Transform::SetLocalPosition(Vec3 p) {
    localPosition_ = p;
    Changed();
}

void Transform::SetLocalRotation(float degrees) {
    localRotation_ = degrees;
    Changed();
}

void Transform::SetLocalScale(Vec2 s) {
    localScale_ = s;
    Changed();
}

Vec3 Transform::Position() const {
    if (!parent_) return localPosition_;
    const Transform& p = parent_->transform();
    return Vec3(p.TransformPoint(localPosition_.xy()), p.Position().z + localPosition_.z);
}

void Transform::SetPosition(Vec3 world) {
    if (!parent_) {
        SetLocalPosition(world);
        return;
    }
    const Transform& p = parent_->transform();
    SetLocalPosition(Vec3(p.InverseTransformPoint(world.xy()), world.z - p.Position().z));
}

float Transform::Rotation() const {
    return parent_ ? parent_->transform().Rotation() + localRotation_ : localRotation_;
}

void Transform::SetRotation(float degrees) {
    SetLocalRotation(parent_ ? degrees - parent_->transform().Rotation() : degrees);
}

Vec2 Transform::LossyScale() const {
    if (!parent_) return localScale_;
    Vec2 p = parent_->transform().LossyScale();
    return {p.x * localScale_.x, p.y * localScale_.y};
}

Vec2 Transform::TransformPoint(Vec2 local) const {
    // Scale, then rotate, then move, then hand the result to the parent: the exact composition,
    // which stays right for non-uniform scales under rotated parents.
    Vec2 scaled{local.x * localScale_.x, local.y * localScale_.y};
    Vec2 inParent = scaled.Rotated(localRotation_) + localPosition_.xy();
    return parent_ ? parent_->transform().TransformPoint(inParent) : inParent;
}

Vec2 Transform::InverseTransformPoint(Vec2 world) const {
    Vec2 inParent = parent_ ? parent_->transform().InverseTransformPoint(world) : world;
    Vec2 unrotated = (inParent - localPosition_.xy()).Rotated(-localRotation_);
    return {SafeDivide(unrotated.x, localScale_.x), SafeDivide(unrotated.y, localScale_.y)};
}

void Transform::SetParent(Object* parent, bool keepWorldPose) {
    if (parent == parent_) return;
    // A transform cannot become its own ancestor; such a request is a bug of the caller and
    // leaves the hierarchy as it is.
    for (Object* p = parent; p; p = p->transform().parent_)
        if (p == &owner_) return;

    Vec3 position = Position();
    float rotation = Rotation();
    Vec2 scale = LossyScale();

    if (parent_) {
        auto& siblings = parent_->transform().children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), &owner_), siblings.end());
    }
    parent_ = parent;
    if (parent_) parent_->transform().children_.push_back(&owner_);
    // Under a new parent the object may have become active or inactive.
    owner_.TellActivityChanged();

    if (keepWorldPose) {
        if (parent_) {
            Vec2 ps = parent_->transform().LossyScale();
            localScale_ = {SafeDivide(scale.x, ps.x), SafeDivide(scale.y, ps.y)};
        } else {
            localScale_ = scale;
        }
        SetRotation(rotation);
        SetPosition(position);
    }
    Changed();
}

std::uint64_t Transform::Version() const {
    std::uint64_t v = version_;
    for (Object* p = parent_; p; p = p->transform().parent_)
        v = std::max(v, p->transform().version_);
    return v;
}

}  // namespace engine
