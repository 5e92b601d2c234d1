/*
 * Fades one sprite, image or text by moving its colour's alpha in a straight line over time. Start
 * puts alpha at the start value, then each Update adds the frame's share of the change.
 * SetBannerText writes a message to a banner and its first child and restarts the fade on both, so
 * the two layers stay in step.
 */
#include "views/fade.h"

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/platform/log.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

// Points into the live component, so writes through it show directly; null when the object lacks
// the component that kind names.
engine::Color* FADE::ElementColor() const {
    switch (kind) {
        case FADABLECOMPONENT::SPRITERENDERER:
            if (auto* sprite = object().GetComponent<engine::SpriteRenderer>())
                return &sprite->color;
            break;
        case FADABLECOMPONENT::IMAGE:
            if (auto* image = object().GetComponent<engine::UiImage>()) return &image->color;
            break;
        case FADABLECOMPONENT::TEXT:
            if (auto* text = object().GetComponent<engine::UiText>()) return &text->color;
            break;
        default:
            break;
    }
    return nullptr;
}

void FADE::SetAlpha(float alpha) {
    engine::Color* color = ElementColor();
    if (!color) {
        engine::Log::Error("ERROR! Not set!");
        return;
    }
    color->a = alpha;
}

void FADE::AddAlpha(float alpha) {
    engine::Color* color = ElementColor();
    if (!color) {
        engine::Log::Error("ERROR! Not set!");
        return;
    }
    color->a += alpha;
}

void FADE::Reset() {
    SetAlpha(start);
}

// Change in alpha per second: from 1 to 0 over 2 seconds gives -0.5, so a frame of 0.02 s adds
// -0.01.
void FADE::UpdateDelta() {
    delta = (end - start) / duration;
}

void FADE::Start() {
    UpdateDelta();
    SetAlpha(start);
}

void FADE::Update() {
    // Recomputed every frame so that a duration written after a reset governs from the next
    // frame on, without a jump in alpha.
    UpdateDelta();
    AddAlpha(delta * static_cast<float>(engine::Time::deltaTime()));
}

void FADE::SetBannerText(engine::UiText& banner, const std::string& text, float duration) {
    const auto& children = banner.object().transform().Children();
    engine::Object* secondLayer = children.empty() ? nullptr : children.front();
    engine::UiText* secondText =
        secondLayer ? secondLayer->GetComponent<engine::UiText>() : nullptr;

    banner.text = text;
    if (secondText)
        secondText->text = text;
    else
        engine::Log::Warning("The banner " + banner.object().name + " has no second text");

    for (engine::Object* layer : {&banner.object(), secondLayer}) {
        // The second layer is null for a banner without children, and a layer without a FADE keeps
        // its alpha.
        FADE* fade = layer ? layer->GetComponent<FADE>() : nullptr;
        if (!fade) continue;
        fade->Reset();
        // Needs no UpdateDelta call here, since Update derives the rate again before using it.
        fade->duration = duration;
    }
}
