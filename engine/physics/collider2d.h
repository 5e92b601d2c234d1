// Collider shapes. A collider gives shape to the rigid body on its object; on an object without
// a Rigidbody2D it is static ground. Sizes, radii, points and offsets are in the object's local
// units and scale with its lossy scale. Changing a field takes effect before the next step (on
// a sleeping body, before the first step once it is awake again).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

class b2Body;
struct b2FixtureDef;

namespace engine {

class Rigidbody2D;

class Collider2D : public Component {
  public:
    // A trigger reports OnTriggerBegin and lets everything pass through it.
    bool isTrigger = false;
    float friction = 0.4f;
    float bounciness = 0;  // restitution: 0 stops dead, 1 bounces back at full speed
    Vec2 offset;           // centre of the shape in the object's local frame
    // Collision layers: the collider sits on one of 16 layers (0 to 15) and meets the colliders
    // whose layer is in its `collidesWith` mask, when theirs holds its layer too. Triggers
    // follow the same rule.
    int layer = 0;
    std::uint16_t collidesWith = 0xFFFF;

    // The rigid body on the same object, or nullptr when the collider is static.
    Rigidbody2D* attachedRigidbody() const;

    void Awake() override;
    void OnDestroy() override;

  protected:
    // Adds this collider's fixtures to `body`, scaled by `scale`, with the common settings
    // already in `def`. Returns the number of fixtures made (a bad shape makes none and logs).
    virtual int CreateFixtures(b2Body& body, b2FixtureDef& def, Vec2 scale) const = 0;
    // Whether a shape field changed since the fixtures were last built, and marking them built.
    virtual bool ShapeChanged() const = 0;
    virtual void ShapeBuilt() = 0;

  private:
    friend class PhysicsWorld;

    struct Common {
        bool enabled = true;
        bool isTrigger = false;
        float friction = 0;
        float bounciness = 0;
        Vec2 offset;
        int layer = 0;
        std::uint16_t collidesWith = 0xFFFF;
        bool operator==(const Common&) const = default;
    };
    Common CurrentCommon() const {
        return {enabled, isTrigger, friction, bounciness, offset, layer, collidesWith};
    }
    bool Changed() const { return !(CurrentCommon() == built_) || ShapeChanged(); }
    void Built() {
        built_ = CurrentCommon();
        ShapeBuilt();
    }

    Common built_;
    bool removed_ = false;
};

class BoxCollider2D : public Collider2D {
  public:
    Vec2 size{1, 1};

  protected:
    int CreateFixtures(b2Body& body, b2FixtureDef& def, Vec2 scale) const override;
    bool ShapeChanged() const override { return !(size == builtSize_); }
    void ShapeBuilt() override { builtSize_ = size; }

  private:
    Vec2 builtSize_;
};

class CircleCollider2D : public Collider2D {
  public:
    float radius = 0.5f;

  protected:
    // A non-uniform scale makes no ellipse: the larger of the two factors scales the radius.
    int CreateFixtures(b2Body& body, b2FixtureDef& def, Vec2 scale) const override;
    bool ShapeChanged() const override { return radius != builtRadius_; }
    void ShapeBuilt() override { builtRadius_ = radius; }

  private:
    float builtRadius_ = 0;
};

// A simple polygon given by its outline, in either winding. A convex outline of up to eight
// points is one fixture; a longer convex outline is cut into a fan of pieces, and a concave one
// into triangles. A self-intersecting or degenerate outline makes no fixture and is logged.
class PolygonCollider2D : public Collider2D {
  public:
    std::vector<Vec2> points;

  protected:
    int CreateFixtures(b2Body& body, b2FixtureDef& def, Vec2 scale) const override;
    bool ShapeChanged() const override { return points != builtPoints_; }
    void ShapeBuilt() override { builtPoints_ = points; }

  private:
    std::vector<Vec2> builtPoints_;
};

// Splits a simple polygon outline into convex pieces of at most `maxVertices` points each, in
// counter-clockwise order. Returns no pieces when the outline is degenerate or self-intersecting.
std::vector<std::vector<Vec2>> ConvexPieces(const std::vector<Vec2>& outline, int maxVertices);

}  // namespace engine
