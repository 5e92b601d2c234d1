/*
 * Picks the optional phase once in Start, then overwrites both scale axes in each Update, so a
 * scale set elsewhere does not last.
 */
#include "views/pulse.h"

#include <cmath>

#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/platform/device.h"

void PULSE::Start() {
    if (asynchron) shift = static_cast<float>(engine::Device::RandomInt(0, 1000));
}

void PULSE::Update() {
    auto t = static_cast<float>(engine::Time::fixedTime());
    float s = min + std::fabs(std::sin(t * speed + shift) * scale);
    transform().SetLocalScale({s, s});
}
