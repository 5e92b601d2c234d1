// The four kind classes of Tool. Each one decides which of ToolManager's events its objects
// listen to:
//   ToolThrowable  follows the pointer (z 0) until the release throws it with the throw speed;
//   ToolPlacable   is put down once at the pointer (z -1) by the next Place;
//   ToolMovable    follows the pointer (z -1) for as long as it lives;
//   ToolSpecial    ignores the pointer.
// Every Destruct takes out what its Init (and Tool::Start) subscribed and destroys the object.
#pragma once

#include "engine/core/math.h"
#include "tools/tool.h"

class ToolThrowable : public Tool {
  public:
    void Init() override;
    void Destruct() override;
    // Puts the object at (x, y, 0).
    void OnUpdatePosition(engine::Vec2 position);
    // Sets the velocity to `speed`, then stops listening to Throw and UpdatePosition.
    void OnThrow(engine::Vec2 speed);
};

class ToolPlacable : public Tool {
  public:
    void Init() override;
    void Destruct() override;
    // Puts the object at (x, y, -1), then stops listening to Place.
    void OnPlace(engine::Vec2 position);
};

class ToolMovable : public Tool {
  public:
    void Init() override;
    void Destruct() override;
    // Puts the object at (x, y, -1); it keeps listening.
    void OnUpdatePosition(engine::Vec2 position);
};

class ToolSpecial : public Tool {
  public:
    void Init() override {}
    // Destroys the object; a failure of the destruction is swallowed.
    void Destruct() override;
};
