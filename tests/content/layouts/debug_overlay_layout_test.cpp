// The developer overlay on the play screen: only with the switch, and the world screen's own
// debug lines, which do nothing without a play screen.
#include <gtest/gtest.h>

#include "content/game_content.h"
#include "content/layouts/world_layout.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/run_report.h"
#include "engine/platform/settings.h"
#include "engine/render/ui_system.h"
#include "testsupport/temp_folder.h"
#include "views/debug.h"
#include "views/var_viewer.h"
#include "views/world_view.h"

#include "engine/core/macro_names.h"  // last: DEBUG and TEXT below are ours

namespace {

// Fixture that loads the play screen with or without the overlay. Loading sits in Open rather than
// in the constructor so that each test picks the switch first and can act before a screen exists.
// The physics world is built from the runtime, so it must stay declared after it.
class DebugOverlayScreenTest : public ::testing::Test {
  protected:
    void Open(bool overlay) {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        // Static, so it keeps its value from one test to the next; each Open sets it, and does so
        // before the screen is loaded.
        widgets::DEBUG::overlayEnabled = overlay;
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
        engine::Screens::Load(content::kWorldScreen);
        for (int i = 0; i < 3; ++i) runtime.Frame(1.0 / 60);
    }
    // The runtime holds a pointer to ui, which is destroyed before it, so ui is taken out first.
    // TearDown also runs when an ASSERT ends a test early.
    void TearDown() override { runtime.RemoveSystem(&ui); }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
};

TEST_F(DebugOverlayScreenTest, WithoutTheSwitchThereIsNoPanel) {
    Open(false);
    EXPECT_EQ(engine::Runtime::Current().Find("DebugPanel"), nullptr);
    EXPECT_EQ(VarViewer::Instance(), nullptr);
    EXPECT_TRUE(engine::Report::Build()["varViewer"].is_null());
    // Passes simply by returning, with no log to write to.
    widgets::DEBUG::AddDebugLog("goes nowhere");
}

TEST_F(DebugOverlayScreenTest, TheSwitchShowsTheWatchListAndTheLog) {
    Open(true);
    ASSERT_NE(engine::Runtime::Current().Find("DebugPanel"), nullptr);
    ASSERT_NE(VarViewer::Instance(), nullptr);
    const auto lines = engine::Report::Build()["varViewer"];
    ASSERT_TRUE(lines.is_array());
    // Guards the index 11 below, the twelfth line of the list.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[11], "bucksCount: 0");
    // The first 11 characters are the label with its colon; the zoom value after it is left open.
    EXPECT_EQ(VarViewer::Instance()->text->text.substr(0, 11), "cameraZoom:");
    widgets::DEBUG::AddDebugLog("boom");
    ASSERT_NE(widgets::DEBUG::Instance(), nullptr);
    EXPECT_EQ(widgets::DEBUG::Instance()->debugText->text, "boom\n");
}

TEST_F(DebugOverlayScreenTest, TheWorldScreensDebugLines) {
    // Must be dropped, not queued: the exact text expected further down has no trace of it.
    WorldView::AddDebugLog("before any play screen");
    Open(false);
    ASSERT_NE(WorldView::me, nullptr);
    WorldView::AddDebugLog("one");
    WorldView::AddDebugLog("two");
    EXPECT_EQ(WorldView::me->debugText->text, "one\ntwo\n");
    // Replaces the whole text and adds no newline, where AddDebugLog appends its line with one.
    WorldView::SetDebugLog("only");
    EXPECT_EQ(WorldView::me->debugText->text, "only");
}

}  // namespace
