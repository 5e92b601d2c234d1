// The scene browser on the real editor screen: the sort cycle, paging, the rows' texts and
// order, the status lines, thumbnails from the cache, one redraw and one transfer at a time, a
// download press that outlives its row, and the purchase dialog's prices.
//
// Lists are published into SceneBrowser directly (its query is exercised by the online tests).
// The storage points at a closed loopback port: transfers fail, and their callbacks wait in the
// main-thread queue until a test drains it, so "in flight" is a state a test can look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloud/main_thread.h"
#include "cloud/storage.h"
#include "content/game_content.h"
#include "content/layouts/scene_editor_layout.h"
#include "content/layouts/world_layout.h"
#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/screen_registry.h"
#include "engine/core/template.h"
#include "engine/input/input.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/image.h"
#include "engine/platform/png.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/ui_system.h"
#include "online/online_scene_sharing.h"
#include "online/scene_browser.h"
#include "support/useful.h"
#include "testsupport/temp_folder.h"
#include "views/browser_view.h"
#include "views/editor_view.h"
#include "views/loading_animation.h"
#include "views/scene_editor_view.h"
#include "views/scene_ui.h"
#include "world/game_rules.h"
#include "world/movable.h"
#include "world/user_made_scene.h"

namespace {

using FILTER = SceneBrowser::FILTER;

struct Counts {
    int downloads = 0;
    int likes = 0;
    int dislikes = 0;
};

// Scene names shaped like the editor's: the index in the last group.
std::string SceneName(int index) {
    char tail[13];
    std::snprintf(tail, sizeof tail, "%012x", index);
    return std::string("0000abcd-0000-4000-8000-") + tail;
}

class BrowserTest : public ::testing::Test {
  protected:
    BrowserTest() {
        SceneSharing::Install(std::make_shared<OnlineSceneSharing>());
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        runtime.AddSystem(&ui);
        auto storage = cloud::Storage::FromUrl("http://127.0.0.1:9/v0/b/test");
        EXPECT_TRUE(storage) << storage.ErrorMessage();
        if (storage) closedStorage = storage.Value().Root().Child("scenes");
        BrowserView::goneScenes.clear();
        content::RegisterGameContent();
        engine::Screens::Load(content::kSceneEditorScreen);
        Frames(2);
    }
    ~BrowserTest() override {
        runtime.RemoveSystem(&ui);
        cloud::MainThread::Drain();
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            runtime.Frame(1.0 / 60);
            // Init (run by the panel switch) finds no open storage here; rows use the closed one.
            SceneBrowser::sceneStorageReference = closedStorage;
        }
    }
    // Publishes `records` (in the database's ascending order) as the answer to a new request
    // for page `page`.
    static void PublishList(FILTER filter, const std::vector<Counts>& records, int firstName = 0,
                            std::int32_t page = 0, bool more = false) {
        auto scenes = std::make_shared<SceneBrowser::SCENES>();
        for (std::size_t i = 0; i < records.size(); ++i) {
            auto scene =
                std::make_shared<UserMadeScene>(SceneName(firstName + static_cast<int>(i)));
            scene->downloads = records[i].downloads;
            scene->likes = records[i].likes;
            scene->dislikes = records[i].dislikes;
            scenes->push_back(scene);
        }
        SceneBrowser::Publish(
            {SceneBrowser::BeginQuery(filter, page), false, std::move(scenes), page, more});
    }
    // Page `page` of `count` records with downloads 0 .. count-1, as the server answers it: the
    // seven below the pages before, highest first on the screen.
    static void PublishCount(FILTER filter, int count, int firstName = 0, std::int32_t page = 0) {
        const int end = std::max(0, count - BrowserView::pageSize * page);
        const int begin = std::max(0, end - BrowserView::pageSize);
        std::vector<Counts> records;
        for (int i = begin; i < end; ++i) records.push_back({i, 0, 0});
        PublishList(filter, records, firstName + begin, page, begin > 0);
    }
    static void PublishFailure(FILTER filter) {
        SceneBrowser::Publish({SceneBrowser::BeginQuery(filter), true, nullptr});
    }
    // Opens the browser panel and answers its start query with `count` records.
    void OpenWith(int count) {
        SceneEditorView::me->OnToggleBrowser();
        Frames(1);
        PublishCount(FILTER::DOWNLOADS, count);
        Frames(2);
    }
    static BrowserView& Browser() { return *BrowserView::me; }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (SceneUI* entry : Browser().Entries()) names.push_back(entry->scene->name);
        return names;
    }
    static std::string Status() { return Browser().statusText->text; }
    static std::string SortLabel() {
        return Browser().sortButton->object().GetComponentInChildren<engine::UiText>()->text;
    }
    std::filesystem::path File(const std::string& name) const { return folder / name; }
    void WritePng(const std::string& sceneName) const {
        engine::Image image(100, 65);
        ASSERT_TRUE(engine::SavePngFile(image, File(sceneName + ".png")));
    }

    testsupport::TempFolder folder;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
    cloud::StorageReference closedStorage;
};

TEST_F(BrowserTest, SortLabelNamesDownloadsFromTheStart) {
    OpenWith(3);
    EXPECT_EQ(Browser().currentFilter(), FILTER::DOWNLOADS);
    EXPECT_EQ(SortLabel(), "Sort by: \nDOWNLOADS");
}

// The builder and the controller read one table: every row's button is built under its name,
// listens to the controller and, when the row has a wording, carries it.
TEST_F(BrowserTest, EveryHeaderButtonIsBuiltAndWiredFromItsRow) {
    OpenWith(3);
    for (const BrowserView::Control& c : BrowserView::Controls()) {
        SCOPED_TRACE(c.name);
        engine::Button* button = (Browser().*c.field).Get();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->object().name, c.name);
        EXPECT_EQ(button->onClick.ListenerCount(), 1u);
        if (c.wording) {
            EXPECT_EQ(button->object().GetComponentInChildren<engine::UiText>()->text,
                      (Browser().*c.wording)());
        }
    }
}

TEST_F(BrowserTest, SortPressesCycleTheOrderAndGoBackToTheFirstPage) {
    OpenWith(20);
    const FILTER expected[] = {FILTER::TIME, FILTER::LIKES, FILTER::DISLIKES, FILTER::DOWNLOADS};
    for (FILTER filter : expected) {
        Browser().OnRight();
        Frames(1);
        ASSERT_EQ(Browser().page(), 1);
        Browser().OnSort();
        EXPECT_EQ(Browser().currentFilter(), filter);
        EXPECT_EQ(SceneBrowser::currentFilter(), filter) << "the press starts a query";
        EXPECT_EQ(SortLabel(), std::string("Sort by: \n") + SceneBrowser::FilterName(filter));
        EXPECT_EQ(Browser().page(), 0);
        PublishCount(filter, 20);
        Frames(2);
    }
    EXPECT_EQ(BrowserView::NextFilter(FILTER::UNDEFINED), FILTER::UNDEFINED);
}

struct PageStep {
    const char* press;  // "right" or "left"
    int page;
    std::size_t rows;
    const char* pageText;
    const char* status;
};

TEST_F(BrowserTest, PagesOfSevenUpToTheLastAndBackToTheFirst) {
    OpenWith(10);
    EXPECT_EQ(Names().size(), 7u);
    EXPECT_EQ(Browser().pageText->text, "Page 1");
    EXPECT_TRUE(Browser().rightButton->interactable) << "a page follows";
    const PageStep steps[] = {
        {"right", 1, 3, "Page 2", ""}, {"right", 1, 3, "Page 2", ""},  // the last page: no further
        {"left", 0, 7, "Page 1", ""},  {"right", 1, 3, "Page 2", ""}, {"left", 0, 7, "Page 1", ""},
        {"left", 0, 7, "Page 1", ""},  {"left", 0, 7, "Page 1", ""},
    };
    for (const PageStep& step : steps) {
        if (std::string(step.press) == "right")
            Browser().OnRight();
        else
            Browser().OnLeft();
        EXPECT_EQ(SceneBrowser::currentPage(), step.page) << "the press asks for its page";
        // The server's answer to the page asked for.
        PublishCount(FILTER::DOWNLOADS, 10, 0, step.page);
        Frames(1);
        EXPECT_EQ(Browser().page(), step.page) << step.press;
        EXPECT_EQ(Names().size(), step.rows) << "page " << step.page;
        EXPECT_EQ(Browser().pageText->text, step.pageText);
        EXPECT_EQ(Status(), step.status);
        EXPECT_EQ(Browser().rightButton->interactable, step.page == 0);
        EXPECT_EQ(Browser().leftButton->interactable, step.page == 1);
    }
    // Only the rows of the page shown exist, whatever was drawn before.
    EXPECT_EQ(engine::FindObjectsWithTag("SceneUI").size(), 7u);
}

// A deleted scene's row goes at once; a page found empty (its scenes deleted since the page
// before was read) gives way to the one before it.
TEST_F(BrowserTest, DroppedRowsGoAndAnEmptiedPageShowsThePageBefore) {
    OpenWith(20);
    for (std::int32_t page = 1; page <= 2; ++page) {
        Browser().OnRight();
        PublishCount(FILTER::DOWNLOADS, 20, 0, page);
        Frames(1);
    }
    ASSERT_EQ(Browser().pageText->text, "Page 3");
    EXPECT_FALSE(Browser().rightButton->interactable) << "the last page";
    // The scene shown last was found deleted.
    BrowserView::ForgetScene(SceneName(0));
    const std::vector<std::string> left = Names();
    EXPECT_EQ(left.size(), 5u);
    EXPECT_EQ(std::count(left.begin(), left.end(), SceneName(0)), 0);
    // The page read again has nothing left: the page before is asked for and shows.
    PublishList(FILTER::DOWNLOADS, {}, 0, 2, false);
    Browser().DrawUIs();
    EXPECT_EQ(SceneBrowser::currentPage(), 1);
    PublishCount(FILTER::DOWNLOADS, 20, 0, 1);
    Frames(1);
    EXPECT_EQ(Browser().page(), 1);
    EXPECT_EQ(Browser().pageText->text, "Page 2");
    EXPECT_EQ(Names().size(), 7u);
}

TEST_F(BrowserTest, FirstRowHoldsTheHighestValueAndRowsGoDownInSteps) {
    OpenWith(9);  // downloads 0..8, ascending as the database delivers them
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(names[i], SceneName(8 - i));
    const std::vector<SceneUI*> rows = Browser().Entries();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(rows[i]->scene, SceneBrowser::GetScene(i)) << "the row holds the list's scene";
        EXPECT_EQ(rows[i]->object().name, SceneName(8 - i) + " SceneUI");
        EXPECT_TRUE(rows[i]->downloadButton);
        EXPECT_EQ(rows[i]->downloadButton->object().name, SceneName(8 - i) + " Download");
    }
}

struct InfoCase {
    Counts counts;
    const char* text;
};

TEST_F(BrowserTest, RowTextShowsTheThreeCountsOnThreeLines) {
    const InfoCase cases[] = {
        {{3, 2, 0}, "Downloads: 3\nLikes: 2\nDislikes:0"},
        {{0, 0, 0}, "Downloads: 0\nLikes: 0\nDislikes:0"},
        {{2147483647, 12, 1}, "Downloads: 2147483647\nLikes: 12\nDislikes:1"},
        {{5, -1, 4}, "Downloads: 5\nLikes: -1\nDislikes:4"},
    };
    std::vector<Counts> records;
    for (const InfoCase& c : cases) records.insert(records.begin(), c.counts);
    SceneEditorView::me->OnToggleBrowser();
    Frames(1);
    PublishList(FILTER::DOWNLOADS, records);
    Frames(2);
    const std::vector<SceneUI*> rows = Browser().Entries();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->infoText->text, cases[i].text);
        EXPECT_EQ(SceneUI::InfoText(*rows[i]->scene), cases[i].text);
    }
}

struct StatusCase {
    const char* what;
    int records;  // -1: the query failed
    const char* status;
};

TEST_F(BrowserTest, StatusLineForLoadingOfflineAndEmptyWithoutStaleRows) {
    const StatusCase cases[] = {
        {"offline", -1, BrowserView::offlineText},
        {"empty", 0, BrowserView::emptyText},
        {"some", 4, ""},
    };
    OpenWith(7);
    for (const StatusCase& c : cases) {
        Browser().OnSort();
        EXPECT_EQ(Status(), BrowserView::loadingText) << c.what;
        EXPECT_TRUE(Browser().statusSpinner->ActiveSelf()) << c.what;
        EXPECT_TRUE(Names().empty()) << c.what << ": rows of the order before stay";
        if (c.records < 0)
            PublishFailure(Browser().currentFilter());
        else
            PublishCount(Browser().currentFilter(), c.records);
        Frames(2);
        EXPECT_EQ(Status(), c.status) << c.what;
        EXPECT_FALSE(Browser().statusSpinner->ActiveSelf()) << c.what;
        EXPECT_EQ(Names().size(), static_cast<std::size_t>(std::max(c.records, 0))) << c.what;
        EXPECT_EQ(Browser().IsRedrawPending(), c.records < 0)
            << c.what << ": watches while offline";
    }
}

TEST_F(BrowserTest, PressAfterAFailedQueryAsksAgain) {
    SceneEditorView::me->OnToggleBrowser();
    Frames(1);
    PublishFailure(FILTER::DOWNLOADS);
    Frames(2);
    ASSERT_EQ(Status(), BrowserView::offlineText);
    const FILTER before = SceneBrowser::currentFilter();
    Browser().OnRight();
    EXPECT_EQ(SceneBrowser::currentFilter(), before);
    EXPECT_EQ(Status(), BrowserView::loadingText);
    PublishCount(FILTER::DOWNLOADS, 10);
    Frames(2);
    // Nothing was in to page past: the press asked again for the first page.
    EXPECT_EQ(Browser().page(), 0);
    EXPECT_EQ(Names().size(), 7u);
}

TEST_F(BrowserTest, CachedThumbnailShowsWithoutATransfer) {
    WritePng(SceneName(0));
    const std::uint64_t started = SceneUI::iconTransfersStarted;
    OpenWith(1);
    const std::vector<SceneUI*> rows = Browser().Entries();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->iconState(), SceneUI::ICON::LOADED);
    EXPECT_EQ(SceneUI::iconTransfersStarted, started);
    ASSERT_TRUE(rows[0]->iconRenderer->sprite);
    EXPECT_EQ(rows[0]->iconRenderer->sprite->texture->Width(), 100);
    EXPECT_EQ(rows[0]->iconRenderer->sprite->texture->Height(), 65);
    EXPECT_FALSE(rows[0]->loadingAnimation->object().ActiveSelf());
}

// Opening the panel draws (the switch), starts (another draw) and waits for its query; every
// draw asked for meanwhile used to schedule a retry of its own, so one list was drawn several
// times over and each row's icon fetched as often, into the same file.
TEST_F(BrowserTest, DrawsAskedForWhileLoadingLeaveOneRedrawAndOneTransferPerIcon) {
    SceneEditorView::me->OnToggleBrowser();
    Frames(1);
    for (int i = 0; i < 5; ++i) Browser().DrawUIs();
    Frames(1);
    for (int i = 0; i < 3; ++i) Browser().DrawUIs();
    EXPECT_TRUE(Browser().IsRedrawPending());
    const std::size_t scheduled = runtime.scheduler().PendingCount();
    Browser().DrawUIs();
    EXPECT_EQ(runtime.scheduler().PendingCount(), scheduled);

    const std::uint64_t started = SceneUI::iconTransfersStarted;
    PublishCount(FILTER::DOWNLOADS, 7);
    Frames(3);
    EXPECT_EQ(engine::FindObjectsWithTag("SceneUI").size(), 7u);
    EXPECT_EQ(SceneUI::iconTransfersStarted - started, 7u);
    // A redraw while those transfers run: the new rows wait for them, none starts again.
    Browser().DrawUIs();
    Frames(1);
    EXPECT_EQ(SceneUI::iconTransfersStarted - started, 7u);
    EXPECT_EQ(SceneUI::IconTransfersRunning(), 7u);
    for (SceneUI* row : Browser().Entries()) EXPECT_EQ(row->iconState(), SceneUI::ICON::LOADING);
}

// The transfers end after the rows that asked for them were redrawn away: the callbacks skip
// those rows and show the outcome on the live ones.
TEST_F(BrowserTest, IconArrivingForARedrawnRowShowsOnTheLiveOne) {
    OpenWith(2);
    Browser().DrawUIs();
    Frames(2);  // the first rows are gone now
    ASSERT_EQ(SceneUI::IconTransfersRunning(), 2u);
    // The files land (as if downloaded); the failing transfers' callbacks follow.
    WritePng(SceneName(0));
    WritePng(SceneName(1));
    ASSERT_TRUE(cloud::MainThread::Pending() > 0 || SceneUI::IconTransfersRunning() > 0);
    for (int i = 0; i < 200 && SceneUI::IconTransfersRunning() > 0; ++i) {
        cloud::MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(SceneUI::IconTransfersRunning(), 0u);
    for (SceneUI* row : Browser().Entries()) EXPECT_EQ(row->iconState(), SceneUI::ICON::LOADED);
}

// A thumbnail left half-written (or not a picture at all) used to be trusted as the cache and
// shown as nothing for good.
TEST_F(BrowserTest, ThumbnailThatDoesNotDecodeIsDeletedAndFetchedAgain) {
    std::ofstream(File(SceneName(0) + ".png"), std::ios::binary) << "\x89PNG\r\n\x1a\n cut short";
    const std::uint64_t started = SceneUI::iconTransfersStarted;
    OpenWith(1);
    const std::vector<SceneUI*> rows = Browser().Entries();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->iconState(), SceneUI::ICON::LOADING);
    EXPECT_EQ(SceneUI::iconTransfersStarted - started, 1u);
    EXPECT_FALSE(std::filesystem::exists(File(SceneName(0) + ".png")));
}

// The browser used to draw the play screen's prefetch (ordered by likes) at its start and only
// then ask for downloads, so page 1 came from one order and page 2 from another.
TEST_F(BrowserTest, StartShowsItsOwnOrderNotThePrefetchedOne) {
    PublishCount(FILTER::LIKES, 10, 100);  // what the play screen fetched ahead
    SceneEditorView::me->OnToggleBrowser();
    Frames(1);
    EXPECT_TRUE(Names().empty());
    PublishCount(FILTER::DOWNLOADS, 10, 200);
    Frames(2);
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), SceneName(209));
    Browser().OnRight();
    PublishCount(FILTER::DOWNLOADS, 10, 200, 1);
    Frames(1);
    EXPECT_EQ(Names().front(), SceneName(202));
}

// The press closes the panel, whose redraw destroys the pressed row before the file arrives.
TEST_F(BrowserTest, DownloadPressOutlivesItsRow) {
    OpenWith(3);
    ASSERT_TRUE(EditorView::InstantiateMaterial(*engine::Templates::Find("Crate"), {1, 2, 0}));
    EditorView::me->materialGO = nullptr;
    EditorView::me->isMaterialSelected = false;
    SceneUI* row = Browser().Entries().front();
    row->downloadButton->Click();
    EXPECT_FALSE(BrowserView::me->object().ActiveSelf()) << "the editor shows again";
    Frames(2);
    EXPECT_TRUE(Browser().Entries().empty() || Browser().Entries().front() != row);
    for (int i = 0; i < 200 && cloud::MainThread::Pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 50; ++i) {
        cloud::MainThread::Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Frames(1);
    // The transfer failed: the building stays, nothing was loaded, no vote is offered.
    EXPECT_EQ(engine::FindObjectsWithTag("Material").size(), 1u);
    EXPECT_FALSE(BrowserView::hasDownloaded);
}

TEST_F(BrowserTest, DownloadedSceneReplacesTheBuildingAndCanBeVotedOn) {
    const std::string name = SceneName(42);
    std::ofstream(File(name + ".txt"))
        << "ConcreteBlock |1|0|1|1|-2|-4\nConcreteBlock |1|0|1|1|2|-4\n";
    ASSERT_TRUE(EditorView::InstantiateMaterial(*engine::Templates::Find("Crate"), {1, 2, 0}));
    SceneUI::SetScene(name);
    Frames(1);
    const std::vector<engine::Object*> blocks = engine::FindObjectsWithTag("Material");
    ASSERT_EQ(blocks.size(), 2u) << "the building before is gone";
    for (engine::Object* block : blocks) {
        EXPECT_EQ(block->name, "ConcreteBlock(Clone)");
        EXPECT_TRUE(block->GetComponent<Movable>()) << "the player can move it";
        // As the editor's own blocks: a dragged block passes through the others.
        for (engine::Collider2D* collider : block->GetComponents<engine::Collider2D>())
            EXPECT_TRUE(collider->isTrigger);
    }
    EXPECT_TRUE(BrowserView::hasDownloaded);
    ASSERT_TRUE(GameRules::currentScene);
    EXPECT_EQ(GameRules::currentScene->name, name);
    EXPECT_TRUE(GameRules::currentScene->isUserMade);
}

// Closing the panel redraws it while it is hidden, where a search by tag finds no rows; the
// rows were then left behind and the next opening showed every row twice.
TEST_F(BrowserTest, RedrawWhileHiddenLeavesNoRowBehind) {
    OpenWith(10);
    ASSERT_EQ(engine::FindObjectsWithTag("SceneUI").size(), 7u);
    SceneEditorView::me->OnToggleBrowser();  // closes: a redraw with the panel hidden
    Frames(1);
    SceneEditorView::me->OnToggleBrowser();  // opens again
    Frames(1);
    EXPECT_EQ(engine::FindObjectsWithTag("SceneUI").size(), 7u);
    EXPECT_EQ(Names().size(), 7u);
}

// A scene file that lands after the player went back to the play screen must not replace the
// building in play there.
TEST_F(BrowserTest, DownloadEndingAfterTheEditorClosedLeavesThePlayScreenAlone) {
    const std::string name = SceneName(7);
    std::ofstream(File(name + ".txt")) << "ConcreteBlock |1|0|1|1|0|-4\n";
    engine::Screens::Load(content::kWorldScreen);
    Frames(3);
    const std::size_t blocks = engine::FindObjectsWithTag("Material").size();
    const std::shared_ptr<DestructionScene> playing = GameRules::currentScene;
    ASSERT_GT(blocks, 1u);
    SceneUI::SetScene(name);
    Frames(1);
    EXPECT_EQ(engine::FindObjectsWithTag("Material").size(), blocks);
    EXPECT_EQ(GameRules::currentScene, playing);
    EXPECT_FALSE(BrowserView::hasDownloaded);
}

}  // namespace

namespace {

TEST_F(BrowserTest, AReportTakesAReasonAndARowOfAReportedSceneTakesNoMore) {
    // The first scene was reported from this device before; the second not.
    USEFUL::SaveValue("reported " + SceneName(1), std::int32_t{1});
    SceneEditorView::me->OnToggleBrowser();
    Frames(1);
    auto scenes = std::make_shared<SceneBrowser::SCENES>();
    for (int i = 0; i < 2; ++i) scenes->push_back(std::make_shared<UserMadeScene>(SceneName(i)));
    (*scenes)[0]->bestDestruction = 1234.6;
    SceneBrowser::Publish({SceneBrowser::BeginQuery(FILTER::DOWNLOADS), false, scenes});
    Frames(2);
    std::vector<SceneUI*> rows = Browser().Entries();
    ASSERT_EQ(rows.size(), 2u);
    SceneUI& reported = *rows[0];  // the last of the list comes first
    SceneUI& row = *rows[1];
    const std::string name = row.scene->name;
    auto label = [](SceneUI& r) {
        return r.reportButton->object().GetComponentInChildren<engine::UiText>()->text;
    };
    EXPECT_EQ(row.bestText->text, "Best: 1234") << "the record's best before the board answers";
    EXPECT_EQ(reported.bestText->text, "") << "nobody played it";
    EXPECT_EQ(label(reported), SceneUI::reportedLabel);
    reported.reportButton->Click();
    EXPECT_FALSE(reported.ReasonsShown()) << "one report per scene";

    ASSERT_TRUE(row.reportButton);
    EXPECT_EQ(row.reportButton->object().name, name + " Report");
    ASSERT_EQ(row.reasonButtons.size(), UserMadeScene::reportReasons.size());
    EXPECT_EQ(row.reasonButtons[1]->object().name, name + " Report spam");
    EXPECT_EQ(label(row), SceneUI::reportLabel);
    row.reportButton->Click();
    EXPECT_TRUE(row.ReasonsShown());
    EXPECT_FALSE(row.downloadButton->object().ActiveSelf()) << "the reasons take its place";
    row.reasonCancelButton->Click();
    EXPECT_FALSE(row.ReasonsShown());
    EXPECT_TRUE(row.downloadButton->object().ActiveSelf());

    // No database here: the report finds no server, is not remembered and is offered again.
    row.reportButton->Click();
    row.reasonButtons[1]->Click();
    cloud::MainThread::Drain();
    EXPECT_FALSE(row.ReasonsShown());
    EXPECT_FALSE(UserMadeScene::WasReported(name));
    EXPECT_EQ(label(row), SceneUI::reportLabel);
    EXPECT_TRUE(row.reportButton->interactable);
}

}  // namespace
