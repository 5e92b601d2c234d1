/*
 * Fills a tool bar entry from its template's description, then keeps its place and opacity in step
 * with a shared swipe event. Dragging the bar and choosing a tool both raise that event: each
 * subscribed entry shifts by the same amount and recolours from its new place on screen. The
 * choice itself is held in GameRules::tool, so the entries keep no selected state of their own.
 */
#include "views/tool_ui.h"

#include <cmath>

#include "engine/core/object.h"
#include "engine/core/template.h"
#include "engine/platform/log.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/ui_graphic.h"
#include "tools/tool_templates.h"
#include "views/world_view.h"
#include "world/game_rules.h"
#include "world/sounds.h"

std::string ToolUI::EntryName(const std::string& templateName) {
    static const std::string word = "Tool";
    std::string name = templateName;
    for (std::size_t at = name.find(word); at != std::string::npos; at = name.find(word, at))
        name.erase(at, word.size());
    return name + " UI";
}

void ToolUI::Start() {
    if (selectButton) selectButton->AddListener(this, &ToolUI::OnSelect);
    // Without a template the entry stays off the swipe event; subscribed_ is still false, so
    // OnDestroy then has only the button listener to remove.
    if (!toolPrefab) {
        engine::Log::Error("Tool bar entry " + object().name + " has no tool template");
        return;
    }
    const ToolDescription* description = ToolTemplates::Find(*toolPrefab);
    if (!description)
        engine::Log::Warning("The tool template " + toolPrefab->name + " has no description");
    if (nameText && description) nameText->text = description->toolName;
    object().name = EntryName(toolPrefab->name);
    if (auto* image = object().GetComponent<engine::UiImage>(); image && description)
        image->sprite = description->sprite;
    Subscribe();
    SetColor();
}

void ToolUI::OnDestroy() {
    Unsubscribe();
    if (selectButton) selectButton->RemoveListener(this, &ToolUI::OnSelect);
}

void ToolUI::Subscribe() {
    if (subscribed_) return;
    WorldView::Swipe.Subscribe(this, &ToolUI::OnSwipe);
    subscribed_ = true;
}

void ToolUI::Unsubscribe() {
    if (!subscribed_) return;
    WorldView::Swipe.Unsubscribe(this, &ToolUI::OnSwipe);
    subscribed_ = false;
}

void ToolUI::OnSwipe(float deltaX) {
    engine::Vec3 at = transform().Position();
    at.x += deltaX;
    transform().SetPosition(at);
    SetColor();
}

void ToolUI::SetColor() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    const float v = camera->WorldToViewportPoint(transform().Position()).x;
    // At v = 0.5 the result is 1, at 0.7 it is 0.2 and at 0.75 it is 0. With tapAlpha at 0.1, taps
    // land only within 0.225 of the middle.
    const float a = 1 - 4 * std::fabs(v - 0.5f);
    const bool tappable = a > tapAlpha;
    if (auto* image = object().GetComponent<engine::UiImage>()) {
        image->color = {1, 1, 1, a};
        image->raycastTarget = tappable;
    }
    if (nameText) nameText->color = {nameRed, nameGreen, nameBlue, a};
    // A disabled button is no target either, so the press falls through to nothing.
    if (selectButton) selectButton->enabled = tappable;
}

void ToolUI::BringIntoView() {
    // The whole bar moves by this entry's distance from 0: an entry at x = 400 raises -400 and
    // lands on 0, while its neighbours keep their spacing.
    WorldView::Swipe.Raise(-transform().Position().x);
}

void ToolUI::OnSelect() {
    if (WorldView::me && WorldView::me->BarDragged()) return;
    OnClick();
}

void ToolUI::OnClick() {
    engine::UiImage* highlight = WorldView::me ? WorldView::me->toolHightlight.Get() : nullptr;
    if (GameRules::tool != toolPrefab) {
        if (highlight) highlight->enabled = true;
        GameRules::tool = toolPrefab;
        WorldView::Swipe.Raise(-transform().Position().x);
        const ToolDescription* description =
            toolPrefab ? ToolTemplates::Find(*toolPrefab) : nullptr;
        if (description)
            WorldView::SetExplanationText(description->instruction, instructionSeconds);
    } else {
        if (highlight) highlight->enabled = false;
        GameRules::tool = nullptr;
    }
    Sounds::PlaySound(Sounds::SOUND::EQUIP, 1);
}
