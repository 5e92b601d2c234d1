// Feature acquisition and the game without a server.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/render/toast_widget.h"
#include "online/endpoints.h"
#include "online/server.h"
#include "online_test_support.h"
#include "world/features.h"
#include "world/game_rules.h"

namespace {

using cloud::Variant;
using online_test::PumpFor;
using online_test::PumpUntil;

// Runs SERVER::Init against a server that is up, one that comes up later, one that is gone and an
// address that cannot be parsed, and checks what the game then reads from FeatureRegistry and
// GameRules. The first read fills the registry, and live changes then update the features it
// found; until that read succeeds the defaults hold. FeatureRegistry, SERVER and the toast history
// are static, while the servers belong to the single tests.
std::atomic<int> acquisitionsHeard{0};
void HearAcquisition() {
    ++acquisitionsHeard;
}

class FeatureAcquisitionTest : public online_test::OnlineTest {
  protected:
    // SERVER::Init is left to the tests, since some of them first write features or take the
    // server away.
    void SetUp() override {
        OnlineTest::SetUp();
        StartServer();
        features = Direct("tobrack").Root().Child("ZOR 2/Settings/Features");
    }
    cloud::Reference features;
};

TEST_F(FeatureAcquisitionTest, FillsTheRegistryAndFollowsLiveChangesOfKnownFeatures) {
    Put(features, Variant::Map{
                      {"ExplosionFactor", Variant::Map{{"Value", Variant(2)}}},
                      {"DisableSceneUpload", Variant::Map{{"Value", Variant("TRUE")}}},
                      {"NoValue", Variant::Map{{"Note", Variant("no Value child")}}},
                  });
    Endpoints::SetServerOverride(server->Origin());
    // Subscribed before Init, so the notice of the first read cannot be missed.
    SERVER::HasAquiredFeatures.Subscribe(&HearAcquisition);
    SERVER::Init();
    ASSERT_TRUE(PumpUntil([] { return acquisitionsHeard.load() == 1; }));
    EXPECT_EQ(FeatureRegistry::features()->size(), 3u);
    EXPECT_EQ(GameRules::explosionFactor(), 2.0f);
    EXPECT_EQ(FeatureRegistry::GetFeature("DisableSceneUpload"), Variant(true));
    // A feature that is in the registry without a Value reads as null; the fallback of 7 is not
    // used for it.
    EXPECT_EQ(FeatureRegistry::GetFeature("NoValue", Variant(7)), Variant());

    Put(features.Child("ExplosionFactor/Value"), Variant(3.5));
    ASSERT_TRUE(PumpUntil([] { return GameRules::explosionFactor() == 3.5f; }));

    // Neither a feature added later nor one that differs only in letter case joins.
    Put(features.Child("SceneEditorDisabled/Value"), Variant(true));
    Put(features.Child("explosionfactor/Value"), Variant(9));
    // Written after the two that must not join, so its arrival shows that live changes still come
    // through while those two are left out.
    Put(features.Child("DisableSceneUpload/Value"), Variant(false));
    ASSERT_TRUE(PumpUntil(
        [] { return FeatureRegistry::GetFeature("DisableSceneUpload") == Variant(false); }));
    PumpFor(std::chrono::milliseconds(200));
    // The stored value is true; false is what a feature outside the registry reads as.
    EXPECT_EQ(FeatureRegistry::GetFeature("SceneEditorDisabled"), Variant(false));
    EXPECT_EQ(GameRules::explosionFactor(), 3.5f);
    EXPECT_EQ(FeatureRegistry::features()->size(), 3u);
}

// Nothing is written under the node. The registry then counts as filled but empty, which is
// different from not having been read, and the factor stays at its neutral 1.
TEST_F(FeatureAcquisitionTest, AnEmptyFeatureNodeGivesAnEmptyRegistry) {
    Endpoints::SetServerOverride(server->Origin());
    SERVER::Init();
    ASSERT_TRUE(PumpUntil([] { return FeatureRegistry::HasFeatures(); }));
    EXPECT_TRUE(FeatureRegistry::features()->empty());
    EXPECT_EQ(GameRules::explosionFactor(), 1.0f);
}

TEST_F(FeatureAcquisitionTest, TheReadWaitsForAServerThatIsNotUpYet) {
    // The endpoints name a port on which nothing listens yet; the server comes up there later.
    const int port = server->Port();
    // Port and origin are copied because the server object is destroyed before they are used.
    const std::string origin = server->Origin();
    server->Stop();
    server.reset();
    Endpoints::SetServerOverride(origin);
    SERVER::Init();
    PumpFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(FeatureRegistry::HasFeatures());
    EXPECT_EQ(GameRules::explosionFactor(), 1.0f);

    server::ServerOptions options;
    options.dataDir = folder / "server";
    // The same port again, so the address that SERVER was given at Init becomes valid without a
    // second Init.
    options.port = port;
    options.openAccess = true;
    options.adminToken = "online-test-admin";
    std::string error;
    server = server::Server::Start(options, &error);
    ASSERT_TRUE(server) << error;
    Put(Direct("tobrack").Root().Child("ZOR 2/Settings/Features/ExplosionFactor/Value"),
        Variant(4));
    ASSERT_TRUE(PumpUntil([] { return FeatureRegistry::HasFeatures(); }));
    EXPECT_EQ(GameRules::explosionFactor(), 4.0f);
    EXPECT_TRUE(engine::ToastWidget::History().empty());
}

TEST_F(FeatureAcquisitionTest, WithNobodyListeningTheGameGoesOnOnDefaults) {
    const std::string origin = server->Origin();
    server->Stop();
    server.reset();
    Endpoints::SetServerOverride(origin);
    SERVER::Init();

    std::atomic<int> caught{0};
    // With no server each of the three operations must still call back exactly once, or the count
    // of 3 is not met and a caller would wait for good.
    SERVER::Increment(SERVER::rootDatabase.Child("Scenes/abc/Likes"), [&] { ++caught; });
    const auto target = folder / "abc.txt";
    SERVER::DownloadFile(SERVER::rootStorage.Child("scenes/abc/Data"), target,
                         {.done = [&](bool) { ++caught; }});
    SERVER::UploadFile(SERVER::rootStorage.Child("scenes/abc/Data"), folder / "none.txt",
                       {.done = [&](bool) { ++caught; }});
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 3; }));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(FeatureRegistry::HasFeatures());
    EXPECT_EQ(FeatureRegistry::GetFeature("SceneEditorDisabled"), Variant(false));
    EXPECT_TRUE(engine::ToastWidget::History().empty());
    SERVER::Finish();
}

TEST(AcquiredFactor, AFactorThatIsNoFiniteNumberGivesTheNeutralOne) {
    // The first two overflow a double to plus and minus infinity; the others are a word, a map and
    // null. None may reach the game as a factor.
    const Variant stored[] = {Variant("1e999"), Variant("-1e999"), Variant("strong"),
                              Variant(Variant::Map{{"a", Variant(1)}}), Variant()};
    for (const Variant& value : stored) {
        FeatureRegistry::SetFeatures(std::make_shared<const FeatureRegistry::FeatureList>(
            FeatureRegistry::FeatureList{FeatureRegistry::FEATURE(
                "ExplosionFactor", value, FeatureRegistry::FEATURE::SEVERITY::CRITICAL)}));
        EXPECT_EQ(GameRules::explosionFactor(), 1.0f) << value.ToString();
    }
}

TEST(ServerWithoutEndpoints, MalformedUrlsToastAndEveryOperationFailsQuietly) {
    const auto folder = online_test::FreshFolder("malformed");
    engine::DataDirectory::Set(folder);
    Endpoints::SetServerOverride("not a url");
    SERVER::Init();
    // The flag says that Init has run, not that it succeeded.
    EXPECT_TRUE(SERVER::initDone);
    const auto& toasts = engine::ToastWidget::History();
    ASSERT_EQ(toasts.size(), 2u);
    // rfind with position 0 tests only the start of the text, so the toast may go on with details
    // of the error.
    EXPECT_EQ(toasts[0].rfind("DATABASE init failed! ", 0), 0u) << toasts[0];
    EXPECT_EQ(toasts[1].rfind("STORAGE init failed! ", 0), 0u) << toasts[1];

    // Every root is absent: operations fail in the log, catchers still run, nothing crashes.
    std::atomic<int> caught{0};
    SERVER::Increment(SERVER::rootDatabase.Child("Scenes/abc/Likes"), [&] { ++caught; });
    SERVER::DownloadFile(SERVER::rootStorage.Child("scenes/abc/Data"), folder / "abc.txt",
                         {.done = [&](bool) { ++caught; }});
    SERVER::UploadFile(SERVER::rootStorage.Child("scenes/abc/Data"), folder / "abc.txt",
                       {.done = [&](bool) { ++caught; }});
    SERVER::DeleteFile(SERVER::rootStorage.Child("scenes/abc/Data"), [&] { ++caught; });
    // Has no callback and adds nothing to the count; it only has to survive the absent roots.
    SERVER::TestConnection();
    ASSERT_TRUE(PumpUntil([&] { return caught.load() == 4; }));
    EXPECT_FALSE(FeatureRegistry::HasFeatures());
    // Converting an absent reference to the other kind and back gives an invalid reference, not a
    // crash.
    EXPECT_FALSE(SERVER::GetStorageReference(
                     SERVER::GetDatabaseReference(SERVER::rootStorage.Child("scenes/a/Data")))
                     .Valid());
    // This test has no fixture, so it shuts SERVER down and removes its folder itself, in that
    // order.
    SERVER::Finish();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
