// Where the cross-promotion lives in the screens: the panel on the play screen behind its
// other-apps button, the invitation and the supporter button on the intro, the install
// registration on the consent screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/game_content.h"
#include "content/layouts/front_layouts.h"
#include "content/layouts/world_layout.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/files.h"
#include "engine/platform/settings.h"
#include "engine/render/canvas.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/ui_graphic.h"
#include "engine/render/ui_system.h"
#include "engine/render/ui_tree.h"
#include "online/appregistration.h"
#include "promotion/crosspromotion.h"
#include "promotion/fezzit_invitation.h"
#include "promotion/patreon.h"
#include "testsupport/temp_folder.h"
#include "views/intro_view.h"
#include "views/world_view.h"

namespace {

// Loads whole registered screens into a runtime with UI and physics, so the tests see the objects
// where the screen layouts put them and not in a hand-built copy.
class PromotionScreensTest : public ::testing::Test {
  protected:
    // Data folder, settings and input are static state, so each test points them at its own folder
    // and clears the input before a screen loads. Content is registered here because Load finds
    // screens by name.
    PromotionScreensTest() {
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        runtime.AddSystem(&ui);
        content::RegisterGameContent();
    }
    // The runtime was given the address of ui, so ui is taken out before the members are
    // destroyed.
    ~PromotionScreensTest() override { runtime.RemoveSystem(&ui); }
    void Load(const char* screen) {
        engine::Screens::Load(screen);
        // Three frames give the scripts of the loaded screen time to start before a test looks at
        // them.
        for (int i = 0; i < 3; ++i) runtime.Frame(1.0 / 60);
    }

    // The order matters: physics is built from runtime and must follow it, and folder comes first
    // so that it outlives the members below.
    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
};

TEST_F(PromotionScreensTest, PlayScreenPanelOpensWithTheOtherAppsButton) {
    Load(content::kWorldScreen);
    ASSERT_NE(WorldView::me, nullptr);
    ASSERT_NE(CROSSPROMOTION::me, nullptr);
    // Panel and view must hold the very same button, or the click below would not reach the panel.
    EXPECT_EQ(CROSSPROMOTION::me->showButton.Get(), WorldView::me->otherAppsButton.Get());
    WorldView::me->otherAppsButton->Click();
    for (int i = 0; i < 20; ++i) runtime.Frame(1.0 / 60);
    EXPECT_EQ(runtime.FindObjectsWithTag(CROSSPROMOTION::kTag).size(), 8u);
}

// The play screen's canvas draws after the list's world-space canvas, so while the list is open
// nothing of it shows but the button that closes the list, which wears a cross meanwhile.
TEST_F(PromotionScreensTest, TheOpenListHidesThePlayScreensHudButTheCloseButton) {
    Load(content::kWorldScreen);
    WorldView* view = WorldView::me;
    ASSERT_NE(view, nullptr);
    engine::Object& apps = view->otherAppsButton->object();
    engine::UiImage* icon = apps.FindChild("Icon")->GetComponent<engine::UiImage>();
    // Kept from before the click as the reference for both later comparisons: different while the
    // list is open, the same again once it is closed.
    const auto appsIcon = icon->sprite;
    // Collects names in visiting order, so the comparisons fix the order too: the button comes
    // before its child icon. Objects on a world-space canvas are passed over, which keeps the
    // list's own entries out, and so are objects without a graphic.
    auto shownOnTheScreenCanvas = [&] {
        std::vector<std::string> names;
        engine::ui::ForEachUiObject(
            engine::Input::ScreenSize(), [&](engine::Object& o, const engine::UiFrame& f) {
                if (f.canvas->renderMode != engine::Canvas::RenderMode::SCREEN_SPACE) return;
                if (o.GetComponent<engine::UiGraphic>()) names.push_back(o.name);
            });
        return names;
    };

    view->otherAppsButton->Click();
    runtime.Frame(1.0 / 60);  // before the entries are drawn, the HUD is gone already
    EXPECT_EQ(shownOnTheScreenCanvas(), (std::vector<std::string>{"OtherAppsButton", "Icon"}));
    // The HUD is checked a second time once the entries exist, so their arrival must not bring any
    // of it back.
    for (int i = 0; i < 20; ++i) runtime.Frame(1.0 / 60);
    ASSERT_EQ(runtime.FindObjectsWithTag(CROSSPROMOTION::kTag).size(), 8u);
    EXPECT_EQ(shownOnTheScreenCanvas(), (std::vector<std::string>{"OtherAppsButton", "Icon"}));
    EXPECT_FALSE(view->scoreText->object().ActiveInHierarchy());
    EXPECT_FALSE(view->explanationText->object().ActiveInHierarchy());
    EXPECT_NE(icon->sprite, appsIcon);

    // The same button closes the list, and a single frame has to be enough to restore the HUD and
    // the icon.
    view->otherAppsButton->Click();
    runtime.Frame(1.0 / 60);
    EXPECT_TRUE(view->scoreText->object().ActiveInHierarchy());
    EXPECT_TRUE(view->explanationText->object().ActiveInHierarchy());
    EXPECT_TRUE(view->menuButton->object().ActiveInHierarchy());
    EXPECT_EQ(icon->sprite, appsIcon);
}

TEST_F(PromotionScreensTest, IntroCarriesTheHiddenInvitationAndTheSupporterButton) {
    Load(content::kIntroScreen);
    engine::Object* invitation = runtime.Find("FEZZIT_INVITATION");
    ASSERT_NE(invitation, nullptr);
    ASSERT_NE(invitation->GetComponent<FEZZIT_INVITATION>(), nullptr);
    EXPECT_FALSE(invitation->GetComponent<engine::SpriteRenderer>()->enabled)
        << "no features yet, so it waits";
    engine::Object* patreon = runtime.Find("patreonButton");
    ASSERT_NE(patreon, nullptr);
    ASSERT_NE(patreon->GetComponent<Patreon>(), nullptr);
    // The script must refer to the button on its own object.
    EXPECT_EQ(patreon->GetComponent<Patreon>()->patreonButton.Get(),
              patreon->GetComponent<engine::Button>());
}

TEST_F(PromotionScreensTest, ConsentScreenWritesTheInstallationLine) {
    Load(content::kConsentScreen);
    auto text = engine::ReadTextFile(APPREGISTRATION::FilePath());
    ASSERT_TRUE(text) << text.ErrorMessage();
    // Only the two ends of the line are fixed, the newline included; what stands between them is
    // left open.
    EXPECT_TRUE(text.Value().starts_with("ZOR 2;")) << text.Value();
    EXPECT_TRUE(text.Value().ends_with(";installed;\n")) << text.Value();
}

}  // namespace
