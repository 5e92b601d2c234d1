// The scene editor's sharing against a loopback server: the upload press with its thumbnail and
// banner, downloads that replace the blocks only once the file arrived (and only for the latest
// press, only in the editor it was made in), and the votes for the downloaded scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/database.h"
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
#include "engine/platform/files.h"
#include "engine/platform/png.h"
#include "engine/platform/settings.h"
#include "engine/render/button.h"
#include "engine/render/ui_system.h"
#include "online/endpoints.h"
#include "online/online_scene_sharing.h"
#include "online/pending_requests.h"
#include "online/scene_browser.h"
#include "online/server.h"
#include "online/user.h"
#include "server/server.h"
#include "support/toast.h"
#include "tests/cloud/holding_transport.h"
#include "testsupport/temp_folder.h"
#include "views/browser_view.h"
#include "views/editor_view.h"
#include "views/scene_editor_view.h"
#include "world/game_rules.h"
#include "world/user_made_scene.h"

namespace {

using cloud::Variant;

constexpr const char* kTwo = "5ca1ab1e-0000-4000-8000-000000000002";
constexpr const char* kThree = "5ca1ab1e-0000-4000-8000-000000000003";
constexpr const char* kNowhere = "5ca1ab1e-0000-4000-8000-0000000000ff";
constexpr const char* kVoter = "0dd1ab1e-0000-4000-8000-000000000001";

using cloud_test::HoldingTransport;

class SceneSharingTest : public ::testing::Test {
  protected:
    SceneSharingTest() {
        SceneSharing::Install(std::make_shared<OnlineSceneSharing>());
        engine::DataDirectory::Set(folder.Path());
        engine::Settings::Open(folder / "settings.txt");
        engine::Input::SetState({});
        server::ServerOptions options;
        options.dataDir = folder / "server";
        options.openAccess = true;
        std::string error;
        server = server::Server::Start(options, &error);
        EXPECT_TRUE(server) << error;
        Endpoints::SetServerOverride(server->Origin());
        SERVER::initDone = false;
        SERVER::Init();
        SceneBrowser::Init();
        BrowserView::hasDownloaded = false;
        EditorView::voteScene.clear();
        EditorView::uploadState = EditorView::TRANSFER::IDLE;
        EditorView::downloadState = EditorView::TRANSFER::IDLE;
        GameRules::currentScene = nullptr;
        runtime.AddSystem(&ui);
        runtime.AddSystem(&mainThread);
        content::RegisterGameContent();
        engine::Screens::Load(content::kSceneEditorScreen);
        Frames(2);
    }
    ~SceneSharingTest() override {
        FramesUntil([] { return PendingRequests::Shared()->Count() == 0; });
        runtime.RemoveSystem(&mainThread);
        runtime.RemoveSystem(&ui);
        if (server) server->Stop();
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) runtime.Frame(1.0 / 60);
    }
    // Runs frames until `done` holds; false when a generous bound passed first.
    bool FramesUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            Frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    static std::vector<engine::Object*> Blocks() {
        std::vector<engine::Object*> live;
        for (engine::Object* block : engine::FindObjectsWithTag("Material"))
            if (!block->IsBeingDestroyed()) live.push_back(block);
        return live;
    }
    engine::Object* Place(float x) {
        engine::Object* block =
            EditorView::InstantiateMaterial(*engine::Templates::Find("Crate"), {x, -4, -1});
        EditorView::me->materialGO = nullptr;
        EditorView::me->isMaterialSelected = false;
        return block;
    }
    static std::string Lines(int blocks) {
        std::string text;
        for (int i = 0; i < blocks; ++i) text += "Crate |1|0|1|1|" + std::to_string(i) + "|-4\n";
        return text;
    }
    static std::string Banner() {
        return SceneEditorView::me && SceneEditorView::me->explanationText
                   ? SceneEditorView::me->explanationText->text
                   : std::string();
    }
    // Puts a shared scene of `blocks` crates on the server, the way an upload does, and leaves
    // no local copy of it.
    void Share(const std::string& name, int blocks) {
        const std::filesystem::path text = folder / (name + ".txt");
        ASSERT_TRUE(engine::WriteFileAtomic(text, Lines(blocks)));
        ASSERT_TRUE(engine::SavePngFile(engine::Image(100, 65), folder / "Icon.png"));
        auto outcome = std::make_shared<std::optional<bool>>();
        UserMadeScene(name).Upload([outcome](bool ok) { *outcome = ok; });
        ASSERT_TRUE(FramesUntil([&] { return outcome->has_value(); }));
        ASSERT_TRUE(**outcome);
        std::filesystem::remove(text);
    }
    Variant Get(const std::string& path) {
        auto db = cloud::Database::FromUrl(server->Origin() + "/?ns=game");
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto value = std::make_shared<Variant>();
        db.Value().Root().Child(path).GetValueAsync([done, value](const cloud::Completion& c) {
            *value = c.snapshot.Value();
            done->store(true);
        });
        EXPECT_TRUE(FramesUntil([&] { return done->load(); }));
        return *value;
    }
    bool DownloadEnded() {
        return FramesUntil([] {
            return EditorView::downloadState != EditorView::TRANSFER::RUNNING &&
                   PendingRequests::Shared()->Count() == 0;
        });
    }

    testsupport::TempFolder folder;
    std::unique_ptr<server::Server> server;
    engine::Runtime runtime;
    engine::PhysicsWorld physics{runtime};
    engine::UiSystem ui;
    cloud::MainThreadSystem mainThread;
};

TEST_F(SceneSharingTest, UploadSharesTheBuildingWithAThumbnailAndSaysSo) {
    for (int i = 0; i < 11; ++i) Place(static_cast<float>(i) - 5);
    Frames(1);
    ASSERT_TRUE(EditorView::me->uploadButton->object().ActiveSelf());
    EditorView::me->OnUpload();
    // Hidden for the picture, the trash can too: it is a world object, not one of the controls.
    EXPECT_FALSE(EditorView::me->object().ActiveSelf());
    EXPECT_FALSE(EditorView::me->trashCan->ActiveInHierarchy());
    ASSERT_TRUE(FramesUntil([] { return EditorView::uploadState != EditorView::TRANSFER::IDLE; }));
    EXPECT_TRUE(EditorView::me->object().ActiveSelf());
    EXPECT_TRUE(EditorView::me->trashCan->ActiveInHierarchy());
    ASSERT_TRUE(
        FramesUntil([] { return EditorView::uploadState != EditorView::TRANSFER::RUNNING; }));
    EXPECT_EQ(EditorView::uploadState, EditorView::TRANSFER::DONE);
    Frames(1);
    EXPECT_EQ(Banner(), EditorView::uploadDoneText);

    const auto icon = engine::LoadPngFile(folder / "Icon.png");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon.Value().width, 100);
    EXPECT_EQ(icon.Value().height, 65);
    const Variant files = Get("StorageDirectory/scenes");
    ASSERT_TRUE(files.IsMap());
    ASSERT_EQ(files.AsMap().size(), 1u);
    const std::string name = files.AsMap().begin()->first;
    EXPECT_TRUE(SceneBrowser::IsSceneName(name));
    EXPECT_EQ(files.AsMap().begin()->second, Variant(Variant::Map{{"Data", 0}, {"Icon", 0}}));
    const auto saved = engine::ReadTextFile(folder / (name + ".txt"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(std::count(saved.Value().begin(), saved.Value().end(), '\n'), 11);
    EXPECT_TRUE(std::filesystem::exists(folder / (name + ".png")));
}

TEST_F(SceneSharingTest, AFailedUploadSaysSo) {
    for (int i = 0; i < 11; ++i) Place(static_cast<float>(i) - 5);
    server->Stop();
    EditorView::me->OnUpload();
    ASSERT_TRUE(FramesUntil([] {
        return EditorView::uploadState == EditorView::TRANSFER::DONE ||
               EditorView::uploadState == EditorView::TRANSFER::FAILED;
    }));
    EXPECT_EQ(EditorView::uploadState, EditorView::TRANSFER::FAILED);
    EXPECT_EQ(Banner(), EditorView::uploadFailedText);
}

// Holds every request that reports progress (the uploads) and, while told to, calls their
// progress over and over from a thread of its own, with no hand-over to the game's threads: a
// transfer's progress arriving at any moment, also while the player presses again.
class DrippingTransport : public cloud::Transport {
  public:
    std::shared_ptr<cloud::Transport> inner = cloud::DefaultTransport();

    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override {
        if (!request.progress) return inner->Send(std::move(request), std::move(done));
        std::lock_guard lock(mutex);
        held.push_back({std::move(request), std::move(done)});
    }
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest request,
                                              cloud::StreamCallbacks callbacks) override {
        return inner->Open(std::move(request), std::move(callbacks));
    }
    std::size_t Held() {
        std::lock_guard lock(mutex);
        return held.size();
    }
    void StartDripping() {
        dripper = std::thread([this] {
            for (std::uint64_t step = 1; !stop.load(); ++step) {
                // Alternating between a quarter and a half of each file: every call is news.
                for (Request& h : held) {
                    const std::size_t file = FileStart(h.request.body);
                    const std::size_t rest = h.request.body.size() - file;
                    h.request.progress(file + rest * (1 + step % 2) / 4, 0, 0, 0);
                }
                std::this_thread::yield();
            }
        });
    }
    // Stops the drip, then sends the held requests on.
    void Release() {
        stop = true;
        if (dripper.joinable()) dripper.join();
        std::vector<Request> run;
        {
            std::lock_guard lock(mutex);
            run.swap(held);
        }
        for (Request& h : run) inner->Send(std::move(h.request), std::move(h.done));
    }
    ~DrippingTransport() override { Release(); }

  private:
    // Where the file's bytes begin in a multipart upload: after the headers of its second part.
    static std::size_t FileStart(const std::string& body) {
        const std::size_t first = body.find("\r\n\r\n");
        const std::size_t second = body.find("\r\n\r\n", first + 4);
        return second == std::string::npos ? 0 : second + 4;
    }
    struct Request {
        cloud::HttpRequest request;
        std::function<void(cloud::HttpResponse)> done;
    };
    std::mutex mutex;
    std::vector<Request> held;
    std::atomic<bool> stop{false};
    std::thread dripper;
};

// The first upload's progress keeps coming after the second press: only the second shows, on
// the banner and in the report's percent, and the first one's late ending changes nothing.
TEST_F(SceneSharingTest, ASecondUploadPressOutranksTheFirstOnesProgress) {
    for (int i = 0; i < 11; ++i) Place(static_cast<float>(i) - 5);
    const cloud::StorageReference normal = SERVER::rootStorage;
    auto dripping = std::make_shared<DrippingTransport>();
    cloud::StorageOptions options;
    options.transport = dripping;
    auto slow = cloud::Storage::FromUrl(SERVER::storageURL(), options);
    ASSERT_TRUE(slow) << slow.ErrorMessage();
    SERVER::rootStorage = slow.Value().Root();
    EditorView::me->OnUpload();
    ASSERT_TRUE(FramesUntil([&] { return dripping->Held() == 2; }));  // the scene and its icon
    SERVER::rootStorage = normal;
    dripping->StartDripping();
    ASSERT_TRUE(FramesUntil([] { return EditorView::UploadPercent() > 0; }));
    Frames(1);
    EXPECT_EQ(Banner().rfind(EditorView::uploadingText, 0), 0u) << Banner();

    EditorView::me->OnUpload();
    ASSERT_TRUE(FramesUntil([] { return EditorView::uploadState == EditorView::TRANSFER::DONE; }));
    Frames(3);
    EXPECT_EQ(EditorView::UploadPercent(), 100);
    EXPECT_EQ(Banner(), EditorView::uploadDoneText);

    dripping->Release();
    ASSERT_TRUE(FramesUntil([] { return PendingRequests::Shared()->Count() == 0; }));
    Frames(3);
    EXPECT_EQ(EditorView::uploadState, EditorView::TRANSFER::DONE);
    EXPECT_EQ(EditorView::UploadPercent(), 100);
    EXPECT_EQ(Banner(), EditorView::uploadDoneText);
}

TEST_F(SceneSharingTest, ADownloadReplacesTheBlocksWithEditableOnes) {
    Share(kThree, 3);
    Place(-3);
    EditorView::DownloadScene(kThree);
    EXPECT_EQ(Blocks().size(), 1u);  // nothing changes before the file is here
    ASSERT_TRUE(DownloadEnded());
    EXPECT_EQ(EditorView::downloadState, EditorView::TRANSFER::DONE);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 3u);
    for (engine::Object* block : blocks)
        for (engine::Collider2D* collider : block->GetComponents<engine::Collider2D>())
            EXPECT_TRUE(collider->isTrigger) << block->name;
    EXPECT_TRUE(BrowserView::hasDownloaded);
    EXPECT_EQ(EditorView::voteScene, kThree);
    ASSERT_NE(GameRules::currentScene, nullptr);
    EXPECT_EQ(GameRules::currentScene->name, kThree);
    Frames(1);
    EXPECT_TRUE(EditorView::me->likeSceneButton->ActiveSelf());
    EXPECT_TRUE(EditorView::me->dislikeSceneButton->ActiveSelf());
}

// Without the check the editor's blocks were destroyed before anything had arrived. A scene its
// owner deleted used to blame the connection, and its row stayed to be pressed again.
TEST_F(SceneSharingTest, AFailedDownloadKeepsTheBlocksAndSaysWhy) {
    const struct {
        const char* what;
        bool serverDown;
        const char* banner;
        bool rowDropped;
    } cases[] = {
        {"a scene that is not there", false, EditorView::goneText, true},
        {"no server", true, EditorView::downloadFailedText, false},
    };
    Place(-3);
    Place(-2);
    for (const auto& c : cases) {
        BrowserView::goneScenes.clear();
        if (c.serverDown) server->Stop();
        EditorView::DownloadScene(kNowhere);
        ASSERT_TRUE(DownloadEnded()) << c.what;
        EXPECT_EQ(EditorView::downloadState, EditorView::TRANSFER::FAILED) << c.what;
        EXPECT_EQ(Blocks().size(), 2u) << c.what;
        EXPECT_FALSE(BrowserView::hasDownloaded) << c.what;
        EXPECT_TRUE(EditorView::voteScene.empty()) << c.what;
        EXPECT_EQ(Banner(), c.banner) << c.what;
        EXPECT_EQ(BrowserView::goneScenes.contains(kNowhere), c.rowDropped) << c.what;
    }
}

// The player pressed one scene, then another: the first answer, arriving last, is dropped.
TEST_F(SceneSharingTest, AnOlderPressEndingLaterChangesNothing) {
    Share(kTwo, 2);
    Share(kThree, 3);
    const cloud::StorageReference normal = SERVER::rootStorage;
    auto holding = std::make_shared<HoldingTransport>();
    cloud::StorageOptions options;
    options.transport = holding;
    auto slow = cloud::Storage::FromUrl(SERVER::storageURL(), options);
    ASSERT_TRUE(slow) << slow.ErrorMessage();
    SERVER::rootStorage = slow.Value().Root();
    holding->holdNextAnswer = true;
    EditorView::DownloadScene(kTwo);
    SERVER::rootStorage = normal;
    ASSERT_TRUE(FramesUntil([&] { return holding->Held() == 1; }));
    EditorView::DownloadScene(kThree);
    ASSERT_TRUE(DownloadEnded());
    ASSERT_EQ(Blocks().size(), 3u);
    holding->Release();
    ASSERT_TRUE(FramesUntil([] { return PendingRequests::Shared()->Count() == 0; }));
    Frames(3);
    EXPECT_EQ(Blocks().size(), 3u);
    EXPECT_EQ(EditorView::voteScene, kThree);
    EXPECT_EQ(GameRules::currentScene->name, kThree);
}

// A download that ends once the player is playing must not reach into the play screen.
TEST_F(SceneSharingTest, ADownloadEndingAfterPlayLeavesTheWorldAlone) {
    Share(kThree, 3);
    Place(-3);
    EditorView::DownloadScene(kThree);
    SceneEditorView::me->OnPlay();
    Frames(2);
    ASSERT_EQ(EditorView::me, nullptr);
    const std::size_t worldBlocks = Blocks().size();
    ASSERT_EQ(worldBlocks, 1u);
    ASSERT_TRUE(FramesUntil([] { return PendingRequests::Shared()->Count() == 0; }));
    Frames(3);
    EXPECT_EQ(Blocks().size(), worldBlocks);
    EXPECT_FALSE(BrowserView::hasDownloaded);
    EXPECT_EQ(GameRules::currentScene->name, EditorView::selfMadeSceneName);
}

// After download, play and back the current scene is "SelfMadeScene"; the vote still goes to
// the downloaded scene, and only once: the player's record under Votes, not an increment (the
// server counts the records).
TEST_F(SceneSharingTest, TheVoteCountsForTheDownloadedSceneOnce) {
    USER::userID(kVoter);
    Share(kThree, 3);
    EditorView::DownloadScene(kThree);
    ASSERT_TRUE(DownloadEnded());
    SceneEditorView::me->OnPlay();
    Frames(3);
    ASSERT_EQ(GameRules::currentScene->name, EditorView::selfMadeSceneName);
    engine::Screens::Load(content::kSceneEditorScreen);
    Frames(3);
    ASSERT_NE(EditorView::me, nullptr);
    EXPECT_EQ(Blocks().size(), 3u);
    EXPECT_TRUE(EditorView::me->likeSceneButton->ActiveSelf());

    EditorView::me->OnLikeScene();
    EditorView::me->OnLikeScene();  // a second press before the buttons hide
    EditorView::me->OnDislikeScene();
    ASSERT_TRUE(FramesUntil([] { return PendingRequests::Shared()->Count() == 0; }));
    EXPECT_EQ(Get(std::string("Votes/") + kThree), Variant(Variant::Map{{kVoter, Variant(1)}}));
    EXPECT_EQ(Get(std::string("Scenes/") + kThree + "/Dislikes"), Variant(0));
    EXPECT_FALSE(BrowserView::hasDownloaded);
    EXPECT_TRUE(EditorView::voteScene.empty());
    Frames(1);
    EXPECT_FALSE(EditorView::me->likeSceneButton->ActiveSelf());
}

}  // namespace
