#include "content/layouts/scene_editor_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "content/blocks.h"
#include "content/game_content.h"
#include "content/layouts/browser_panel.h"
#include "content/layouts/front_layouts.h"
#include "content/sky.h"
#include "content/ui_style.h"
#include "content/world.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/platform/image.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/paint.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/texture.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_rect.h"
#include "views/camera_script.h"
#include "views/editor_view.h"
#include "views/material_ui.h"
#include "views/scene_editor_view.h"
#include "world/assets.h"
#include "world/effects.h"
#include "world/game_rules.h"
#include "world/sounds.h"

namespace content {
namespace {

using engine::Color;
using engine::Vec2;

// As on the world screen: the layout hangs from the corners and fits landscape and portrait.
constexpr float kCanvasMatch = 0.5f;

// The grid covers the building ground of the island and the sky above it.
constexpr float kGridHalfWidth = 20;
constexpr float kGridBottom = -5;
constexpr float kGridTop = 15;
constexpr float kGridZ = 5;  // in front of the sky, behind the ground's pictures and the blocks
constexpr Color kGridLine{1, 1, 1, 0.055f};
constexpr Color kGridUnitLine{1, 1, 1, 0.12f};

constexpr float kEntry = 124;
constexpr float kEntryStep = 146;
constexpr float kPaletteX = EditorView::paletteX;

engine::Object* NewObject(const std::string& name, engine::Object* parent = nullptr) {
    return engine::Runtime::Current().CreateObject(name, parent);
}

std::shared_ptr<engine::Sprite> PixelSprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        engine::Image image(1, 1);
        engine::paint::Fill(image, Color::White());
        return engine::Sprite::Create(engine::Texture::Create(std::move(image), "GridPixel"), 1);
    }();
    return sprite;
}

// The bin's body: a tapered metal can with ribs, drawn at the block sprites' resolution.
std::shared_ptr<engine::Sprite> TrashBodySprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        engine::Image image(128, 150);
        const Color metal{0.55f, 0.62f, 0.7f, 1}, edge{0.16f, 0.19f, 0.25f, 1};
        engine::paint::Polygon(image, {{8, 6}, {120, 6}, {108, 146}, {20, 146}}, edge);
        engine::paint::Polygon(image, {{14, 10}, {114, 10}, {103, 141}, {25, 141}}, metal);
        engine::paint::ShadeLinear(image, {14, 0}, {114, 0}, {1, 1, 1, 0.25f},
                                   {0.05f, 0.07f, 0.12f, 0.35f});
        for (float x : {42.0f, 64.0f, 86.0f})
            engine::paint::Line(image, {x + (64 - x) * 0.1f, 26}, {x, 128}, 6,
                                {0.3f, 0.35f, 0.43f, 1});
        engine::paint::RoundedRect(image, 4, 0, 120, 14, 6, edge);
        return engine::Sprite::Create(engine::Texture::Create(std::move(image), "TrashCanBody"),
                                      kBlockPixelsPerUnit);
    }();
    return sprite;
}

// The lid with its handle; its pivot is the hinge at the left end, so turning it opens the bin.
std::shared_ptr<engine::Sprite> TrashLidSprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        engine::Image image(144, 40);
        const Color metal{0.62f, 0.69f, 0.77f, 1}, edge{0.16f, 0.19f, 0.25f, 1};
        engine::paint::RoundedRectOutline(image, 52, 2, 40, 22, 8, 7, edge);
        engine::paint::RoundedRect(image, 2, 18, 140, 20, 7, edge);
        engine::paint::RoundedRect(image, 6, 21, 132, 14, 5, metal);
        return engine::Sprite::Create(engine::Texture::Create(std::move(image), "TrashCanLid"),
                                      {0, 0, 144, 40}, {0.02f, 0.1f}, kBlockPixelsPerUnit);
    }();
    return sprite;
}

engine::Object* BuildTrashCan() {
    engine::Object* can = NewObject("TrashCan");
    can->AddComponent<engine::SpriteRenderer>()->sprite = TrashBodySprite();
    engine::Object* lid = NewObject("Lid", can);
    lid->transform().SetLocalPosition({-0.55f, 0.56f, -0.01f});
    lid->AddComponent<engine::SpriteRenderer>()->sprite = TrashLidSprite();
    return can;
}

void AddLine(engine::Object* grid, Vec2 centre, Vec2 size, Color color) {
    engine::Object* line = NewObject("GridLine", grid);
    line->transform().SetLocalPosition({centre.x, centre.y, 0});
    line->transform().SetLocalScale(size);
    auto* renderer = line->AddComponent<engine::SpriteRenderer>();
    renderer->sprite = PixelSprite();
    renderer->color = color;
}

// Lines every grid step, whole units a little brighter, so the snap points are easy to read.
void BuildGrid() {
    engine::Object* grid = NewObject("Grid");
    grid->transform().SetPosition({0, 0, kGridZ});
    const float step = EditorView::gridSize;
    const float thin = 0.018f;
    const int columns = static_cast<int>(std::lround(kGridHalfWidth / step));
    for (int i = -columns; i <= columns; ++i) {
        const bool unit = i % 4 == 0;
        AddLine(grid, {i * step, (kGridBottom + kGridTop) / 2},
                {unit ? thin * 1.6f : thin, kGridTop - kGridBottom},
                unit ? kGridUnitLine : kGridLine);
    }
    const int rows = static_cast<int>(std::lround((kGridTop - kGridBottom) / step));
    for (int j = 1; j <= rows; ++j) {
        const bool unit = j % 4 == 0;
        AddLine(grid, {0, kGridBottom + j * step}, {kGridHalfWidth * 2, unit ? thin * 1.6f : thin},
                unit ? kGridUnitLine : kGridLine);
    }
}

engine::Camera* BuildCamera() {
    engine::Object* object = NewObject("Main Camera");
    object->tag = "MainCamera";
    object->transform().SetPosition(kEditorCameraPosition);
    auto* camera = object->AddComponent<engine::Camera>();
    camera->orthographicSize = EditorView::editorZoom;
    camera->backgroundColor = {0.03f, 0.05f, 0.14f, 1};
    object->AddComponent<Camera_Script>();
    return camera;
}

engine::Object* NewCanvas(const std::string& name) {
    engine::Object* object = NewObject(name);
    object->AddComponent<engine::Canvas>()->matchWidthOrHeight = kCanvasMatch;
    return object;
}

// The buttons in the upper right corner (SceneEditorView::cornerButtonWidth) with a margin take
// kRightColumn of the canvas's width from its right edge.
constexpr float kRightColumn = SceneEditorView::cornerButtonWidth + 60;

// On a landscape screen the counter and the banner run across the top, clear of the buttons in
// the upper right corner. A portrait screen is too narrow for that: both move into the room
// left of those buttons, the banner hanging from under the counter and growing downward.
struct TopTexts {
    Vec2 counter, counterSize;
    float counterFont;
    Vec2 banner, bannerSize;
    engine::TextAlignment bannerAlignment;
};

TopTexts PlaceTopTexts() {
    const Vec2 canvas = front::CanvasSize();
    if (canvas.x >= canvas.y) {
        // The banner runs from the palette's right edge to the corner buttons.
        const float left = kPaletteX + 96, right = canvas.x - kRightColumn;
        return {{0, -80},
                {1000, 84},
                style::Score().fontSize,
                {(left + right) / 2 - canvas.x / 2, -196},
                {right - left, 130},
                engine::TextAlignment::MIDDLE_CENTER};
    }
    const float width = canvas.x - kRightColumn - 40;
    const float x = -(kRightColumn - 20) / 2;
    const float bannerHeight = 230;
    return {{x, -80},
            {width, 84},
            56,
            {x, -130 - bannerHeight / 2},
            {width, bannerHeight},
            engine::TextAlignment::UPPER_CENTER};
}

void BuildBanner(engine::Object* canvas, SceneEditorView& view) {
    const TopTexts places = PlaceTopTexts();
    engine::Object* back = NewObject("ExplanationText", canvas);
    back->AddComponent<engine::UiRect>()->Set({0.5f, 1}, places.banner, places.bannerSize);
    view.explanationText = style::AddExplanationBanner(back, places.bannerAlignment);
}

void BuildPalette(engine::Object* canvas) {
    const auto& kinds = BlockKinds();
    const std::vector<const engine::Template*> prefabs = RegisterBlockTemplates();
    const float height = kEntryStep * static_cast<float>(prefabs.size()) + 30;
    engine::Object* panel = NewObject("Palette", canvas);
    panel->AddComponent<engine::UiRect>()->Set({0, 0.5f}, {kPaletteX, -30}, {176, height});
    auto* back = panel->AddComponent<engine::UiImage>();
    back->sprite = style::PanelSprite(176, static_cast<int>(height));
    back->raycastTarget = false;
    for (std::size_t i = 0; i < prefabs.size(); ++i) {
        const std::string name = kinds[i].name;
        engine::Object* entry = NewObject(name + " MaterialUI", panel);
        const float y = height / 2 - 15 - kEntryStep * (static_cast<float>(i) + 0.5f);
        entry->AddComponent<engine::UiRect>()->Set({0.5f, 0.5f}, {0, y}, {kEntry, kEntry});
        auto* image = entry->AddComponent<engine::UiImage>();
        image->sprite = BlockSprite(name);
        image->preserveAspect = true;
        entry->AddComponent<MaterialUI>()->materialPrefab = prefabs[i];
    }
}

// The building surface's buttons, each from its row of EditorView::Controls.
void BuildEditorButtons(engine::Object* editorObject, EditorView& editor) {
    using KIND = EditorView::Control::KIND;
    const bool portrait = front::Portrait();
    for (const EditorView::Control& c : EditorView::Controls()) {
        engine::Object* parent = editorObject;
        if (c.holder) {
            parent = NewObject(c.holder, editorObject);
            parent->AddComponent<engine::UiRect>()->Stretch();
            editor.*c.holderField = parent;
        }
        const Vec2 at{c.at.x, portrait ? c.at.y + c.portraitRaise : c.at.y};
        engine::Button* button =
            c.kind == KIND::WIDE
                ? style::AddTextButton(parent, c.name, c.label, c.tone, c.anchor, at, c.size)
                : style::AddIconButton(parent, c.name, c.icon, c.tone, c.anchor, at, c.size.x);
        if (c.situational) (c.holder ? parent : &button->object())->SetActive(false);
        editor.*c.field = button;
    }
}

// The screen's own buttons, each from its row of SceneEditorView::Controls.
void BuildScreenButtons(engine::Object* viewObject, SceneEditorView& view) {
    for (const SceneEditorView::Control& c : SceneEditorView::Controls())
        view.*c.field =
            style::AddTextButton(viewObject, c.name, c.label, c.tone, c.anchor, c.at, c.size);
}

void BuildEditor(engine::Object* editorObject, EditorView& editor) {
    editorObject->AddComponent<engine::Canvas>()->matchWidthOrHeight = kCanvasMatch;
    BuildPalette(editorObject);
    const TopTexts places = PlaceTopTexts();
    style::TextStyle counter = style::Score();
    counter.fontSize = places.counterFont;
    editor.materialCounterText = style::AddText(
        editorObject, "MaterialCounterText", std::string("0") + EditorView::counterSuffix, counter,
        {0.5f, 1}, places.counter, places.counterSize);
    BuildEditorButtons(editorObject, editor);
}

}  // namespace

void BuildSceneEditorScreen() {
    RegisterGameContent();
    // Set before the camera starts, so the zoom of the screen before does not carry over.
    GameRules::cameraZoom = EditorView::editorZoom;
    BuildCamera();
    CreateSky();
    BuildWorld();
    BuildGrid();
    engine::Object* trashCan = BuildTrashCan();

    engine::Object* assetsObject = NewObject("Assets");
    FillAssets(*assetsObject->AddComponent<Assets>());
    NewObject("Effects")->AddComponent<Effects>();
    NewObject("Sounds")->AddComponent<Sounds>();

    engine::Object* viewObject = NewCanvas("SceneEditorView");
    auto* view = viewObject->AddComponent<SceneEditorView>();
    BuildBanner(viewObject, *view);
    BuildScreenButtons(viewObject, *view);

    engine::Object* editorObject = NewObject("EditorView");
    auto* editor = editorObject->AddComponent<EditorView>();
    editor->trashCan = trashCan;
    BuildEditor(editorObject, *editor);
    view->editor = editorObject;
    // The editor shows first; the panel switch brings up the browser in its place.
    view->browser = BuildBrowserPanel();
}

}  // namespace content
