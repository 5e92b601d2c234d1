/*
 * Checks for a pointer press on every update and, if this block is among the objects under the
 * pointer, passes it to the selection callback.
 */
#include "world/movable.h"

#include <algorithm>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "support/useful.h"

bool Movable::IsPointerOver() const {
    auto* physics = engine::PhysicsWorld::Current();
    if (!physics) return false;
    const auto hits = physics->OverlapPoint(USEFUL::GetMousePosition().xy());
    return std::find(hits.begin(), hits.end(), &object()) != hits.end();
}

void Movable::Update() {
    // Tested first, so the physics query runs only on a press.
    if (!engine::Input::GetPointerDown() || !onSelected) return;
    if (IsPointerOver()) onSelected(object());
}
