// The database client against the in-process server.
#include "cloud/database.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cloud/increment.h"
#include "cloud/transaction.h"
#include "test_support.h"

namespace cloud {
namespace {

using testing_support::AwaitDb;
using testing_support::PumpFor;
using testing_support::PumpUntil;

class DatabaseTest : public testing_support::ServerTest {};

// The keys come out in the order Children() yields them, so comparing the result with a vector
// checks the sorting as well as the membership.
std::vector<std::string> Keys(const Snapshot& s) {
    std::vector<std::string> out;
    for (const auto& c : s.Children()) out.push_back(c.Key());
    return out;
}

// A failed ASSERT here leaves only this helper; the calling test runs on, so a later expectation
// may fail as a consequence.
void Write(const Reference& r, const Variant& v) {
    auto c = AwaitDb([&](CompletionCallback done) { r.SetValueAsync(v, done); });
    ASSERT_TRUE(c.ok) << c.error;
}

// EXPECT is used because an ASSERT can't leave a function that returns a value. After a failed
// read the caller still gets the completion's snapshot, and the failure is already recorded.
Snapshot Read(const Query& q) {
    auto c = AwaitDb([&](CompletionCallback done) { q.GetValueAsync(done); });
    EXPECT_TRUE(c.ok) << c.error;
    return c.snapshot;
}

TEST_F(DatabaseTest, WritesAndReadsValuesOfEveryType) {
    Reference node = Connect().Root().Child("things");
    // 9007199254740993 is 2^53 + 1, which a double can't hold: passed through one it would come
    // back as 9007199254740992. The comparison below therefore shows that integers stay integers
    // in both directions.
    Variant::Map value{{"int", std::int64_t(9007199254740993)},
                       {"double", 2.5},
                       {"text", "ZOR 2"},
                       {"yes", true},
                       {"list", Variant::List{1, 2, 3}},
                       {"nested", Variant::Map{{"a", 1}}}};
    Write(node, value);
    Snapshot s = Read(node);
    EXPECT_EQ(s.Key(), "things");
    EXPECT_EQ(s.Value(), Variant(value));
    // Child takes a whole path, so a slash descends into the nested map of a snapshot already
    // read.
    EXPECT_EQ(s.Child("nested/a").Value(), Variant(1));

    auto raw = AwaitDb([&](CompletionCallback d) {
        node.Child("raw").SetRawJsonValueAsync(R"({"k": [true]})", d);
    });
    ASSERT_TRUE(raw.ok) << raw.error;
    // A list element is addressed like a child, with its index as the key: k/0 is the first entry
    // of [true].
    EXPECT_EQ(Read(node.Child("raw/k/0")).Value(), Variant(true));
    auto bad = AwaitDb([&](CompletionCallback d) { node.SetRawJsonValueAsync("{broken", d); });
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error.find("malformed JSON"), std::string::npos);
    EXPECT_TRUE(Read(node.Child("raw")).Exists());  // the bad write changed nothing

    // The keys of an update may themselves be paths. "nested/b" adds b beside the existing a,
    // whereas giving a map for "nested" would be a write to that node as a whole. The two reads
    // below check one changed value and one merged map.
    auto update = AwaitDb([&](CompletionCallback d) {
        node.UpdateChildrenAsync({{"text", "changed"}, {"nested/b", 2}}, d);
    });
    ASSERT_TRUE(update.ok) << update.error;
    EXPECT_EQ(Read(node.Child("text")).Value(), Variant("changed"));
    EXPECT_EQ(Read(node.Child("nested")).Value(), (Variant(Variant::Map{{"a", 1}, {"b", 2}})));

    // Push gives a reference to a new child of log, and nothing has to be stored there until the
    // Write. One child afterwards means the value landed under a single new key.
    Reference pushed = node.Child("log").Push();
    Write(pushed, "first");
    EXPECT_EQ(Read(node.Child("log")).ChildrenCount(), 1u);

    auto removed = AwaitDb([&](CompletionCallback d) { node.RemoveValueAsync(d); });
    ASSERT_TRUE(removed.ok) << removed.error;
    EXPECT_FALSE(Read(node).Exists());
}

// Each score is stored both as the value and as the priority, and the board is read back by
// priority. The entries are written out of order, so a right answer can't come from the order of
// the writes.
TEST_F(DatabaseTest, PrioritiesAndTheLeaderboardOrder) {
    Reference board = Connect().Root().Child("LEADERBOARD/Destruction");
    struct Entry {
        const char* user;
        double score;
    } entries[] = {{"u10", 10}, {"u50", 50}, {"u30", 30.5}, {"tieB", 20}, {"tieA", 20}};
    for (const auto& e : entries) {
        auto c = AwaitDb([&](CompletionCallback d) {
            board.Child(e.user).SetValueAndPriorityAsync(e.score, e.score, d);
        });
        ASSERT_TRUE(c.ok) << c.error;
    }
    Snapshot s = Read(board.OrderByPriority());
    // The two entries with priority 20 are ordered by key: tieA comes before tieB although it was
    // written after it.
    EXPECT_EQ(Keys(s), (std::vector<std::string>{"u10", "tieA", "tieB", "u30", "u50"}));
    EXPECT_EQ(s.Child("u30").Priority(), Variant(30.5));
    EXPECT_EQ(s.Child("u30").Value(), Variant(30.5));

    // A lower score replaces the earlier one, and the order follows.
    auto lower = AwaitDb(
        [&](CompletionCallback d) { board.Child("u50").SetValueAndPriorityAsync(1, 1, d); });
    ASSERT_TRUE(lower.ok);
    // u50 now has priority 1, below the 10 of u10, so it moves from the last place to the first.
    EXPECT_EQ(Keys(Read(board.OrderByPriority())).front(), "u50");

    // This changes the priority alone. The text moves u10 behind every number, although its former
    // 10 was among the lowest.
    auto p = AwaitDb([&](CompletionCallback d) { board.Child("u10").SetPriorityAsync("text", d); });
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(Keys(Read(board.OrderByPriority())).back(), "u10");  // texts after numbers
    // The board now runs u50 (1), tieA and tieB (20), u30 (30.5), u10 ("text"). LimitToLast keeps
    // the end of that order and doesn't reverse it, so u30 still comes before u10.
    EXPECT_EQ(Keys(Read(board.OrderByPriority().LimitToLast(2))),
              (std::vector<std::string>{"u30", "u10"}));
}

TEST_F(DatabaseTest, ChildQueriesComeBackSorted) {
    Reference scenes = Connect().Root().Child("scene");
    Write(scenes, Variant::Map{{"b", Variant::Map{{"Likes", 5}}},
                               {"a", Variant::Map{{"Likes", 9}}},
                               {"10", Variant::Map{{"Likes", 1}}},
                               {"2", Variant::Map{{"Likes", 1}}},
                               {"none", Variant::Map{{"Downloads", 3}}}});
    // A child without Likes sorts before those that have it, so none leads. The two with 1 Like
    // are ordered by key, and keys that look like integers compare as numbers: 2 before 10. Then
    // come b with 5 and a with 9.
    EXPECT_EQ(Keys(Read(scenes.OrderByChild("Likes"))),
              (std::vector<std::string>{"none", "2", "10", "b", "a"}));
    // Starting at 2 drops both children with 1 Like and also none, which has no Likes to compare.
    EXPECT_EQ(Keys(Read(scenes.OrderByChild("Likes").StartAt(2))),
              (std::vector<std::string>{"b", "a"}));
    // By key, the integer keys come first in numeric order and the texts follow alphabetically. A
    // plain text sort would put 10 before 2.
    EXPECT_EQ(Keys(Read(scenes.OrderByKey())),
              (std::vector<std::string>{"2", "10", "a", "b", "none"}));
    // A limit of 0 is refused, and the refusal arrives through the completion callback like any
    // other failure.
    auto bad = AwaitDb([&](CompletionCallback d) {
        scenes.OrderByChild("Likes").LimitToFirst(0).GetValueAsync(d);
    });
    EXPECT_FALSE(bad.ok);
}

TEST_F(DatabaseTest, SixteenThreadsOfTransactionsLoseNothing) {
    Reference counter = Connect().Root().Child("Counters/contended");
    Write(counter, 0);
    // The new value depends only on the value handed in, so the function can be run again on a
    // fresher value without counting twice. A stored value that gives no integer makes it decline.
    auto addOne = [](const Variant& v) -> std::optional<Variant> {
        auto n = v.ToInt64();
        if (!n) return std::nullopt;
        return Variant(*n + 1);
    };
    // The threads share this counter, so it is atomic; it is checked once, after they have been
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        // The lambda refers to locals of the test, so the threads must be joined before those go
        // out of scope. Each thread waits for one transaction before it starts the next, which
        // leaves up to sixteen competing at a time.
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                auto r = AwaitDb([&](CompletionCallback d) { Transaction(counter, addOne, d, 0); });
                if (!r.ok) failures.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // 16 threads times 100 additions make 1600. Two transactions that both read n and both stored
    // n + 1 would leave the total short.
    EXPECT_EQ(Read(counter).Value(), Variant(1600));
}

TEST_F(DatabaseTest, TransactionCanDecline) {
    Reference node = Connect().Root().Child("tx");
    Write(node, Variant::Map{{"n", 1}});
    auto r = AwaitDb([&](CompletionCallback d) {
        Transaction(
            node,
            [](const Variant& v) -> std::optional<Variant> {
                // The map is a copy: changing it touches nothing stored until it is returned as
                // the new value. Here n goes from 1 to 10.
                Variant::Map m = v.AsMap();
                m["n"] = m["n"].AsInt() * 10;
                return Variant(m);
            },
            d);
    });
    ASSERT_TRUE(r.ok) << r.error;
    // The completion's snapshot already holds the value after the transaction, so no further read
    // is needed to learn it.
    EXPECT_EQ(r.snapshot.Child("n").Value(), Variant(10));
    // An empty optional declines the transaction. The caller hears that as a completion that is
    // not ok, and n keeps the 10 from the transaction before.
    auto declined = AwaitDb([&](CompletionCallback d) {
        Transaction(
            node, [](const Variant&) { return std::optional<Variant>(); }, d);
    });
    EXPECT_FALSE(declined.ok);
    EXPECT_EQ(Read(node.Child("n")).Value(), Variant(10));
}

TEST_F(DatabaseTest, ListenerHearsInitialValueAndEachRealChange) {
    DatabaseOptions o;
    // Reconnect often: every reconnect replays the whole node, which must raise nothing.
    o.keepAliveTimeout = std::chrono::milliseconds(300);
    Database db = Connect("rest", o);
    Reference node = db.Root().Child("ZOR 2/Settings/Advertisement/DisplayRate");
    std::vector<Variant> heard;
    // The callback appends to a plain vector without a lock, so it must not run at the same time
    // as the checks of heard below.
    ListenerId id = node.AddValueListener([&](const Snapshot& s) {
        EXPECT_EQ(s.Key(), "DisplayRate");
        heard.push_back(s.Value());
    });
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 1; }));
    EXPECT_TRUE(heard[0].IsNone());  // attached to a missing node: told so once

    Write(node, 0.5);
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[1], Variant(0.5));
    Write(node, 0.5);                        // the same value again is no change
    Write(node.Parent().Child("Other"), 1);  // a sibling is not this node
    // The count is taken after the writes. Waiting for three more connections gives repeated
    // replays the chance to raise a false change before the size is checked; without the wait the
    // check could pass too early.
    int before = db.StreamConnections();
    ASSERT_TRUE(PumpUntil([&] { return db.StreamConnections() >= before + 3; }));
    EXPECT_EQ(heard.size(), 2u);

    // A second listener on the path shares the stream and hears the current value at once.
    std::vector<Variant> second;
    ListenerId id2 = node.AddValueListener([&](const Snapshot& s) { second.push_back(s.Value()); });
    // Two listeners on one path count as one listened path.
    EXPECT_EQ(db.ListenedPaths(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return second.size() == 1; }));
    EXPECT_EQ(second[0], Variant(0.5));

    Write(node, 2);
    // One write must reach both listeners. The first has then heard none, 0.5 and 2, the second
    // 0.5 and 2.
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 3 && second.size() == 2; }));
    node.RemoveValueListener(id);
    node.RemoveValueListener(id2);
    // The path is given up only with its last listener, so both have to be removed before the
    // count is 0.
    EXPECT_EQ(db.ListenedPaths(), 0u);
    Write(node, 3);
    // That nothing arrives can't be waited for as a condition, so the test pumps for a fixed time
    // in which a stray call would show itself.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(heard.size(), 3u);
}

TEST_F(DatabaseTest, ListenerSeesChangesBelowAndAboveItsPath) {
    Database db = Connect();
    Reference features = db.Root().Child("ZOR 2/Settings/Features");
    Snapshot last;
    int calls = 0;
    // The listener sits between the two writes that follow: the first goes to a node below its
    // path, the second replaces an ancestor. Both times it must receive a snapshot of its own
    // node, with paths relative to Features.
    features.AddValueListener([&](const Snapshot& s) {
        last = s;
        ++calls;
    });
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    Write(features.Child("ExplosionFactor/Value"), 2);
    ASSERT_TRUE(
        PumpUntil([&] { return last.Child("ExplosionFactor/Value").Value() == Variant(2); }));
    // Writing the ancestor replaces the subtree. ExplosionFactor isn't in the new map, so it must
    // vanish from the listener's view while X appears.
    Write(db.Root().Child("ZOR 2"),
          Variant::Map{
              {"Settings",
               Variant::Map{{"Features", Variant::Map{{"X", Variant::Map{{"Value", true}}}}}}}});
    // Both conditions are tested on the same snapshot, so a state that merged X into the old
    // children would not pass.
    ASSERT_TRUE(
        PumpUntil([&] { return last.HasChild("X/Value") && !last.HasChild("ExplosionFactor"); }));
    EXPECT_EQ(Keys(last), (std::vector<std::string>{"X"}));
}

TEST_F(DatabaseTest, ListenerResumesAfterTheServerRestarts) {
    DatabaseOptions o;
    o.retryFirst = std::chrono::milliseconds(50);
    Database db = Connect("game", o);
    Reference node = db.Root().Child("Settings/Testing");
    Write(node, 7);
    std::vector<Variant> heard;
    node.AddValueListener([&](const Snapshot& s) { heard.push_back(s.Value()); });
    ASSERT_TRUE(PumpUntil([&] { return heard.size() == 1; }));
    int before = db.StreamConnections();
    // The old server is stopped and destroyed before the new one starts. The database and its
    // reference are kept, so the new server has to answer at the same origin and still hold the 7.
    server->Stop();
    server.reset();
    StartServer();
    // A higher count means that a new stream was opened after the restart. Only then is 8 written,
    // so the replay of 7 comes up separately from the change.
    ASSERT_TRUE(PumpUntil([&] { return db.StreamConnections() > before; }));
    Write(node, 8);
    ASSERT_TRUE(PumpUntil([&] { return heard.size() >= 2; }));
    EXPECT_EQ(heard, (std::vector<Variant>{7, 8}));  // the unchanged replay raised nothing
}

TEST_F(DatabaseTest, GoOfflineEndsStreamsAndFailsFast) {
    Database db = Connect();
    Reference node = db.Root().Child("x");
    int calls = 0;
    node.AddValueListener([&](const Snapshot&) { ++calls; });
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    db.GoOffline();
    // While offline a write still completes through its callback, with an error that says so, and
    // does not wait for GoOnline.
    auto r = AwaitDb([&](CompletionCallback d) { node.SetValueAsync(1, d); });
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("offline"), std::string::npos);
    db.GoOnline();
    Write(node, 2);
    // The listener was never removed, so it has to come back by itself after GoOnline. The second
    // call is the 2: the refused write of 1 raised nothing.
    ASSERT_TRUE(PumpUntil([&] { return calls == 2; }));
}

TEST(DatabaseOffline, NothingListeningFailsWithAClearError) {
    // A port that was free a moment ago: the server is started, its port noted, and stopped.
    auto folder = testing_support::FreshFolder("offline");
    server::ServerOptions so;
    so.dataDir = folder;
    so.openAccess = true;
    std::string error;
    auto s = server::Server::Start(so, &error);
    ASSERT_TRUE(s) << error;
    std::string origin = s->Origin();
    auto db = Database::FromUrl(origin + "/?ns=game");
    ASSERT_TRUE(db);
    // One answered request first: the server is surely listening before it is stopped.
    ASSERT_TRUE(AwaitDb([&](CompletionCallback d) { db.Value().Root().GetValueAsync(d); }).ok);
    s.reset();
    auto r = AwaitDb([&](CompletionCallback d) { db.Value().Root().Child("a").GetValueAsync(d); });
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("network error"), std::string::npos) << r.error;
    // An increment is a write, and it must report the missing server through its callback just as
    // the read does.
    auto w = AwaitDb([&](CompletionCallback d) { Increment(db.Value().Root().Child("a"), d); });
    EXPECT_FALSE(w.ok);
    // A reference from no database fails every operation instead of crashing.
    auto none = AwaitDb([&](CompletionCallback d) { Reference().Child("a").SetValueAsync(1, d); });
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.error.find("no database"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(DatabaseOffline, ServerThatNeverAnswersTimesOut) {
    // A socket that accepts connections (through its backlog) but never says a word.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zero initialisation leaves the port at 0, which asks the system to pick a free one.
    // getsockname reads the chosen port back after bind, and ntohs turns it into host order for
    // the URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    DatabaseOptions o;
    // The connection itself succeeds, so nothing but this limit ends the request. It must be set
    // before FromUrl is given the options.
    o.requestTimeout = std::chrono::milliseconds(300);
    auto db = Database::FromUrl(
        "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/?ns=game", o);
    ASSERT_TRUE(db);
    auto r = AwaitDb([&](CompletionCallback d) { db.Value().Root().GetValueAsync(d); });
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("network error"), std::string::npos) << r.error;
    // The socket stays open until the request has failed; closed earlier, it would test a broken
    // connection instead of a silent server.
    close(fd);
}

}  // namespace
}  // namespace cloud
