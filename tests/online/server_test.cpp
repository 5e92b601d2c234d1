// SERVER's access layer against an in-process server on loopback.
#include "online/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/png.h"
#include "engine/render/toast_widget.h"
#include "online/account.h"
#include "online/consent.h"
#include "online/endpoints.h"
#include "online/online_scene_sharing.h"
#include "online/pending_requests.h"
#include "online_test_support.h"

namespace {

using cloud::Variant;
using online_test::PumpUntil;

// No account is started here, so these tests run without a sign-in. The override has to be set
// before SERVER::Init, because Init takes its roots from the chosen server: the first test expects
// rootDatabase to equal the server's origin plus "/".
class ServerAccessTest : public online_test::OnlineTest {
  protected:
    void SetUp() override {
        OnlineTest::SetUp();
        StartServer();
        Endpoints::SetServerOverride(server->Origin());
        SERVER::Init();
    }
};

TEST_F(ServerAccessTest, InitSetsTheRootsOnceAndASecondInitChangesNothing) {
    EXPECT_TRUE(SERVER::initDone);
    EXPECT_EQ(SERVER::rootDatabase.ToString(), server->Origin() + "/");
    EXPECT_EQ(SERVER::restDatabase.Path(), "/ZOR 2");
    EXPECT_EQ(SERVER::tobrackDatabase.Path(), "/ZOR 2");
    EXPECT_EQ(SERVER::storageDirectory.Path(), "/StorageDirectory");
    EXPECT_TRUE(SERVER::rootStorage.Valid());
    EXPECT_EQ(SERVER::HasAquiredFeatures.CountOf(&SERVER::EventCatcher), 1u);

    // Copied before the second Init so that the two roots can be compared. The handler count must
    // stay at 1 as well: a second subscription would run EventCatcher twice for one event.
    const cloud::Reference before = SERVER::rootDatabase;
    SERVER::Init();
    EXPECT_EQ(SERVER::rootDatabase, before);
    EXPECT_EQ(SERVER::HasAquiredFeatures.CountOf(&SERVER::EventCatcher), 1u);
    EXPECT_TRUE(engine::ToastWidget::History().empty());

    // Finish has to take back the subscription Init made, so the count falls from 1 to 0.
    SERVER::Finish();
    EXPECT_EQ(SERVER::HasAquiredFeatures.CountOf(&SERVER::EventCatcher), 0u);
}

// A signed-in player against the default rules.
class SignedInTest : public online_test::OnlineTest {
  protected:
    // The order matters. The two flags are set before StartServer so that the server starts with
    // accounts and rules, and the sign-in has settled before SERVER::Init, so the tests' requests
    // come from a signed-in player. If an ASSERT fails here, googletest skips the test body but
    // still calls TearDown.
    void SetUp() override {
        OnlineTest::SetUp();
        accounts = true;
        rules = true;
        StartServer();
        Endpoints::SetServerOverride(server->Origin());
        PrivacyConsent::Store();
        ACCOUNT::Init();
        ASSERT_TRUE(PumpUntil([] { return ACCOUNT::Settled(); }));
        ASSERT_EQ(ACCOUNT::Auth()->GetState(), cloud::Auth::State::SIGNED_IN);
        SERVER::Init();
    }
    // Takes things down in the reverse of SetUp: the access layer first, then the account it works
    // with, then the base fixture.
    void TearDown() override {
        SERVER::Finish();
        ACCOUNT::Finish();
        OnlineTest::TearDown();
    }
};

// The default rules let a player only raise a shared counter by one: the server adds, so a
// counter that holds no number is refused, not replaced.
TEST_F(SignedInTest, IncrementAddsOneAndLeavesTextAndMissingNodesAlone) {
    struct Case {
        const char* what;
        Variant stored;
        Variant after;
    };
    // `after` is what the node must hold once the increment has been answered: 41 becomes 42,
    // while the text stays text and the missing node stays missing.
    const Case cases[] = {
        {"integer", Variant(41), Variant(41 + 1)},
        {"text", Variant("forty-one"), Variant("forty-one")},
        {"missing", Variant(), Variant()},
    };
    const std::string fillRate = "Settings/Advertisement/Admob/FillRate";
    // The same place as restDatabase, whose path is "/ZOR 2", but reached through Direct, so the
    // stored value is set and checked without going through SERVER.
    auto counters = Direct("rest").Root().Child("ZOR 2").Child(fillRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const cloud::Reference node = SERVER::restDatabase.Child(fillRate).Child(c.what);
        // The "missing" case skips Put, so its node does not exist when the increment arrives.
        if (!c.stored.IsNone()) Put(counters.Child(c.what), c.stored);
        std::atomic<int> caught{0};
        SERVER::Increment(
            node, [&] { ++caught; }, true);
        // The callback is due for a refused increment too. Without it the text and missing cases
        // would run into the timeout here instead of reaching the comparison.
        ASSERT_TRUE(PumpUntil([&] { return caught.load() > 0; }));
        EXPECT_EQ(caught.load(), 1);
        EXPECT_EQ(Get(counters.Child(c.what)), c.after);
    }
}

// Holds the uploads whose address names `held` until released; counts the other uploads'
// answers.
class HoldSomeUploads : public cloud::Transport {
  public:
    // Inside the parentheses the names mean the parameters, so each argument is moved into the
    // member of the same name.
    explicit HoldSomeUploads(std::shared_ptr<cloud::Transport> inner, std::string held)
        : inner(std::move(inner)), held(std::move(held)) {}

    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override {
        // A request counts as an upload when it carries a progress callback. Both conditions must
        // hold: one whose address contains `held` but that has no such callback is passed on at
        // once.
        if (request.progress && request.url.find(held) != std::string::npos) {
            std::lock_guard lock(mutex);
            waiting.emplace_back(std::move(request), std::move(done));
            return;
        }
        // Read before the request is moved into Send, since a moved-from callback no longer tells
        // whether there was one.
        const bool upload = static_cast<bool>(request.progress);
        // The count goes up after `done` has returned, so a test that sees answered == 1 knows
        // that the upload's own completion code has run. The lambda keeps `this`, so this
        // transport must outlive the answers it waits for.
        inner->Send(std::move(request), [this, upload, done](cloud::HttpResponse response) {
            done(std::move(response));
            if (upload) ++answered;
        });
    }
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest request,
                                              cloud::StreamCallbacks callbacks) override {
        return inner->Open(std::move(request), std::move(callbacks));
    }
    void Release() {
        std::vector<std::pair<cloud::HttpRequest, std::function<void(cloud::HttpResponse)>>> run;
        {
            // The list is swapped out under the lock and sent after it is released. An answer that
            // led straight to another Send would otherwise try to lock a mutex its own thread
            // holds. A second Release finds the list empty and sends nothing.
            std::lock_guard lock(mutex);
            run.swap(waiting);
        }
        // These go straight to `inner`, so they are neither held again nor added to `answered`.
        for (auto& [request, done] : run) inner->Send(std::move(request), std::move(done));
    }
    // Requests still held are sent on at the end, so their `done` callbacks are handed over rather
    // than dropped.
    ~HoldSomeUploads() override { Release(); }

    std::atomic<int> answered{0};

  private:
    const std::shared_ptr<cloud::Transport> inner;
    const std::string held;
    std::mutex mutex;
    std::vector<std::pair<cloud::HttpRequest, std::function<void(cloud::HttpResponse)>>> waiting;
};

// The server learns a shared scene's owner from its scene file, and the index rules ask for
// the owner. The thumbnail may still land first: the upload ends stored and listed.
TEST_F(SignedInTest, ASceneWhoseThumbnailLandsFirstIsStillListed) {
    const std::string name = "0a1b2c3d-0000-4000-8000-0000000000aa";
    // Upload is given just the scene's name, so the scene file and the picture have to lie in the
    // data directory before the call.
    online_test::WriteFile(engine::DataDirectory::Path() / (name + ".txt"),
                           "Crate |1|0|1|1|0|-4\n");
    const auto png = engine::EncodePng(engine::Image(4, 3));
    ASSERT_TRUE(png) << png.ErrorMessage();
    online_test::WriteFile(engine::DataDirectory::Path() / "Icon.png",
                           std::string(png.Value().begin(), png.Value().end()));
    // The scene file is stored under "Data" and the thumbnail under "Icon", so holding "Data" back
    // forces the thumbnail to land first.
    auto holding = std::make_shared<HoldSomeUploads>(PendingRequests::Shared(), "Data");
    cloud::StorageOptions options;
    options.transport = holding;
    options.auth = ACCOUNT::Auth();
    auto slow = cloud::Storage::FromUrl(SERVER::storageURL(), options);
    ASSERT_TRUE(slow) << slow.ErrorMessage();
    // The slow storage stands in for rootStorage during the Upload call and no longer. This works
    // as long as Upload takes its storage references before it returns; later calls see the normal
    // root again.
    const cloud::StorageReference normal = SERVER::rootStorage;
    SERVER::rootStorage = slow.Value().Root();
    // Three states are needed: empty means no report yet, which differs from a reported failure.
    std::optional<bool> stored;
    OnlineSceneSharing().Upload(
        name, [&](bool ok) { stored = ok; }, nullptr);
    SERVER::rootStorage = normal;
    ASSERT_TRUE(PumpUntil([&] { return holding->answered.load() == 1; }));  // the thumbnail
    // Time for an index write that did not wait to be refused.
    online_test::PumpFor(std::chrono::milliseconds(300));
    // With the scene file still held, the upload must not have reported anything, neither success
    // nor failure.
    EXPECT_FALSE(stored.has_value());
    holding->Release();
    ASSERT_TRUE(PumpUntil([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored);
    // Both index entries exist with the value 0, so the thumbnail's entry was written too,
    // although its file arrived before the owner was known.
    EXPECT_EQ(Get(Direct("game").Root().Child("StorageDirectory/scenes").Child(name)),
              Variant(Variant::Map{{"Data", 0}, {"Icon", 0}}));
}

// The twelve increments are started without waiting for one another. If an increment read the
// value and wrote back the sum, two of them could both read 5 and both write 6, and the end value
// would fall short of 12.
TEST_F(ServerAccessTest, ConcurrentIncrementsLoseNoCount) {
    auto direct = Direct("game").Root().Child("Scenes/abc/Likes");
    Put(direct, Variant(0));
    constexpr int kPlayers = 12;
    std::atomic<int> caught{0};
    for (int i = 0; i < kPlayers; ++i)
        SERVER::Increment(SERVER::rootDatabase.Child("Scenes/abc/Likes"), [&] { ++caught; });
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == kPlayers; }));
    EXPECT_EQ(Get(direct), Variant(kPlayers));
}

TEST_F(ServerAccessTest, UploadSetsContentTypeMetadataAndTheIndexNode) {
    // Dots in the folders must not become the content type.
    const auto local = folder / "some.dir.v2" / "abc.txt";
    online_test::WriteFile(local, "0.5;1;2;CRATE\n");
    const auto object = SERVER::rootStorage.Child("scenes/abc/Data");
    std::atomic<int> caught{0};
    bool stored = false;
    // `stored` is set before the counter goes up, so once the wait sees the counter move, the
    // result is already there to read.
    SERVER::UploadFile(object, local, {.done = [&](bool ok) { stored = ok, ++caught; }});
    ASSERT_TRUE(PumpUntil([&] { return caught.load() > 0; }));
    EXPECT_TRUE(stored);
    EXPECT_FALSE(SERVER::isUploading);

    std::atomic<bool> read{false};
    cloud::StorageMetadata meta;
    object.GetMetadataAsync([&](const cloud::StorageResult& r) {
        EXPECT_TRUE(r.ok) << r.error;
        meta = r.metadata;
        read = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return read.load(); }));
    // The stored content type is the extension with its dot, not a MIME type. Cutting at the first
    // dot of this path would have given ".dir.v2/abc.txt".
    EXPECT_EQ(meta.contentType, ".txt");
    EXPECT_EQ(meta.custom["Device"], engine::Device::DeviceName());
    EXPECT_EQ(meta.custom["Version"], engine::Device::ApplicationVersion());

    // The index node has the object's path below "StorageDirectory" and holds 0.
    EXPECT_EQ(Get(Direct("game").Root().Child("StorageDirectory/scenes/abc/Data")), Variant(0));
}

TEST_F(ServerAccessTest, DownloadReplacesTheLocalFileAndAFailedOneLeavesNone) {
    const auto source = folder / "abc.txt";
    online_test::WriteFile(source, "0.5;1;2;CRATE\n");
    const auto object = SERVER::rootStorage.Child("scenes/abc/Data");
    // One counter runs through the whole test: 1 after the upload, 2 after the good download, 3
    // after the failed one.
    std::atomic<int> caught{0};
    SERVER::UploadFile(object, source, {.done = [&](bool) { ++caught; }});
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 1; }));

    const auto target = engine::DataDirectory::Path() / "abc.txt";
    online_test::WriteFile(target, "stale");
    // `done` hears whether the file arrived.
    std::vector<bool> arrived;
    SERVER::DownloadFile(
        object, target,
        {.done = [&](bool ok) { arrived.push_back(ok), ++caught; }, .debugOverride = true});
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 2; }));
    EXPECT_EQ(online_test::ReadFile(target), online_test::ReadFile(source));
    EXPECT_FALSE(SERVER::isDownloading);

    // The stale file goes first, so a failed download leaves nothing that looks downloaded.
    online_test::WriteFile(target, "stale");
    SERVER::DownloadFile(SERVER::rootStorage.Child("scenes/missing/Data"), target,
                         {.done = [&](bool ok) { arrived.push_back(ok), ++caught; }});
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 3; }));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(arrived, (std::vector<bool>{true, false}));
    // Neither the finished nor the failed download may leave a file with ".part" in its name
    // beside the target.
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << entry.path();
}

TEST_F(ServerAccessTest, DeleteRemovesTheObjectAndKeepsItsIndexNode) {
    const auto local = folder / "abc.txt";
    online_test::WriteFile(local, "line\n");
    const auto object = SERVER::rootStorage.Child("scenes/abc/Data");
    std::atomic<int> caught{0};
    SERVER::UploadFile(object, local, {.done = [&](bool) { ++caught; }});
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 1; }));
    SERVER::DeleteFile(object, [&] { ++caught; });
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 2; }));

    const auto target = folder / "back.txt";
    // The download serves as the proof of deletion: it must call back, yet bring no file.
    SERVER::DownloadFile(object, target, {.done = [&](bool) { ++caught; }});
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 3; }));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_EQ(Get(Direct("game").Root().Child("StorageDirectory/scenes/abc/Data")), Variant(0));
}

TEST_F(ServerAccessTest, IndexReferencesMapStoragePathsBothWays) {
    const cloud::Reference index =
        SERVER::GetDatabaseReference(SERVER::rootStorage.Child("/scenes/ name /Icon"));
    EXPECT_EQ(index, SERVER::storageDirectory.Child("scenes").Child(" name ").Child("Icon"));
    EXPECT_EQ(SERVER::GetStorageReference(index).FullPath(), "/scenes/ name /Icon");

    // Doubled and trailing slashes must not yield empty keys: the way through the index and back
    // has to end at an equal reference.
    const auto data = SERVER::rootStorage.Child("scenes//abc/Data/");
    EXPECT_EQ(SERVER::GetStorageReference(SERVER::GetDatabaseReference(data)), data);

    // A node outside the index names no storage object.
    EXPECT_FALSE(SERVER::GetStorageReference(SERVER::rootDatabase.Child("scene/abc")).Valid());
}

TEST(ServerProgress, PercentIsTruncatedNotRounded) {
    struct Case {
        std::uint64_t transferred, total;
        int percent;
    };
    // 2047 of 2048 is 99.95 percent and must show 99, so that 100 appears only when the transfer
    // is complete. A total of 0 gives -1 instead of a division by zero.
    const Case cases[] = {
        {512, 2048, 25}, {2047, 2048, 99}, {2048, 2048, 100}, {0, 2048, 0}, {10, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(SERVER::ProgressPercent(c.transferred, c.total), c.percent)
            << c.transferred << " of " << c.total;
}

TEST_F(ServerAccessTest, ConnectionTestTurnsTheFlagOn) {
    EXPECT_FALSE(SERVER::isConnectionWorking);
    SERVER::TestConnection();
    ASSERT_TRUE(PumpUntil([] { return SERVER::isConnectionWorking.load(); }));
    // Read after the flag has come on, so the test relies on the flag not being raised before the
    // number is stored. The number must lie from 0 up to 99999.
    const Variant written = Get(Direct("rest").Root().Child("ZOR 2/Settings/Testing"));
    ASSERT_TRUE(written.IsInt());
    EXPECT_GE(written.AsInt(), 0);
    EXPECT_LT(written.AsInt(), 100000);
}

TEST_F(ServerAccessTest, FinishLetsAStartedWriteLandThenGoesOffline) {
    auto direct = Direct("game").Root().Child("LEADERBOARD/Destruction/player");
    // Nothing waits for this write before Finish, so Finish itself has to let it land; the Get
    // that follows compares straight away.
    SERVER::rootDatabase.Child("LEADERBOARD/Destruction/player").SetValueAsync(Variant(1234.5));
    SERVER::Finish();
    EXPECT_EQ(Get(direct), Variant(1234.5));

    // Turns true only if the read is answered with an error. A read that succeeded would leave it
    // false and let the wait below time out.
    std::atomic<bool> failed{false};
    SERVER::rootDatabase.Child("after").GetValueAsync(
        [&](const cloud::Completion& c) { failed = !c.ok; });
    std::atomic<int> caught{0};
    // Offline, an increment must still call back, or callers waiting for it would hang.
    SERVER::Increment(SERVER::rootDatabase.Child("after"), [&] { ++caught; });
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 1 && failed.load(); }));
}

}  // namespace
