#include "world/gravity.h"

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/rigidbody2d.h"
#include "support/useful.h"
#include "world/game_rules.h"

void Gravity::FixedUpdate() {
    if (GameRules::isGravityOff) return;
    auto* body = object().GetComponent<engine::Rigidbody2D>();
    // A sleeping body drops any force it is given without waking, so its pull is not worked out.
    if (!body || !body->IsAwake()) return;
    const engine::Vec2 d =
        USEFUL::Angle2Vector(USEFUL::GetAngle(transform().Position().xy(), centre));
    const float step = static_cast<float>(engine::Time::deltaTime());
    body->AddForce(d * (strength * body->mass * step), engine::ForceMode::FORCE, false);
}
