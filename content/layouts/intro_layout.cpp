// The intro screen "Intro": the title in letters over the island, the big play button with the
// four link buttons under it, exit in the corner, the version and the daily streak, wired to
// IntroView. Other parts add their objects through AddToIntroScreen.
#include <algorithm>

#include "content/game_content.h"
#include "content/layouts/front_layouts.h"
#include "content/sky.h"
#include "content/ui_style.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "views/intro_view.h"
#include "world/assets.h"
#include "world/camera_shake_script.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/sounds.h"

namespace content {
namespace {

using engine::Vec2;

engine::Object* NewObject(const std::string& name, engine::Object* parent = nullptr) {
    return engine::Runtime::Current().CreateObject(name, parent);
}

// Every button from its row of IntroView::Controls: the play button with its label, the links
// in a row under it, exit in the corner.
void BuildButtons(engine::Object* canvas, Vec2 canvasSize, IntroView& view) {
    using PLACE = IntroView::Control::PLACE;
    const bool portrait = front::Portrait();
    const float playY = portrait ? -40.0f : 10.0f;
    const float size = portrait ? 150.0f : 120.0f;
    const float gap = std::min(portrait ? 210.0f : 170.0f, (canvasSize.x - 80) / 4);
    const float rowY = playY - (portrait ? 360.0f : 300.0f);
    int link = 0;
    for (const IntroView::Control& c : IntroView::Controls()) {
        switch (c.place) {
            case PLACE::PLAY:
                view.*c.field = style::AddIconButton(canvas, c.name, c.icon, c.tone, {0.5f, 0.5f},
                                                     {0, playY}, portrait ? 300.0f : 250.0f);
                style::AddText(canvas, "PlayLabel", "PLAY", style::Score(), {0.5f, 0.5f},
                               {0, playY - (portrait ? 200.0f : 170.0f)}, {400, 80});
                break;
            case PLACE::LINK_ROW:
                view.*c.field = style::AddIconButton(canvas, c.name, c.icon, c.tone, {0.5f, 0.5f},
                                                     {(link++ - 1.5f) * gap, rowY}, size);
                break;
            case PLACE::TOP_LEFT:
                view.*c.field =
                    style::AddIconButton(canvas, c.name, c.icon, c.tone, {0, 1}, {84, -84}, 108);
                break;
        }
    }
}

void BuildTexts(engine::Object* canvas, IntroView& view) {
    // The streak: the number large, its label beside it, in the lower right corner.
    style::TextStyle number = style::Score();
    number.fontSize = 96;
    number.color = style::kAmber;
    view.streakText = style::AddText(canvas, "streakText", "", number, {1, 0}, {-355, 92},
                                     {220, 110}, engine::TextAlignment::MIDDLE_RIGHT);
    style::AddText(canvas, "StreakLabel", "DAY\nSTREAK", style::Label(), {1, 0}, {-125, 92},
                   {210, 100}, engine::TextAlignment::MIDDLE_LEFT);

    // The version in the lower left corner, small.
    // The number follows the word after a space's width; their rects meet without overlapping.
    constexpr float left = 39, labelWidth = 110, gap = 6, numberWidth = 200;
    style::AddText(canvas, "VersionLabel", "Version", style::Small(), {0, 0},
                   {left + labelWidth / 2, 40}, {labelWidth, 40},
                   engine::TextAlignment::MIDDLE_LEFT);
    view.versionText = style::AddText(canvas, "versionText", "", style::Small(), {0, 0},
                                      {left + labelWidth + gap + numberWidth / 2, 40},
                                      {numberWidth, 40}, engine::TextAlignment::MIDDLE_LEFT);
}

}  // namespace

void BuildIntroScreen() {
    RegisterGameContent();
    engine::Object* assetsObject = NewObject("Assets");
    FillAssets(*assetsObject->AddComponent<Assets>());
    NewObject("Effects")->AddComponent<Effects>();
    NewObject("Sounds")->AddComponent<Sounds>();

    const float left = IntroView::titleStart.x - 0.5f;
    const float right = left + IntroView::step * 10 + 1;
    // The intro sets the zoom to 10 when it starts; its camera shows that size already. The title
    // sits a little lower than on the other screens, so the letters the play blast throws up
    // stay in sight for a while; the blast shakes the camera.
    engine::Camera* camera =
        front::BuildTitleCamera(left, right, IntroView::titleStart.y, 10, 0.82f);
    camera->object().AddComponent<CameraShake_Script>();
    CreateSky();
    BuildWorld();

    engine::Object* controller = NewObject("IntroView");
    auto* view = controller->AddComponent<IntroView>();
    engine::Object* canvas = front::BuildCanvas();
    const Vec2 canvasSize = front::CanvasSize();
    BuildButtons(canvas, canvasSize, *view);
    BuildTexts(canvas, *view);

    front::RunIntroAdditions({canvas, controller, camera, canvasSize});
}

}  // namespace content
