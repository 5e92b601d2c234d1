// Lets the editor pick a block: a press of the primary pointer on the block hands it to the
// editor, which then drags it.
#pragma once

#include <functional>

#include "engine/core/component.h"

namespace engine {
class Object;
}

class Movable : public engine::Component {
  public:
    // Set by the editor: marks `block` as the selected block (EditorView.me's isMaterialSelected
    // and materialGO). Nothing happens while it is empty.
    static inline std::function<void(engine::Object& block)> onSelected;

    // Whether the primary pointer's world point lies on one of this object's colliders.
    bool IsPointerOver() const;

    void Update() override;
};
