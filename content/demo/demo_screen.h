// The demo screen "Demo": the top of the round world with a dozen crates that fall onto the
// ground under the radial pull and come to rest. It is the first screen until the game's own
// screens exist, and a smoke test of the engine: physics, drawing, the UI and the report.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace content {

inline constexpr const char* kDemoScreen = "Demo";
inline constexpr const char* kDemoBoxTag = "DemoBox";

// Pulls its object's rigid body toward `center`: every physics step a force of
// strength x mass x step toward it, the same acceleration for every mass. Sleeping bodies are
// left asleep, so a settled pile costs nothing.
class DemoPull : public engine::Component {
  public:
    engine::Vec2 center{0, -250};
    float strength = 1000;

    void FixedUpdate() override;
};

// Registers "Demo" with the screen registry (idempotent) and its report fields: `boxes` and
// `boxesAtRest` (every crate slower than kRestSpeed).
void RegisterDemoScreen();
inline constexpr float kRestSpeed = 0.05f;

// Builds the screen's objects into the current screen (what loading "Demo" runs).
void BuildDemoScreen();

}  // namespace content
