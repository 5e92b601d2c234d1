/*
 * Drives the promotion panel through its show button and checks the entries it draws, the links it
 * opens, and what it leaves in the settings and the registration log. BuildPanel must run before a
 * click, because it creates the button; Open then runs enough frames for the delayed drawing to
 * put the entries into the runtime. Tests look the entries up by tag each time, so a closed list
 * reads as empty. The link and bundle id tests need no panel and call the lookup and the parsing
 * directly.
 */
#include "promotion/crosspromotion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/template.h"
#include "engine/platform/files.h"
#include "engine/platform/open_link.h"
#include "engine/render/toast_widget.h"
#include "online/appregistration.h"
#include "promotion/crosspromoter.h"
#include "tests/promotion/promotion_test_support.h"
#include "world/game_rules.h"

namespace {

using PROJECT = CROSSPROMOTION::PROJECT;

class CrossPromotionTest : public promotion_test::Stage {
  protected:
    // Searches the runtime afresh on each call, so pointers from an earlier call must not be used
    // once the list has closed.
    std::vector<engine::Object*> Entries() {
        return runtime.FindObjectsWithTag(CROSSPROMOTION::kTag);
    }
    // Matches the app's name, not the object's, and returns null while the list is closed or when
    // no entry has that name.
    CROSSPROMOTER* Entry(const std::string& name) {
        for (engine::Object* entry : Entries())
            if (auto* p = entry->GetComponent<CROSSPROMOTER>(); p && p->app.name == name) return p;
        return nullptr;
    }
    // Opens the list and lets the drawing run and the entries start.
    void Open() {
        showButton->Click();
        // 20 frames are 0.33 s, past the quarter-second delay of the drawing.
        Frames(20);
    }
};

TEST_F(CrossPromotionTest, OpeningZoomsAndDrawsTheEightAppsInOrderAQuarterSecondLater) {
    CROSSPROMOTION* panel = BuildPanel();
    EXPECT_EQ(CROSSPROMOTION::me, panel);
    showButton->Click();
    // Checked before any frame runs: the click itself has to set both the stored zoom and the
    // camera, and the drawing alone is delayed.
    EXPECT_EQ(GameRules::cameraZoom, 5);
    EXPECT_EQ(camera->orthographicSize, 5);
    Frames(13);  // 0.22 s
    EXPECT_TRUE(Entries().empty());
    // 18 frames in all make 0.3 s, so the 0.25 s delay lies between the two checks.
    Frames(5);
    const std::vector<engine::Object*> entries = Entries();
    ASSERT_EQ(entries.size(), 8u);
    const char* names[] = {"Fezzit",   "Bomra", "Dravik", "Veltis",
                           "Brunmoor", "Orrin", "Pellum", "Skarn"};
    for (std::size_t i = 0; i < 8; ++i) {
        auto* entry = entries[i]->GetComponent<CROSSPROMOTER>();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->app.name, names[i]);
        EXPECT_EQ(entry->nameText->text, names[i]);
        EXPECT_FALSE(entry->descriptionText->text.empty());
        EXPECT_EQ(entry->appImage->sprite, entry->app.appImage);
        // Needed beside the comparison above, which two null sprites would also pass.
        EXPECT_NE(entry->app.appImage, nullptr);
        EXPECT_EQ(entry->installButton->object().name, std::string("Install ") + names[i]);
        EXPECT_EQ(entries[i]->transform().Parent(), &panel->object());
        const engine::Vec3 at = entries[i]->transform().Position();
        // Entries go down in steps of 4 from y = 3, the height of the stage's camera: index 1 is
        // at -1 and index 7 at -25.
        EXPECT_FLOAT_EQ(at.y, 3.0f - 4.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(at.x, 0);
        EXPECT_FLOAT_EQ(at.z, CROSSPROMOTER::kDepth);
    }
    // The entries' canvas is drawn after the world and above the tool bar.
    EXPECT_EQ(panel->canvas->renderMode, engine::Canvas::RenderMode::WORLD_SPACE);
    EXPECT_GT(panel->canvas->sortingOrder, 0);
}

TEST_F(CrossPromotionTest, SecondClickClosesAndGivesTheViewBack) {
    BuildPanel();
    Open();
    ASSERT_EQ(Entries().size(), 8u);
    showButton->Click();
    Frames(1);
    EXPECT_TRUE(Entries().empty());
    // 11 and 3 are the size and height the stage gave its camera, so closing must bring them back
    // from the list's zoom of 5.
    EXPECT_EQ(camera->orthographicSize, 11);
    EXPECT_EQ(GameRules::cameraZoom, 11);
    EXPECT_FLOAT_EQ(camera->transform().Position().y, 3);
}

TEST_F(CrossPromotionTest, ClickingTwiceBeforeTheDrawingDrawsTwoSetsThatOneClickRemoves) {
    BuildPanel();
    showButton->Click();
    // 3 frames are 0.05 s, so the first drawing is still waiting and there is no entry to remove.
    // The second click therefore asks for another drawing, and both run: 2 x 8 = 16.
    Frames(3);
    showButton->Click();
    Frames(20);
    EXPECT_EQ(Entries().size(), 16u);
    showButton->Click();
    Frames(1);
    EXPECT_TRUE(Entries().empty());
}

struct SwipeCase {
    float dy;  // release minus press, screen pixels (y up)
    int swipes;
    float firstY;  // where the first entry ends
};

// gtest finds this by argument-dependent lookup and prints it on failure instead of raw bytes, so
// it has to stay in the struct's namespace.
void PrintTo(const SwipeCase& c, std::ostream* os) {
    *os << c.swipes << " x " << c.dy << " px";
}

class SwipeTest : public CrossPromotionTest, public ::testing::WithParamInterface<SwipeCase> {};

// The distance does not depend on the length of the swipe: 11 px moves the list 6 units, and two
// swipes of 200 px move it 12, from 3 to 15. The threshold is strict, as 10 px either way moves
// nothing, and the sign of dy gives the direction.
TEST_P(SwipeTest, EveryEntryRaisesTheSwipeSoTheListMovesSixUnits) {
    const SwipeCase& c = GetParam();
    BuildPanel();
    Open();
    for (int i = 0; i < c.swipes; ++i) Gesture({1500, 500}, {1500, 500 + c.dy});
    EXPECT_FLOAT_EQ(Entry("Fezzit")->transform().Position().y, c.firstY);
    // The last of eight entries hangs seven steps of 4 below the first, so the spacing must
    // survive the swipes.
    EXPECT_FLOAT_EQ(Entry("Skarn")->transform().Position().y, c.firstY - 28);
}

INSTANTIATE_TEST_SUITE_P(Swipes, SwipeTest,
                         ::testing::Values(SwipeCase{10, 1, 3}, SwipeCase{-10, 1, 3},
                                           SwipeCase{11, 1, 9}, SwipeCase{-11, 1, -3},
                                           SwipeCase{200, 2, 15}, SwipeCase{0, 1, 3}),
                         [](const ::testing::TestParamInfo<SwipeCase>& info) {
                             // gtest accepts just letters, digits and underscores in a case name,
                             // which rules out the signed pixel distance.
                             return "Case" + std::to_string(info.index);
                         });

// While the list is open, a press between or beside the entries lands on the panel, not in
// the world, so no tool is thrown.
TEST_F(CrossPromotionTest, OpenListCatchesThePointerOverTheWholeView) {
    BuildPanel();
    // This point is clear of the show button, as the first check proves, so a later hit must come
    // from what opening the list added.
    engine::Input::MutableState().pointerPosition = {1700, 300};
    Frames(1);
    EXPECT_FALSE(engine::UiSystem::IsPointerOverUi());
    Open();
    EXPECT_TRUE(engine::UiSystem::IsPointerOverUi());
    showButton->Click();
    Frames(2);
    EXPECT_FALSE(engine::UiSystem::IsPointerOverUi());
}

TEST_F(CrossPromotionTest, ClosedEntriesNoLongerListenToSwipes) {
    BuildPanel();
    Open();
    showButton->Click();
    Frames(1);
    // The event is static and outlives the entries; a listener left in it would be called for a
    // destroyed entry at the next swipe.
    EXPECT_TRUE(CROSSPROMOTER::Swipe.Empty());
}

TEST_F(CrossPromotionTest, InstallOpensThanksMarksAndRegisters) {
    BuildPanel();
    Open();
    // This entry's link has the id org.example.zor and its mark is stored under ZOR, so the
    // settings key is not the name shown on the entry.
    CROSSPROMOTER* brunmoor = Entry("Brunmoor");
    ASSERT_NE(brunmoor, nullptr);
    brunmoor->installButton->Click();

    ASSERT_EQ(engine::LinkOpener::Opened().size(), 1u);
    EXPECT_EQ(engine::LinkOpener::Opened()[0],
              "https://apps.example.org/details?id=org.example.zor");
    EXPECT_EQ(engine::ToastWidget::History().back(), "Thank you for checking out my apps :-)");
    EXPECT_EQ(engine::Settings::Instance().GetString("ZOR"), "download");
    EXPECT_FALSE(engine::Settings::Instance().Has("BRUNMOOR"));
    auto log = engine::ReadTextFile(APPREGISTRATION::FilePath());
    ASSERT_TRUE(log) << log.ErrorMessage();
    EXPECT_TRUE(log.Value().starts_with("org.example.zor;")) << log.Value();
    EXPECT_TRUE(log.Value().ends_with(";Cross Promotion;\n")) << log.Value();
}

// The key is the project's name followed by "Link". Fezzit's web link replaces the built-in one
// with its query intact, Bomra's file link is passed over for the built-in one, and Skarn has no
// key and keeps its own.
TEST_F(CrossPromotionTest, LinksAreSettingsAndOnlyWebLinksAreTaken) {
    ASSERT_TRUE(engine::WriteFileAtomic(
        folder / "config.json",
        std::string(R"({"FezzitLink": "https://games.example.net/app?id=net.example.fizz&hl=en",)"
                    R"( "BomraLink": "file:/etc/passwd"})")));
    EXPECT_EQ(CROSSPROMOTION::Link(PROJECT::Fezzit),
              "https://games.example.net/app?id=net.example.fizz&hl=en");
    EXPECT_EQ(CROSSPROMOTION::Link(PROJECT::Bomra),
              "https://apps.example.org/details?id=org.example.bomra");
    EXPECT_EQ(CROSSPROMOTION::Link(PROJECT::Skarn),
              "https://apps.example.org/details?id=org.example.skarn");
}

struct BundleCase {
    const char* link;
    const char* id;
};

void PrintTo(const BundleCase& c, std::ostream* os) {
    *os << c.link;
}

class BundleIdTest : public ::testing::TestWithParam<BundleCase> {};

// The parameter name has to match whole, so "uid=7" is not taken for an id, and the value stops at
// "&" or "#". A link without the parameter gives an empty id, not a failure.
TEST_P(BundleIdTest, IsTheValueOfTheIdParameter) {
    CROSSPROMOTION::App app;
    app.link = GetParam().link;
    EXPECT_EQ(app.GetBundleID(), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Links, BundleIdTest,
    ::testing::Values(BundleCase{"https://apps.example.org/details?id=org.example.fezzit",
                                 "org.example.fezzit"},
                      BundleCase{"https://apps.example.org/details?id=a.b&hl=en", "a.b"},
                      BundleCase{"https://apps.example.org/details?uid=7&id=a.b#top", "a.b"},
                      BundleCase{"https://apps.example.org/details?id=", ""},
                      BundleCase{"https://apps.example.org/details", ""}),
    [](const ::testing::TestParamInfo<BundleCase>& info) {
        return "Link" + std::to_string(info.index);
    });

// Pins the numbers, so reordering the enumerators fails here. thisProject is 2 while ZOR is 9: the
// two are different values.
TEST(CrossPromotionNames, ProjectValuesAndNames) {
    EXPECT_EQ(static_cast<int>(PROJECT::Dravik), 1);
    EXPECT_EQ(static_cast<int>(CROSSPROMOTION::thisProject), 2);
    EXPECT_EQ(static_cast<int>(PROJECT::Fezzit), 8);
    EXPECT_EQ(static_cast<int>(PROJECT::ZOR), 9);
    EXPECT_EQ(CROSSPROMOTION::ProjectName(PROJECT::ZOR), "ZOR");
    EXPECT_EQ(CROSSPROMOTION::ProjectName(PROJECT::Veltis), "Veltis");
}

}  // namespace
