/*
 * Builds a title letter as a physics body with its picture two levels below it, and registers that
 * builder as a template. The body and its box sit on the root, while the child "Look" carries a
 * canvas scaled from pixels to world units. Explosions therefore move the root and take the
 * picture along, whereas an animation of "Look" leaves the physics alone.
 */
#include "content/letters.h"

#include "content/ui_style.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"

namespace content {
namespace {

// In canvas pixels: divided by kPixelsPerUnit the cell is 1.2 x 1.5 world units. The collider,
// given in world units, is 0.8 x 1.1, so it stays 0.2 inside the cell on each side.
constexpr engine::Vec2 kCell{120, 150};
constexpr float kPixelsPerUnit = 100;

void BuildLetter(engine::Object& root) {
    auto* body = root.AddComponent<engine::Rigidbody2D>();
    body->mass = kLetterMass;
    body->gravityScale = 0;
    // Drag slows a thrown letter down, as air would, so it stays in the view.
    body->linearDrag = 2.5f;
    // Lower than the linear drag, so a thrown letter goes on tumbling after its flight has slowed.
    body->angularDrag = 0.5f;
    root.AddComponent<engine::BoxCollider2D>()->size = {0.8f, 1.1f};

    engine::Runtime& runtime = engine::Runtime::Current();
    engine::Object* look = runtime.CreateObject("Look", &root);
    engine::Object* canvasObject = runtime.CreateObject("Canvas", look);
    canvasObject->transform().SetLocalScale({1 / kPixelsPerUnit, 1 / kPixelsPerUnit});
    auto* canvas = canvasObject->AddComponent<engine::Canvas>();
    canvas->renderMode = engine::Canvas::RenderMode::WORLD_SPACE;
    canvas->referenceResolution = kCell;

    engine::Object* glyph = runtime.CreateObject("Text", canvasObject);
    // Centred anchor and no offset put the character on the body's centre, so it spins about its
    // middle.
    glyph->AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, 0}, kCell);
    auto* text = glyph->AddComponent<engine::UiText>();
    text->fontSize = kLetterFontSize;
    text->bold = true;
    text->wrap = false;
    text->color = style::kAmber;
    text->effect = engine::UiText::Effect::OUTLINE;
    text->effectColor = {0.30f, 0.10f, 0.02f, 1};
    text->effectDistance = 6;
    // Set as one character: GCC 12 wrongly warns (-Wrestrict) that copying a one-letter string
    // literal into a std::string overlaps.
    text->text.assign(1, 'A');
}

}  // namespace

const engine::Template* RegisterLetterTemplate() {
    if (const engine::Template* existing = engine::Templates::Find(kLetterTemplate))
        return existing;
    return engine::Templates::Register({kLetterTemplate, BuildLetter});
}

}  // namespace content
