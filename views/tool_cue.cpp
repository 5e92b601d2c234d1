/*
 * Switches the sprite off or sets its alpha each frame; once shown is false, no code here sets it
 * back to true.
 */
#include "views/tool_cue.h"

#include <cmath>

#include "engine/core/object.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/render/sprite_renderer.h"

void ToolCue::Start() {
    auto* look = object().GetComponent<engine::SpriteRenderer>();
    if (look) baseAlpha = look->color.a;
    // A tool made without a press (a script, a test) has nothing to follow.
    if (whileHeld && !engine::Input::GetPointer()) shown = false;
    Update();
}

void ToolCue::Update() {
    auto* look = object().GetComponent<engine::SpriteRenderer>();
    if (!look) return;
    if (whileHeld && shown && !engine::Input::GetPointer()) shown = false;
    if (!shown) {
        look->enabled = false;
        return;
    }
    // beat runs from 0 to 1, so by default alpha swings between 0.35 and 1 times the one read in
    // Start.
    const float beat = 0.5f + 0.5f * std::sin(static_cast<float>(engine::Time::time()) * speed);
    look->color.a = baseAlpha * (minAlpha + (maxAlpha - minAlpha) * beat);
}
