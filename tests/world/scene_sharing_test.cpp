/*
 * Checks how a UserMadeScene passes uploads, downloads and votes on to whichever SceneSharing is
 * installed, and what its callers hear back. The fake records each call and runs the callbacks
 * before it returns, so a test can read the result on the next line. With nothing installed the
 * callbacks still run, with a failure. The installed sharing is shared by the whole program, so
 * the fixture takes it out after each test.
 */
#include "world/scene_sharing.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "world/user_made_scene.h"

namespace {

// Records what reaches it and answers at once, as the online sharing answers later.
class FakeSharing : public SceneSharing {
  public:
    std::vector<std::string> calls;
    bool ok = true;
    DOWNLOAD outcome = DOWNLOAD::ARRIVED;

    // Either callback may be empty, so both are tested before use; progress is reported before the
    // end, as 100 percent even when `ok` is false.
    void Upload(const std::string& sceneName, TRANSFERDONE done,
                TRANSFERPROGRESS progress) override {
        calls.push_back("upload " + sceneName);
        if (progress) progress(100);
        if (done) done(ok);
    }
    void DownloadData(const std::string& sceneName, DOWNLOADDONE done,
                      TRANSFERPROGRESS /*progress*/) override {
        calls.push_back("download " + sceneName);
        if (done) done(outcome);
    }
    void Vote(const std::string& sceneName, std::int32_t vote) override {
        calls.push_back("vote " + sceneName + " " + std::to_string(vote));
    }
};

class SceneSharingTest : public ::testing::Test {
  protected:
    ~SceneSharingTest() override { SceneSharing::Install(nullptr); }
};

TEST_F(SceneSharingTest, WithNoSharingInstalledEveryTransferFailsAtOnce) {
    UserMadeScene scene("Mine");
    // An empty optional differs from false, so the check also fails when the callback never runs.
    std::optional<bool> uploaded;
    scene.Upload([&](bool ok) { uploaded = ok; });
    EXPECT_EQ(uploaded, false);

    std::optional<bool> arrived;
    // Naming the callback type picks the yes-or-no overload; the two-argument call below picks the
    // one that reports a DOWNLOAD.
    scene.DownloadData(UserMadeScene::TRANSFERDONE([&](bool ok) { arrived = ok; }));
    EXPECT_EQ(arrived, false);

    std::optional<UserMadeScene::DOWNLOAD> outcome;
    scene.DownloadData([&](UserMadeScene::DOWNLOAD o) { outcome = o; }, nullptr);
    EXPECT_EQ(outcome, UserMadeScene::DOWNLOAD::FAILED);

    scene.Vote(1);  // nowhere to go, and no harm
}

TEST_F(SceneSharingTest, TheSceneGoesThroughTheInstalledSharing) {
    // The test keeps its own pointer so that it can change the outcome and read the calls after
    // installing.
    auto sharing = std::make_shared<FakeSharing>();
    SceneSharing::Install(sharing);
    UserMadeScene scene("Mine");

    std::optional<bool> uploaded;
    int percent = -1;
    scene.Upload([&](bool ok) { uploaded = ok; }, [&](int p) { percent = p; });
    EXPECT_EQ(uploaded, true);
    EXPECT_EQ(percent, 100);

    // The yes-or-no download hears only whether the file came.
    const struct {
        UserMadeScene::DOWNLOAD outcome;
        bool arrived;
    } cases[] = {{UserMadeScene::DOWNLOAD::ARRIVED, true},
                 {UserMadeScene::DOWNLOAD::GONE, false},
                 {UserMadeScene::DOWNLOAD::FAILED, false}};
    for (const auto& c : cases) {
        sharing->outcome = c.outcome;
        std::optional<bool> arrived;
        scene.DownloadData(UserMadeScene::TRANSFERDONE([&](bool ok) { arrived = ok; }));
        EXPECT_EQ(arrived, c.arrived) << static_cast<int>(c.outcome);
    }

    scene.Vote(-1);
    // The whole list is compared: one download for each case, in order, with nothing repeated or
    // added.
    EXPECT_EQ(sharing->calls,
              (std::vector<std::string>{"upload Mine", "download Mine", "download Mine",
                                        "download Mine", "vote Mine -1"}));
}

}  // namespace
