// SceneBrowser and the sharing half of UserMadeScene against a loopback server: the ordered
// query and its publication, record names and counters taken as outside input, the upload of a
// scene with its thumbnail, the download and the votes.

#include "online/scene_browser.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/platform/data_directory.h"
#include "engine/platform/png.h"
#include "online/endpoints.h"
#include "online/online_scene_sharing.h"
#include "online/pending_requests.h"
#include "online/server.h"
#include "tests/cloud/holding_transport.h"
#include "tests/online/online_test_support.h"
#include "world/user_made_scene.h"

namespace {

using cloud::Variant;
using online_test::PumpFor;
using online_test::PumpUntil;

// Two fixtures share the work. SceneBrowserTest writes records straight into the database and
// points SceneBrowser at them, so only the query side runs; SharedSceneTest goes through
// SERVER::Init and so reaches file storage as well. Both set up and check data through a second
// client, game, rather than through the code under test. SceneBrowser, SERVER and Endpoints keep
// static state, so the order of the steps in SetUp and TearDown matters, and a query has to be
// pumped to its end before its list is read.
constexpr const char* kA = "0a1b2c3d-0000-4000-8000-00000000000a";
// The three names differ only in their last digit, so by name kA < kB < kC; the expected order of
// tied records rests on that.
constexpr const char* kB = "0a1b2c3d-0000-4000-8000-00000000000b";
constexpr const char* kC = "0a1b2c3d-0000-4000-8000-00000000000c";

using cloud_test::HoldingTransport;

class SceneBrowserTest : public online_test::OnlineTest {
  protected:
    void SetUp() override {
        OnlineTest::SetUp();
        StartServer();
        // Direct asks the running server for its origin, so StartServer has to come first.
        game = Direct("game");
        SceneBrowser::SetDatabaseReference(game.Root().Child("scene"));
    }
    void TearDown() override {
        // The reference is static and would outlive the fixture; it is cleared before the base
        // class stops the server it leads to.
        SceneBrowser::SetDatabaseReference({});
        OnlineTest::TearDown();
    }
    void Record(const std::string& name, const Variant::Map& fields) {
        // Put waits for the answer, so the record is on the server before a test starts its query.
        Put(game.Root().Child("scene").Child(name), Variant(fields));
    }
    // Runs one query to its end (ready or failed).
    static void Query(SceneBrowser::FILTER filter) {
        // Relies on GetScenesAsync dropping the ready and failed state of the query before. Were
        // either left standing, the wait below would end at once and the caller would read the old
        // list.
        SceneBrowser::GetScenesAsync(filter);
        // A timeout leaves only this helper, and a failed query ends the wait too, so a test that
        // needs a list checks isReady() itself.
        ASSERT_TRUE(
            PumpUntil([] { return SceneBrowser::isReady() || SceneBrowser::queryFailed(); }));
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        // The null that GetScene gives past the last index ends the loop; after a failed query
        // index 0 is null already and the result is empty.
        for (std::int32_t i = 0; auto scene = SceneBrowser::GetScene(i); ++i)
            names.push_back(scene->name);
        return names;
    }
    cloud::Database game;
};

// Likes of 5, 9 and 1 for kA, kB and kC must give kB, kA, kC. Neither the order of writing nor the
// order of the names, forwards or backwards, gives that list, so only sorting by likes passes.
TEST_F(SceneBrowserTest, IndexZeroIsTheHighestValueOfTheOrder) {
    Record(kA, {{"Likes", 5}});
    Record(kB, {{"Likes", 9}});
    Record(kC, {{"Likes", 1}});
    Query(SceneBrowser::FILTER::LIKES);
    ASSERT_TRUE(SceneBrowser::isReady());
    EXPECT_EQ(Names(), (std::vector<std::string>{kB, kA, kC}));
    EXPECT_EQ(SceneBrowser::GetScene(0)->likes, 9);
    // Three records fill the indices 0 to 2; one past the end and a negative index both give null
    // instead of reading outside the list.
    EXPECT_EQ(SceneBrowser::GetScene(3), nullptr);
    EXPECT_EQ(SceneBrowser::GetScene(-1), nullptr);
    EXPECT_EQ(SceneBrowser::GetScenes()->size(), 3u);
}

TEST_F(SceneBrowserTest, EveryOrderAndMissingFields) {
    Record(kA, {{"Likes", 1}, {"Dislikes", 7}, {"Downloads", 2}, {"uploadTime", 3000}});
    Record(kB, {{"Likes", 3}, {"Dislikes", 5}, {"Downloads", 9}});  // no upload time
    Record(kC, {{"Likes", 2}});                                     // likes only
    struct Case {
        SceneBrowser::FILTER filter;
        std::vector<std::string> expected;
    };
    // The four expected lists all differ, so a filter that sorted by another one's key would be
    // caught. By value they run 3, 2, 1 for likes, 7, 5, none for dislikes, 9, 2, none for
    // downloads and 3000, none, none for the time.
    const std::vector<Case> cases{
        {SceneBrowser::FILTER::LIKES, {kB, kC, kA}},
        {SceneBrowser::FILTER::DISLIKES, {kA, kB, kC}},
        {SceneBrowser::FILTER::DOWNLOADS, {kB, kA, kC}},
        // Records without the key come first from the database, so last here; ties by name.
        {SceneBrowser::FILTER::TIME, {kA, kC, kB}},
    };
    for (const Case& c : cases) {
        Query(c.filter);
        EXPECT_EQ(Names(), c.expected) << SceneBrowser::FilterName(c.filter);
        EXPECT_EQ(SceneBrowser::currentFilter(), c.filter);
    }
    // The last query was by TIME, which puts kC at index 1. Its record holds nothing but likes, so
    // the other counters have to read as zero.
    const auto likesOnly = SceneBrowser::GetScene(1);
    ASSERT_NE(likesOnly, nullptr);
    EXPECT_EQ(likesOnly->name, kC);
    EXPECT_TRUE(likesOnly->isUserMade);
    EXPECT_EQ(likesOnly->likes, 2);
    EXPECT_EQ(likesOnly->downloads, 0);
    EXPECT_EQ(likesOnly->dislikes, 0);
    EXPECT_EQ(likesOnly->uploadTime, 0);
}

// Seventeen records with ties: three pages, each one request for eight records up to the
// page's cursor; the pages before are kept for going back, and a page read ahead shows at once.
TEST_F(SceneBrowserTest, PagesOfSevenFollowTheOrderThroughTiesAndBack) {
    std::vector<std::pair<std::int64_t, std::string>> all;
    for (int i = 0; i < 17; ++i) {
        // The name takes 36 characters and the terminator. Two hex digits are enough for i up to
        // 16 (10 in hex), so the names keep the shape that the name check asks for.
        char name[40];
        std::snprintf(name, sizeof name, "0a1b2c3d-0000-4000-8000-0000000000%02x", i);
        // Likes run from 0 to 4, which puts both page breaks inside a tie. Page 0 ends with 0c,
        // the first of the three records with 2 likes, and page 1 goes on with 07 and 02; page 1
        // ends with 0f, the first of the four with 0 likes, and 0a, 05 and 00 are left for page 2.
        // A cursor made of the value alone would repeat or skip records there.
        Record(name, {{"Likes", i % 5}});
        all.emplace_back(i % 5, name);
    }
    // Highest first; equal likes by name from the last.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a > b; });
    auto expected = [&](std::size_t page) {
        std::vector<std::string> names;
        // The smaller bound cuts the last page short: page 2 covers the indices 14 to 16, three
        // names instead of seven.
        for (std::size_t i = page * 7; i < std::min(all.size(), page * 7 + 7); ++i)
            names.push_back(all[i].second);
        return names;
    };
    Query(SceneBrowser::FILTER::LIKES);
    ASSERT_TRUE(SceneBrowser::isReady());
    EXPECT_EQ(Names(), expected(0));
    EXPECT_TRUE(SceneBrowser::hasMore());
    struct Step {
        std::int32_t page;
        bool more;
    };
    // Forward to the end, back to the start and forward once more, so page 1 is reached from both
    // sides. Only page 2, the last, has nothing after it.
    const Step steps[] = {{1, true}, {2, false}, {1, true}, {0, true}, {1, true}};
    for (const Step& step : steps) {
        SceneBrowser::GetPageAsync(step.page);
        ASSERT_TRUE(
            PumpUntil([] { return SceneBrowser::isReady() || SceneBrowser::queryFailed(); }));
        ASSERT_TRUE(SceneBrowser::isReady()) << "page " << step.page;
        EXPECT_EQ(SceneBrowser::currentPage(), step.page);
        EXPECT_EQ(Names(), expected(static_cast<std::size_t>(step.page))) << "page " << step.page;
        EXPECT_EQ(SceneBrowser::hasMore(), step.more) << "page " << step.page;
    }
    // Read ahead, the next page is there the moment it is asked for.
    SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::LIKES);
    ASSERT_TRUE(PumpUntil([] { return SceneBrowser::isReady(); }));
    SceneBrowser::ReadAhead();
    // isReady() already holds for page 0 while the read-ahead runs, so there is no state to wait
    // for and the test just gives it time.
    PumpFor(std::chrono::milliseconds(300));
    SceneBrowser::GetPageAsync(1);
    // Nothing is pumped between the request and this check, so the page can only come from what
    // was read ahead.
    EXPECT_TRUE(SceneBrowser::isReady());
    EXPECT_EQ(Names(), expected(1));
    // A page no cursor leads to is refused rather than guessed.
    SceneBrowser::GetPageAsync(5);
    EXPECT_TRUE(SceneBrowser::queryFailed());
}

// Without the name check a record called "SelfMadeScene" would be offered, and its download
// would replace the player's own building in SelfMadeScene.txt.
TEST_F(SceneBrowserTest, RecordsWithMalformedNamesAreLeftOut) {
    Record(kA, {{"Likes", 1}});
    // With 2 likes against 1 these records would lead the list if they were let through. They
    // stand for plain words, upper-case hex digits, one character too many and an underscore in
    // place of a hyphen.
    for (const char* bad :
         {"SelfMadeScene", "Icon", "0A1B2C3D-0000-4000-8000-00000000000A",
          "0a1b2c3d-0000-4000-8000-00000000000a0", "0a1b2c3d_0000-4000-8000-000000000000"})
        Record(bad, {{"Likes", 2}});
    Query(SceneBrowser::FILTER::LIKES);
    EXPECT_EQ(Names(), (std::vector<std::string>{kA}));
}

TEST(SceneNameTest, Shape) {
    EXPECT_TRUE(SceneBrowser::IsSceneName(kA));
    // Each call makes a different name, so the check is repeated over several of them.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(SceneBrowser::IsSceneName(SceneBrowser::NewSceneName()));
    EXPECT_NE(SceneBrowser::NewSceneName(), SceneBrowser::NewSceneName());
    // A scene's name becomes a file name in the data directory, so a path prefix has to be
    // refused. The last two have the right length and fail on a single character: a letter that is
    // no hex digit, and a digit where the first hyphen belongs.
    for (const char* bad :
         {"", "SelfMadeScene", "../0a1b2c3d-0000-4000-8000-00000000000",
          "0a1b2c3d-0000-4000-8000-00000000000g", "0a1b2c3d00000-4000-8000-00000000000a"})
        EXPECT_FALSE(SceneBrowser::IsSceneName(bad)) << bad;
}

// Whole numbers count whether stored as integer, double or text, so 4.0 and "12" are read while
// 2.5 and true are not. A value outside 32 bits goes to the nearer limit but is still reported as
// not valid: 2^40 gives 2147483647 and false. The flag therefore does not imply that the result is
// zero.
TEST(SceneCounterTest, NonIntegersReadZeroAndWideValuesClamp) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        Variant value;
        std::int32_t expected;
        bool valid;
    };
    const std::vector<Case> cases{
        {Variant(7), 7, true},
        {Variant("12"), 12, true},
        {Variant("-3"), -3, true},
        {Variant(4.0), 4, true},
        {Variant(2.5), 0, false},
        {Variant("2.5"), 0, false},
        {Variant("many"), 0, false},
        {Variant(""), 0, false},
        {Variant(true), 0, false},
        {Variant(), 0, false},
        {Variant(Variant::Map{{"x", 1}}), 0, false},
        {Variant(std::int64_t{1} << 40), kMax, false},
        {Variant(-(std::int64_t{1} << 40)), kMin, false},
        {Variant("99999999999999999999999"), kMax, false},
        {Variant(1e300), kMax, false},
        {Variant(std::numeric_limits<double>::quiet_NaN()), 0, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a reader that left the flag untouched
        // would fail.
        bool valid = !c.valid;
        EXPECT_EQ(UserMadeScene::ReadCounter32(c.value, &valid), c.expected) << c.value.ToString();
        EXPECT_EQ(valid, c.valid) << c.value.ToString();
    }
    // Both values lie above the 32-bit maximum of 2147483647, so they show that the wide reader
    // does not clamp to the narrow range.
    EXPECT_EQ(UserMadeScene::ReadCounter64(Variant("1735000000000")), 1735000000000);
    EXPECT_EQ(UserMadeScene::ReadCounter64(Variant(std::int64_t{1} << 40)), std::int64_t{1} << 40);
}

TEST(SceneCounterTest, RecordWithBrokenCounters) {
    // A broken counter spoils only itself: "lots" and 1.5 read as 0, 5000000000 is clamped, and
    // the intact 3 next to them is kept.
    const auto record = cloud::Snapshot::FromJson(kA, nlohmann::json{{"Likes", "lots"},
                                                                     {"Dislikes", 3},
                                                                     {"Downloads", 5000000000LL},
                                                                     {"uploadTime", 1.5},
                                                                     {"Extra", "ignored"}});
    const UserMadeScene scene(record);
    EXPECT_EQ(scene.name, kA);
    EXPECT_EQ(scene.likes, 0);
    EXPECT_EQ(scene.dislikes, 3);
    EXPECT_EQ(scene.downloads, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(scene.uploadTime, 0);
}

// A later query's list is never mixed with, or replaced by, an earlier one's.
TEST_F(SceneBrowserTest, ASupersededQueryIsDropped) {
    // Likes and upload times run opposite ways, so LIKES would give kB, kA and TIME gives kA, kB;
    // a list from the wrong query cannot pass for the right one.
    Record(kA, {{"Likes", 1}, {"uploadTime", 2}});
    Record(kB, {{"Likes", 2}, {"uploadTime", 1}});
    auto holding = std::make_shared<HoldingTransport>();
    cloud::DatabaseOptions options;
    options.transport = holding;
    auto slow = cloud::Database::FromUrl(server->Origin() + "/?ns=game", options);
    ASSERT_TRUE(slow);
    SceneBrowser::SetDatabaseReference(slow.Value().Root().Child("scene"));

    holding->holdNextAnswer = true;
    SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::LIKES);
    // The second query may start only once the LIKES answer is held. Started earlier, its own
    // answer might be the one caught by the hold.
    ASSERT_TRUE(PumpUntil([&] { return holding->Held() == 1; }));
    Query(SceneBrowser::FILTER::TIME);
    ASSERT_TRUE(SceneBrowser::isReady());
    const std::vector<std::string> byTime{kA, kB};
    EXPECT_EQ(Names(), byTime);

    holding->Release();  // the LIKES answer arrives last
    // The late answer should change nothing, so there is no condition to wait for; the pumping
    // gives it the chance to do harm before the checks.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(SceneBrowser::isReady());
    EXPECT_EQ(Names(), byTime);
    EXPECT_EQ(SceneBrowser::currentFilter(), SceneBrowser::FILTER::TIME);
}

// BeginQuery numbers the queries, and Publish accepts a result only under the newest number. The
// first result carries one scene and the second none, so an empty list proves that the first was
// refused both before and after the second came in.
TEST(ScenePublishTest, OnlyTheLatestGenerationCounts) {
    const std::uint64_t first = SceneBrowser::BeginQuery(SceneBrowser::FILTER::LIKES);
    const std::uint64_t second = SceneBrowser::BeginQuery(SceneBrowser::FILTER::TIME);
    auto one = std::make_shared<SceneBrowser::SCENES>();
    one->push_back(std::make_shared<UserMadeScene>(kA));
    SceneBrowser::Publish({first, false, one});
    // A superseded result must not end the wait of the query that replaced it either.
    EXPECT_FALSE(SceneBrowser::isReady());
    EXPECT_TRUE(SceneBrowser::GetScenes()->empty());
    SceneBrowser::Publish({second, false, std::make_shared<SceneBrowser::SCENES>()});
    EXPECT_TRUE(SceneBrowser::isReady());
    SceneBrowser::Publish({first, false, one});  // late: stays out
    EXPECT_TRUE(SceneBrowser::GetScenes()->empty());
}

TEST_F(SceneBrowserTest, AFailedQueryIsNotReadyAndTheNextOneRecovers) {
    Record(kA, {{"Likes", 1}});
    auto nowhere = cloud::Database::FromUrl("http://127.0.0.1:1/?ns=game");
    // Creating the client succeeds although nothing answers at that address; the failure shows
    // only once a query is sent.
    ASSERT_TRUE(nowhere);
    SceneBrowser::SetDatabaseReference(nowhere.Value().Root().Child("scene"));
    Query(SceneBrowser::FILTER::LIKES);
    EXPECT_TRUE(SceneBrowser::queryFailed());
    EXPECT_FALSE(SceneBrowser::isReady());
    EXPECT_EQ(SceneBrowser::GetScene(0), nullptr);

    SceneBrowser::SetDatabaseReference(game.Root().Child("scene"));
    // Called directly and not through Query, because the flag has to be checked before anything is
    // pumped.
    SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::LIKES);
    EXPECT_FALSE(SceneBrowser::queryFailed());  // a new query clears the failure at once
    ASSERT_TRUE(PumpUntil([] { return SceneBrowser::isReady() || SceneBrowser::queryFailed(); }));
    EXPECT_TRUE(SceneBrowser::isReady());
    EXPECT_EQ(Names(), (std::vector<std::string>{kA}));
}

TEST_F(SceneBrowserTest, UndefinedFilterStartsNothing) {
    Record(kA, {{"Likes", 1}});
    Query(SceneBrowser::FILTER::LIKES);
    // This ends neither ready nor failed, so the wait in Query would run into its time limit;
    // hence the direct call. The good query before it shows that the earlier list is dropped as
    // well.
    SceneBrowser::GetScenesAsync(SceneBrowser::FILTER::UNDEFINED);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(SceneBrowser::isReady());
    EXPECT_FALSE(SceneBrowser::queryFailed());
    EXPECT_EQ(SceneBrowser::GetScene(0), nullptr);
}

// ---- Against SERVER's roots: Init, upload, download and votes.

// A small PNG whose top-left pixel tells pictures apart.
std::string Picture(std::uint8_t red) {
    engine::Image image(4, 3);
    // The bytes of a pixel are red, green, blue and alpha, so 0 and 3 are the red and the alpha of
    // the first one.
    image.rgba[0] = red;
    image.rgba[3] = 255;
    auto bytes = engine::EncodePng(image);
    EXPECT_TRUE(bytes) << bytes.ErrorMessage();
    return std::string(bytes.Value().begin(), bytes.Value().end());
}

// Runs the whole path of sharing: files in the data directory, the storage and database roots of
// SERVER, and the records the server keeps.
class SharedSceneTest : public online_test::OnlineTest {
  protected:
    void SetUp() override {
        OnlineTest::SetUp();
        StartServer();
        // The steps build on each other: the override needs the port of the started server,
        // SERVER::Init takes its address from Endpoints, and SceneBrowser::Init takes its
        // references from the roots of SERVER.
        Endpoints::SetServerOverride(server->Origin());
        // The flag is static, so an earlier test in the same process may have left it set.
        SERVER::initDone = false;
        SERVER::Init();
        SceneBrowser::Init();
        game = Direct("game");
    }
    void TearDown() override {
        // Requests still under way are let finish before the base class stops the server and
        // removes the folder.
        PumpUntil([] { return PendingRequests::Shared()->Count() == 0; });
        OnlineTest::TearDown();
    }
    static std::filesystem::path Data(const std::string& file) {
        return engine::DataDirectory::Path() / file;
    }
    // Runs an upload or download to its end; the outcome.
    template <class Start>
    static std::optional<bool> Transfer(Start start) {
        // The empty optional means no answer yet. A transfer that times out returns it, and it
        // equals neither true nor false in the callers' checks. The outcome is shared because a
        // late callback may come after this function has returned.
        auto outcome = std::make_shared<std::optional<bool>>();
        start([outcome](bool ok) { *outcome = ok; });
        EXPECT_TRUE(PumpUntil([&] { return outcome->has_value(); }));
        return *outcome;
    }
    std::string StoredObject(const std::string& path) {
        const std::filesystem::path into = folder / "fetched";
        // Removes what an earlier call fetched, so a failed fetch cannot be mistaken for a good
        // one.
        std::filesystem::remove(into);
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto ok = std::make_shared<std::atomic<bool>>(false);
        SERVER::rootStorage.Child(path).GetFileAsync(into, nullptr,
                                                     [done, ok](const cloud::StorageResult& r) {
                                                         // The result is stored before the done flag, so
                                                         // whoever sees done set reads the final result.
                                                         ok->store(r.ok);
                                                         done->store(true);
                                                     });
        EXPECT_TRUE(PumpUntil([&] { return done->load(); }));
        return ok->load() ? online_test::ReadFile(into) : std::string("<missing>");
    }
    cloud::Database game;
};

TEST_F(SharedSceneTest, InitTwiceLeavesTheSamePaths) {
    const std::string first = SceneBrowser::sceneStorageReference.FullPath();
    // A second Init must start from the root again and not append to the path it already has,
    // which would give /scenes/scenes.
    SceneBrowser::Init();
    EXPECT_EQ(SceneBrowser::sceneStorageReference.FullPath(), first);
    EXPECT_EQ(first, "/scenes");
    // The trees have similar names that must not be mixed up: the counts lie under Scenes, the
    // browsed records under scene, and the stored files under scenes.
    EXPECT_EQ(OnlineSceneSharing::CountsReference(kA).Path(), std::string("/Scenes/") + kA);
}

TEST_F(SharedSceneTest, UploadStoresSceneAndItsOwnThumbnailCopy) {
    online_test::WriteFile(Data(std::string(kA) + ".txt"), "Crate 0 0 -1 0\n");
    const std::string first = Picture(10);
    online_test::WriteFile(Data("Icon.png"), first);
    UserMadeScene scene(kA);
    std::atomic<int> lastPercent{-1};
    auto outcome = std::make_shared<std::optional<bool>>();
    // Upload has to take its copy of Icon.png before it returns, since the file is rewritten right
    // after this call with no pumping in between.
    scene.Upload([outcome](bool ok) { *outcome = ok; },
                 [&lastPercent](int percent) { lastPercent = percent; });
    // The next press rewrites Icon.png while this upload is on its way.
    online_test::WriteFile(Data("Icon.png"), Picture(20));
    ASSERT_TRUE(PumpUntil([&] { return outcome->has_value(); }));
    EXPECT_TRUE(**outcome);
    EXPECT_EQ(lastPercent.load(), 100);

    EXPECT_EQ(online_test::ReadFile(Data(std::string(kA) + ".png")), first);
    EXPECT_EQ(Get(game.Root().Child("StorageDirectory/scenes").Child(kA)),
              Variant(Variant::Map{{"Data", 0}, {"Icon", 0}}));
    const Variant record = Get(game.Root().Child("scene").Child(kA));
    // Guards the AsMap() calls below, which need a map.
    ASSERT_TRUE(record.IsMap());
    EXPECT_EQ(record.AsMap().at("Likes"), Variant(0));
    EXPECT_EQ(record.AsMap().at("Downloads"), Variant(0));
    EXPECT_EQ(StoredObject(std::string("scenes/") + kA + "/Icon"), first);
    EXPECT_EQ(StoredObject(std::string("scenes/") + kA + "/Data"), "Crate 0 0 -1 0\n");
}

TEST_F(SharedSceneTest, UploadWithoutItsFilesFails) {
    UserMadeScene scene(kA);
    // The three attempts fail for different reasons. The data directory starts empty, then only
    // the scene file is lacking, and for SelfMadeScene both files are in place, so it is not a
    // missing file that stops that one.
    EXPECT_EQ(Transfer([&](auto done) { scene.Upload(done); }), false);  // no Icon.png
    online_test::WriteFile(Data("Icon.png"), "picture");
    EXPECT_EQ(Transfer([&](auto done) { scene.Upload(done); }), false);  // no scene file
    UserMadeScene selfMade("SelfMadeScene");
    online_test::WriteFile(Data("SelfMadeScene.txt"), "Crate 0 0 -1 0\n");
    EXPECT_EQ(Transfer([&](auto done) { selfMade.Upload(done); }), false);
}

TEST_F(SharedSceneTest, UploadToAServerThatIsGoneFails) {
    online_test::WriteFile(Data(std::string(kA) + ".txt"), "Crate 0 0 -1 0\n");
    online_test::WriteFile(Data("Icon.png"), "picture");
    // Stopped only after the files are written, so the missing server is what makes the upload
    // fail; the failure must reach the callback rather than leave the caller waiting.
    server->Stop();
    UserMadeScene scene(kA);
    EXPECT_EQ(Transfer([&](auto done) { scene.Upload(done); }), false);
}

TEST_F(SharedSceneTest, DownloadVoteAndMirror) {
    online_test::WriteFile(Data(std::string(kA) + ".txt"), "Crate 1 2 -1 90\n");
    online_test::WriteFile(Data("Icon.png"), Picture(1));
    UserMadeScene scene(kA);
    ASSERT_EQ(Transfer([&](auto done) { scene.Upload(done); }), true);
    // With the local file gone, the text read below can only come from the server.
    std::filesystem::remove(Data(std::string(kA) + ".txt"));

    EXPECT_EQ(Transfer([&](auto done) { scene.DownloadData(done); }), true);
    EXPECT_EQ(online_test::ReadFile(Data(std::string(kA) + ".txt")), "Crate 1 2 -1 90\n");
    // Downloads count once per signed-in player; this one signed in nowhere.
    EXPECT_EQ(Get(game.Root().Child("scene").Child(kA).Child("Downloads")), Variant(0));

    // A vote is the player's own record; the server keeps the totals of both trees.
    Put(game.Root().Child("Votes").Child(kA).Child("u1"), Variant(1));
    // Read right after the vote was answered, so the totals in both trees must be up to date by
    // the time of the next read.
    EXPECT_EQ(Get(game.Root().Child("Scenes").Child(kA).Child("Likes")), Variant(1));
    EXPECT_EQ(Get(game.Root().Child("scene").Child(kA).Child("Likes")), Variant(1));
    EXPECT_EQ(Get(game.Root().Child("scene").Child(kA).Child("Dislikes")), Variant(0));
}

TEST_F(SharedSceneTest, FailedDownloadLeavesNoFile) {
    // The copy from before must go too: after a failed download there is no file, not a stale one.
    online_test::WriteFile(Data(std::string(kB) + ".txt"), "old copy\n");
    UserMadeScene missing(kB);
    EXPECT_EQ(Transfer([&](auto done) { missing.DownloadData(done); }), false);
    EXPECT_FALSE(std::filesystem::exists(Data(std::string(kB) + ".txt")));
    online_test::WriteFile(Data("SelfMadeScene.txt"), "mine\n");
    UserMadeScene selfMade("SelfMadeScene");
    // SelfMadeScene has to be refused before its file is touched, or the clean-up after a failure
    // would delete the player's own building.
    EXPECT_EQ(Transfer([&](auto done) { selfMade.DownloadData(done); }), false);
    EXPECT_EQ(online_test::ReadFile(Data("SelfMadeScene.txt")), "mine\n");
}

}  // namespace

namespace {

// Quitting right after the press: the shutdown waits for the upload and its directory entries
// as it does for database writes.
TEST_F(SharedSceneTest, AnUploadInFlightLandsBeforeTheShutdown) {
    online_test::WriteFile(Data(std::string(kC) + ".txt"), "Crate |1|0|1|1|0|-4\n");
    online_test::WriteFile(Data("Icon.png"), Picture(3));
    // The scene is a temporary and is gone after this statement, so the upload must not depend on
    // it. Nothing is pumped here before Finish, which has to bring the work to its end by itself.
    UserMadeScene(kC).Upload();
    SERVER::Finish();
    EXPECT_EQ(PendingRequests::Shared()->Count(), 0);
    EXPECT_EQ(Get(game.Root().Child("StorageDirectory/scenes").Child(kC)),
              Variant(Variant::Map{{"Data", 0}, {"Icon", 0}}));
}

}  // namespace
