// The tool bar entries: naming, wiring, fading by position, choosing and putting away.
#include "views/tool_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/layouts/world_layout.h"
#include "content/tools.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/render/button.h"
#include "engine/render/camera.h"
#include "engine/render/ui_graphic.h"
#include "tools/tool_templates.h"
#include "views/fade.h"
#include "views/world_view.h"
#include "world/game_rules.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

using engine::Vec3;

struct NameCase {
    std::string templateName;
    std::string entryName;
};
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.templateName;
}

class EntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, DropEveryToolAndAddUi) {
    EXPECT_EQ(ToolUI::EntryName(GetParam().templateName), GetParam().entryName);
}

INSTANTIATE_TEST_SUITE_P(ToolUI, EntryNames,
                         ::testing::Values(NameCase{"BombTool", "Bomb UI"},
                                           NameCase{"MegaDynamiteTool", "MegaDynamite UI"},
                                           NameCase{"Basketball", "Basketball UI"},
                                           NameCase{"ToolBoxTool", "Box UI"},
                                           NameCase{"TTooloolTool", "Tool UI"}),
                         [](const auto& info) { return info.param.templateName; });

// A 16:9 screen, a camera at the origin and a bar of entries on a canvas scaled like the play
// screen's, a banner and the highlight. The screen controller is there only for its `me` and
// fields: its object stays inactive, so it never starts.
class ToolUITest : public ::testing::Test {
  protected:
    ToolUITest() {
        engine::Input::MutableState().screenSize = {1920, 1080};
        engine::Object* cameraObject = runtime.CreateObject("Main Camera");
        cameraObject->tag = "MainCamera";
        camera = cameraObject->AddComponent<engine::Camera>();
        camera->orthographicSize = 5;

        engine::Object* viewObject = runtime.CreateObject("WorldView");
        viewObject->SetActive(false);
        view = viewObject->AddComponent<WorldView>();
        engine::Object* bannerObject = runtime.CreateObject("Banner");
        auto* banner = bannerObject->AddComponent<engine::UiText>();
        bannerObject->AddComponent<FADE>()->kind = FADE::FADABLECOMPONENT::TEXT;
        view->explanationText = banner;
        auto* highlight = runtime.CreateObject("Highlight")->AddComponent<engine::UiImage>();
        highlight->enabled = false;
        view->toolHightlight = highlight;

        canvas = runtime.CreateObject("ToolCanvas");
        canvas->transform().SetLocalScale({kScale, kScale});
        content::RegisterToolTemplates();
        entryTemplate = content::RegisterToolUITemplate();
    }

    // An entry for `tool` at canvas x, started.
    ToolUI* Entry(const engine::Template* tool, float x) {
        engine::Object* entry = runtime.Instantiate(*entryTemplate, {}, 0, canvas);
        entry->transform().SetLocalPosition({x, 400, 0});
        auto* ui = entry->GetComponent<ToolUI>();
        ui->toolPrefab = tool;
        runtime.Frame(1.0 / 60);
        return ui;
    }
    static const engine::Template* Tool(const char* name) { return engine::Templates::Find(name); }
    float Alpha(ToolUI* ui) { return ui->object().GetComponent<engine::UiImage>()->color.a; }
    float ViewportX(ToolUI* ui) {
        return camera->WorldToViewportPoint(ui->transform().Position()).x;
    }

    static constexpr float kScale = 0.0185f;
    engine::Runtime runtime;
    engine::Camera* camera = nullptr;
    WorldView* view = nullptr;
    engine::Object* canvas = nullptr;
    const engine::Template* entryTemplate = nullptr;
};

TEST_F(ToolUITest, StartNamesTheEntryAndTakesTheToolsTextsAndPicture) {
    ToolUI* ui = Entry(Tool("BombTool"), 0);
    const ToolDescription* description = ToolTemplates::Find(*Tool("BombTool"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(ui->object().name, "Bomb UI");
    EXPECT_EQ(ui->nameText->text, description->toolName);
    EXPECT_EQ(ui->object().GetComponent<engine::UiImage>()->sprite, description->sprite);
    EXPECT_EQ(WorldView::Swipe.CountOf(ui, &ToolUI::OnSwipe), 1u);

    ui->selectButton->Click();
    EXPECT_EQ(GameRules::tool, Tool("BombTool"));
}

// Opaque in the middle of the view, clear a quarter of the width from either edge, below zero
// at the edges; the name keeps its amber and follows the same alpha.
TEST_F(ToolUITest, FadesByViewportX) {
    ToolUI* ui = Entry(Tool("NukeTool"), 0);
    const float halfWidth = camera->orthographicSize * camera->Aspect();
    for (auto [viewportX, alpha] :
         {std::pair{0.5f, 1.0f}, {0.25f, 0.0f}, {0.75f, 0.0f}, {0.0f, -1.0f}, {1.0f, -1.0f}}) {
        Vec3 at = ui->transform().Position();
        at.x = (viewportX - 0.5f) * 2 * halfWidth;
        ui->transform().SetPosition(at);
        ui->SetColor();
        EXPECT_NEAR(Alpha(ui), alpha, 1e-4f) << viewportX;
        const engine::Color name = ui->nameText->color;
        EXPECT_EQ(name.r, 1.0f);
        EXPECT_EQ(name.g, 0.766f);
        EXPECT_EQ(name.b, 0.137f);
        EXPECT_NEAR(name.a, alpha, 1e-4f);
    }
}

TEST_F(ToolUITest, ASwipeMovesEveryEntryAndRecoloursIt) {
    ToolUI* a = Entry(Tool("BombTool"), 0);
    ToolUI* b = Entry(Tool("NukeTool"), 200);
    const float before = Alpha(b);
    const float gap = b->transform().Position().x - a->transform().Position().x;
    WorldView::Swipe.Raise(-1.5f);
    EXPECT_NEAR(a->transform().Position().x, -1.5f, 1e-5f);
    EXPECT_NEAR(b->transform().Position().x - a->transform().Position().x, gap, 1e-5f);
    EXPECT_GT(Alpha(b), before);  // b came nearer the middle
}

TEST_F(ToolUITest, ChoosingCentresTheEntryExactlyAndShowsTheInstruction) {
    ToolUI* a = Entry(Tool("BombTool"), -200);
    ToolUI* b = Entry(Tool("DynamiteTool"), 200);
    WorldView::Swipe.Raise(0.123457f);  // the bar was scrolled some odd amount
    const float gap = b->transform().Position().x - a->transform().Position().x;

    b->OnClick();
    EXPECT_EQ(GameRules::tool, Tool("DynamiteTool"));
    EXPECT_TRUE(view->toolHightlight->enabled);
    EXPECT_EQ(b->transform().Position().x, 0.0f);
    EXPECT_NEAR(b->transform().Position().x - a->transform().Position().x, gap, 1e-4f);
    EXPECT_NEAR(ViewportX(b), 0.5f, 1e-6f);
    EXPECT_EQ(view->explanationText->text, ToolTemplates::Find(*Tool("DynamiteTool"))->instruction);
    EXPECT_EQ(view->explanationText->object().GetComponent<FADE>()->duration, 2.5f);

    a->OnClick();  // another tool: the highlight stays, the bar recentres on it
    EXPECT_EQ(GameRules::tool, Tool("BombTool"));
    EXPECT_TRUE(view->toolHightlight->enabled);
    EXPECT_EQ(a->transform().Position().x, 0.0f);
}

int toolChanges = 0;
void CountToolChange() {
    ++toolChanges;
}

TEST_F(ToolUITest, TappingTheChosenEntryPutsTheToolAway) {
    GameRules::ToolChanged.Subscribe(&CountToolChange);
    ToolUI* ui = Entry(Tool("UfoTool"), 0);
    ui->OnClick();
    ui->OnClick();
    EXPECT_EQ(GameRules::tool, nullptr);
    EXPECT_FALSE(view->toolHightlight->enabled);
    EXPECT_EQ(toolChanges, 0);  // choosing is not instantiating
}

// A template nobody described still gets its entry name and stays silent otherwise.
TEST_F(ToolUITest, AStandInTemplateWithoutToolInItsName) {
    const engine::Template* standIn = engine::Templates::Register({"Anvil", nullptr});
    ToolUI* ui = Entry(standIn, 0);
    EXPECT_EQ(ui->object().name, "Anvil UI");
    EXPECT_EQ(ui->nameText->text, "");
    ui->OnClick();
    EXPECT_EQ(GameRules::tool, standIn);
}

TEST_F(ToolUITest, ADestroyedEntryLeavesTheSwipe) {
    ToolUI* ui = Entry(Tool("BombTool"), 0);
    runtime.Destroy(&ui->object());
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(WorldView::Swipe.Count(), 0u);
}

}  // namespace
