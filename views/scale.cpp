/*
 * Start sets the first scale and works out a rate, and Update adds to both axes until x reaches
 * `end`; y is not tested.
 */
#include "views/scale.h"

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/platform/log.h"

void SCALE::Start() {
    engine::Transform& t = transform();
    if (realtive) {
        t.SetLocalScale(t.LocalScale() * start);
        end *= start;
        start = t.LocalScale().x;
    } else {
        t.SetLocalScale({start, start});
    }
    if (duration > 0) {
        delta = (end - start) / duration;
        return;
    }
    // A zero duration would make the growth rate infinite; the sound reading is "at once".
    engine::Log::Warning("SCALE on " + object().name + " has no duration; it grows at once");
    // With a rate of zero Update adds nothing, so the whole growth is added here: from 0.5 to 2,
    // both axes gain 1.5.
    delta = 0;
    if (end > start) {
        engine::Vec2 s = t.LocalScale();
        t.SetLocalScale({s.x + end - start, s.y + end - start});
    }
}

void SCALE::Update() {
    engine::Transform& t = transform();
    engine::Vec2 s = t.LocalScale();
    if (s.x >= end) return;
    float grow = delta * static_cast<float>(engine::Time::deltaTime());
    t.SetLocalScale({s.x + grow, s.y + grow});
}
