/*
 * Checks the on-screen debug log, the list of watched global values and the Test component inside
 * a live runtime. The log is driven through static calls that find the current panel, while the
 * watch list copies game and user values during a frame and then builds its text from the copies.
 * Destroyed objects are given one more frame before their absence is checked. The overlay switch,
 * the game values and the rule subscriptions are global and not tied to one runtime.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/platform/data_directory.h"
#include "engine/render/ui_graphic.h"
#include "online/user.h"
#include "views/debug.h"
#include "views/test_component.h"
#include "views/var_viewer.h"
#include "world/game_rules.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

class DebugOverlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep test processes that run at the same time out of each
        // other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("smashwick-debug-" + std::to_string(rd()) + std::to_string(rd()));
        engine::DataDirectory::Set(folder);
    }
    void TearDown() override {
        std::error_code ec;
        // The error code overload reports a failed removal through ec instead of throwing, so
        // cleanup cannot fail the test.
        std::filesystem::remove_all(folder, ec);
    }
    engine::UiText* NewText(const std::string& name) {
        return runtime.CreateObject(name)->AddComponent<engine::UiText>();
    }

    std::filesystem::path folder;
    engine::Runtime runtime;
};

// Adding ends each entry with a newline, setting replaces the whole text without one, and
// resetting empties it whatever argument is passed.
TEST_F(DebugOverlayTest, TheLogAppendsSetsAndResets) {
    auto* debug = runtime.CreateObject("DEBUG")->AddComponent<widgets::DEBUG>();
    debug->debugText = NewText("DebugText");
    widgets::DEBUG::AddDebugLog("first");
    widgets::DEBUG::AddDebugLog("second");
    EXPECT_EQ(debug->debugText->text, "first\nsecond\n");
    widgets::DEBUG::SetDebugLog("only");
    EXPECT_EQ(debug->debugText->text, "only");
    widgets::DEBUG::ResetDebugLog("ignored");
    EXPECT_EQ(debug->debugText->text, "");
}

TEST_F(DebugOverlayTest, WithoutALivePanelTheOperationsDoNothing) {
    // No DEBUG at all, then one without a text, then one whose text is gone.
    widgets::DEBUG::AddDebugLog("nobody");
    auto* debug = runtime.CreateObject("DEBUG")->AddComponent<widgets::DEBUG>();
    widgets::DEBUG::SetDebugLog("no text");
    engine::UiText* text = NewText("DebugText");
    debug->debugText = text;
    // The panel's debugText is not cleared by hand, so the panel itself has to notice that its
    // text no longer exists.
    engine::Destroy(&text->object());
    runtime.Frame(1.0 / 60);
    widgets::DEBUG::AddDebugLog("text gone");
    engine::Destroy(&debug->object());
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(widgets::DEBUG::Instance(), nullptr);
    widgets::DEBUG::ResetDebugLog();
}

TEST_F(DebugOverlayTest, WithoutTheOverlayAWatchListIsGoneBeforeItsFirstFrame) {
    // The switch keeps its value after the test, so both watch list tests set it before they
    // create a viewer.
    widgets::DEBUG::overlayEnabled = false;
    GameRules::bucksCount = 77;
    engine::Object* object = runtime.CreateObject("VarViewer");
    // A Ref can be tested after its component is destroyed, where a raw pointer would dangle.
    engine::Ref<VarViewer> viewer = object->AddComponent<VarViewer>();
    runtime.Frame(1.0 / 60);
    EXPECT_FALSE(viewer);
    EXPECT_EQ(VarViewer::Instance(), nullptr);
}

TEST_F(DebugOverlayTest, TheWatchListMirrorsTheGlobalValuesEveryFrame) {
    widgets::DEBUG::overlayEnabled = true;
    auto* viewer = runtime.CreateObject("VarViewer")->AddComponent<VarViewer>();
    viewer->text = NewText("VarViewerText");
    // Before the first frame the viewer still holds its own defaults, not the global values.
    EXPECT_EQ(viewer->cameraZoom, 6.5f);
    EXPECT_FALSE(viewer->userID);
    GameRules::cameraZoom = 9.25f;
    // Too large for 32 bits, so a narrower copy anywhere on the way to the printed line would
    // show.
    GameRules::bucksCount = 5000000000LL;
    GameRules::friction = 0.5f;
    USER::sessions(3);
    USER::userID("0123");
    viewer->isEditingAllowed = false;
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(viewer->cameraZoom, 9.25f);
    EXPECT_EQ(viewer->bucksCount, 5000000000LL);
    EXPECT_EQ(viewer->sessions, 3);
    EXPECT_EQ(viewer->userID, "0123");
    EXPECT_FALSE(viewer->isEditingAllowed) << "it mirrors nothing";
    EXPECT_EQ(viewer->explosionFactor, 1.0f);

    // Changing a value after the first copy proves that later frames read it again.
    USER::sessions(4);
    runtime.Frame(1.0 / 60);
    const auto lines = viewer->Lines();
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines.front(), "cameraZoom: 9.25");
    EXPECT_EQ(lines[4], "sessions: 4");
    EXPECT_EQ(lines[11], "bucksCount: 5000000000");
    EXPECT_EQ(lines.back(), "explosionFactor: 1");
    // The cut at 35 characters falls inside the word True, which is enough to show how a bool is
    // printed and that lines are joined by a newline.
    EXPECT_EQ(viewer->text->text.substr(0, 35), "cameraZoom: 9.25\nisZoomAllowed: Tru");

    // The narrow panel shows the start of a long player id; the lines keep it whole.
    USER::userID("0123456789abcdef");
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(viewer->Lines()[3], "userID: 0123456789abcdef");
    // Only the first eight characters of the id remain, followed by three dots. The newlines on
    // both sides make the search match the whole line.
    EXPECT_NE(viewer->text->text.find("\nuserID: 01234567...\n"), std::string::npos);
}

// The game's rules subscribe once per process. A Test that finds them in place must leave them
// there; one that brought them up takes them down again.
TEST_F(DebugOverlayTest, ATestLeavesTheGamesSubscriptionsAsItFoundThem) {
    GameRules::Init();
    const std::size_t sceneChanged = GameRules::SceneChanged.Count();
    const std::size_t removeTool = GameRules::RemoveTool.Count();
    const std::size_t friction = GameRules::SetMaterialFriction.Count();
    engine::Object* object = runtime.CreateObject("Test");
    // The leading colons are needed because the fixture derives from testing::Test, whose name
    // hides the global Test inside these bodies.
    object->AddComponent<::Test>();
    runtime.Frame(1.0 / 60);
    engine::Destroy(object);
    runtime.Frame(1.0 / 60);
    EXPECT_EQ(GameRules::SceneChanged.Count(), sceneChanged);
    // Exactly one handler means the component neither subscribed a second time nor removed the
    // existing subscription.
    EXPECT_EQ(GameRules::SceneChanged.CountOf(&GameRules::OnSceneChanged), 1u);
    EXPECT_EQ(GameRules::RemoveTool.Count(), removeTool);
    EXPECT_EQ(GameRules::SetMaterialFriction.Count(), friction);
}

TEST_F(DebugOverlayTest, ATestThatBroughtUpTheRulesTakesThemDown) {
    engine::Object* object = runtime.CreateObject("Test");
    object->AddComponent<::Test>();
    // The subscription is there before any frame has run, so adding the component is enough to
    // bring up the rules.
    EXPECT_EQ(GameRules::SceneChanged.CountOf(&GameRules::OnSceneChanged), 1u);
    runtime.Frame(1.0 / 60);
    EXPECT_TRUE(object->GetComponent<::Test>()->IsInvoking("InvokedTest"));
    engine::Destroy(object);
    runtime.Frame(1.0 / 60);
    // The zero counts rest on the rules being absent when the component was added; had it found
    // them in place, it would have left them.
    EXPECT_EQ(GameRules::SceneChanged.CountOf(&GameRules::OnSceneChanged), 0u);
    EXPECT_EQ(GameRules::SetMaterialFriction.CountOf(&GameRules::OnSetMaterialFriction), 0u);
}

}  // namespace
