/*
 * Each frame adds a negative step in degrees: 0.5 revolutions per second over 0.02 s gives -3.6.
 */
#include "views/rotate.h"

#include "engine/core/time.h"
#include "engine/core/transform.h"

void ROTATE::Update() {
    float step = -360 * revolutionsPerSecond * static_cast<float>(engine::Time::deltaTime());
    transform().SetLocalRotation(transform().LocalRotation() + step);
}
