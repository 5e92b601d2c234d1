// The premium information screen "IAP": its long letter title over the island, a panel with
// what a premium version would bring and the plain word that nothing is sold here, and the way
// back to the play screen, wired to IAPView. There is no store and no buy button.
#include <algorithm>

#include "content/game_content.h"
#include "content/layouts/front_layouts.h"
#include "content/sky.h"
#include "content/ui_style.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/button.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "views/iap_view.h"
#include "world/assets.h"

namespace content {
namespace {

using engine::Vec2;

constexpr const char* kHeading = "A premium version would bring";
constexpr const char* kPoints[] = {
    "No ads between scenes",
    "New tools and buildings before everyone else",
    "A hand in what the game builds next",
};
constexpr const char* kNothingSold = "Nothing is sold on this platform: this version has no store.";

engine::Object* NewObject(const std::string& name, engine::Object* parent = nullptr) {
    return engine::Runtime::Current().CreateObject(name, parent);
}

}  // namespace

void BuildIAPScreen() {
    RegisterGameContent();
    engine::Object* assetsObject = NewObject("Assets");
    FillAssets(*assetsObject->AddComponent<Assets>());

    // The title is long: in one line it would make the camera so wide on a phone held upright
    // that its letters shrink to specks, so there it takes three lines of readable letters.
    const bool portrait = front::Portrait();
    const std::size_t lineLength = portrait ? IAPView::narrowLineLength : 0;
    const auto [first, last] = IAPView::TitleSpan(lineLength);
    front::BuildTitleCamera(first - 0.5f, last + 0.5f, IAPView::titleStart.y, 10,
                            portrait ? 0.88f : 0.85f);
    CreateSky();
    BuildWorld();

    engine::Object* controller = NewObject("IAPView");
    auto* view = controller->AddComponent<IAPView>();
    view->lineLength = lineLength;
    engine::Object* canvas = front::BuildCanvas();
    const Vec2 canvasSize = front::CanvasSize();

    const float width = std::min(1200.0f, canvasSize.x - 80);
    const float height = portrait ? 620.0f : 500.0f;
    const float centreY = portrait ? 60.0f : -40.0f;
    engine::Object* panel = NewObject("PremiumPanel", canvas);
    panel->AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, centreY}, {width, height});
    auto* image = panel->AddComponent<engine::UiImage>();
    image->sprite = style::PanelSprite(static_cast<int>(width), static_cast<int>(height));
    image->raycastTarget = false;

    style::TextStyle heading = style::Score();
    // On the narrowest phones the heading fills nearly its whole rect; a little smaller print
    // keeps it, outline and all, on one line.
    heading.fontSize = portrait ? 44 : 50;
    style::AddText(panel, "Heading", kHeading, heading, {0.5f, 1}, {0, -70}, {width - 60, 80});

    style::TextStyle point = style::Label();
    point.fontSize = portrait ? 40 : 36;
    point.bold = false;
    const float pointStep = portrait ? 125.0f : 70.0f;
    for (int i = 0; i < 3; ++i) {
        const float y = -170 - pointStep * i;
        engine::Object* star = NewObject("Star" + std::to_string(i + 1), panel);
        star->AddComponent<engine::UiRect>()->Set({0, 1}, {90, y}, {46, 46});
        auto* starImage = star->AddComponent<engine::UiImage>();
        starImage->sprite = style::IconSprite(style::Icon::STAR);
        starImage->color = style::kAmber;
        starImage->preserveAspect = true;
        starImage->raycastTarget = false;
        style::AddText(panel, "Point" + std::to_string(i + 1), kPoints[i], point, {0, 1},
                       {140 + (width - 190) / 2, y}, {width - 190, pointStep - 10},
                       engine::TextAlignment::MIDDLE_LEFT);
    }
    style::TextStyle plain = style::Small();
    plain.fontSize = portrait ? 36 : 32;
    style::AddText(panel, "NothingSold", kNothingSold, plain, {0.5f, 0}, {0, 60},
                   {width - 100, portrait ? 100.0f : 60.0f});

    // The way back, under the panel.
    const Vec2 panelFoot{0, centreY - height / 2};
    for (const IAPView::Control& c : IAPView::Controls())
        view->*c.field = style::AddTextButton(canvas, c.name, c.label, c.tone, {0.5f, 0.5f},
                                              panelFoot + c.at, c.size);
}

}  // namespace content
