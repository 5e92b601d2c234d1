/*
 * Builds the scene browser's panel, the row and purchase dialog templates, and the report fields
 * that describe them. The builders create objects, paint or look up their sprites, and store
 * pointers to the parts in BrowserView, SceneUI or SceneBuyUI, which work with them from then on.
 * BuildBrowserPanel registers the row template itself and gives it to the view, while the dialog
 * template reaches a screen through its Assets. The report callbacks keep no pointers of their
 * own: they find the view and the dialog through their static `me` each time they run.
 */
#include "content/layouts/browser_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "content/layouts/front_layouts.h"
#include "content/ui_style.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/platform/image.h"
#include "engine/platform/run_report.h"
#include "engine/render/button.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/texture.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "online/scene_browser.h"
#include "views/browser_view.h"
#include "views/loading_animation.h"
#include "views/scene_buy_ui.h"
#include "views/scene_ui.h"
#include "world/destruction_scene.h"
#include "world/game_rules.h"

namespace content {
namespace {

using engine::Color;
using engine::Vec2;
using style::Icon;
using style::Tone;

// As the editor's own canvases: the layout fits landscape and portrait screens alike.
constexpr float kCanvasMatch = 0.5f;

// Sizes are in canvas units. A row is 40 narrower than the panel, which leaves 20 free on either
// side.
constexpr Vec2 kPanelSize{1000, 880};
constexpr float kPanelY = -30;
constexpr float kHeaderHeight = 120;
constexpr Vec2 kRowSize{960, 96};
// Both sides are scaled by 1.4: 100 becomes 140 and 65 becomes 91.
constexpr Vec2 kIconSize{140, 91};  // the 100 x 65 thumbnail, enlarged in proportion

// Needs a current Runtime, which creates the object. Without a parent the object is a top-level
// one, as the browser's root is.
engine::Object* NewObject(const std::string& name, engine::Object* parent = nullptr) {
    return engine::Runtime::Current().CreateObject(name, parent);
}

// The anchor is a fraction of the parent, with {0, 0} at the bottom left and {1, 1} at the top
// right. The position runs from there to the rect's centre with y upward, so {0.5f, 1} with {0,
// -52} puts the centre 52 below the middle of the top edge.
engine::Object* AddRect(engine::Object* parent, const std::string& name, Vec2 anchor, Vec2 position,
                        Vec2 size) {
    engine::Object* object = NewObject(name, parent);
    object->AddComponent<engine::UiRect>()->Set(anchor, position, size);
    return object;
}

// Takes the image by value and moves it on into the texture, so callers give up their pixels with
// std::move instead of copying them.
std::shared_ptr<engine::Sprite> MakeSprite(engine::Image image, const std::string& name) {
    return engine::Sprite::Create(engine::Texture::Create(std::move(image), name), 100);
}

// Eight dots on a ring, fading round it: turned every frame, it reads as a spinner.
std::shared_ptr<engine::Sprite> SpinnerSprite() {
    // Painted on the first call and kept by the static pointer, so the spinner of every row and of
    // the panel shares one texture. The other sprite functions below work the same way.
    static std::shared_ptr<engine::Sprite> sprite = [] {
        engine::Image image(96, 96);
        for (int i = 0; i < 8; ++i) {
            // Steps of 45 degrees round the centre (48, 48): dot 0 sits at (80, 48) and dot 2 at
            // (48, 80).
            const float angle = static_cast<float>(i) * 3.14159265f / 4;
            const Vec2 at{48 + 32 * std::cos(angle), 48 + 32 * std::sin(angle)};
            // From dot 0 to dot 7 the radius grows from 6 to 10.2 and the alpha from 0.2 to 1. The
            // largest dot reaches 42.2 from the centre, inside the image's half width of 48, so no
            // dot is cut off.
            engine::paint::Disc(image, at, 6 + i * 0.6f,
                                {1, 0.85f, 0.4f, 0.2f + 0.8f * static_cast<float>(i) / 7});
        }
        return MakeSprite(std::move(image), "Spinner");
    }();
    return sprite;
}

// A blank picture: a dim frame with hills and a sun, for a scene without a thumbnail.
std::shared_ptr<engine::Sprite> PlaceholderSprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        // 200 x 130 has the same proportions as kIconSize, so the picture fills a row's icon
        // without distortion.
        engine::Image image(200, 130);
        engine::paint::RoundedRect(image, 0, 0, 200, 130, 10, {0.16f, 0.2f, 0.3f, 1});
        engine::paint::RoundedRectOutline(image, 2, 2, 196, 126, 9, 3, {1, 1, 1, 0.25f});
        const Color shape{1, 1, 1, 0.16f};
        engine::paint::Polygon(image, {{20, 22}, {80, 86}, {120, 44}, {140, 62}, {180, 22}}, shape);
        engine::paint::Disc(image, {150, 96}, 13, shape);
        return MakeSprite(std::move(image), "NoThumbnail");
    }();
    return sprite;
}

// The rows' lighter band, so seven rows read apart.
std::shared_ptr<engine::Sprite> RowSprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        // Painted at exactly the row's size, so changing kRowSize changes the band with it.
        engine::Image image(static_cast<int>(kRowSize.x), static_cast<int>(kRowSize.y));
        engine::paint::RoundedRect(image, 0, 0, kRowSize.x, kRowSize.y, 18, {1, 1, 1, 0.07f});
        return MakeSprite(std::move(image), "BrowserRow");
    }();
    return sprite;
}

// The purchase dialog's card: opaque, so the play screen's texts do not show through it.
std::shared_ptr<engine::Sprite> DialogSprite(int width, int height) {
    // The width and height count on the first call only: the lambda runs once, and a later call
    // with another size gets the first card back. This holds because the dialog is the one user
    // and passes a constant size.
    static std::shared_ptr<engine::Sprite> sprite = [&] {
        engine::Image image(width, height);
        engine::paint::RoundedRect(image, 0, 0, static_cast<float>(width),
                                   static_cast<float>(height), 30, {0.09f, 0.1f, 0.19f, 1});
        // Image y grows upward, so this runs from a faint light at the top edge to a faint shade
        // at the bottom.
        engine::paint::ShadeLinear(image, {0, static_cast<float>(height)}, {0, 0}, {1, 1, 1, 0.06f},
                                   {0, 0, 0, 0.12f});
        // Inset by 2 on each side with the corner radius cut from 30 to 28, so the line follows
        // the card's rounded corners.
        engine::paint::RoundedRectOutline(image, 2, 2, width - 4.0f, height - 4.0f, 28, 4,
                                          {1, 0.77f, 0.14f, 0.8f});
        return MakeSprite(std::move(image), "BuyDialog");
    }();
    return sprite;
}

// Returns the component rather than its object because a row stores the animation itself; the
// panel, which wants the object, calls object() on the result.
LOADINGANIMATION* AddSpinner(engine::Object* parent, const std::string& name, Vec2 position,
                             float size) {
    engine::Object* spinner = AddRect(parent, name, {0.5f, 0.5f}, position, {size, size});
    auto* image = spinner->AddComponent<engine::UiImage>();
    image->sprite = SpinnerSprite();
    // A graphic that is a raycast target catches presses, so decoration turns it off and leaves
    // them to whatever lies beneath.
    image->raycastTarget = false;
    return spinner->AddComponent<LOADINGANIMATION>();
}

// Builds one row into the object the template gives it. The row is anchored to the top of its
// parent at the first row's height, so every instance starts in the same place and rows further
// down have to be moved after they are made. From left to right come the framed thumbnail, the
// counts, the best score, and the report and download buttons.
void BuildSceneUIEntry(engine::Object& root) {
    root.tag = "SceneUI";
    root.AddComponent<engine::UiRect>()->Set({0.5f, 1}, {0, BrowserView::firstRowY}, kRowSize);
    auto* band = root.AddComponent<engine::UiImage>();
    band->sprite = RowSprite();
    auto* ui = root.AddComponent<SceneUI>();
    ui->placeholder = PlaceholderSprite();

    // 8 larger than the icon in each direction, so 4 of the pale frame shows on every side.
    engine::Object* frame =
        AddRect(&root, "IconFrame", {0, 0.5f}, {100, 0}, {kIconSize.x + 8, kIconSize.y + 8});
    auto* frameImage = frame->AddComponent<engine::UiImage>();
    frameImage->color = {0.95f, 0.93f, 0.86f, 1};
    frameImage->raycastTarget = false;
    engine::Object* icon = AddRect(frame, "Icon", {0.5f, 0.5f}, {0, 0}, kIconSize);
    auto* iconImage = icon->AddComponent<engine::UiImage>();
    // A new row shows the blank picture from the start, so the frame is never empty before a
    // thumbnail is set.
    iconImage->sprite = PlaceholderSprite();
    iconImage->raycastTarget = false;
    ui->iconRenderer = iconImage;
    LOADINGANIMATION* spinner = AddSpinner(frame, "LoadingAnimation", {0, 0}, 64);
    // Hidden until the row has something to wait for.
    spinner->object().SetActive(false);
    ui->loadingAnimation = spinner;

    // A copy of the small style, so the changes to its size and colour stay within this row.
    style::TextStyle info = style::Small();
    info.fontSize = 25;
    info.color = style::kWhite;
    ui->infoText = style::AddText(&root, "InfoText", "", info, {0, 0.5f}, {360, 0}, {300, 96},
                                  engine::TextAlignment::MIDDLE_LEFT);
    // The scene's own board: its best and the player's place, between the counts and the
    // buttons.
    style::TextStyle best = info;
    best.fontSize = 22;
    best.color = style::kAmber;
    ui->bestText = style::AddText(&root, "BestText", "", best, {0, 0.5f}, {500, 0}, {150, 96},
                                  engine::TextAlignment::MIDDLE_LEFT);
    // Spans 580 to 700 of the row's 960, and the download button 710 to 940: 10 between the two
    // and 20 to the row's end. Widening either one means moving the other.
    ui->reportButton = style::AddTextButton(&root, "ReportButton", SceneUI::reportLabel, Tone::RED,
                                            {1, 0.5f}, {-320, 0}, {120, 64});
    // AddTextButton takes no font size, so the label is found among the button's children and
    // changed afterwards. The same is done for the other buttons here.
    if (auto* label = ui->reportButton->object().GetComponentInChildren<engine::UiText>())
        label->fontSize = 20;
    // Wide enough for its label in a slightly smaller print than the other buttons', so the
    // word stays on the button.
    ui->downloadButton = style::AddTextButton(&root, "DownloadButton", "DOWNLOAD", Tone::GREEN,
                                              {1, 0.5f}, {-135, 0}, {230, 78});
    if (auto* label = ui->downloadButton->object().GetComponentInChildren<engine::UiText>())
        label->fontSize = 30;

    // The reasons take the place of the counts and buttons while the player picks one.
    engine::Object* reasons = AddRect(&root, "ReportReasons", {1, 0.5f}, {-375, 0}, {740, 96});
    // Spans 215 to 955 of the row, which covers the counts and both buttons but leaves the
    // thumbnail, ending at 174, in view.
    ui->reportReasons = reasons;
    // The buttons are 136 wide, so this step leaves 10 between neighbours.
    constexpr float kReasonStep = 146;
    const std::size_t count = UserMadeScene::reportReasons.size();
    // One pass more than there are reasons: the last one, where i equals count, makes the cancel
    // button.
    for (std::size_t i = 0; i <= count; ++i) {
        const bool cancel = i == count;
        std::string label = cancel ? "CANCEL" : UserMadeScene::reportReasons[i];
        // toupper is undefined for negative values, which a plain char can hold, hence the cast to
        // unsigned char first.
        for (char& c : label) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Centres the whole line, cancel included. With four reasons the five buttons stand at
        // -292, -146, 0, 146 and 292, and their outer edges at 360 fit the group's half width of
        // 370. A fifth reason would push the edges to 433, past the group, so the step or the
        // button width would have to shrink.
        const float x = (static_cast<float>(i) - static_cast<float>(count) / 2) * kReasonStep;
        engine::Button* button =
            style::AddTextButton(reasons, cancel ? "ReasonCancel" : "Reason", label,
                                 cancel ? Tone::BLUE : Tone::RED, {0.5f, 0.5f}, {x, 0}, {136, 64});
        if (auto* text = button->object().GetComponentInChildren<engine::UiText>())
            text->fontSize = 20;
        // Cancel is kept out of reasonButtons, so index i there is the button for
        // reportReasons[i].
        if (cancel)
            ui->reasonCancelButton = button;
        else
            ui->reasonButtons.emplace_back(button);
    }
    reasons->SetActive(false);
}

// Builds the purchase dialog into the template's object: a canvas of its own, a shade across all
// of it, and a card in the middle. The title and cost texts start empty, and their pointers go to
// SceneBuyUI along with the thumbnail and the two buttons.
void BuildSceneBuyDialog(engine::Object& root) {
    auto* canvas = root.AddComponent<engine::Canvas>();
    canvas->matchWidthOrHeight = kCanvasMatch;
    canvas->sortingOrder = 50;  // over the play screen's controls
    auto* ui = root.AddComponent<SceneBuyUI>();
    engine::Object* shade = NewObject("Dim", &root);
    // Stretched over the whole canvas rather than sized, so it covers the screen in any shape.
    shade->AddComponent<engine::UiRect>()->Stretch();
    auto* dim = shade->AddComponent<engine::UiImage>();
    dim->color = {0, 0, 0, 0.6f};  // and catches presses, so nothing under it plays

    constexpr Vec2 size{620, 600};
    engine::Object* dialog = AddRect(&root, "Dialog", {0.5f, 0.5f}, {0, 0}, size);
    // The card is painted at the same 620 x 600 as its rect, so its corners and outline are not
    // stretched.
    dialog->AddComponent<engine::UiImage>()->sprite =
        DialogSprite(static_cast<int>(size.x), static_cast<int>(size.y));
    ui->titleText =
        style::AddText(dialog, "TitleText", "", style::Counter(), {0.5f, 1}, {0, -52}, {560, 64});

    // The extra 12 leaves a border of 6 round the picture. The frame runs from 96 to 328 below the
    // card's top, just under the title, which ends at 84.
    engine::Object* frame =
        AddRect(dialog, "ThumbnailFrame", {0.5f, 1}, {0, -212}, {360 + 12, 220 + 12});
    auto* frameImage = frame->AddComponent<engine::UiImage>();
    frameImage->color = {0.95f, 0.93f, 0.86f, 1};
    frameImage->raycastTarget = false;
    engine::Object* picture = AddRect(frame, "SceneThumbnail", {0.5f, 0.5f}, {0, 0}, {360, 220});
    auto* pictureImage = picture->AddComponent<engine::UiImage>();
    pictureImage->sprite = PlaceholderSprite();
    pictureImage->raycastTarget = false;
    ui->sceneThumbnail = pictureImage;

    // From here on parts are measured up from the card's bottom edge: the buttons fill 28 to 120,
    // the coin 146 to 210 and the caption 212 to 248. The thumbnail frame ends at 272, so there is
    // little room to move anything up.
    engine::Object* coin = AddRect(dialog, "Coin", {0.5f, 0}, {-150, 178}, {64, 64});
    auto* coinImage = coin->AddComponent<engine::UiImage>();
    coinImage->sprite = style::IconSprite(Icon::COIN);
    coinImage->raycastTarget = false;
    style::TextStyle costStyle = style::Counter();
    costStyle.fontSize = 52;
    ui->costText = style::AddText(dialog, "CostText", "", costStyle, {0.5f, 0}, {30, 178},
                                  {300, 70}, engine::TextAlignment::MIDDLE_LEFT);
    style::AddText(dialog, "CostCaption", "price / your bucks", style::Small(), {0.5f, 0}, {0, 230},
                   {400, 36});
    ui->buyButton = style::AddTextButton(dialog, "BuyButton", "BUY", Tone::GREEN, {0.5f, 0},
                                         {-140, 74}, {240, 92});
    ui->cancelButton = style::AddTextButton(dialog, "CancelButton", "CANCEL", Tone::RED, {0.5f, 0},
                                            {140, 74}, {240, 92});
}

// The header's buttons, each from its row of BrowserView::Controls.
void BuildHeaderButtons(engine::Object* panel, BrowserView& view) {
    // The table decides each button's kind, place and look, and which field of the view receives
    // it, so a new header button needs a row there and a field in BrowserView, not code here.
    for (const BrowserView::Control& c : BrowserView::Controls()) {
        engine::Button* button = nullptr;
        if (c.kind == BrowserView::Control::KIND::WIDE) {
            // A wording method, when the row names one, takes precedence over the fixed label. It
            // is called while the panel is still being built, before the view's pageText, rows and
            // status fields are set, so it must not rely on them.
            const std::string label = c.wording ? (view.*c.wording)() : c.label;
            button = style::AddTextButton(panel, c.name, label, c.tone, c.anchor, c.at, c.size);
            // A label size of 0 keeps the button style's own print size.
            if (c.labelSize > 0)
                if (auto* text = button->object().GetComponentInChildren<engine::UiText>())
                    text->fontSize = c.labelSize;
        } else {
            // Icon buttons take a single size, so only the x of the row's size counts.
            button = style::AddIconButton(panel, c.name, c.icon, c.tone, c.anchor, c.at, c.size.x);
            // Only the glyph inside is turned; the button itself stays upright.
            if (c.iconTurn != 0)
                if (engine::Object* glyph = button->object().FindChild("Icon"))
                    glyph->transform().SetLocalRotation(c.iconTurn);
        }
        // c.field is a pointer to a member of BrowserView, so this fills the button field the
        // table row names. The report later reads the sort button from there.
        view.*c.field = button;
    }
}

}  // namespace

// Returns the registered template if there is one, so RegisterGameContent, FillAssets and
// BuildBrowserPanel can each call it in any order and get the same pointer.
const engine::Template* RegisterSceneUITemplate() {
    if (const engine::Template* existing = engine::Templates::Find(kSceneUITemplate))
        return existing;
    return engine::Templates::Register({kSceneUITemplate, BuildSceneUIEntry});
}

// Guarded by name in the same way. FillAssets passes the result on as buyScenePrefab.
const engine::Template* RegisterSceneBuyTemplate() {
    if (const engine::Template* existing = engine::Templates::Find(kSceneBuyTemplate))
        return existing;
    return engine::Templates::Register({kSceneBuyTemplate, BuildSceneBuyDialog});
}

// Builds the canvas and view first, then the scaled panel with its header, page text and rows
// area, filling in the view's pointers on the way. The finished tree is hidden just before it is
// returned.
engine::Object* BuildBrowserPanel() {
    engine::Object* root = NewObject("BrowserView");
    auto* canvas = root->AddComponent<engine::Canvas>();
    canvas->matchWidthOrHeight = kCanvasMatch;
    canvas->sortingOrder = -1;  // under the banner and the play and panel buttons
    auto* view = root->AddComponent<BrowserView>();
    // Registers the row template if nobody has yet, so the panel does not depend on
    // RegisterGameContent having run.
    view->sceneUIPrefab = RegisterSceneUITemplate();

    engine::Object* panel = AddRect(root, "BrowserPanel", {0.5f, 0.5f}, {0, kPanelY}, kPanelSize);
    panel->AddComponent<engine::UiImage>()->sprite =
        style::PanelSprite(static_cast<int>(kPanelSize.x), static_cast<int>(kPanelSize.y));
    // A tall phone's canvas is narrower than the panel: the whole panel shrinks to fit, rows,
    // buttons and all, rather than losing its edges.
    const float fit = std::min(1.0f, (front::CanvasSize().x - 40) / kPanelSize.x);
    // The 40 keeps a margin of 20 on either side: a canvas 840 wide gives a scale of 0.8, and from
    // 1040 up the panel keeps its full size. The scale sits on the panel, so children are laid out
    // in unscaled units.
    panel->transform().SetLocalScale({fit, fit});

    BuildHeaderButtons(panel, *view);
    view->pageText = style::AddText(panel, "PageText", BrowserView::PageText(0), style::Label(),
                                    {0.5f, 1}, {70, -64}, {300, 60});

    // Room for exactly one page of rows, so changing the step or the page size resizes the area
    // too.
    const float rowsHeight = BrowserView::rowStep * BrowserView::pageSize;
    // The position is the area's centre, so half its height is added to put its top edge right
    // under the header. If the rows took 700, the centre would lie 470 below the panel's top and
    // the area would span 120 to 820.
    engine::Object* rows = AddRect(panel, "Rows", {0.5f, 1}, {0, -kHeaderHeight - rowsHeight / 2},
                                   {kRowSize.x, rowsHeight});
    view->rows = rows;
    view->statusText =
        style::AddText(rows, "StatusText", "", style::Label(), {0.5f, 0.5f}, {0, -10}, {900, 80});
    // Stands above the status text: the spinner covers 42 to 138 over the centre, while the text
    // ends at 30.
    view->statusSpinner = &AddSpinner(rows, "StatusSpinner", {0, 90}, 96)->object();
    view->statusSpinner->SetActive(false);

    root->SetActive(false);
    return root;
}

// Registers two callbacks that capture nothing and look up the current view or dialog on each run,
// so they stay valid when a screen and its objects are replaced.
void AddBrowserReportFields() {
    using engine::Report;
    using Json = nlohmann::json;
    Report::AddField("browser", []() -> Json {
        BrowserView* view = BrowserView::me;
        // With no browser on the current screen the whole field is null, which a reader can tell
        // from a browser that is merely hidden, where "shown" is false.
        if (!view) return nullptr;
        const auto list = SceneBrowser::GetScenes();
        // Made an array explicitly, so a page without rows reports [] and not null.
        Json entries = Json::array();
        for (SceneUI* entry : view->Entries()) {
            // Wrapping both branches in Json gives them one type, so a missing scene or text comes
            // out as null instead of being turned into a string. The keys are present either way.
            entries.push_back({
                {"name", entry->scene ? Json(entry->scene->name) : Json(nullptr)},
                {"infoText", entry->infoText ? Json(entry->infoText->text) : Json(nullptr)},
                {"icon", SceneUI::IconStateName(entry->iconState())},
                {"bestText", entry->bestText ? Json(entry->bestText->text) : Json(nullptr)},
                {"reported", entry->scene && UserMadeScene::WasReported(entry->scene->name)},
            });
        }
        // Null both when the view has no sort button and when the button has no text below it;
        // "sortText" is null in either case.
        engine::UiText* sortLabel =
            view->sortButton ? view->sortButton->object().GetComponentInChildren<engine::UiText>()
                             : nullptr;
        return {
            {"shown", view->object().ActiveInHierarchy()},
            {"filter", SceneBrowser::FilterName(view->currentFilter())},
            {"page", view->page()},
            {"pageText", view->pageText ? Json(view->pageText->text) : Json(nullptr)},
            {"sortText", sortLabel ? Json(sortLabel->text) : Json(nullptr)},
            {"isReady", SceneBrowser::isReady()},
            {"queryFailed", SceneBrowser::queryFailed()},
            {"listCount", list ? list->size() : 0},
            {"more", SceneBrowser::hasMore()},
            {"status", view->statusText ? Json(view->statusText->text) : Json(nullptr)},
            {"entries", entries},
            {"hasDownloaded", BrowserView::hasDownloaded},
        };
    });
    Report::AddField("buyDialog", []() -> Json {
        SceneBuyUI* dialog = SceneBuyUI::me;
        // A dialog being destroyed can still be found through `me`, so it counts as closed and
        // lastState is reported instead.
        const bool open = dialog && !dialog->object().IsBeingDestroyed();
        // An open dialog reports the text it really shows. Without one, the cost text is worked
        // out from the static cost and the player's bucks, so "costText", "cost" and "canBuy" have
        // values whether or not a dialog is up; only "scene" becomes null.
        return {
            {"state", open ? "open" : SceneBuyUI::StateName(SceneBuyUI::lastState)},
            {"scene", open && dialog->scene ? Json(dialog->scene->name) : Json(nullptr)},
            {"costText", open && dialog->costText
                             ? Json(dialog->costText->text)
                             : Json(SceneBuyUI::CostText(SceneBuyUI::cost, GameRules::bucksCount))},
            {"cost", SceneBuyUI::cost},
            {"bucks", GameRules::bucksCount},
            {"canBuy", SceneBuyUI::CanBuy(SceneBuyUI::cost, GameRules::bucksCount)},
        };
    });
}

}  // namespace content
