#include "tools/meteor_flight.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/physics/rigidbody2d.h"
#include "world/gravity.h"

void MeteorFlight::FixedUpdate() {
    if (!flying_) return;
    auto* body = object().GetComponent<engine::Rigidbody2D>();
    if (!body) return;
    const engine::Vec2 at = body->Position();
    const engine::Vec2 v = body->velocity;
    // Past the target, or not heading for it: an ordinary falling rock from here on.
    if (v.x >= -0.5f || at.x <= target.x) {
        Land();
        return;
    }
    // The constant downward pull that brings the path through the target: solve
    // y + vy t - a t^2 / 2 = target.y for a, with t the time left to reach the target's x.
    const float t = (at.x - target.x) / -v.x;
    const float a = std::clamp(2 * (at.y + v.y * t - target.y) / (t * t), 0.0f, maximumPull);
    body->AddForce({0, -a * body->mass});
}

void MeteorFlight::OnContactBegin(const engine::Contact&) {
    Land();
}

void MeteorFlight::Land() {
    flying_ = false;
    if (auto* gravity = object().GetComponent<Gravity>()) gravity->enabled = true;
}
