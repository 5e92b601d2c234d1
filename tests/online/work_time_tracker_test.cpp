/*
 * Checks how work time is recorded and added up, in ticks. The first half feeds plain values to
 * the tracker's static functions: stamps cut into sessions, a time of day as text, and the lines
 * of the pending file. The second half runs the tracker against a loopback server through a
 * transport that can refuse or hold back the write of a chosen stamp. There a test names its
 * stamps, calls Init, waits for the writes and then raises the one-second event by hand, after
 * which the pending file must hold just the unconfirmed stamps. The last tests read stored stamps
 * back as total and daily work time.
 */
#include "online/work_time_tracker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <mutex>
#include <set>
#include <vector>

#include "cloud/database.h"
#include "engine/platform/device.h"
#include "online/server.h"
#include "online/stepper.h"
#include "online_test_support.h"

namespace {

using online_test::PumpFor;
using online_test::PumpUntil;
using online_test::ReadFile;
using online_test::WriteFile;
using Tracker = WORKTIMETRACKER;

constexpr std::int64_t kMinute = Tracker::minute;
// 2026-12-24 00:00 in ticks.
constexpr std::int64_t kDay = 739973LL * 24 * Tracker::hour;

// A moment of the test day in ticks: At(9, 10) - At(9, 0) is 10 * kMinute. Adding a bare 1 to the
// result moves it by a single tick, which the edge cases use.
std::int64_t At(int hours, int minutes, int seconds = 0) {
    return kDay + hours * Tracker::hour + minutes * kMinute + seconds * Tracker::second;
}

// A test name from a case's description: "exactly thirty minutes" -> "exactly_thirty_minutes".
std::string CaseName(const std::string& what) {
    std::string name;
    // googletest accepts only letters, digits and underscores in these names. The cast is needed
    // because isalnum is undefined for negative values, which a plain char can have.
    for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// ---- Work sessions

struct SessionCase {
    const char* what;
    std::vector<std::int64_t> stamps;
    std::int64_t ticks;
    std::size_t sessions;
};
// googletest finds this overload by the argument's type and prints the description when a case
// fails, instead of the raw bytes of the struct.
void PrintTo(const SessionCase& c, std::ostream* out) {
    *out << c.what;
}

class CutSessionsTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(CutSessionsTest, SumsTheSessions) {
    const SessionCase& c = GetParam();
    // The count and the sum are checked separately because a session of no length changes the
    // first and not the second.
    const auto sessions = Tracker::CutSessions(c.stamps);
    EXPECT_EQ(sessions.size(), c.sessions) << c.what;
    EXPECT_EQ(Tracker::SumDurations(sessions), c.ticks) << c.what;
}

// A gap of more than thirty minutes ends a session. In the first case 10:00 to 10:40 gives 40
// minutes and 12:00 to 12:10 gives 10, so 50 in two sessions. A lone stamp between two gaps counts
// as a session of length 0, hence 10 + 0 + 5 minutes in three sessions, but a lone last stamp
// counts as none.
INSTANTIATE_TEST_SUITE_P(
    Table, CutSessionsTest,
    ::testing::Values(
        SessionCase{"two sessions",
                    {At(10, 0), At(10, 20), At(10, 40), At(12, 0), At(12, 10)},
                    50 * kMinute,
                    2},
        SessionCase{"a last stamp after a gap opens nothing",
                    {At(10, 0), At(10, 20), At(12, 0)},
                    20 * kMinute,
                    1},
        SessionCase{
            "exactly thirty minutes keeps the session", {At(10, 0), At(10, 30)}, 30 * kMinute, 1},
        // The stamp before the gap was a session of its own, of no length.
        SessionCase{"one tick more ends it", {At(10, 0), At(10, 30) + 1}, 0, 1},
        SessionCase{"a stamp alone between two gaps",
                    {At(8, 0), At(8, 10), At(10, 0), At(12, 0), At(12, 5)},
                    15 * kMinute,
                    3},
        SessionCase{"one stamp", {At(9, 0)}, 0, 0}, SessionCase{"no stamps", {}, 0, 0}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return CaseName(info.param.what); });

TEST(WorkTimeTrackerText, TimeOfDayOnATwentyFourHourClock) {
    EXPECT_EQ(Tracker::TimeOfDayText(At(0, 0)), "00:00:00");
    EXPECT_EQ(Tracker::TimeOfDayText(At(9, 5, 7)), "09:05:07");
    // One tick before midnight: fractions of a second are cut off, since rounding up would run
    // past 23:59:59.
    EXPECT_EQ(Tracker::TimeOfDayText(At(23, 59, 59) + Tracker::second - 1), "23:59:59");
}

// ---- The pending file's lines

struct LineCase {
    const char* line;
    bool plausible;
};
// The line in quotes, so leading blanks and a carriage return show.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.line);
}

class PendingLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(PendingLineTest, OnlyPlausibleTickCountsAreStamps) {
    const LineCase& c = GetParam();
    // A good stamp goes before the tested line, so a refused line must give exactly one stamp: it
    // is skipped without costing its neighbour.
    const std::string text = std::string("639000000000000000\n") + c.line + "\n";
    const auto stamps = Tracker::ParsePendingStamps(text);
    ASSERT_EQ(stamps.size(), c.plausible ? 2u : 1u) << "'" << c.line << "'";
    EXPECT_EQ(stamps[0], 639000000000000000);
}

// Blanks and a carriage return around the number are accepted, but a sign, a letter, a decimal
// point or a blank inside it is not. 99999999999999999999 does not fit into 64 bits. 12 and
// 3155378976000000000 do fit and are refused all the same, so there is a lower and an upper bound
// on plausible values.
INSTANTIATE_TEST_SUITE_P(
    Table, PendingLineTest,
    ::testing::Values(LineCase{"639016416000000000", true},
                      LineCase{"  639016416000000000\r", true}, LineCase{"abc", false},
                      LineCase{"-639016416000000000", false},
                      LineCase{"+639016416000000000", false},
                      LineCase{"639016416000000000x", false}, LineCase{"6390164160.5", false},
                      LineCase{"99999999999999999999", false}, LineCase{"12", false},
                      LineCase{"3155378976000000000", false},
                      LineCase{"639016416 000000000", false}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        // The index keeps the names unique: the lines with a leading minus and a leading plus both
        // become "_639016416000000000".
        return std::to_string(info.index) + "_" + CaseName(info.param.line);
    });

// The three lines are empty, a lone carriage return and two blanks.
TEST(WorkTimeTrackerText, BlankLinesAreNoStamps) {
    EXPECT_TRUE(Tracker::ParsePendingStamps("\n\r\n  \n").empty());
}

// ---- Uploads against a loopback server, with chosen writes failed or held back

// Sends to the real transport, except writes whose address holds a stamp it was told about:
// those fail without being sent, or wait until Release.
class ChoosingTransport : public cloud::Transport {
  public:
    // Filled by a test before Tracker::Init, which starts the writes. A stamp listed here must
    // also be in `known`, or Send does not recognise it.
    std::set<std::int64_t> failing, holding;
    // Includes the refused and the held writes, because a stamp is noted before its fate is
    // decided.
    std::vector<std::int64_t> sent;  // stamps written, in order

    void Send(cloud::HttpRequest request, std::function<void(cloud::HttpResponse)> done) override {
        std::optional<std::int64_t> stamp;
        // Known() hands out a copy, so the search through the address runs without the lock.
        for (std::int64_t s : Known())
            if (request.url.find(std::to_string(s)) != std::string::npos) stamp = s;
        // Reads pass untouched, even when their address contains a known stamp; otherwise checking
        // a stored stamp would count as a write.
        if (stamp && request.method != "GET") {
            std::lock_guard lock(mutex);
            sent.push_back(*stamp);
            if (failing.count(*stamp)) {
                // The refusal is answered from within Send and the request goes nowhere, so the
                // server holds nothing for this stamp.
                cloud::HttpResponse refused;
                refused.error = "refused by the test";
                done(refused);
                return;
            }
            if (holding.count(*stamp)) {
                // Keeps its own copies of the request and the callback, as Send has returned long
                // before they are used. They are moved out on the call, so each closure may run
                // once.
                held.push_back([this, request, done]() mutable {
                    inner->Send(std::move(request), std::move(done));
                });
                return;
            }
        }
        inner->Send(std::move(request), std::move(done));
    }
    std::unique_ptr<cloud::StreamHandle> Open(cloud::HttpRequest request,
                                              cloud::StreamCallbacks callbacks) override {
        return inner->Open(std::move(request), std::move(callbacks));
    }
    void Release() {
        std::vector<std::function<void()>> run;
        {
            // Swapping empties `held`, so no closure runs twice, and the sends happen after the
            // lock is gone. They go to `inner` directly and are not noted in `sent` again.
            std::lock_guard lock(mutex);
            run.swap(held);
        }
        for (auto& fn : run) fn();
    }
    std::vector<std::int64_t> Sent() {
        std::lock_guard lock(mutex);
        return sent;
    }
    std::set<std::int64_t> known;

  private:
    std::set<std::int64_t> Known() {
        std::lock_guard lock(mutex);
        return known;
    }
    std::shared_ptr<cloud::Transport> inner = cloud::DefaultTransport();
    std::mutex mutex;
    std::vector<std::function<void()>> held;
};

class WorkTimeTrackerTest : public online_test::OnlineTest {
  protected:
    // restDatabase is set by hand, without SERVER::Init, so that the tracker's writes go through
    // the choosing transport. The fixed local time makes this run's stamp equal to `now`, which
    // the tests need to know in advance.
    void SetUp() override {
        OnlineTest::SetUp();
        StartServer();
        cloud::DatabaseOptions o;
        o.transport = transport;
        auto db = cloud::Database::FromUrl(server->Origin() + "/?ns=rest", o);
        ASSERT_TRUE(db) << db.ErrorMessage();
        SERVER::restDatabase = db.Value().Root().Child("ZOR 2");
        Tracker::isDevelopmentEditor = true;
        engine::Device::SetLocalTimeOverride(now);
    }
    std::filesystem::path Pending() const { return folder / "data" / Tracker::pendingFileName; }
    // Where the tracker stores a stamp: the stamp is the key, and the value is its time of day as
    // text.
    cloud::Reference Stored(std::int64_t stamp) {
        return Direct("rest").Root().Child("WorkTimeTracker/{ZOR 2}").Child(std::to_string(stamp));
    }
    void Know(std::initializer_list<std::int64_t> stamps) { transport->known.insert(stamps); }
    // Every write sent so far has been answered and handled.
    void Settle(std::size_t writes) {
        // A write counts from the moment it is sent, so the extra pumping gives the answers time
        // to arrive. A held write is counted too, though it stays unanswered.
        ASSERT_TRUE(PumpUntil([&] { return transport->Sent().size() >= writes; }));
        PumpFor(std::chrono::milliseconds(300));
    }
    // The one-second check of the tracker.
    static void OneSecondLater() { STEPPER::SecondPassed.Raise(); }

    std::shared_ptr<ChoosingTransport> transport = std::make_shared<ChoosingTransport>();
    const std::int64_t now = At(14, 30, 15);
    const std::int64_t old1 = At(9, 0);
    const std::int64_t old2 = At(9, 10);
};

TEST_F(WorkTimeTrackerTest, ATrackedRunStoresItsStampWithTheTimeOfDay) {
    Know({now});
    Tracker::Init();
    Settle(1);
    OneSecondLater();
    EXPECT_TRUE(Tracker::hasTracked);
    EXPECT_EQ(Get(Stored(now)), cloud::Variant("14:30:15"));
    EXPECT_FALSE(std::filesystem::exists(Pending()));
    // The check is needed once per run, so the tracker must have unsubscribed after it.
    EXPECT_EQ(STEPPER::SecondPassed.Count(), 0u);
}

// One confirmed write says nothing of the others: the file keeps exactly the stamps still
// unconfirmed, and this run's joins them when its own write has not been confirmed in time.
TEST_F(WorkTimeTrackerTest, AConfirmedWriteDropsOnlyItsOwnStamp) {
    WriteFile(Pending(), std::to_string(old1) + "\n" + std::to_string(old2) + "\n");
    Know({old1, old2, now});
    transport->failing = {old2};
    transport->holding = {now};
    Tracker::Init();
    // Three writes are sent: old1 is confirmed, old2 refused and this run's held. Before the
    // one-second check the file therefore holds old2 alone.
    Settle(3);
    EXPECT_TRUE(Tracker::hasTracked);
    EXPECT_EQ(ReadFile(Pending()), std::to_string(old2) + "\n");

    OneSecondLater();
    EXPECT_EQ(ReadFile(Pending()), std::to_string(old2) + "\n" + std::to_string(now) + "\n");

    // This run's write lands late: its stamp leaves the file, the failed one stays.
    transport->Release();
    // Released writes are answered later, so the file is polled until this run's stamp has gone.
    ASSERT_TRUE(PumpUntil([&] { return ReadFile(Pending()) == std::to_string(old2) + "\n"; }));
    EXPECT_EQ(Get(Stored(now)), cloud::Variant("14:30:15"));
    EXPECT_EQ(Get(Stored(old1)), cloud::Variant("09:00:00"));
    EXPECT_TRUE(Get(Stored(old2)).IsNone());
}

TEST_F(WorkTimeTrackerTest, UnreadableLinesOfThePendingFileAreSkipped) {
    WriteFile(Pending(), "garbage\n" + std::to_string(old1) + "\n-1\n\n12\n");
    Know({old1, now});
    Tracker::Init();
    Settle(2);
    OneSecondLater();
    EXPECT_EQ(transport->Sent().size(), 2u);
    EXPECT_EQ(Get(Stored(old1)), cloud::Variant("09:00:00"));
    // The skipped lines are not carried over: once both stamps are confirmed, no file remains.
    EXPECT_FALSE(std::filesystem::exists(Pending()));
}

TEST_F(WorkTimeTrackerTest, OutsideTheEditorNothingIsSentAndTheStampWaits) {
    Tracker::isDevelopmentEditor = false;
    // Needed although no write is expected: an unknown stamp would pass unnoted, and the check for
    // an empty list would prove nothing.
    Know({now});
    Tracker::Init();
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(Tracker::hasTried);
    EXPECT_FALSE(Tracker::hasTracked);
    OneSecondLater();
    EXPECT_TRUE(transport->Sent().empty());
    EXPECT_EQ(ReadFile(Pending()), std::to_string(now) + "\n");
}

// ---- Reading the work time back

TEST_F(WorkTimeTrackerTest, TotalAndDailyWorkTimeFromTheStoredStamps) {
    auto project = Direct("rest").Root().Child("WorkTimeTracker/Other Project");
    // Two days ago a session of 20 minutes; today 50 minutes in two sessions.
    const std::int64_t twoDaysAgo = At(10, 0) - 48 * Tracker::hour;
    for (std::int64_t stamp : {twoDaysAgo, twoDaysAgo + 20 * kMinute, At(10, 0), At(10, 20),
                               At(10, 40), At(12, 0), At(12, 10)})
        Put(project.Child(std::to_string(stamp)), cloud::Variant("x"));
    Tracker::GetWorkTime("Other Project");
    Tracker::GetDailyWorkTime("Other Project");
    ASSERT_TRUE(PumpUntil([] {
        return Tracker::totalWorkTimes.count("Other Project") &&
               Tracker::workTimes.count("Other Project");
    }));
    // 20 minutes from two days ago plus 40 and 10 from today make 70 in three sessions. The daily
    // figure leaves out the first and is 50.
    EXPECT_EQ(Tracker::totalWorkTimes["Other Project"].ticks, 70 * kMinute);
    EXPECT_EQ(Tracker::totalWorkTimes["Other Project"].sessions, 3);
    EXPECT_EQ(Tracker::workTimes["Other Project"], 50 * kMinute);
}

TEST_F(WorkTimeTrackerTest, AProjectWithoutStampsHasWorkedNoTime) {
    Tracker::GetWorkTime("Nobody");
    Tracker::GetDailyWorkTime("Nobody");
    // An entry must appear even when there is nothing to add up, since its presence tells a
    // finished read from a pending one. The wait uses count because operator[] would create the
    // entry itself.
    ASSERT_TRUE(PumpUntil([] {
        return Tracker::totalWorkTimes.count("Nobody") && Tracker::workTimes.count("Nobody");
    }));
    EXPECT_EQ(Tracker::totalWorkTimes["Nobody"].ticks, 0);
    EXPECT_EQ(Tracker::totalWorkTimes["Nobody"].sessions, 0);
    EXPECT_EQ(Tracker::workTimes["Nobody"], 0);
}

TEST_F(WorkTimeTrackerTest, AProjectNameThatIsNoSingleKeyFailsTheRead) {
    // Stamps of a project "a" with a child "b" must not be reachable as the project "a/b".
    Put(Direct("rest").Root().Child("WorkTimeTracker/a/b").Child(std::to_string(At(9, 0))),
        cloud::Variant("x"));
    for (const char* name : {"a/../b", "a/b", "x.y"}) {
        Tracker::GetWorkTime(name);
        Tracker::GetDailyWorkTime(name);
        ASSERT_TRUE(PumpUntil([&] { return Tracker::failedReads.count(name) != 0; })) << name;
        // Leaves time for a late result to show up in the maps before their absence is checked.
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(Tracker::totalWorkTimes.count(name), 0u) << name;
        EXPECT_EQ(Tracker::workTimes.count(name), 0u) << name;
    }
}

}  // namespace
