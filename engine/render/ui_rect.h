// Placement of a UI element inside its parent's rectangle, in the parent's units (reference
// pixels on a screen-space canvas). The anchors pick a box inside the parent rect (0..1 of its
// width and height); the element's rect is that box grown by sizeDelta, and its pivot sits at
// anchoredPosition from the point of the box the pivot names. Equal anchors give a fixed size
// (sizeDelta) at a point of the parent; anchors (0,0)-(1,1) stretch with it.
//
// The object's Transform adds to this: its local position offsets the pivot (in the parent's
// units), and its local rotation and scale turn and scale the element about its pivot, children
// included. So code that moves, spins or pulses a UI object through its transform works as it
// does for sprites. A UI object without a UiRect fills its parent.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/render/affine.h"

namespace engine {

class Canvas;
class Object;

class UiRect : public Component {
  public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 anchoredPosition;
    Vec2 sizeDelta{100, 100};
    Vec2 pivot{0.5f, 0.5f};

    // The element's bounds on the screen now, in pixels with the origin at the lower-left
    // corner (the bounding box when the element is rotated). Uses Input::ScreenSize().
    Rect ScreenRect() const;
    // Shorthands for layouts: a fixed-size element at `position` from the anchor point.
    void Set(Vec2 anchor, Vec2 position, Vec2 size);
    // Stretches over the parent with the given insets (left, bottom, right, top).
    void Stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);
};

// Where a UI element is: the map from its local space (origin at its pivot) to screen pixels and
// its rectangle in that local space.
struct UiFrame {
    Affine2 toScreen;
    Rect local;
    const Canvas* canvas = nullptr;

    Rect ScreenBounds() const;
    // Whether a screen point lies inside the rect, grown on each side so that the hit area is at
    // least minScreenSize pixels wide and tall.
    bool Hit(Vec2 screenPoint, float minScreenSize = 0) const;
};

namespace ui {

// The frame of a root canvas on a screen of the given size.
UiFrame CanvasFrame(const Canvas& canvas, Vec2 screenSize);
// The frame of `child` (its UiRect, if any, and its transform) inside its parent's frame.
UiFrame ChildFrame(const UiFrame& parent, const Object& child);
// The frame of any object below a canvas, walking up to its root canvas. An object under no
// canvas is placed as if on a default screen-space canvas.
UiFrame FrameOf(const Object& object, Vec2 screenSize);
// The outermost canvas among the object and its ancestors, or nullptr.
Canvas* RootCanvasOf(const Object& object);

}  // namespace ui

}  // namespace engine
