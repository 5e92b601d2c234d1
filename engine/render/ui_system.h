// Routes the primary pointer to UI elements. Add it to the Runtime after the input source, so
// its BeginFrame sees this frame's Input. Each frame it finds the top-most raycast target under
// the pointer (the last drawn: later siblings and later canvases are on top) and:
//   - while the pointer is over it: OnPointerOver on the target's components;
//   - on the frame of a press over it: OnPointerDown on them; the target becomes the pressed one;
//   - on the frame of the release (wherever it happens): OnPointerUp on the pressed target.
// The target is the nearest Button or Slider at or above the element hit, else the element.
// Small elements get a hit area of at least kMinTouchSize reference pixels each way, but an
// element hit exactly always wins over a neighbour's grown area.
#pragma once

#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/ref.h"
#include "engine/core/system.h"

namespace engine {

class UiSystem : public System {
  public:
    static constexpr float kMinTouchSize = 64;

    UiSystem();
    ~UiSystem() override;
    static UiSystem* Current();

    void BeginFrame() override;

    // Whether the pointer is over a raycast target this frame, or a press that began on one is
    // still held: the game's world tools ignore the pointer then.
    static bool IsPointerOverUi();
    // The pointer's target this frame, and the target of the press being held (or nullptr).
    static Object* HoveredObject();
    static Object* PressedObject();

    // The top-most raycast target under a screen point (before bubbling to a control), or
    // nullptr. Also usable without a UiSystem.
    static Object* RaycastAt(Vec2 screenPoint);

  private:
    Ref<Object> hovered_;
    Ref<Object> pressed_;
};

}  // namespace engine
