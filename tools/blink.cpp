/*
 * Takes the light's state from the shared game clock, not a per-object timer, so objects with
 * equal periods blink in step.
 */
#include "tools/blink.h"

#include <cmath>

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/render/sprite_renderer.h"

void Blink::Update() {
    auto* light = object().GetComponent<engine::SpriteRenderer>();
    if (!light || period <= 0) return;
    const double phase = std::fmod(engine::Time::time(), static_cast<double>(period)) / period;
    light->enabled = phase < onShare;
}
