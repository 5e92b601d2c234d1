#include "content/promotion.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "content/promotion_art.h"
#include "content/ui_style.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/platform/open_link.h"
#include "engine/platform/run_report.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "online/appregistration.h"
#include "promotion/crosspromoter.h"
#include "promotion/crosspromotion.h"
#include "promotion/fezzit_invitation.h"
#include "promotion/patreon.h"

namespace content {
namespace {

using engine::Vec2;
using PROJECT = CROSSPROMOTION::PROJECT;

// One reference pixel of the panel's canvas is at most a hundredth of a world unit: an entry
// card of 540 x 360 is then 5.4 x 3.6 units, and at the list's zoom of 5 the next one peeks in
// below the first. On a narrow (portrait) screen the cards shrink to fit between the play
// screen's two columns of buttons, each of which takes about kButtonColumn of the width.
constexpr float kMaxPanelScale = 0.01f;
constexpr float kButtonColumn = 0.135f;
constexpr Vec2 kCard{540, 360};
constexpr int kPanelSortingOrder = 10;  // above the tool bar's canvas

engine::Object* NewObject(const std::string& name, engine::Object* parent = nullptr) {
    return engine::Runtime::Current().CreateObject(name, parent);
}

void BuildCrossPromoter(engine::Object& root) {
    root.tag = CROSSPROMOTION::kTag;
    root.AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, 0}, kCard);
    root.AddComponent<engine::UiImage>()->sprite =
        PromoterCardSprite(static_cast<int>(kCard.x), static_cast<int>(kCard.y));
    auto* promoter = root.AddComponent<CROSSPROMOTER>();

    engine::Object* picture = NewObject("AppImage", &root);
    picture->AddComponent<engine::UiRect>()->Set({0, 1}, {112, -122}, {172, 172});
    auto* image = picture->AddComponent<engine::UiImage>();
    image->preserveAspect = true;
    image->raycastTarget = false;
    promoter->appImage = image;

    style::TextStyle name = style::Label();
    name.fontSize = 46;
    name.color = style::kAmber;
    promoter->nameText = style::AddText(&root, "NameText", "", name, {0, 1}, {370, -62}, {300, 64},
                                        engine::TextAlignment::MIDDLE_LEFT);
    style::TextStyle description = style::Small();
    description.fontSize = 24;
    description.color = {0.92f, 0.94f, 1, 1};
    promoter->descriptionText =
        style::AddText(&root, "DescriptionText", "", description, {0, 1}, {372, -170}, {308, 148},
                       engine::TextAlignment::UPPER_LEFT);
    promoter->installButton = style::AddTextButton(
        &root, "InstallButton", "INSTALL", style::Tone::GREEN, {0.5f, 0}, {0, 66}, {480, 84});
}

// Dims the world and catches the pointer while the list is open, so a press between the
// entries throws no bomb. The screen's HUD, drawn after every world-space canvas, would show
// over the list; it is hidden meanwhile, and the show button, the one control left, shows a
// cross: it closes the list.
class PanelBackdrop : public engine::Component {
  public:
    engine::Ref<engine::Object> backdrop;
    engine::Ref<engine::Object> hud;
    engine::Ref<engine::UiImage> showIcon;
    std::shared_ptr<engine::Sprite> closedSprite;

    void Update() override {
        const auto entries = engine::Runtime::Current().FindObjectsWithTag(CROSSPROMOTION::kTag);
        const CROSSPROMOTION* panel = object().GetComponent<CROSSPROMOTION>();
        const bool open = (panel && panel->IsListOpen()) ||
                          std::any_of(entries.begin(), entries.end(),
                                      [](engine::Object* e) { return !e->IsBeingDestroyed(); });
        if (backdrop && backdrop->ActiveSelf() != open) backdrop->SetActive(open);
        if (hud && hud->ActiveSelf() == open) hud->SetActive(!open);
        if (showIcon)
            showIcon->sprite = open ? style::IconSprite(style::Icon::CLOSE) : closedSprite;
    }
};

}  // namespace

const engine::Template* RegisterCrossPromoterTemplate() {
    if (const engine::Template* existing = engine::Templates::Find(kCrossPromoterTemplate))
        return existing;
    return engine::Templates::Register({kCrossPromoterTemplate, BuildCrossPromoter});
}

CROSSPROMOTION* BuildCrossPromotion(engine::Button* showButton, engine::Object* hud) {
    engine::Object* object = NewObject("CrossPromotion");
    const Vec2 screen = engine::Input::ScreenSize();
    const float aspect = screen.y > 0 ? screen.x / screen.y : 16.0f / 9.0f;
    const float width = 2 * CROSSPROMOTION::kListZoom * aspect * (1 - 2 * kButtonColumn);
    const float scale = std::min(kMaxPanelScale, width / kCard.x);
    object->transform().SetLocalScale({scale, scale});
    auto* canvas = object->AddComponent<engine::Canvas>();
    canvas->renderMode = engine::Canvas::RenderMode::WORLD_SPACE;
    canvas->referenceResolution = kCard;
    canvas->sortingOrder = kPanelSortingOrder;

    engine::Object* backdrop = NewObject("CrossPromotionBackdrop", object);
    backdrop->AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, 0}, {40000, 40000});
    backdrop->AddComponent<engine::UiImage>()->color = {0.02f, 0.03f, 0.08f, 0.72f};
    backdrop->SetActive(false);
    auto* keeper = object->AddComponent<PanelBackdrop>();
    keeper->backdrop = backdrop;
    keeper->hud = hud;
    if (engine::Object* glyph = showButton ? showButton->object().FindChild("Icon") : nullptr) {
        if (auto* icon = glyph->GetComponent<engine::UiImage>()) {
            keeper->showIcon = icon;
            keeper->closedSprite = icon->sprite;
        }
    }

    auto* panel = object->AddComponent<CROSSPROMOTION>();
    // The HUD hides while the list is open, so the first card goes right under the tool bar
    // (the top fifth of the view) and two whole cards show at once.
    const float barBottom = CROSSPROMOTION::kListZoom * (1 - 2 * 0.2f);
    const float gap = 0.3f;
    panel->listCameraY = CROSSPROMOTION::kFirstY + kCard.y * scale / 2 + gap - barBottom;
    panel->showButton = showButton;
    panel->crossPromoterPrefab = RegisterCrossPromoterTemplate();
    panel->canvas = canvas;
    panel->fezzitImage = AppIconSprite(PROJECT::Fezzit);
    panel->bomraImage = AppIconSprite(PROJECT::Bomra);
    panel->dravikImage = AppIconSprite(PROJECT::Dravik);
    panel->veltisImage = AppIconSprite(PROJECT::Veltis);
    panel->zorImage = AppIconSprite(PROJECT::ZOR);
    panel->orrinImage = AppIconSprite(PROJECT::Orrin);
    panel->pellumImage = AppIconSprite(PROJECT::Pellum);
    panel->skarnImage = AppIconSprite(PROJECT::Skarn);
    return panel;
}

engine::Object* AddInvitation(const engine::Camera& camera) {
    engine::Object* object = NewObject("FEZZIT_INVITATION");
    const float size = camera.orthographicSize;
    const float halfWidth = size * camera.Aspect();
    const engine::Vec3 at = camera.transform().Position();
    // Landscape: to the right of the play button; portrait: below the row of link buttons.
    const bool portrait = camera.Aspect() < 1;
    const float height = size * (portrait ? 0.28f : 0.36f);
    const Vec2 offset =
        portrait ? Vec2{halfWidth * 0.3f, -size * 0.7f} : Vec2{halfWidth * 0.62f, -size * 0.12f};
    object->transform().SetPosition({at.x + offset.x, at.y + offset.y, -2});
    auto* sprite = object->AddComponent<engine::SpriteRenderer>();
    sprite->sprite = InvitationSprite();
    const Vec2 natural = sprite->sprite->WorldSize();
    sprite->drawSize = Vec2{natural.x * height / natural.y, height};
    sprite->sortingOrder = 50;
    sprite->enabled = false;
    object->AddComponent<FEZZIT_INVITATION>();
    return object;
}

void AddPatreon(engine::Button& button) {
    button.object().AddComponent<Patreon>()->patreonButton = &button;
}

void AddAppRegistration() {
    NewObject("APPREGISTRATION")->AddComponent<APPREGISTRATION>();
}

void AddPromotionReportFields() {
    using engine::Report;
    using Json = nlohmann::json;
    Report::AddField("openedLinks", [] { return Json(engine::LinkOpener::Opened()); });
    Report::AddField("refusedLinks", [] { return Json(engine::LinkOpener::Refused()); });
    Report::AddField("crossPromoters", [] {
        Json entries = Json::array();
        if (!engine::Runtime::Exists()) return entries;
        for (engine::Object* entry :
             engine::Runtime::Current().FindObjectsWithTag(CROSSPROMOTION::kTag)) {
            auto* promoter = entry->GetComponent<CROSSPROMOTER>();
            if (!promoter || entry->IsBeingDestroyed()) continue;
            entries.push_back(
                {{"name", promoter->app.name}, {"y", entry->transform().Position().y}});
        }
        return entries;
    });
    Report::AddField("invitation", [] {
        return FEZZIT_INVITATION::state() == FEZZIT_INVITATION::STATE::NONE
                   ? Json(nullptr)
                   : Json(FEZZIT_INVITATION::StateText());
    });
}

void RegisterPromotionContent() {
    RegisterCrossPromoterTemplate();
    AddPromotionReportFields();
}

}  // namespace content
