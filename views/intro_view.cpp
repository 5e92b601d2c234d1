/*
 * Runs the intro screen: Start prepares the game rules, resolves the links, wires the buttons,
 * writes the title and fills in the texts. Each button's handler comes from its kControls row, so
 * wiring and layout share one table. Play is the only path to the next screen and goes through a
 * delayed ChangeScene, with playing_ guarding against repeats.
 */
#include "views/intro_view.h"

#include "cloud/variant.h"
#include "engine/core/application.h"
#include "engine/core/object.h"
#include "engine/core/screen_registry.h"
#include "engine/platform/device.h"
#include "engine/platform/open_link.h"
#include "engine/render/button.h"
#include "engine/render/ui_graphic.h"
#include "online/analytics.h"
#include "online/user.h"
#include "views/letter_title.h"
#include "views/link_settings.h"
#include "views/streak.h"
#include "world/effects.h"
#include "world/game_rules.h"

namespace {

using Icon = ControlIcon;
using Tone = ControlTone;
using PLACE = IntroView::Control::PLACE;
using C = IntroView;

// Rows that leave out the last column get PLACE::LINK_ROW, the default in Control. The order of
// those rows is the order of the links on screen.
const IntroView::Control kControls[] = {
    {"playButton", &C::playButton, &C::OnPlay, Icon::PLAY, Tone::GREEN, PLACE::PLAY},
    {"facebookButton", &C::facebookButton, &C::OnFacebook, Icon::PEOPLE, Tone::BLUE},
    {"youTubeButton", &C::youTubeButton, &C::OnYouTube, Icon::VIDEO, Tone::RED},
    {"patreonButton", &C::patreonButton, &C::OnPatreon, Icon::HEART, Tone::ORANGE},
    {"bugReportButton", &C::bugReportButton, &C::OnBugReport, Icon::BUG, Tone::PURPLE},
    {"exitButton", &C::exitButton, &C::OnExit, Icon::POWER, Tone::DARK, PLACE::TOP_LEFT},
};

}  // namespace

std::span<const IntroView::Control> IntroView::Controls() {
    return kControls;
}

void IntroView::Awake() {
    me = this;
}

void IntroView::OnDestroy() {
    // Clears the shared pointer only while it still names this object, so a successor that already
    // ran Awake stays reachable.
    if (me == this) me = nullptr;
}

IntroView::~IntroView() {
    // Repeats the check so that `me` cannot dangle even if OnDestroy did not run before
    // destruction.
    if (me == this) me = nullptr;
}

void IntroView::Start() {
    GameRules::Init();
    // These are global settings, not members of this screen, so they stay in force after the
    // switch until other code changes them.
    GameRules::isZoomAllowed = false;
    GameRules::cameraZoom = 10;
    // A link set before Start wins over config.json. Both links are resolved before the listeners
    // are added, so a press finds them filled in.
    if (facebookURL.empty()) facebookURL = LinkSettings::Get("facebookURL", defaultFacebookURL);
    if (youTubeURL.empty()) youTubeURL = LinkSettings::Get("youTubeURL", defaultYouTubeURL);

    for (const Control& c : kControls)
        if (engine::Button* button = (this->*c.field).Get())
            button->AddListener([this, handler = c.handler] { (this->*handler)(); });

    for (engine::Object* letter : CreateStringInLetters(title, titleStart))
        letters_.emplace_back(letter);
    SetTexts();
}

void IntroView::SetTexts() {
    // The static copies are filled first, so they hold the current values even when a text element
    // is not set.
    shownVersionText = engine::Device::ApplicationVersion();
    shownStreakText = std::to_string(STREAK::GetStreak());
    if (auto* text = versionText.Get()) text->text = shownVersionText;
    if (auto* text = streakText.Get()) text->text = shownStreakText;
}

std::vector<engine::Object*> IntroView::CreateStringInLetters(const std::string& input,
                                                              engine::Vec3 position) {
    LetterTitle writer;
    writer.step = step;
    writer.zAdded = zAdded;
    writer.parent = &object();
    // Set explicitly so the letters do not keep the template's own scale; the font size is left to
    // the template.
    writer.localScale = engine::Vec2{1, 1};
    return writer.Write(input, position);
}

void IntroView::OnPlay() {
    // One explosion and one switch, however often play is pressed in that second.
    if (playing_) return;
    // Nothing in this class clears the flag, so one controller starts the game at most once.
    playing_ = true;
    Effects::SummonEffect(Effects::Effect::EXPLOSION, {0, 0}, 1, playIntensity);
    Invoke("ChangeScene", changeSceneDelay, [this] { ChangeScene(); });
}

void IntroView::ChangeScene() {
    engine::Screens::Load("World");
}

void IntroView::OnExit() {
    engine::Application::Quit();
}

void IntroView::OnFacebook() {
    ANALYTICS::PostEvent("OnFacebook", cloud::Variant(USER::userID()));
    engine::OpenLink(facebookURL);
}

void IntroView::OnYouTube() {
    ANALYTICS::PostEvent("OnYouTube", cloud::Variant(USER::userID()));
    engine::OpenLink(youTubeURL);
}

void IntroView::OnPatreon() {
    ANALYTICS::PostEvent("OnPatreon", cloud::Variant(USER::userID()));
}

void IntroView::OnBugReport() {
    ANALYTICS::PostEvent("OnBugReport", cloud::Variant(USER::userID()));
}
