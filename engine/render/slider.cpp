/*
 * Converts between a value, its 0..1 place in the range and a pointer position. Presses and held
 * drags go through DragTo, which maps the pointer into local space, reads the track from Layout
 * and stores through SetValue, so listeners hear of drags just as they do of calls from code.
 */
#include "engine/render/slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/object.h"
#include "engine/input/input.h"
#include "engine/render/ui_rect.h"

namespace engine {

float Slider::Constrain(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    // NaN compares false with both limits, so the clamp alone would not catch it.
    if (std::isnan(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (wholeNumbers) v = std::round(v);
    return v;
}

void Slider::SetValue(float v) {
    float c = Constrain(v);
    if (c == value_) return;
    value_ = c;
    onValueChanged.Invoke(value_);
}

void Slider::SetValueWithoutNotify(float v) {
    value_ = Constrain(v);
}

void Slider::SetRange(float min, float max) {
    minValue = min;
    maxValue = max;
    SetValue(value_);
}

float Slider::NormalizedValue() const {
    if (maxValue == minValue) return 0;
    return std::clamp((value_ - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

// For a 200 by 20 rect with the default sizes, the inset is 10 and the track 180 wide; at half the
// range the handle spans 90 to 110 from the left edge.
Slider::Parts Slider::Layout(const Rect& r) const {
    Parts p;
    float handle = r.height * handleSize;
    float thick = r.height * trackThickness;
    // The track is inset by half a handle so the handle never leaves the rect at the ends.
    float inset = std::min(handle * 0.5f, r.width * 0.5f);
    p.track = {r.x + inset, r.y + (r.height - thick) * 0.5f, r.width - 2 * inset, thick};
    float x = p.track.x + p.track.width * NormalizedValue();
    p.fill = {p.track.x, p.track.y, x - p.track.x, thick};
    p.handle = {x - handle * 0.5f, r.y + (r.height - handle) * 0.5f, handle, handle};
    return p;
}

void Slider::DragTo(Vec2 screenPoint) {
    UiFrame f = ui::FrameOf(object(), Input::ScreenSize());
    // A transform that collapses the rect has no inverse.
    if (f.toScreen.Determinant() == 0) return;
    Vec2 local = f.toScreen.Inverse().Apply(screenPoint);
    Parts p = Layout(f.local);
    float t = p.track.width > 0 ? (local.x - p.track.x) / p.track.width : 0;
    SetValue(minValue + std::clamp(t, 0.0f, 1.0f) * (maxValue - minValue));
}

void Slider::OnPointerDown() {
    Selectable::OnPointerDown();
    if (interactable) DragTo(Input::PointerPosition());
}

void Slider::Update() {
    // Cleared before the drag below, so a released pointer no longer moves the value.
    if (pressed_ && !Input::GetPointer()) pressed_ = false;
    if (pressed_ && interactable) DragTo(Input::PointerPosition());
    Selectable::Update();
}

}  // namespace engine
