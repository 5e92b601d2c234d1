// The sea around the island: whatever touches it is gone with a splash. A tool leaves in its own
// way (its Destruct); anything else is destroyed.
#pragma once

#include <functional>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
class Object;
}

class Sea : public engine::Component {
  public:
    static constexpr float splashDuration = 0.7f;

    // How an object tagged "Tool" is taken out. Left empty it is destroyed; the tools set this
    // to call the object's Tool::Destruct once that component exists.
    static inline std::function<void(engine::Object& tool)> destructTool;
    // Where the splash goes. Left empty, Effects::SummonEffect(SPLASH, ...); tests record here.
    static inline std::function<engine::Object*(engine::Vec2 position, float duration,
                                                float intensity)>
        summonSplash;

    void OnContactBegin(const engine::Contact& contact) override;
    void OnTriggerBegin(engine::Object& other) override;

    // What both hooks do with the object that came in.
    void Swallow(engine::Object& other);
};
