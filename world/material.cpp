#include "world/material.h"

#include "engine/core/transform.h"

float Material::GetHeight() const {
    return engine::Vec2::Distance(transform().Position().xy(), worldCentre) - groundRadius;
}

void Material::Start() {
    // Taken before anything can move the block, so the measure starts from the built scene.
    startHeight = GetHeight();
}
