#include "content/layouts/world_layout.h"

#include <algorithm>
#include <optional>
#include <string>

#include "content/game_content.h"
#include "content/layouts/front_layouts.h"
#include "content/promotion.h"
#include "content/sky.h"
#include "content/ui_style.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/platform/run_report.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/slider.h"
#include "engine/render/toast_widget.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "online/user.h"
#include "tools/tool.h"
#include "tools/tool_manager.h"
#include "views/building_framing.h"
#include "views/camera_script.h"
#include "views/debug.h"
#include "views/score_popups.h"
#include "views/tool_ui.h"
#include "views/var_viewer.h"
#include "views/world_view.h"
#include "world/assets.h"
#include "world/camera_shake_script.h"
#include "world/destruction_scene_manager.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/sounds.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace content {
namespace {

using engine::Vec2;
using style::Icon;
using style::Tone;

// The screen canvas and the tool bar canvas blend matching the reference width and height
// evenly, so a portrait phone sees 1080 x 1920 reference pixels and a landscape one 1920 x 1080:
// the layout hangs from the corners and fits both.
constexpr float kCanvasMatch = 0.5f;
constexpr Vec2 kReference{1920, 1080};

// The tool bar takes the top fifth; the layout hangs below it from this height of the canvas.
// The buttons' places are in their table (WorldView::Controls); the texts hang from the same
// marks.
constexpr float kBelowBar = WorldView::belowBar;
constexpr float kButton = WorldView::hudButton;
constexpr float kButtonStep = WorldView::hudStep;
constexpr float kEdge = WorldView::hudEdge;  // from a screen edge to the centre of a corner button
constexpr float kFirstRow = WorldView::hudFirstRow;

constexpr float kEntrySize = 150;

constexpr Vec2 kDetonator = WorldView::detonatorAt;
constexpr float kDetonatorSize = WorldView::detonatorSize;

engine::Object* NewObject(const std::string& name, engine::Object* parent = nullptr) {
    return engine::Runtime::Current().CreateObject(name, parent);
}

void BuildToolUIEntry(engine::Object& root) {
    root.AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, 0}, {kEntrySize, kEntrySize});
    auto* image = root.AddComponent<engine::UiImage>();
    image->preserveAspect = true;
    auto* button = root.AddComponent<engine::Button>();
    button->targetGraphic = image;
    auto* entry = root.AddComponent<ToolUI>();
    // Long names take two lines rather than running into the neighbours 200 units away.
    engine::UiText* name = style::AddText(&root, "Name", "", style::ToolName(), {0.5f, 0}, {0, -38},
                                          {188, 72}, engine::TextAlignment::UPPER_CENTER);
    entry->nameText = name;
    entry->selectButton = button;
}

// Re-places the HUD's texts whenever the canvas changes shape, so a window resized or a phone
// turned either way gets the layout of its new shape, not the one it started with. It sits on
// the camera ahead of the framing: the frame of a turn, the framing already measures the HUD as
// it now lies.
class HudLayout : public engine::Component {
  public:
    engine::Ref<WorldView> view;
    void Update() override;

  private:
    Vec2 placedFor;
};

// The camera frames the building; on a portrait screen it widens until the island fits across
// and rises so the ground stays at the bottom of the view.
engine::Camera* BuildCamera() {
    engine::Object* object = NewObject("Main Camera");
    object->tag = "MainCamera";
    const Vec2 screen = engine::Input::ScreenSize();
    const float aspect = screen.y > 0 ? screen.x / screen.y : 16.0f / 9.0f;
    const float size = std::max(kWorldCameraSize, 11.0f / std::max(aspect, 0.1f));
    engine::Vec3 at = kWorldCameraPosition;
    at.y += size - kWorldCameraSize;
    object->transform().SetPosition(at);
    auto* camera = object->AddComponent<engine::Camera>();
    camera->orthographicSize = size;
    camera->backgroundColor = {0.03f, 0.05f, 0.14f, 1};
    object->AddComponent<Camera_Script>();
    object->AddComponent<CameraShake_Script>();
    object->AddComponent<HudLayout>();
    // After the zoom control, so a framing's zoom is what the control carries on.
    object->AddComponent<BuildingFraming>();
    return camera;
}

struct ToolBar {
    engine::Object* canvas;
    engine::UiImage* highlight;
};

// The tool bar: a band across the top of the view, the highlight frame at its middle and, once
// the screen starts, one entry per tool.
ToolBar BuildToolCanvas(engine::Camera& camera) {
    engine::Object* object = NewObject("ToolCanvas", &camera.object());
    auto* canvas = object->AddComponent<engine::Canvas>();
    canvas->renderMode = engine::Canvas::RenderMode::WORLD_SPACE;
    canvas->referenceResolution = kReference;
    object->AddComponent<ToolBarCanvas>();

    engine::Object* band = NewObject("Band", object);
    band->AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, ToolBarCanvas::rowY + 40},
                                              {12000, 420});
    auto* bandImage = band->AddComponent<engine::UiImage>();
    bandImage->sprite = style::BarSprite();
    bandImage->raycastTarget = false;

    engine::Object* frame = NewObject("ToolHighlight", object);
    frame->AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, ToolBarCanvas::rowY - 30},
                                               {200, 256});
    auto* highlight = frame->AddComponent<engine::UiImage>();
    highlight->sprite = style::HighlightSprite();
    highlight->raycastTarget = false;
    highlight->enabled = false;
    return {object, highlight};
}

// On a portrait screen the first row of buttons leaves too little room between the menu and
// settings buttons for the score, so the score and the banner hang a row lower, between the
// two columns of buttons, in slightly smaller print. The scene's best sits right under the
// score, the scene's own board under it, the banner under those, the power event's button and
// the factor sliders under it.
// The bucks counter reads from its left end; on a narrow screen it stops short of the
// detonator, which shows on the same row while a remote bomb lies in the world.
struct HudPlaces {
    Vec2 score;  // offset from the middle under the tool bar
    Vec2 scoreSize;
    float scoreFont;
    Vec2 best;
    Vec2 bestSize;
    float bestFont;
    Vec2 board;  // the scene's own board, a line under the best
    Vec2 boardSize;
    float boardFont;
    float bannerTop;    // offset of the banner's top from under the tool bar
    float bannerInset;  // the banner is this much narrower than the canvas
    float bannerHeight;
    engine::TextAlignment bannerAlignment;
    float powerEventY;  // the power event's button, below the banner
    float sliderY;      // the first factor slider, below the power event's button
    float sliderWidth;
    Vec2 bucks;  // the counter's centre from the lower left corner
    float bucksWidth;
};

constexpr float kSliderStep = 180;
constexpr float kBucksLeft = kEdge + 80;

// The places on a canvas of this size (reference pixels).
HudPlaces PlaceHud(Vec2 canvas) {
    HudPlaces p{};
    const float between = canvas.x - 2 * (kEdge + kButton / 2 + 12);
    if (canvas.x >= canvas.y) {
        // Landscape: the banner runs under the score (its front layer is drawn 4 higher), clear
        // of the first row's two left buttons.
        const float bestY = -88 - 42 - 18;
        p.score = {0, -88};
        p.scoreSize = {1000, 84};
        p.scoreFont = style::Score().fontSize;
        p.best = {0, bestY};
        p.bestSize = {600, 36};
        p.bestFont = 30;
        // The board's line takes the banner's upper part: the banner keeps its lower edge, so
        // the power event's button, the sliders and the building's framing stay where they
        // were, and one line of the banner's print still fits.
        const float boardY = bestY - 36;
        p.board = {0, boardY};
        p.boardSize = {900, 32};
        p.boardFont = 25;
        p.bannerTop = boardY - 22;
        p.bannerInset = 560;
        p.bannerHeight = 94 - (bestY - 22 - p.bannerTop);
        p.bannerAlignment = engine::TextAlignment::MIDDLE_CENTER;
    } else {
        const float scoreY = kFirstRow - kButtonStep;
        const float bestY = scoreY - 38 - 16;
        p.score = {0, scoreY};
        p.scoreSize = {between, 76};
        p.scoreFont = 56;
        p.best = {0, bestY};
        p.bestSize = {between, 32};
        p.bestFont = 28;
        // As in landscape, the board's line takes the top of the banner's room.
        const float boardY = bestY - 34;
        p.board = {0, boardY};
        p.boardSize = {between, 30};
        p.boardFont = 24;
        p.bannerTop = boardY - 24;
        p.bannerInset = canvas.x - between;
        p.bannerHeight = 240 - (bestY - 24 - p.bannerTop);
        p.bannerAlignment = engine::TextAlignment::UPPER_CENTER;
    }
    p.powerEventY = p.bannerTop - p.bannerHeight - 63;
    // On a narrow screen the sliders keep between the two columns of buttons.
    p.sliderY = p.powerEventY - 43 - 12 - 85;
    p.sliderWidth = std::min(760.0f, between);
    p.bucksWidth = std::min(520.0f, canvas.x + kDetonator.x - kDetonatorSize / 2 - 10 - kBucksLeft);
    p.bucks = {kBucksLeft + p.bucksWidth / 2, kEdge};
    return p;
}

void PlaceRect(engine::Object& object, Vec2 position, Vec2 size) {
    if (auto* rect = object.GetComponent<engine::UiRect>()) {
        rect->anchoredPosition = position;
        rect->sizeDelta = size;
    }
}

void PlaceSlider(engine::Slider* slider, float y, float width) {
    if (!slider) return;
    constexpr float height = 170;
    engine::Object& object = slider->object();
    PlaceRect(object, {0, y}, {width, height});
    if (auto* panel = object.GetComponent<engine::UiImage>())
        panel->sprite = style::PanelSprite(static_cast<int>(width), static_cast<int>(height));
    if (engine::Object* label = object.FindChild("Label"))
        PlaceRect(*label, {0, -36}, {width - 40, 50});
}

// Puts the texts, the banner, the power event's button, the sliders and the bucks counter where
// they belong on the canvas as it is now. The buttons around the edges hang from the corners and
// need nothing.
void PlaceHudTexts(WorldView& view) {
    const HudPlaces p = PlaceHud(front::CanvasSize());
    if (engine::UiText* score = view.scoreText.Get()) {
        PlaceRect(score->object(), p.score, p.scoreSize);
        score->fontSize = p.scoreFont;
    }
    if (engine::UiText* best = view.bestText.Get()) {
        PlaceRect(best->object(), p.best, p.bestSize);
        best->fontSize = p.bestFont;
    }
    if (engine::UiText* board = view.sceneBoardText.Get()) {
        PlaceRect(board->object(), p.board, p.boardSize);
        board->fontSize = p.boardFont;
    }
    if (engine::UiText* banner = view.explanationText.Get()) {
        // The banner hangs from its top edge on a portrait screen, so a message of several
        // lines grows downward, away from the score.
        PlaceRect(banner->object(), {0, p.bannerTop - p.bannerHeight / 2},
                  {-p.bannerInset, p.bannerHeight});
        banner->alignment = p.bannerAlignment;
        for (engine::Object* layer : banner->object().transform().Children())
            if (auto* text = layer->GetComponent<engine::UiText>())
                text->alignment = p.bannerAlignment;
    }
    if (engine::Button* power = view.explosionEventButton.Get())
        if (auto* rect = power->object().GetComponent<engine::UiRect>())
            rect->anchoredPosition = {0, p.powerEventY};
    PlaceSlider(view.explosionFactorSlider.Get(), p.sliderY, p.sliderWidth);
    PlaceSlider(view.gravityFactorSlider.Get(), p.sliderY - kSliderStep, p.sliderWidth);
    if (engine::UiText* bucks = view.bucksCounterText.Get())
        PlaceRect(bucks->object(), p.bucks, {p.bucksWidth, 64});
}

void HudLayout::Update() {
    WorldView* hud = view.Get();
    const Vec2 canvas = front::CanvasSize();
    if (!hud || canvas == placedFor) return;
    PlaceHudTexts(*hud);
    placedFor = canvas;
}

void BuildBanner(engine::Object* canvas, WorldView& view) {
    // Two layers: a dark copy behind and the bright message on top, nudged up and left, fading
    // together; PlaceHudTexts sizes them.
    engine::Object* back = NewObject("ExplanationText", canvas);
    auto* rect = back->AddComponent<engine::UiRect>();
    rect->anchorMin = {0, kBelowBar};
    rect->anchorMax = {1, kBelowBar};
    view.explanationText = style::AddExplanationBanner(back, engine::TextAlignment::MIDDLE_CENTER);
}

// The big round button: a red dome with its icon and a label above it.
engine::Button* AddRoundButton(engine::Object* parent, const WorldView::Control& c) {
    engine::Object* object = NewObject(c.name, parent);
    object->AddComponent<engine::UiRect>()->Set(c.anchor, c.at, c.size);
    object->AddComponent<engine::UiImage>()->sprite = style::RoundButtonSprite(c.tone);
    engine::Button* button = object->AddComponent<engine::Button>();
    engine::Object* glyph = NewObject("Icon", object);
    glyph->AddComponent<engine::UiRect>()->Stretch(58, 70, 58, 40);
    auto* glyphImage = glyph->AddComponent<engine::UiImage>();
    glyphImage->sprite = style::IconSprite(c.icon);
    glyphImage->preserveAspect = true;
    glyphImage->raycastTarget = false;
    style::AddText(object, "Label", c.label, style::Label(), {0.5f, 1}, {0, 30}, {400, 50});
    return button;
}

// Every button from its row of WorldView::Controls. `hud` holds them all but those that lie on
// the canvas itself (the other-apps button, which stays while the cross-promotion's list hides
// the rest). The square ones come first, then their looks, then the others, as the screen has
// always been put together.
void BuildButtons(engine::Object* hud, engine::Object* canvas, WorldView& view) {
    const auto controls = WorldView::Controls();
    for (const WorldView::Control& c : controls) {
        if (c.kind != WorldView::Control::KIND::ICON) continue;
        view.*c.field = style::AddIconButton(c.onCanvas ? canvas : hud, c.name, c.icon, c.tone,
                                             c.anchor, c.at, c.size.x);
    }

    // The sound and shake buttons show the state they switch.
    auto follow = [](engine::Button* button, Icon on, Icon off, bool (*isOn)()) {
        engine::Object* glyph = button->object().FindChild("Icon");
        if (!glyph) return;
        auto* toggle = glyph->AddComponent<style::ToggleIcon>();
        toggle->onSprite = style::IconSprite(on);
        toggle->offSprite = style::IconSprite(off);
        toggle->isOn = isOn;
    };
    follow(view.muteButton.Get(), Icon::SOUND_ON, Icon::SOUND_OFF,
           [] { return !GameRules::isMuted; });
    follow(view.cameraShakeButton.Get(), Icon::SHAKE_ON, Icon::SHAKE_OFF,
           [] { return !GameRules::isCameraShakeOff; });

    for (const WorldView::Control& c : controls) {
        engine::Button* button = (view.*c.field).Get();
        if (c.kind == WorldView::Control::KIND::ROUND) {
            button = AddRoundButton(c.onCanvas ? canvas : hud, c);
        } else if (c.kind == WorldView::Control::KIND::WIDE) {
            button = style::AddTextButton(c.onCanvas ? canvas : hud, c.name, c.label, c.tone,
                                          c.anchor, c.at, c.size);
        } else {
            // Buttons that lead to screens this build does not have look disabled.
            if (button && c.leadsTo)
                button->interactable = engine::Screens::IsRegistered(c.leadsTo);
            continue;
        }
        if (c.situational) button->object().SetActive(false);
        view.*c.field = button;
    }
}

// The texts are made here and placed by PlaceHudTexts.
void BuildTexts(engine::Object* canvas, WorldView& view) {
    view.scoreText = style::AddText(canvas, "ScoreText", std::string(WorldView::scorePrefix) + "0",
                                    style::Score(), {0.5f, kBelowBar}, {}, {});
    view.bestText =
        style::AddText(canvas, "BestText", "", style::Counter(), {0.5f, kBelowBar}, {}, {});
    view.sceneBoardText =
        style::AddText(canvas, "SceneBoardText", "", style::Counter(), {0.5f, kBelowBar}, {}, {});
    view.bucksCounterText = style::AddText(canvas, "BucksCounterText", "0 Bucks", style::Counter(),
                                           {0, 0}, {}, {}, engine::TextAlignment::MIDDLE_LEFT);
    view.leaderboardText = style::AddText(canvas, "LeaderboardText", "", style::Counter(), {1, 0},
                                          {-kEdge - kButtonStep * 0.8f, kEdge + 82}, {240, 54});
    view.debugText =
        style::AddText(canvas, "DebugText", "", style::Small(), {0.5f, 0}, {0, 24}, {1200, 40});
    view.debugText->wrap = false;
}

// The developer overlay (--debug-overlay): a small dark panel with the watch list on top and
// the DEBUG log lines below it. On a landscape screen it stands left of the building under the
// first row of buttons; on a portrait one, where the building takes the middle, it sits low in
// the left margin above the bucks line, in smaller print.
void BuildDebugOverlay(engine::Object* canvas) {
    const Vec2 screen = engine::Input::ScreenSize();
    const bool portrait = screen.y > screen.x;
    const Vec2 size = portrait ? Vec2{290, 400} : Vec2{440, 440};
    const float lineHeight = portrait ? 19.0f : 23.0f;
    engine::Object* panel = NewObject("DebugPanel", canvas);
    const float left = portrait ? 8 : kEdge + kButton / 2 + 16;
    if (portrait) {
        panel->AddComponent<engine::UiRect>()->Set({0, 0}, {left + size.x / 2, 170 + size.y / 2},
                                                   size);
    } else {
        panel->AddComponent<engine::UiRect>()->Set(
            {0, kBelowBar}, {left + size.x / 2, kFirstRow - 70 - size.y / 2}, size);
    }
    auto* background = panel->AddComponent<engine::UiImage>();
    background->sprite = style::PanelSprite(static_cast<int>(size.x), static_cast<int>(size.y));
    background->raycastTarget = false;
    style::TextStyle small = style::Small();
    small.fontSize = portrait ? 14 : 19;
    const float watchHeight = lineHeight * 15;
    engine::UiText* watch =
        style::AddText(panel, "VarViewerText", "", small, {0.5f, 1}, {0, -12 - watchHeight / 2},
                       {size.x - 24, watchHeight}, engine::TextAlignment::UPPER_LEFT);
    watch->wrap = false;
    const float logHeight = size.y - watchHeight - 36;
    engine::UiText* log =
        style::AddText(panel, "DebugLogText", "", small, {0.5f, 0}, {0, 12 + logHeight / 2},
                       {size.x - 24, logHeight}, engine::TextAlignment::LOWER_LEFT);
    panel->AddComponent<widgets::DEBUG>()->debugText = log;
    panel->AddComponent<VarViewer>()->text = watch;
}

// The "+N" pop-ups rise over the world and under every control: their holder is the HUD's first
// child, drawn before the rest.
void BuildPopups(engine::Object* hud) {
    engine::Object* holder = NewObject("Popups", hud);
    holder->AddComponent<engine::UiRect>()->Stretch();
    auto* popups = holder->AddComponent<ScorePopups>();
    popups->holder = holder;
    const style::TextStyle look = style::Counter();
    popups->color = look.color;
    popups->bold = look.bold;
    popups->effect = look.effect;
    popups->effectColor = look.effectColor;
    popups->effectDistance = look.effectDistance;
}

// The factor sliders stack under the place of the power event's button, so neither covers the
// other when both are up; PlaceHudTexts places and sizes them.
void BuildSliders(engine::Object* canvas, WorldView& view) {
    const HudPlaces p = PlaceHud(front::CanvasSize());
    engine::Slider* explosion = style::AddSlider(canvas, "ExplosionFactorSlider", {0.5f, kBelowBar},
                                                 {}, p.sliderWidth, 0.1f, 10);
    engine::Slider* gravity =
        style::AddSlider(canvas, "GravityFactorSlider", {0.5f, kBelowBar}, {}, p.sliderWidth, 0, 5);
    explosion->object().SetActive(false);
    gravity->object().SetActive(false);
    view.explosionFactorSlider = explosion;
    view.gravityFactorSlider = gravity;
}

// The building keeps clear of every button and line of the HUD that stays on the screen during
// play. Left out are the power event's button and the factor sliders, which the player calls up
// for a moment over the world, and the developer's overlay.
void FrameClearOfHud(engine::Camera& camera, WorldView& view) {
    auto* framing = camera.object().GetComponent<BuildingFraming>();
    if (!framing) return;
    for (const WorldView::Control& c : WorldView::Controls())
        if (engine::Button* button = (view.*c.field).Get(); button && !c.overWorld)
            framing->obstacles.emplace_back(&button->object());
    for (engine::UiText* text :
         {view.scoreText.Get(), view.bestText.Get(), view.sceneBoardText.Get(),
          view.explanationText.Get(), view.bucksCounterText.Get(), view.leaderboardText.Get()})
        if (text) framing->obstacles.emplace_back(&text->object());
}

}  // namespace

float ToolBarCanvas::CanvasScale(float orthographicSize, engine::Vec2 screenSize) {
    if (screenSize.y <= 0) return orthographicSize * 2 / kReference.y;
    const float pixelsPerUnit =
        engine::Canvas::ScaleFactorFor(kReference, kCanvasMatch, screenSize);
    return orthographicSize * 2 / screenSize.y * pixelsPerUnit;
}

void ToolBarCanvas::Start() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    const float scale = CanvasScale(camera->orthographicSize, engine::Input::ScreenSize());
    transform().SetLocalScale({scale, scale});
    transform().SetPosition({0, 0, camera->transform().Position().z + 1});
}

void ToolBarCanvas::Update() {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return;
    const float size = camera->orthographicSize;
    const float scale = CanvasScale(size, engine::Input::ScreenSize());
    transform().SetLocalScale({scale, scale});
    transform().SetLocalPosition({0, (rowViewportY - 0.5f) * 2 * size - rowY * scale, 1});
}

void AddWorldReportFields() {
    using engine::Report;
    using Json = nlohmann::json;
    auto text = [](engine::UiText* (*pick)(WorldView&)) {
        return [pick]() -> Json {
            engine::UiText* ui = WorldView::me ? pick(*WorldView::me) : nullptr;
            return ui ? Json(ui->text) : Json(nullptr);
        };
    };
    Report::AddField("scene", [] {
        const std::string name = DestructionSceneManager::GetReport().scene;
        return name.empty() ? Json(nullptr) : Json(name);
    });
    Report::AddField("blocks", [] { return Json(DestructionSceneManager::GetReport().blocks); });
    Report::AddField("destruction",
                     [] { return Json(DestructionSceneManager::GetReport().destruction); });
    Report::AddField("totalDestruction", [] { return Json(GameRules::totalDestruction); });
    Report::AddField("bucksCount", [] { return Json(GameRules::bucksCount); });
    Report::AddField("tool",
                     [] { return GameRules::tool ? Json(GameRules::tool->name) : Json(nullptr); });
    Report::AddField("tools", [] {
        Json names = Json::array();
        if (!engine::Runtime::Exists()) return names;
        for (Tool* tool : engine::Runtime::Current().FindObjectsOfType<Tool>())
            if (!tool->object().IsBeingDestroyed()) names.push_back(tool->object().name);
        return names;
    });
    Report::AddField("banner", text([](WorldView& v) { return v.explanationText.Get(); }));
    Report::AddField("scoreText", text([](WorldView& v) { return v.scoreText.Get(); }));
    Report::AddField("bestText", text([](WorldView& v) { return v.bestText.Get(); }));
    Report::AddField("sceneBoardText", text([](WorldView& v) { return v.sceneBoardText.Get(); }));
    Report::AddField("bestDestruction",
                     [] { return WorldView::me ? Json(WorldView::me->Best()) : Json(nullptr); });
    Report::AddField("bucksText", text([](WorldView& v) { return v.bucksCounterText.Get(); }));
    Report::AddField("leaderboardText", text([](WorldView& v) { return v.leaderboardText.Get(); }));
    Report::AddField("rank", [] {
        const auto rank = WorldView::me ? WorldView::me->ShownRank() : std::nullopt;
        return rank ? Json(*rank) : Json(nullptr);
    });
    Report::AddField("timesPlayed", [] { return Json(USER::timesPlayed()); });
    Report::AddField("cameraSize", [] {
        engine::Camera* camera = engine::Runtime::Exists() ? engine::Camera::main() : nullptr;
        return camera ? Json(camera->orthographicSize) : Json(nullptr);
    });
    Report::AddField("toasts", [] { return Json(engine::ToastWidget::History()); });
    Report::AddField("popups", [] {
        const ScorePopups* popups = ScorePopups::Instance();
        if (!popups) return Json(nullptr);
        Json live = Json::array();
        for (const ScorePopups::Shown& p : popups->Live())
            live.push_back({{"text", p.text}, {"x", p.screen.x}, {"y", p.screen.y}});
        return live;
    });
    Report::AddField("varViewer", [] {
        const VarViewer* viewer = VarViewer::Instance();
        return viewer && viewer->text ? Json(viewer->Lines()) : Json(nullptr);
    });
}

const engine::Template* RegisterToolUITemplate() {
    if (const engine::Template* existing = engine::Templates::Find(kToolUITemplate))
        return existing;
    return engine::Templates::Register({kToolUITemplate, BuildToolUIEntry});
}

void BuildWorldScreen() {
    RegisterGameContent();
    // The play screen can be the first one shown (started directly); the rules' handlers, the
    // banking of each ended scene among them, must be in place before its scene manager starts.
    // Later calls only read the settings again.
    GameRules::Init();
    engine::Camera* camera = BuildCamera();
    CreateSky();
    BuildWorld();

    engine::Object* assetsObject = NewObject("Assets");
    FillAssets(*assetsObject->AddComponent<Assets>());

    engine::Object* toolHolder = NewObject("ToolHolder");
    engine::Object* particleHolder = NewObject("ParticleHolder");
    NewObject("Effects")->AddComponent<Effects>();
    NewObject("Sounds")->AddComponent<Sounds>();
    NewObject("ToolManager")->AddComponent<ToolManager>();
    // The scene manager starts before the screen controller, so the greeting the controller
    // shows replaces the scene's name on the banner instead of the other way round.
    NewObject("DestructionSceneManager")->AddComponent<DestructionSceneManager>();

    // The tool canvas settles its scale before the controller lays the entries on it.
    const ToolBar bar = BuildToolCanvas(*camera);
    engine::Object* viewObject = NewObject("WorldView");
    auto* view = viewObject->AddComponent<WorldView>();
    view->toolHolder = toolHolder;
    view->particleHolder = particleHolder;
    view->toolCanvas = bar.canvas;
    view->toolHightlight = bar.highlight;

    engine::Object* canvasObject = NewObject("Canvas");
    auto* canvas = canvasObject->AddComponent<engine::Canvas>();
    canvas->matchWidthOrHeight = kCanvasMatch;
    engine::Object* hud = NewObject("HUD", canvasObject);
    hud->AddComponent<engine::UiRect>()->Stretch();
    BuildPopups(hud);
    BuildTexts(hud, *view);
    BuildBanner(hud, *view);
    BuildSliders(hud, *view);
    if (widgets::DEBUG::overlayEnabled) BuildDebugOverlay(hud);
    BuildButtons(hud, canvasObject, *view);
    PlaceHudTexts(*view);
    camera->object().GetComponent<HudLayout>()->view = view;
    FrameClearOfHud(*camera, *view);
    // The other-apps button opens the cross-promotion list over the world, which hides the HUD
    // meanwhile.
    BuildCrossPromotion(view->otherAppsButton.Get(), hud);
}

}  // namespace content
