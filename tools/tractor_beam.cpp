/*
 * Gathers dynamic bodies around the beam, narrows them to a cone, keeps the nearest ones and
 * applies one steering force to each. Nothing is remembered between steps, so a body that leaves
 * the cone is simply no longer pushed.
 */
#include "tools/tractor_beam.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"
#include "world/game_rules.h"
#include "world/gravity.h"

void TractorBeam::FixedUpdate() {
    engine::PhysicsWorld* world = engine::PhysicsWorld::Current();
    if (!world) return;
    const engine::Vec2 apex = transform().Position().xy();
    // "Below" on the round world is towards its centre.
    const engine::Vec2 axis = (Gravity::centre - apex).Normalized();
    const float spread = std::tan(halfAngle * engine::kDeg2Rad);

    struct Lifted {
        engine::Rigidbody2D* body;
        float along;
    };
    std::vector<Lifted> lifted;
    // A coarse search first: at the default length the circle is centred 4.5 units down with
    // radius 5.5. The cone test below decides.
    for (engine::Object* other :
         world->OverlapCircle(apex + axis * (length / 2), length / 2 + 1, false)) {
        if (other == &object() || other->tag == "Tool") continue;
        auto* body = other->GetComponent<engine::Rigidbody2D>();
        if (!body || body->bodyType != engine::BodyType::DYNAMIC) continue;
        const engine::Vec2 rel = body->WorldCenterOfMass() - apex;
        const float along = engine::Vec2::Dot(rel, axis);
        // The axis has unit length, so this cross product is the distance from the axis. At 5
        // units along, the default cone accepts about 2.0 + 0.5 across.
        const float across = std::fabs(rel.x * axis.y - rel.y * axis.x);
        if (along <= 0 || along > length || across > along * spread + 0.5f) continue;
        lifted.push_back({body, along});
    }
    if (static_cast<int>(lifted.size()) > maximumBodies) {
        // Only the front maximumBodies entries need ordering; nearness is measured along the axis.
        std::partial_sort(lifted.begin(), lifted.begin() + maximumBodies, lifted.end(),
                          [](const Lifted& a, const Lifted& b) { return a.along < b.along; });
        lifted.resize(static_cast<std::size_t>(maximumBodies));
    }

    const engine::Vec2 gather = apex + axis * hold;
    // The world's pull on one unit of mass, which the beam carries before it steers.
    const float pull = GameRules::isGravityOff ? 0 : Gravity::strength * 0.02f;
    for (const Lifted& l : lifted) {
        engine::Rigidbody2D* body = l.body;
        // The wanted speed is twice the remaining distance, so bodies slow as they arrive: 3 units
        // away asks for 6, and beyond 4.5 the default cap of 9 applies.
        engine::Vec2 wanted = (gather - body->WorldCenterOfMass()) * 2.0f;
        if (wanted.Length() > maximumSpeed) wanted = wanted.Normalized() * maximumSpeed;
        engine::Vec2 steer = (wanted - body->velocity) * response;
        if (steer.Length() > maximumLift) steer = steer.Normalized() * maximumLift;
        // The pull is cancelled after the cap, so carrying the weight takes nothing from
        // maximumLift. Multiplying by mass then makes light and heavy bodies accelerate alike.
        const engine::Vec2 acceleration = steer - axis * pull;
        body->AddForce(acceleration * body->mass);
    }
}
