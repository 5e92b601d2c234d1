// A horizontal slider from minValue (left) to maxValue (right). It draws a track, a fill up to
// the value and a round handle; pressing anywhere on it moves the handle there and dragging
// follows the pointer. Text such as a label is an ordinary child object.
#pragma once

#include <memory>

#include "engine/render/affine.h"
#include "engine/render/selectable.h"
#include "engine/render/texture.h"
#include "engine/render/ui_event.h"

namespace engine {

class Slider : public Selectable {
  public:
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    UiEvent<float> onValueChanged;

    // Look. Sizes are fractions of the slider's rect height; sprites are optional.
    Color trackColor{0.15f, 0.15f, 0.18f, 0.85f};
    Color fillColor{0.98f, 0.70f, 0.16f, 1};
    Color handleColor = Color::White();
    float trackThickness = 0.3f;
    float handleSize = 1.0f;
    std::shared_ptr<Sprite> handleSprite;

    float Value() const { return value_; }
    // Clamps v to the range (and rounds it with wholeNumbers); notifies the listeners with the
    // stored value only when it changed.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    // Changes the range and re-clamps the value, notifying if that changed it.
    void SetRange(float min, float max);
    // The value's place in the range, 0..1.
    float NormalizedValue() const;

    // Parts in the slider's local space (origin at its pivot), for drawing and dragging.
    struct Parts {
        Rect track, fill, handle;
    };
    Parts Layout(const Rect& local) const;

    void OnPointerDown() override;
    void Update() override;

  private:
    float Constrain(float v) const;
    void DragTo(Vec2 screenPoint);
    float value_ = 0;
};

}  // namespace engine
