// SCENESCORES against a loopback server: each scene's board takes the players' scores, the
// server keeps its best, and a standing (best and rank) is published once both answers are in,
// by the rank extension or, without it, by a read of the board.

#include "online/scene_scores.h"

#include "tests/online/online_test_support.h"

namespace {

using online_test::PumpUntil;

class SceneScoresTest : public online_test::OnlineTest {
  protected:
    void Connect(bool rankExtension) {
        server::ServerOptions options;
        options.dataDir = folder / "server";
        options.openAccess = true;
        options.rankExtension = rankExtension;
        std::string error;
        server = server::Server::Start(options, &error);
        ASSERT_TRUE(server) << error;
        const std::string url = server->Origin() + "/?ns=game";
        auto db = cloud::Database::FromUrl(url, {});
        ASSERT_TRUE(db) << db.ErrorMessage();
        SCENESCORES::SetRoot(db.Value().Root(), url);
    }
    // Submits and waits until the standing that counts `entries` on the board has come.
    SCENESCORES::Standing SubmitAndWait(const std::string& scene, const std::string& user,
                                        double value, std::int64_t entries) {
        SCENESCORES::Submit(scene, user, value);
        EXPECT_TRUE(PumpUntil([&] {
            auto s = SCENESCORES::StandingOf(scene);
            return s && s->count == entries && s->rank;
        }));
        return SCENESCORES::StandingOf(scene).value_or(SCENESCORES::Standing{});
    }
};

TEST_F(SceneScoresTest, EachBoardHasItsBestAndRanksWithAndWithoutTheExtension) {
    for (bool extension : {true, false}) {
        SetUp();
        Connect(extension);
        SubmitAndWait("Castle", "alice", 300, 1);
        SCENESCORES::Standing bob = SubmitAndWait("Castle", "bob", 120.7, 2);
        EXPECT_EQ(bob.best, 300) << extension;
        EXPECT_EQ(bob.rank, 2) << extension;
        EXPECT_EQ(bob.count, 2) << extension;
        SCENESCORES::Standing other = SubmitAndWait("Arch", "bob", 50, 1);
        EXPECT_EQ(other.best, 50) << "another scene, another board";
        EXPECT_EQ(other.rank, 1);
        TearDown();
    }
}

TEST_F(SceneScoresTest, TextsShowTheBestAndTheRankOnceThereIsOne) {
    struct Case {
        SCENESCORES::Standing standing;
        const char* play;
        const char* row;
    } cases[] = {
        {{1234.9, 2, 5}, "Best on this scene: 1234 (you: #2)", "Best: 1234\nYou: #2"},
        {{80, std::nullopt, 3}, "Best on this scene: 80", "Best: 80"},
        {{std::nullopt, std::nullopt, 0}, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SCENESCORES::PlayText(c.standing), c.play);
        EXPECT_EQ(SCENESCORES::RowText(c.standing), c.row);
    }
}

}  // namespace
