// Walks the UI trees in drawing order: root canvases (world-space first, then by sortingOrder
// and creation), and below each one its objects depth-first in hierarchy order, so later
// siblings come later (on top). Objects inactive in the hierarchy are skipped with their
// children. Shared by the renderer and the pointer routing so both agree on what is on top.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/ui_rect.h"

namespace engine {

class Canvas;
class Object;

namespace ui {

std::vector<Canvas*> RootCanvasesInOrder();
// Visits every UI object below the root canvases (the canvas objects themselves excluded).
void ForEachUiObject(Vec2 screenSize, const std::function<void(Object&, const UiFrame&)>& visit);

}  // namespace ui

}  // namespace engine
