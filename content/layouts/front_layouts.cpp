/*
 * Holds what the front screens share: two registries of named additions, the sizing of camera and
 * canvas to the current screen, and the report fields for consent and intro. Additions are stored
 * by name at registration and run when a screen builder hands over its finished FrontScreen, so
 * they have to be registered before that build. The report callbacks read the settings, the intro
 * view and the title letters when they are called.
 */
#include "content/layouts/front_layouts.h"

#include <algorithm>
#include <map>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/platform/run_report.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/ui_graphic.h"
#include "online/consent.h"
#include "views/intro_view.h"
#include "views/letter_title.h"

namespace content {
namespace {

using Additions = std::map<std::string, FrontScreenAddition>;

// Created on first use, so registering works even during static initialisation. Each screen has
// its own map, so the same name can be used on both.
Additions& ConsentAdditions() {
    static Additions additions;
    return additions;
}
Additions& IntroAdditions() {
    static Additions additions;
    return additions;
}

void Run(const Additions& additions, const FrontScreen& screen) {
    // A copy: an addition may register another.
    const Additions snapshot = additions;
    // Without the copy, an addition that registers again under its own name would replace the
    // function that is still running. Anything registered during the run waits for the next build.
    // Empty functions are skipped, since calling one would throw.
    for (const auto& [name, add] : snapshot)
        if (add) add(screen);
}

constexpr engine::Vec2 kReference{1920, 1080};
constexpr float kMargin = 1.5f;  // world units left and right of the title

}  // namespace

void AddToConsentScreen(const std::string& name, FrontScreenAddition add) {
    ConsentAdditions()[name] = std::move(add);
}
void AddToIntroScreen(const std::string& name, FrontScreenAddition add) {
    IntroAdditions()[name] = std::move(add);
}

namespace front {

// Divides screen pixels by the canvas scale: at a scale of 0.5, a 960 x 540 screen gives 1920 x
// 1080.
engine::Vec2 CanvasSize() {
    const engine::Vec2 screen = engine::Input::ScreenSize();
    const float scale = engine::Canvas::ScaleFactorFor(kReference, kCanvasMatch, screen);
    // Guards the divisions below; a screen without a size gets the reference size.
    if (screen.x <= 0 || screen.y <= 0 || scale <= 0) return kReference;
    return {screen.x / scale, screen.y / scale};
}

// A square screen counts as landscape.
bool Portrait() {
    const engine::Vec2 screen = engine::Input::ScreenSize();
    return screen.y > screen.x;
}

// The orthographic size is half the view's height, so the half-width needed is divided by the
// aspect. For left 0 and right 17 the half-width is 8.5 + 1.5 = 10: at 1080 x 1920 the size
// becomes about 17.8, while at 1920 x 1080 it would be 5.6 and a minSize of 10 wins.
engine::Camera* BuildTitleCamera(float left, float right, float y, float minSize, float titleAt) {
    engine::Object* object = engine::Runtime::Current().CreateObject("Main Camera");
    object->tag = "MainCamera";
    const engine::Vec2 screen = engine::Input::ScreenSize();
    const float aspect = screen.y > 0 ? screen.x / screen.y : 16.0f / 9.0f;
    const float halfWidth = (right - left) / 2 + kMargin;
    // The lower bound on the aspect prevents a division by zero when the screen's width is 0.
    const float size = std::max(minSize, halfWidth / std::max(aspect, 0.1f));
    // With titleAt 0.85 and size 10 the centre lies 7 below y, so the view runs from y - 17 to y +
    // 3 and the title sits at 17/20 of its height.
    const float centreY = y - (titleAt - 0.5f) * 2 * size;
    object->transform().SetPosition({(left + right) / 2, centreY, -10});
    auto* camera = object->AddComponent<engine::Camera>();
    camera->orthographicSize = size;
    camera->backgroundColor = {0.03f, 0.05f, 0.14f, 1};
    return camera;
}

// Uses the same match value as CanvasSize, so positions computed from that size fit this canvas;
// the two must change together.
engine::Object* BuildCanvas() {
    engine::Object* object = engine::Runtime::Current().CreateObject("Canvas");
    object->AddComponent<engine::Canvas>()->matchWidthOrHeight = kCanvasMatch;
    return object;
}

void RunConsentAdditions(const FrontScreen& screen) {
    Run(ConsentAdditions(), screen);
}
void RunIntroAdditions(const FrontScreen& screen) {
    Run(IntroAdditions(), screen);
}

}  // namespace front

void AddFrontScreenReportFields() {
    using engine::Report;
    using Json = nlohmann::json;
    // The stored acceptance text, or null before the player accepted.
    Report::AddField("consent", [] {
        const auto text = engine::Settings::Instance().GetString(PrivacyConsent::key);
        if (text) return Json(*text);
        // An empty string means consent is given though no text is stored, which keeps it apart
        // from null.
        return PrivacyConsent::Given() ? Json("") : Json(nullptr);
    });
    // The intro's texts while it is shown, else the ones it showed last (null when it never was).
    auto introText = [](engine::Ref<engine::UiText> IntroView::*field, const std::string* shown) {
        // Captures the member pointer and the string's address by value, because the callback
        // outlives this call; the address stays valid as it belongs to a static member.
        return [field, shown]() -> Json {
            // Null when there is no intro view or its text is gone; the last shown string then
            // takes over.
            engine::UiText* text = IntroView::me ? (IntroView::me->*field).Get() : nullptr;
            if (text) return Json(text->text);
            return shown->empty() ? Json(nullptr) : Json(*shown);
        };
    };
    Report::AddField("versionText",
                     introText(&IntroView::versionText, &IntroView::shownVersionText));
    Report::AddField("streakText", introText(&IntroView::streakText, &IntroView::shownStreakText));
    // The letters of the title on the screen, in writing order, with their world positions.
    Report::AddField("title", [] {
        Json letters = Json::array();
        if (!engine::Runtime::Exists()) return letters;
        for (TitleLetter* letter : engine::Runtime::Current().FindObjectsOfType<TitleLetter>()) {
            engine::Object& o = letter->object();
            if (o.IsBeingDestroyed()) continue;
            // The text may sit on a child object; a letter without one still reports its position,
            // with "" as its text.
            auto* text = o.GetComponentInChildren<engine::UiText>();
            const engine::Vec3 at = o.transform().Position();
            letters.push_back(
                {{"text", text ? text->text : ""}, {"x", at.x}, {"y", at.y}, {"z", at.z}});
        }
        return letters;
    });
}

}  // namespace content
