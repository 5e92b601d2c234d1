// The pose of an object: local position, z rotation and scale relative to its parent. 2D only:
// rotation is about z, positions carry a z used for draw order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class Object;

class Transform {
  public:
    explicit Transform(Object& owner) : owner_(owner) {}

    // Local (parent-relative) pose.
    Vec3 LocalPosition() const { return localPosition_; }
    void SetLocalPosition(Vec3 p);
    float LocalRotation() const { return localRotation_; }  // degrees about z
    void SetLocalRotation(float degrees);
    Vec2 LocalScale() const { return localScale_; }
    void SetLocalScale(Vec2 s);

    // World pose (composed through the parents).
    Vec3 Position() const;
    void SetPosition(Vec3 world);
    float Rotation() const;  // degrees about z
    void SetRotation(float degrees);
    Quat RotationQuaternion() const { return Quat::FromZ(Rotation()); }
    Vec2 LossyScale() const;

    // Local point of this transform → world point, and back.
    Vec2 TransformPoint(Vec2 local) const;
    Vec2 InverseTransformPoint(Vec2 world) const;

    Object* Parent() const { return parent_; }
    // Reparents; with keepWorldPose the world pose stays as it was. nullptr makes it a root.
    void SetParent(Object* parent, bool keepWorldPose = true);
    const std::vector<Object*>& Children() const { return children_; }
    Object& Owner() const { return owner_; }

    // Bumped on every change of this transform or of a parent's: the physics layer compares it
    // with the value it last wrote to tell code moves from its own.
    std::uint64_t Version() const;

  private:
    friend class Runtime;
    void Changed();

    Object& owner_;
    Vec3 localPosition_;
    float localRotation_ = 0;
    Vec2 localScale_{1, 1};
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    std::uint64_t version_ = 0;
};

}  // namespace engine
