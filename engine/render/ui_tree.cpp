/*
 * Produces the order in which UI objects are drawn and hit. The root canvases are filtered and
 * sorted first, then each tree is walked from its canvas frame, every parent handing its finished
 * frame to its children.
 */
#include "engine/render/ui_tree.h"

#include <algorithm>

#include "engine/core/object.h"
#include "engine/render/canvas.h"

namespace engine::ui {

std::vector<Canvas*> RootCanvasesInOrder() {
    std::vector<Canvas*> roots;
    for (Canvas* c : Canvas::All()) {
        if (!c->enabled || !c->object().ActiveInHierarchy()) continue;
        // A canvas nested in another is visited as an ordinary object of the outer tree; listing
        // it here would visit its children twice.
        if (RootCanvasOf(c->object()) != c) continue;
        roots.push_back(c);
    }
    std::sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
        bool aWorld = a->renderMode == Canvas::RenderMode::WORLD_SPACE;
        bool bWorld = b->renderMode == Canvas::RenderMode::WORLD_SPACE;
        // World-space goes first whatever the sortingOrder: 10 in the world still comes before 0
        // on the screen.
        if (aWorld != bWorld) return aWorld;
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        // std::sort is not stable, so the serial settles ties.
        return a->Serial() < b->Serial();
    });
    return roots;
}

namespace {

void Walk(Object& parent, const UiFrame& parentFrame,
          const std::function<void(Object&, const UiFrame&)>& visit) {
    // Index loop: a visitor may not reparent, but copying the list per level costs nothing here
    // and keeps the walk safe if one does.
    std::vector<Object*> children = parent.transform().Children();
    for (Object* child : children) {
        // ActiveSelf is enough, as the root was checked through the hierarchy and inactive parents
        // are not entered.
        if (!child->ActiveSelf()) continue;
        UiFrame f = ChildFrame(parentFrame, *child);
        // The parent is visited before its children, so they land on top of it.
        visit(*child, f);
        Walk(*child, f, visit);
    }
}

}  // namespace

void ForEachUiObject(Vec2 screen, const std::function<void(Object&, const UiFrame&)>& visit) {
    for (Canvas* c : RootCanvasesInOrder()) Walk(c->object(), CanvasFrame(*c, screen), visit);
}

}  // namespace engine::ui
