// MaterialUI: one entry of the editor's block palette. Pressing it hands a new block of its kind
// to the editor, which drags it from there; the entry itself turns with the editor's rotation so
// the player sees how the next block will lie.
#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {
struct Template;
}

class MaterialUI : public engine::Component {
  public:
    // The block template this entry offers.
    const engine::Template* materialPrefab = nullptr;

    // The world point under the entry's centre, through the main camera (the origin without one).
    engine::Vec3 WorldPosition() const;

    void OnPointerDown() override;
    void Update() override;
};
