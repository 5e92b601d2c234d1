// LEADERBOARD against a loopback server: ranks by count and by section over one table, the
// fallback, the ordering of submissions and queries, and the publication of results.

#include "online/leaderboard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "cloud/worker_pool.h"
#include "engine/render/toast_widget.h"
#include "tests/cloud/holding_transport.h"
#include "tests/online/online_test_support.h"

namespace {

using cloud::Variant;
using online_test::PumpFor;
using online_test::PumpUntil;

using cloud_test::HoldingTransport;

class LeaderboardTest : public online_test::OnlineTest {
  protected:
    void Connect(server::ServerOptions options = {}) {
        options.dataDir = folder / "server";
        options.openAccess = true;
        std::string error;
        server = server::Server::Start(options, &error);
        ASSERT_TRUE(server) << error;
        url = server->Origin() + "/?ns=game";
        cloud::DatabaseOptions o;
        o.transport = transport;
        auto db = cloud::Database::FromUrl(url, o);
        ASSERT_TRUE(db) << db.ErrorMessage();
        database = db.Value();
        LEADERBOARD::SetRoot(database.Root(), url, transport);
    }
    cloud::Reference Board(const std::string& section = "Destruction") {
        return database.Root().Child(LEADERBOARD::kRoot).Child(section);
    }
    // The rank now shown for the section, after a finished query.
    std::optional<std::int32_t> Query(const std::string& user,
                                      const std::string& section = "Destruction") {
        // The loopback answer may already be in when this thread looks again, so whether the
        // new query first clears the result is checked with a held request (below), not here.
        LEADERBOARD::GetRankAsync(section, user);
        EXPECT_TRUE(PumpUntil([] { return LEADERBOARD::hasResult(); })) << user;
        auto ranks = LEADERBOARD::ranks();
        auto it = ranks->find(section);
        if (it == ranks->end()) return std::nullopt;
        return it->second;
    }

    // Passes traffic through until a test sets holdNextRequest or holdNextAnswer; what it then
    // holds waits for Release().
    std::shared_ptr<HoldingTransport> transport = std::make_shared<HoldingTransport>();
    std::string url;
    cloud::Database database;
};

// A write of the table: a submission, or a raw entry put as it stands.
struct Write {
    std::string user;
    // Set for a submission through LEADERBOARD; when empty, raw is written directly to the table
    // instead.
    std::optional<double> score;
    Variant raw;
};
Write Score(const char* user, double score) {
    return {user, score, {}};
}
Write Raw(const char* user, Variant value) {
    return {user, std::nullopt, std::move(value)};
}

struct Expect {
    std::string user;
    std::optional<std::int32_t> shown;  // what ranks() holds for the section afterwards
};

struct RankCase {
    const char* name;
    std::vector<Write> writes;
    std::vector<Expect> expect;  // queried in this order
};

// A rank is one more than the number of entries ordered after the player's. With 10, 50 and 30,
// "a" has two entries after it and ranks 3. Equal scores are ordered by key, so "bob" comes after
// "alice" and ranks 1. Priorities sort as none, then numbers, then text, which gives "plain" 3,
// "a" 2 and "named" 1. "ghost" has no entry, so the 2 found for "a" just before stays in place.
const RankCase kRankCases[] = {
    {"three scores",
     {Score("a", 10), Score("b", 50), Score("c", 30)},
     {{"a", 3}, {"b", 1}, {"c", 2}}},
    {"a tie goes to the later user id",
     {Score("alice", 30), Score("bob", 30)},
     {{"bob", 1}, {"alice", 2}}},
    {"a lower resubmission replaces the score",
     {Score("a", 50), Score("b", 30), Score("a", 10)},
     {{"a", 2}, {"b", 1}}},
    {"an absent player leaves the rank shown",
     {Score("a", 10), Score("b", 20)},
     {{"a", 2}, {"ghost", 2}}},
    {"a single entry", {Score("only", 37.5)}, {{"only", 1}}},
    {"no priority ranks last, a text priority first",
     {Score("a", 10), Raw("plain", Variant(7)),
      Raw("named", Variant(Variant::Map{{".value", Variant("x")}, {".priority", Variant("n")}}))},
     {{"plain", 3}, {"a", 2}, {"named", 1}}},
};

class LeaderboardRankTable : public LeaderboardTest,
                             public ::testing::WithParamInterface<const char*> {};

// Runs the same table once per method, so both ways of finding a rank must agree on ties, missing
// players and unusual priorities.
TEST_P(LeaderboardRankTable, RanksAsTheOrderedSectionGivesThem) {
    Connect();
    const std::string method = GetParam();
    LEADERBOARD::ForceSectionMethod(method == "section");
    for (const auto& c : kRankCases) {
        SCOPED_TRACE(c.name);
        // The position in the table gives each case its own section, T0 to T5, so entries of one
        // case cannot shift the ranks of another on the shared server. The loop variable must be a
        // reference, as a copy's address would give no valid index.
        const std::string section = std::string("T") + std::to_string(&c - kRankCases);
        // Submit is not waited for here; the queries below come after it and wait for it. Order
        // matters within a case: "a" submits 50 and then 10, and the 10 must be what remains.
        for (const auto& w : c.writes) {
            if (w.score)
                LEADERBOARD::Submit(section, w.user, *w.score);
            else
                Put(Board(section).Child(w.user), w.raw);
        }
        // The order of the queries is part of the case, because an absent player shows the rank
        // left by the query before.
        for (const auto& e : c.expect) EXPECT_EQ(Query(e.user, section), e.shown) << e.user;
        EXPECT_EQ(LEADERBOARD::rankMethod(), method);
    }
}

INSTANTIATE_TEST_SUITE_P(ByMethod, LeaderboardRankTable, ::testing::Values("count", "section"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(LeaderboardTest, FallsBackToTheSectionWhereTheEndpointLacksTheExtension) {
    server::ServerOptions options;
    options.rankExtension = false;
    Connect(options);
    // "count" is the method assumed until an answer shows that the endpoint does not support it.
    EXPECT_EQ(LEADERBOARD::rankMethod(), "count");
    LEADERBOARD::Submit("Destruction", "a", 10);
    LEADERBOARD::Submit("Destruction", "b", 20);
    // The very query that meets the missing extension still ends with the right rank, so the
    // caller need not ask again. The switch then holds for the next query.
    EXPECT_EQ(Query("a"), 2);
    EXPECT_EQ(LEADERBOARD::rankMethod(), "section");
    EXPECT_EQ(Query("b"), 1);
}

TEST_F(LeaderboardTest, StoresTheScoreAndItsPriorityInOneWrite) {
    Connect();
    LEADERBOARD::Submit("Destruction", "a", 37.5);
    // Used only to wait: a finished query means that the submission before it has landed.
    Query("a");
    // Shared ownership keeps both alive for a callback that arrives after a failed wait has
    // already left the test.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto seen = std::make_shared<cloud::Snapshot>();
    Board().OrderByPriority().GetValueAsync([done, seen](const cloud::Completion& c) {
        *seen = c.snapshot.Child("a");
        done->store(true);
    });
    ASSERT_TRUE(PumpUntil([&] { return done->load(); }));
    EXPECT_EQ(seen->Value(), Variant(37.5));
    EXPECT_EQ(seen->Priority(), Variant(37.5));
}

TEST_F(LeaderboardTest, ARankQueryWaitsForTheSubmissionBeforeIt) {
    Connect();
    LEADERBOARD::Submit("Destruction", "a", 10);
    LEADERBOARD::Submit("Destruction", "b", 20);
    // Sets the starting point, rank 2 with 10 against 20, and makes sure that no earlier request
    // is left to use up the hold set next.
    ASSERT_EQ(Query("a"), 2);
    // The next write is held before it reaches the server; a query sent at once would still see
    // the old score.
    transport->holdNextRequest = true;
    LEADERBOARD::Submit("Destruction", "a", 30);
    LEADERBOARD::GetRankAsync("Destruction", "a");
    // Gives a query that did not wait the time to be answered. Only the write may be held, and no
    // result may show, not even the old rank 2.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(transport->Held(), 1u);
    EXPECT_FALSE(LEADERBOARD::hasResult());
    transport->Release();
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::hasResult(); }));
    // The score is now 30 against 20, so a 1 proves that the query read the table after the write.
    EXPECT_EQ(LEADERBOARD::ranks()->at("Destruction"), 1);
}

TEST_F(LeaderboardTest, AnOlderQueryFinishingLastIsDropped) {
    Connect();
    LEADERBOARD::Submit("Destruction", "a", 10);
    LEADERBOARD::Submit("Destruction", "b", 20);
    ASSERT_EQ(Query("a"), 2);
    transport->holdNextAnswer = true;
    LEADERBOARD::GetRankAsync("Destruction", "a");  // its answer (rank 2) is held
    // The old query must have been answered with rank 2 before the score changes; otherwise it
    // could read the new score and the test would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return transport->Held() == 1; }));
    LEADERBOARD::Submit("Destruction", "a", 30);
    EXPECT_EQ(Query("a"), 1);
    // The outdated answer arrives after the newer one and must neither replace the 1 nor clear the
    // result.
    transport->Release();
    EXPECT_TRUE(LEADERBOARD::hasResult());
    EXPECT_EQ(LEADERBOARD::ranks()->at("Destruction"), 1);
}

// A transport that answers nothing while `down`: a server out of reach.
class SwitchTransport : public HoldingTransport {
  public:
    std::atomic<bool> down{false};
    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override {
        if (down.load()) {
            cloud::WorkerPool::Shared().Post([done = std::move(done)] {
                cloud::HttpResponse r;
                r.error = "Couldn't connect to server";
                done(r);
            });
            return;
        }
        HoldingTransport::Send(std::move(request), std::move(done));
    }
};

std::size_t OfflineToasts() {
    const auto& all = engine::ToastWidget::History();
    return static_cast<std::size_t>(
        std::count(all.begin(), all.end(), std::string(LEADERBOARD::kOfflineToast)));
}

// A score banked while the server is away goes out once it is back, on the one-second clock,
// not at the next scene change; the player hears of the outage once, quietly.
TEST_F(LeaderboardTest, AScoreMadeOfflineIsSentWhenTheServerIsBack) {
    auto line = std::make_shared<SwitchTransport>();
    transport = line;
    Connect();
    const std::size_t toastsBefore = OfflineToasts();
    line->down = true;
    LEADERBOARD::Submit("Destruction", "a", 10);
    LEADERBOARD::Submit("Destruction", "a", 25);  // the same entry: only the latest is kept
    LEADERBOARD::GetRankAsync("Destruction", "a");
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::unsentCount() == 1; }));
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(OfflineToasts(), toastsBefore + 1);
    EXPECT_FALSE(LEADERBOARD::hasResult());

    // Still away: the next tries fail without another toast.
    for (int second = 0; second < 8; ++second) LEADERBOARD::OnSecondPassed();
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(LEADERBOARD::unsentCount(), 1u);
    EXPECT_EQ(OfflineToasts(), toastsBefore + 1);

    line->down = false;
    for (int second = 0; second < LEADERBOARD::kMaxRetrySeconds; ++second)
        LEADERBOARD::OnSecondPassed();
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::unsentCount() == 0; }));
    EXPECT_EQ(Get(Board().Child("a")), Variant(25.0));
    // The rank asked for while away follows the score.
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::hasResult(); }));
    EXPECT_EQ(LEADERBOARD::ranks()->at("Destruction"), 1);

    // A new outage is told again.
    line->down = true;
    LEADERBOARD::Submit("Destruction", "a", 30);
    ASSERT_TRUE(PumpUntil([&] { return OfflineToasts() == toastsBefore + 2; }));
}

// Without a database (its start failed) nothing waits for a server: no toast, nothing kept.
TEST_F(LeaderboardTest, WithoutADatabaseNothingIsKeptOrShown) {
    LEADERBOARD::SetRoot(cloud::Reference(), "");
    const std::size_t toastsBefore = OfflineToasts();
    LEADERBOARD::Submit("Destruction", "a", 10);
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(LEADERBOARD::unsentCount(), 0u);
    EXPECT_EQ(OfflineToasts(), toastsBefore);
}

TEST_F(LeaderboardTest, AFailedQueryLeavesNoResult) {
    // No server is started for this test, and nothing is expected to listen on port 1, so the
    // request fails at the connection.
    LEADERBOARD::SetRoot(cloud::Database::FromUrl("http://127.0.0.1:1/?ns=game").Value().Root(),
                         "http://127.0.0.1:1/?ns=game");
    LEADERBOARD::GetRankAsync("Destruction", "a");
    // A failure publishes nothing that could be waited for, so the queue is pumped for a fixed
    // time instead.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(LEADERBOARD::hasResult());
    EXPECT_EQ(LEADERBOARD::rankMethod(), "count");  // a dead server is not a missing extension
}

struct Saturation {
    Variant priority;
    std::int32_t expected;
};

TEST(LeaderboardSaturation, TruncatesAndClampsPrioritiesTo32Bits) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    // Fractions are cut toward zero, so -12.9 gives -12. Values out of range stop at the nearest
    // limit: 5e9 and 2 to the 40th both exceed 2147483647. The clamp matters because converting a
    // double that does not fit is undefined in C++. NaN, a missing priority and text give 0, even
    // text that reads as a number.
    const Saturation cases[] = {
        {Variant(12.9), 12},
        {Variant(-12.9), -12},
        {Variant(5e9), kMax},
        {Variant(-5e9), kMin},
        {Variant(1e300), kMax},
        {Variant(std::nan("")), 0},
        {Variant(std::int64_t{1} << 40), kMax},
        {Variant(-(std::int64_t{1} << 40)), kMin},
        {Variant(7), 7},
        {Variant(), 0},
        {Variant("12"), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LEADERBOARD::SaturatePriority(c.priority), c.expected) << c.priority.ToString();
}

TEST_F(LeaderboardTest, GetRanksReadsThePlayersScoresInEverySection) {
    Connect();
    LEADERBOARD::Submit("Destruction", "me", 37.5);
    LEADERBOARD::Submit("Huge", "me", 5e9);
    LEADERBOARD::Submit("Other", "you", 3);
    // Unlike GetRankAsync, this fills ranks() with the player's scores, not positions: 37.5
    // becomes 37 and 5e9 stops at the 32-bit maximum. "Other" holds only another player's entry,
    // so it must be absent and not 0.
    LEADERBOARD::GetRanksAsync("me");
    ASSERT_TRUE(PumpUntil([] { return LEADERBOARD::hasResult(); }));
    EXPECT_EQ(*LEADERBOARD::ranks(),
              (LEADERBOARD::RANKS{{"Destruction", 37},
                                  {"Huge", std::numeric_limits<std::int32_t>::max()}}));
}

}  // namespace
