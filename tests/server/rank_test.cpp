// The rank extension: bad requests, the switch, and counts that follow every kind of write.

#include <algorithm>
#include <fstream>

#include "server/core/query.h"
#include "tests/server/test_server.h"

namespace server::testing {
namespace {

// Each case runs twice: on sections the rules index by priority (counted from the store's
// index) and on sections they do not (counted in the extension's own memory).
class RankTest : public ServerTest, public ::testing::WithParamInterface<bool> {
  protected:
    // The parameter is true for the indexed run. With false it returns before a rules file is
    // written, so that run has no index rule for the sections.
    void Configure(ServerOptions& o) override {
        o.autoCreateNamespaces = false;
        if (!GetParam()) return;
        std::filesystem::create_directories(dir / "rules");
        std::ofstream(dir / "rules" / "game.json") << R"({"rules": {".read": true, ".write": true,
                   "LEADERBOARD": {"$section": {".indexOn": ".priority"}}}})";
    }

    // Path and key go into the query as they are, without escaping, so a caller must pass
    // characters that are already valid in a URL. A key that isn't in the section still gets an
    // object back, with a null rank beside the count.
    Json Rank(const std::string& key, const std::string& path = "/LEADERBOARD/Destruction") {
        return GetJson("/ext/v1/rank?ns=game&path=" + path + "&key=" + key);
    }

    // Ranks as a client computes them from the whole section sorted by priority.
    std::map<std::string, std::int64_t> SectionRanks(const std::string& path) {
        // The export format keeps each child's priority in the answer, which the sort below needs.
        // A section that holds nothing reads as null, not as an object, and so gives an empty map.
        Json section = GetJson(path + ".json?ns=game&format=export");
        std::vector<std::pair<Json, std::string>> entries;
        if (section.is_object())
            for (auto it = section.begin(); it != section.end(); ++it)
                if (it.key() != ".priority") entries.emplace_back(PriorityOf(it.value()), it.key());
        // Ascending by priority, with the key deciding between equal priorities, so the order is
        // total and every entry has exactly one rank.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            int c = ComparePriorities(a.first, b.first);
            return c != 0 ? c < 0 : CompareKeys(a.second, b.second) < 0;
        });
        std::map<std::string, std::int64_t> ranks;
        const auto n = static_cast<std::int64_t>(entries.size());
        // The last entry in ascending order is the best and gets rank 1. With priorities 10, 30
        // and 50, n is 3, so position 0 gets rank 3 and position 2 gets rank 1.
        for (std::int64_t p = 0; p < n; ++p)
            ranks[entries[static_cast<std::size_t>(p)].second] = n - p;
        return ranks;
    }
};

struct BadRequest {
    const char* method;
    const char* target;
    int status;
};

// The cases are, in order: no path, no key, a dot in the key, an empty key, a path that decodes to
// one with a dollar sign, an unknown namespace, and a method other than GET.
TEST_P(RankTest, RefusesBadRequestsWithAJsonError) {
    const BadRequest cases[] = {
        {"GET", "/ext/v1/rank?ns=game&key=u", 400},
        {"GET", "/ext/v1/rank?ns=game&path=/LEADERBOARD/Destruction", 400},
        {"GET", "/ext/v1/rank?ns=game&path=/LEADERBOARD/Destruction&key=a.b", 400},
        {"GET", "/ext/v1/rank?ns=game&path=/LEADERBOARD/Destruction&key=", 400},
        {"GET", "/ext/v1/rank?ns=game&path=/LEADER%24BOARD&key=u", 400},
        {"GET", "/ext/v1/rank?ns=nowhere&path=/LEADERBOARD/Destruction&key=u", 404},
        {"POST", "/ext/v1/rank?ns=game&path=/LEADERBOARD/Destruction&key=u", 405},
    };
    for (const auto& c : cases) {
        auto r = Send(c.method, c.target);
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.target;
        // With exceptions off, a body that isn't JSON parses to a discarded value. The object test
        // then fails first, and the lookup of the error field is never reached.
        Json body = Json::parse(r->body, nullptr, false);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << c.target << " " << r->body;
    }
    // None of the refused requests, the POST included, may leave data behind: the parent still
    // reads as null.
    EXPECT_EQ(GetJson("/LEADERBOARD.json?ns=game"), Json());
}

// An absent key is an answer and not an error: its rank is null while the count still tells the
// section's size. The first question comes before any write, so the count must then move from 0 to
// 1 when one child arrives.
TEST_P(RankTest, AnswersAbsentKeysAndEmptySections) {
    EXPECT_EQ(Rank("nobody"), (Json{{"rank", nullptr}, {"count", 0}}));
    PutJson("/LEADERBOARD/Destruction/a.json?ns=game", Json{{".value", 5}, {".priority", 5}});
    EXPECT_EQ(Rank("nobody"), (Json{{"rank", nullptr}, {"count", 1}}));
    EXPECT_EQ(Rank("a"), (Json{{"rank", 1}, {"count", 1}}));
}

TEST_P(RankTest, CountsFollowEveryKindOfWrite) {
    const std::string base = "/LEADERBOARD/Destruction";
    struct Step {
        const char* method;
        const char* target;  // below /LEADERBOARD
        const char* body;
    };
    // The steps share one database and build on each other, so their order matters. After the
    // third, the ascending order is u2 (5), u1 (10), u3 (30), u4 (30), which makes u4 rank 1, u3
    // rank 2, u1 rank 3 and u2 rank 4.
    const Step steps[] = {
        {"PUT", "/Destruction.json",
         R"({"u1":{".value":10,".priority":10},"u2":{".value":50,".priority":50},"u3":{".value":30,".priority":30}})"},
        {"PUT", "/Destruction/u4.json", R"({".value":30,".priority":30})"},  // tie with u3
        {"PUT", "/Destruction/u2.json", R"({".value":5,".priority":5})"},    // lower resubmission
        {"PUT", "/Destruction/u5.json", "7"},                                // no priority
        {"PUT", "/Destruction/u6.json", R"({".value":"x",".priority":"name"})"},
        {"PUT", "/Destruction/u5/.priority.json", "99.5"},  // priority only
        {"PATCH", "/Destruction.json",
         R"({"u7":{".value":1,".priority":1},"u1":null,"u3/.priority":-2})"},
        {"PUT", "/Destruction/u8/deep.json", "1"},  // an object child
        {"PUT", "/Destruction/u8/.priority.json", "20"},
        {"DELETE", "/Destruction/u8/deep.json", ""},  // takes u8 away
        {"PATCH", ".json", R"({"Destruction/u9":{".value":3,".priority":3}})"},
        {"PUT", ".json", R"({"Destruction":{"z":{".value":1,".priority":1}}})"},  // above
        {"DELETE", "/Destruction.json", ""},
    };
    // Indexed from the start, so every later write goes through the updates.
    Rank("u1");
    // A target of ".json" joins to /LEADERBOARD.json, a write at the section's parent. A step that
    // fails ends the test, since the later ones depend on its data.
    for (const auto& step : steps) {
        auto r =
            Send(step.method, std::string("/LEADERBOARD") + step.target + "?ns=game", step.body);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << step.method << " " << step.target << " " << r->body;
        auto expected = SectionRanks(base);
        // The list names every key the steps ever write, so keys not yet written or already
        // deleted are asked for too and must answer with a null rank.
        for (const char* key : {"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "z"}) {
            Json got = Rank(key);
            auto it = expected.find(key);
            EXPECT_EQ(got["count"], static_cast<std::int64_t>(expected.size()))
                << step.method << " " << step.target;
            EXPECT_EQ(got["rank"], it == expected.end() ? Json() : Json(it->second))
                << step.method << " " << step.target << " key " << key;
        }
    }
}

// Both priorities are 30, so the keys decide: alice sorts before bob, bob is last of two and gets
// 2 - 1 = 1.
TEST_P(RankTest, ATieGivesTheLaterKeyTheBetterRank) {
    PutJson("/LEADERBOARD/Destruction.json?ns=game",
            Json{{"alice", {{".value", 30}, {".priority", 30}}},
                 {"bob", {{".value", 30}, {".priority", 30}}}});
    EXPECT_EQ(Rank("bob")["rank"], 1);
    EXPECT_EQ(Rank("alice")["rank"], 2);
}

TEST_P(RankTest, ARestartKeepsTheCounts) {
    PutJson(
        "/LEADERBOARD/Destruction.json?ns=game",
        Json{{"a", {{".value", 3}, {".priority", 3}}}, {"b", {{".value", 9}, {".priority", 9}}}});
    srv->Stop();
    std::string error;
    srv = StartTestServer(options, &error);
    ASSERT_TRUE(srv) << error;
    // The old client is tied to the first server's port, and the new server may listen on another.
    client = std::make_unique<httplib::Client>("127.0.0.1", srv->Port());
    // Nothing is written after the restart, so these ranks must come from what the first server
    // stored.
    EXPECT_EQ(Rank("a"), (Json{{"rank", 2}, {"count", 2}}));
    EXPECT_EQ(Rank("b"), (Json{{"rank", 1}, {"count", 2}}));
}

INSTANTIATE_TEST_SUITE_P(IndexedAndInMemory, RankTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Indexed" : "InMemory"; });

// Derives from the plain fixture and not from RankTest, so it takes no parameter and runs once.
class RankOffTest : public ServerTest {
  protected:
    void Configure(ServerOptions& o) override { o.rankExtension = false; }
};

// The request has a path and a valid key, so the answer can't be the 400 for a malformed one. The
// 404 still has to carry a JSON error text.
TEST_F(RankOffTest, AnswersNotFoundWhenSwitchedOff) {
    auto r = Send("GET", "/ext/v1/rank?ns=game&path=/LEADERBOARD/Destruction&key=u");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(Json::parse(r->body, nullptr, false)["error"].is_string());
}

}  // namespace
}  // namespace server::testing
