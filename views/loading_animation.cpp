/*
 * Spins an image while `load` is on and hides it for the frame in which `load` changes.
 */
#include "views/loading_animation.h"

#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/platform/device.h"
#include "engine/platform/log.h"
#include "engine/render/ui_graphic.h"

void LOADINGANIMATION::Start() {
    if (!object().GetComponent<engine::UiImage>())
        engine::Log::Error("LOADINGANIMATION on " + object().name + " has no UI image");
    // Only the remainder of a full turn shows: 725 looks like 5 degrees.
    auto degrees = static_cast<float>(engine::Device::RandomInt(0, 10000));
    transform().SetLocalRotation(transform().LocalRotation() + degrees);
}

void LOADINGANIMATION::CheckToggle() {
    if (auto* image = object().GetComponent<engine::UiImage>())
        image->color = engine::Color::White().WithAlpha(load == last ? 1.0f : 0.0f);
}

void LOADINGANIMATION::Update() {
    // Must run before `last` is updated, or the two would always match and the image would never
    // hide.
    CheckToggle();
    if (load) transform().SetLocalRotation(transform().LocalRotation() + speed);
    last = load;
}
