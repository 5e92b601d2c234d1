/*
 * Works out where a UI element lies on the screen by composing one frame per level, from the
 * outermost canvas down to the element. CanvasFrame gives the starting frame and ChildFrame places
 * each object inside the frame above it, so a result depends on the whole ancestor chain. FrameOf
 * joins the two, and ScreenRect calls it afresh each time, with no cache. Screen bounds and hit
 * tests are then read off the finished frame.
 */
#include "engine/render/ui_rect.h"

#include <algorithm>
#include <vector>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"

namespace engine {

Rect UiRect::ScreenRect() const {
    return ui::FrameOf(object(), Input::ScreenSize()).ScreenBounds();
}

void UiRect::Set(Vec2 anchor, Vec2 position, Vec2 size) {
    anchorMin = anchorMax = anchor;
    anchoredPosition = position;
    sizeDelta = size;
}

// With left 10, right 30 and a centred pivot, sizeDelta.x is -40 and anchoredPosition.x is -10. In
// a parent 200 wide the width is 160 and the pivot at 90, so the element spans 10 to 170.
void UiRect::Stretch(float left, float bottom, float right, float top) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    sizeDelta = {-(left + right), -(bottom + top)};
    // The pivot moves with the insets in proportion to where it sits in the rect.
    anchoredPosition = {left * (1 - pivot.x) - right * pivot.x,
                        bottom * (1 - pivot.y) - top * pivot.y};
}

Rect UiFrame::ScreenBounds() const {
    Vec2 c[4] = {toScreen.Apply(local.Min()), toScreen.Apply({local.x + local.width, local.y}),
                 toScreen.Apply(local.Max()), toScreen.Apply({local.x, local.y + local.height})};
    Vec2 lo = c[0], hi = c[0];
    for (Vec2 p : c) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

bool UiFrame::Hit(Vec2 screenPoint, float minScreenSize) const {
    // A zero scale flattens the element and leaves no inverse, so it cannot be hit.
    if (toScreen.Determinant() == 0) return false;
    // Testing in local space lets a plain rectangle test serve rotated elements too.
    Vec2 p = toScreen.Inverse().Apply(screenPoint);
    Rect r = local;
    if (minScreenSize > 0) {
        float sx = toScreen.ScaleX(), sy = toScreen.ScaleY();
        // Pixels become local units here: a minimum of 64 at scale 2 needs 32, so a width of 20
        // grows by 6 on each side.
        float needW = sx > 0 ? minScreenSize / sx : 0, needH = sy > 0 ? minScreenSize / sy : 0;
        if (r.width < needW) {
            r.x -= (needW - r.width) * 0.5f;
            r.width = needW;
        }
        if (r.height < needH) {
            r.y -= (needH - r.height) * 0.5f;
            r.height = needH;
        }
    }
    return r.Contains(p);
}

namespace ui {

UiFrame CanvasFrame(const Canvas& canvas, Vec2 screen) {
    UiFrame f;
    f.canvas = &canvas;
    if (canvas.renderMode == Canvas::RenderMode::WORLD_SPACE) {
        const Transform& t = canvas.transform();
        Affine2 world = Affine2::Pose(t.Position().xy(), t.Rotation(), t.LossyScale());
        Camera* cam = Camera::main();
        // Without a main camera, world units are taken as pixels.
        f.toScreen = cam ? cam->WorldToScreen(screen) * world : world;
        Vec2 size = canvas.referenceResolution;
        Vec2 pivot{0.5f, 0.5f};
        if (auto* r = canvas.object().GetComponent<UiRect>()) {
            if (r->sizeDelta.x > 0 && r->sizeDelta.y > 0) size = r->sizeDelta;
            pivot = r->pivot;
        }
        f.local = {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
        return f;
    }
    float k = canvas.ScaleFactor(screen);
    f.toScreen = Affine2::Scale({k, k});
    // The origin is the lower-left corner here, not a pivot; at k = 0.5 a 960 pixel wide screen is
    // 1920 units wide.
    f.local = {0, 0, screen.x / k, screen.y / k};
    return f;
}

UiFrame ChildFrame(const UiFrame& parent, const Object& child) {
    const Rect& p = parent.local;
    const UiRect* r = child.GetComponent<UiRect>();
    Vec2 aMin = r ? r->anchorMin : Vec2{0, 0};
    Vec2 aMax = r ? r->anchorMax : Vec2{1, 1};
    Vec2 delta = r ? r->sizeDelta : Vec2{};
    Vec2 pivot = r ? r->pivot : Vec2{0.5f, 0.5f};
    Vec2 anchored = r ? r->anchoredPosition : Vec2{};

    Vec2 boxMin{p.x + aMin.x * p.width, p.y + aMin.y * p.height};
    Vec2 boxSize{(aMax.x - aMin.x) * p.width, (aMax.y - aMin.y) * p.height};
    Vec2 size{boxSize.x + delta.x, boxSize.y + delta.y};
    const Transform& t = child.transform();
    Vec3 offset = t.LocalPosition();
    // In a parent spanning 0 to 200, centre anchors, size 100 and an anchored x of 10 put the
    // pivot at 110, so the element spans 60 to 160.
    Vec2 pivotAt{boxMin.x + boxSize.x * pivot.x + anchored.x + offset.x,
                 boxMin.y + boxSize.y * pivot.y + anchored.y + offset.y};

    UiFrame f;
    f.canvas = parent.canvas;
    f.toScreen = parent.toScreen * Affine2::Pose(pivotAt, t.LocalRotation(), t.LocalScale());
    f.local = {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
    return f;
}

Canvas* RootCanvasOf(const Object& object) {
    Canvas* root = nullptr;
    // No stop at the first canvas: a later find overwrites it, so the outermost wins.
    for (const Object* o = &object; o; o = o->transform().Parent())
        if (auto* c = o->GetComponent<Canvas>()) root = c;
    return root;
}

UiFrame FrameOf(const Object& object, Vec2 screen) {
    std::vector<const Object*> chain;
    const Canvas* root = nullptr;
    for (const Object* o = &object; o; o = o->transform().Parent()) {
        chain.push_back(o);
        if (auto* c = o->GetComponent<Canvas>()) root = c;
    }
    UiFrame f;
    std::size_t start = chain.size();  // index in chain of the first object below the root
    if (root) {
        f = CanvasFrame(*root, screen);
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (chain[i] == &root->object()) start = i;
    } else {
        float k = Canvas::ScaleFactorFor({1920, 1080}, Canvas::kMatchAuto, screen);
        f.toScreen = Affine2::Scale({k, k});
        f.local = {0, 0, screen.x / k, screen.y / k};
    }
    // The chain runs from the object upwards, so it is applied backwards. For label, panel,
    // canvas, start is 2: panel is placed first, then label. For the root itself nothing is
    // applied.
    for (std::size_t i = start; i-- > 0;) f = ChildFrame(f, *chain[i]);
    return f;
}

}  // namespace ui

}  // namespace engine
