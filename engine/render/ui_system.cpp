/*
 * Turns the pointer state of each frame into hook calls on UI components. BeginFrame raycasts,
 * bubbles the hit up to a control and stores it as hovered_, then follows a press in pressed_
 * until it ends. The static queries read those two fields from the latest constructed system, so
 * they answer for its last BeginFrame.
 */
#include "engine/render/ui_system.h"

#include <vector>

#include "engine/input/input.h"
#include "engine/render/canvas.h"
#include "engine/render/selectable.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_tree.h"

namespace engine {

namespace {

UiSystem* current = nullptr;

bool IsRaycastTarget(const Object& o) {
    for (auto& c : o.Components()) {
        if (!c->enabled) continue;
        if (auto* g = dynamic_cast<UiGraphic*>(c.get()); g && g->raycastTarget) return true;
        if (dynamic_cast<Selectable*>(c.get())) return true;
    }
    return false;
}

Object* Bubble(Object* hit) {
    for (Object* o = hit; o; o = o->transform().Parent()) {
        // A disabled control is passed over and the search goes on upwards, as far as the nearest
        // canvas.
        if (auto* s = o->GetComponent<Selectable>(); s && s->enabled) return o;
        if (o->GetComponent<Canvas>()) break;
    }
    return hit;
}

template <class Hook>
void CallHooks(Object* target, Hook hook) {
    if (!target) return;
    Ref<Object> keep(target);
    // Copy first: a hook may add components or destroy the object.
    std::vector<Ref<Component>> comps;
    for (auto& c : target->Components()) comps.emplace_back(c.get());
    for (auto& c : comps)
        if (Component* live = c.Get(); live && live->enabled && keep) hook(*live);
}

}  // namespace

UiSystem::UiSystem() {
    current = this;
}
UiSystem::~UiSystem() {
    // A newer system may have taken over, and must stay current.
    if (current == this) current = nullptr;
}
UiSystem* UiSystem::Current() {
    return current;
}

Object* UiSystem::RaycastAt(Vec2 point) {
    Object* exact = nullptr;
    Object* grown = nullptr;
    ui::ForEachUiObject(Input::ScreenSize(), [&](Object& o, const UiFrame& f) {
        if (!IsRaycastTarget(o)) return;
        if (f.Hit(point)) {
            // Objects come in drawing order, so each later hit overwrites the earlier one and the
            // top-most remains.
            exact = &o;
            return;
        }
        // The touch size is in reference pixels: at a factor of 0.5 the 64 become 32 screen
        // pixels.
        float k = f.canvas ? f.canvas->ScaleFactor(Input::ScreenSize()) : 1;
        if (f.Hit(point, kMinTouchSize * k)) grown = &o;
    });
    return exact ? exact : grown;
}

void UiSystem::BeginFrame() {
    Object* target = Bubble(RaycastAt(Input::PointerPosition()));
    hovered_ = target;

    if (target) CallHooks(target, [](Component& c) { c.OnPointerOver(); });
    if (Input::GetPointerDown() && target) {
        pressed_ = target;
        CallHooks(target, [](Component& c) { c.OnPointerDown(); });
    }
    // The second condition ends a press whose release frame was never seen.
    if (Input::GetPointerUp() || (!Input::GetPointer() && !Input::GetPointerDown())) {
        if (Object* p = pressed_.Get()) {
            // Cleared before the hooks, so PressedObject is already null inside OnPointerUp.
            pressed_.Reset();
            CallHooks(p, [](Component& c) { c.OnPointerUp(); });
        }
        pressed_.Reset();
    }
}

bool UiSystem::IsPointerOverUi() {
    if (!current) return false;
    return current->hovered_.Get() != nullptr || current->pressed_.Get() != nullptr;
}

Object* UiSystem::HoveredObject() {
    return current ? current->hovered_.Get() : nullptr;
}
Object* UiSystem::PressedObject() {
    return current ? current->pressed_.Get() : nullptr;
}

}  // namespace engine
