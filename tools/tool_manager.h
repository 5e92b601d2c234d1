// ToolManager: the world screen's tool input. Every frame it instantiates the chosen tool
// (GameRules::tool) where the player presses, and raises the class-wide events the tool objects
// listen to: Throw on a release, UpdatePosition and Place with the pointer's world point.
// It never looks at the tool objects it makes; everything after the instantiation goes through
// the events. Main thread only.
#pragma once

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/input/pointer_velocity.h"

class ToolManager : public engine::Component {
  public:
    using THROW = engine::Event<engine::Vec2>;           // throw speed, units per second
    using PLACE = engine::Event<engine::Vec2>;           // world point of the pointer
    using UPDATEPOSITION = engine::Event<engine::Vec2>;  // world point of the pointer

    static inline THROW Throw;
    static inline PLACE Place;
    static inline UPDATEPOSITION UpdatePosition;

    // World movement of the pointer during the last frame it was held; kept across screens.
    static inline engine::Vec2 swipe;

    engine::Vec3 pos;     // world point of the pointer at the last pressed or held frame
    float startTime = 0;  // physics time at the last press
    // The pointer's world points of the press, by frame time: a throw takes their velocity.
    engine::PointerVelocity flick;

    // The gesture bounds: presses at or above this fraction of the screen height belong to the
    // tool bar, and presses within this distance of the world centre to the ground.
    static constexpr float toolBarFraction = 0.8f;
    static constexpr float groundClearance = 246;
    static constexpr float maximumThrowSpeed = 100;
    // Depth added to the pointer's world point for a new tool and for Place.
    static constexpr float toolDepth = 11;

    void Start() override;
    void Update() override;

    void Instantiator();
    void ThrowControl();
    void UpdatePositionControl();
    void PlaceControl();
    // Instantiates GameRules::tool at the pointer (z + 11) and raises GameRules::ToolChanged.
    void InstantiateTool();

    // Subscribed once per controller start to each event, so none is ever empty; refers to
    // nothing, so it stays harmless after the controller is gone.
    static void DelegateCatcher(engine::Vec2 ignored);

    // The pointer's world point with the depth `depth` in front of the main camera (the camera's
    // z plus depth; plain depth without a camera).
    static engine::Vec3 PointerWorldPoint(float depth);
};
