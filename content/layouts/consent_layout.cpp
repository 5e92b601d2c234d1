// The consent screen "Consent", the first screen: the game's title in swaying letters over the
// island, a plain summary of what the game keeps and sends, and the accept, decline and
// privacy-policy buttons wired to PRIVACY_POLICY. It also carries STEPPER, which stays for the
// rest of the run.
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
#include "online/stepper.h"
#include "views/privacy_policy.h"
#include "views/title_animation_script.h"
#include "world/assets.h"

namespace content {
namespace {

using engine::Vec2;
using style::Icon;

constexpr const char* kHeading = "Before you play";
constexpr const char* kSummary =
    "Smashwick 2 keeps your settings, scenes and daily streak on this device. Once you accept, "
    "it sends to the game's server: a random player id (not your name or account), play "
    "statistics, events of the buttons you use, your leaderboard entry and the scenes you choose "
    "to share.";
constexpr const char* kDeclineNote = "Decline closes the game and sends nothing.";

engine::Object* NewObject(const std::string& name, engine::Object* parent = nullptr) {
    return engine::Runtime::Current().CreateObject(name, parent);
}

void BuildPanel(engine::Object* canvas, Vec2 canvasSize, PRIVACY_POLICY& policy) {
    const bool portrait = front::Portrait();
    const float width = std::min(1380.0f, canvasSize.x - 80);
    // Upright, the summary takes up to nine lines and the note two on a tall narrow phone.
    const float height = portrait ? 700.0f : 430.0f;
    const float centreY = portrait ? 180.0f : -10.0f;

    engine::Object* panel = NewObject("PrivacyPanel", canvas);
    panel->AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, centreY}, {width, height});
    auto* image = panel->AddComponent<engine::UiImage>();
    image->sprite = style::PanelSprite(static_cast<int>(width), static_cast<int>(height));
    image->raycastTarget = false;

    engine::Object* shield = NewObject("Shield", panel);
    shield->AddComponent<engine::UiRect>()->Set({0, 1}, {80, -70}, {76, 76});
    auto* shieldImage = shield->AddComponent<engine::UiImage>();
    shieldImage->sprite = style::IconSprite(Icon::SHIELD);
    shieldImage->preserveAspect = true;
    shieldImage->raycastTarget = false;
    shieldImage->color = style::kAmber;

    style::TextStyle heading = style::Score();
    heading.fontSize = 54;
    style::AddText(panel, "Heading", kHeading, heading, {0, 1}, {140 + (width - 200) / 2, -70},
                   {width - 200, 80}, engine::TextAlignment::MIDDLE_LEFT);

    style::TextStyle body = style::Small();
    body.fontSize = portrait ? 40 : 34;
    engine::UiText* summary = style::AddText(
        panel, "Summary", kSummary, body, {0.5f, 1}, {0, portrait ? -330.0f : -215.0f},
        {width - 110, portrait ? 440.0f : 180.0f}, engine::TextAlignment::UPPER_LEFT);
    summary->wrap = true;
    style::TextStyle note = style::Small();
    note.fontSize = portrait ? 36 : 30;
    note.color = {0.75f, 0.80f, 0.92f, 1};
    const float noteHeight = portrait ? 100.0f : 50.0f;
    style::AddText(panel, "DeclineNote", kDeclineNote, note, {0.5f, 0}, {0, 25 + noteHeight / 2},
                   {width - 110, noteHeight}, engine::TextAlignment::MIDDLE_LEFT);

    // The buttons under the panel: side by side on a landscape screen, stacked on a phone held
    // upright with accept on top.
    const Vec2 size{portrait ? width * 0.8f : 400.0f, 112};
    const float below = centreY - height / 2 - 100;
    const auto controls = PRIVACY_POLICY::Controls();
    for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
        const PRIVACY_POLICY::Control& c = controls[i];
        const Vec2 at =
            portrait ? Vec2{0, below - 140.0f * (2 - i)} : Vec2{(i - 1) * (size.x + 60), below};
        policy.*c.field =
            style::AddTextButton(canvas, c.name, c.label, c.tone, {0.5f, 0.5f}, at, size);
    }
}

}  // namespace

void BuildConsentScreen() {
    RegisterGameContent();
    // The online services' anchor: it keeps its object for the rest of the run and starts the
    // services once the player accepted.
    NewObject("STEPPER")->AddComponent<STEPPER>();

    engine::Object* assetsObject = NewObject("Assets");
    FillAssets(*assetsObject->AddComponent<Assets>());

    const float left = TitleAnimation_Script::titleStart.x - 0.5f;
    const float right = left + TitleAnimation_Script::step * 10 + 1;
    engine::Camera* camera =
        front::BuildTitleCamera(left, right, TitleAnimation_Script::titleStart.y, 10);
    CreateSky();
    BuildWorld();
    NewObject("Title")->AddComponent<TitleAnimation_Script>();

    engine::Object* controller = NewObject("PRIVACY_POLICY");
    auto* policy = controller->AddComponent<PRIVACY_POLICY>();
    engine::Object* canvas = front::BuildCanvas();
    const Vec2 canvasSize = front::CanvasSize();
    BuildPanel(canvas, canvasSize, *policy);

    front::RunConsentAdditions({canvas, controller, camera, canvasSize});
}

}  // namespace content
