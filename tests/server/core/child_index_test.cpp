// The persistent child indexes: their byte order agrees with the query order, an indexed query
// answers what scanning the whole node answers, every kind of write keeps them right, and they
// outlive a restart without being built again.

#include "server/core/child_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "server/core/tree_store.h"
#include "tests/server/test_server.h"

namespace server {
namespace {

// std::string::compare fixes only the sign of its result, not its size, so both sides are brought
// down to -1, 0 or 1 before they are held equal.
int Sign(int c) {
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

TEST(ChildIndexTest, EncodingsSortAsTheQueryOrders) {
    // The list holds ties as well as steps: -0.0 beside 0, and 1 beside 1.0. 9007199254740993 is
    // 2^53 + 1, which a double cannot hold, so an encoding that went through double would change
    // it. The string with the embedded NUL needs its length given, as the literal would otherwise
    // end at the NUL; next to "a" and "a b" it catches an encoding whose end mark can be mistaken
    // for content.
    const Json values[] = {nullptr,
                           false,
                           true,
                           -1e300,
                           -5,
                           -1.5,
                           -0.0,
                           0,
                           1,
                           1.0,
                           2.5,
                           9007199254740993LL,
                           9007199254740994LL,
                           1e300,
                           "",
                           std::string("a\0b", 3),
                           "a",
                           "a b",
                           "ab",
                           "b",
                           "é",
                           Json::object()};
    // Pairs are compared both ways round and with themselves, so values that compare equal must
    // encode to the same bytes, or two tied children would be ordered by their values' spelling
    // instead of by key.
    for (const Json& a : values)
        for (const Json& b : values) {
            const int want = Sign(CompareValues(a, b));
            const std::string ea = SortValue(a), eb = SortValue(b);
            EXPECT_EQ(Sign(ea.compare(eb)), want) << a.dump() << " vs " << b.dump();
        }
    // Priorities have their own encoder and their own comparison, so they are checked apart from
    // values, over null, numbers and strings.
    const Json priorities[] = {nullptr, -3, 0, 2.5, 7, "", "a", "b"};
    for (const Json& a : priorities)
        for (const Json& b : priorities)
            EXPECT_EQ(Sign(SortPriority(a).compare(SortPriority(b))), Sign(ComparePriorities(a, b)))
                << a.dump() << " vs " << b.dump();
    // These keys sit where a numeric and a textual order part ways: "2" and "10" swap places
    // between the two, 2147483647 and 2147483648 lie on either side of the 32-bit limit, and "-0"
    // and "00" are digits without being the usual spelling of a number.
    const std::string keys[] = {
        "-2147483648", "-10",         "-1", "-0", "0",   "00", "1",  "2", "10", "2147483647",
        "2147483648",  "99999999999", "-",  "a",  "a-b", "a/", "ab", "b", "~"};
    for (const std::string& a : keys)
        for (const std::string& b : keys)
            EXPECT_EQ(Sign(SortKey(a).compare(SortKey(b))), Sign(CompareKeys(a, b)))
                << a << " vs " << b;
    // The key at the end of an entry comes back whole, whatever value precedes it.
    for (const Json& v : values) {
        std::string key;
        // An entry is the value's bytes followed directly by the key's. EntryKey is not told where
        // the value ends, so it has to find that border from the bytes alone.
        ASSERT_TRUE(EntryKey(SortValue(v) + SortKey("17"), &key)) << v.dump();
        EXPECT_EQ(key, "17");
        // This key starts like a negative number but is text, so the second form of key is read
        // back as well as the integer-like "17".
        ASSERT_TRUE(EntryKey(SortValue(v) + SortKey("-Mx_9"), &key));
        EXPECT_EQ(key, "-Mx_9");
    }
    std::string key;
    // A string cut off in the middle and a number with no key behind it must both be refused, not
    // yield a made-up key.
    EXPECT_FALSE(EntryKey(SortValue("unterminated").substr(0, 5), &key));
    EXPECT_FALSE(EntryKey(SortValue(3), &key));
}

// A store whose "items" children are indexed by a child, a deep child, the value and the
// priority, and the leaderboard's sections by priority.
class ChildIndexStore : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testing::FreshDir("child-index");
        Open();
    }
    // gtest runs this even when SetUp failed, and then store may still be null. The store is
    // closed and destroyed before its directory is removed, because the database file lives there.
    void TearDown() override {
        if (store) store->Close();
        store.reset();
        std::filesystem::remove_all(dir);
    }
    // The rules are handed over on each open, so a test changes the indexes by editing rules and
    // calling Reopen.
    void Open() {
        std::string error;
        store = TreeStore::Open(dir / "database.sqlite", StoreOptions{false}, &error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->SetIndexes(rules, &error)) << error;
    }
    // The old store has to go before Open runs: the assignment there opens the new store first and
    // destroys the old one afterwards, which would put two stores on one file.
    void Reopen() {
        store->Close();
        store.reset();
        Open();
    }

    // The job's result is kept in ran as well as returned to the store, because a job that returns
    // false undoes its transaction without store->Write reporting a failure. True therefore means
    // that the store succeeded and the job agreed to commit.
    bool Write(const std::function<bool(Txn&, std::string*)>& job) {
        std::string error;
        bool ran = false;
        bool ok = store->Write([&](Txn& txn) { return ran = job(txn, &error); }, &error);
        EXPECT_TRUE(error.empty()) << error;
        return ok && ran;
    }
    // Writes one value in its own transaction; a null value deletes the node. The assertion leaves
    // only this helper, so the calling test carries on after a failure.
    void Put(const Path& path, const Json& value) {
        ASSERT_TRUE(Write([&](Txn& t, std::string* e) { return t.Put("game", path, value, e); }))
            << PathText(path);
    }

    // Parameter values are JSON text, which is why callers put string arguments in quotes of their
    // own: the order is "score" with its quotes, while the number 5 stands bare.
    static Query Parse(const std::multimap<std::string, std::string>& params) {
        Query q;
        std::string error;
        EXPECT_TRUE(ParseQuery(params, &q, &error)) << error;
        return q;
    }

    // The indexed answer and the scanning answer of one query, rendered for comparing.
    std::pair<std::string, std::string> Both(const Path& path, const Query& q) {
        Json indexed, whole;
        bool answered = false;
        std::string error;
        // Both reads share one Read callback, so the two answers describe the same state of the
        // tree.
        EXPECT_TRUE(store->Read(
            [&](TreeReader& r) {
                return r.IndexedQuery("game", path, q, &indexed, &answered, &error) &&
                       r.Read("game", path, &whole, &error);
            },
            &error))
            << error;
        // Without this check, an index that declined the query would leave indexed null and could
        // pass for an empty result.
        EXPECT_TRUE(answered);
        // No child selected reads as null either way once answered.
        Json scanned = ApplyQuery(whole, q);
        for (Json* j : {&indexed, &scanned})
            if (j->is_object() && j->empty()) *j = nullptr;
        return {indexed.dump(), scanned.dump()};
    }

    // Every order over `path` with a few bounds and limits, indexed and scanned alike.
    void ExpectAgrees(const Path& path, const std::string& step,
                      std::vector<const char*> orders = {"\"score\"", "\"$value\"", "\"$priority\"",
                                                         "\"a/b\""},
                      std::size_t stride = 1) {
        // With the default orders this makes 4 x 2 x 3 = 24 queries. A limit of 100 exceeds the 13
        // children in kItems, so there it compares the complete selection, while 1 and 3 cut it at
        // either end.
        for (const char* order : orders)
            for (const char* limit : {"limitToFirst", "limitToLast"})
                for (const char* n : {"1", "3", "100"}) {
                    Query q = Parse({{"orderBy", order}, {limit, n}});
                    auto [indexed, scanned] = Both(path, q);
                    EXPECT_EQ(indexed, scanned) << step << ": " << order << " " << limit << n;
                }
        // The second half checks counts and ranks against a list sorted here from a plain read. If
        // the node is absent or a leaf, the list stays empty and no count is asked for.
        std::int64_t count = 0;
        Json whole;
        std::string error;
        std::vector<std::pair<Json, std::string>> sorted;
        ASSERT_TRUE(store->Read([&](TreeReader& r) { return r.Read("game", path, &whole, &error); },
                                &error));
        // A leaf with a priority also reads as an object, holding .value, but has no children. On
        // an ordinary node .priority belongs to the node itself and must not be counted as a
        // child.
        if (whole.is_object() && !whole.contains(".value"))
            for (auto it = whole.begin(); it != whole.end(); ++it)
                if (it.key() != ".priority") sorted.emplace_back(PriorityOf(it.value()), it.key());
        // Equal priorities fall back to the key order, so every child has exactly one rank even
        // when many share a priority.
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            int c = ComparePriorities(a.first, b.first);
            return c != 0 ? c < 0 : CompareKeys(a.second, b.second) < 0;
        });
        // A stride above 1 samples the ranks, since each one costs a separate read.
        for (std::size_t i = 0; i < sorted.size(); i += stride) {
            std::optional<std::int64_t> before;
            bool answered = false;
            ASSERT_TRUE(store->Read(
                [&](TreeReader& r) {
                    return r.IndexedCount("game", path, ".priority", sorted[i].second, &count,
                                          &before, &answered, &error);
                },
                &error));
            ASSERT_TRUE(answered);
            EXPECT_EQ(count, static_cast<std::int64_t>(sorted.size())) << step;
            // The rank is the number of children sorting ahead, so the third child, at i = 2, must
            // report 2. Comparing optionals makes a missing rank fail as well.
            EXPECT_EQ(before, std::optional<std::int64_t>(i)) << step << " " << sorted[i].second;
        }
    }

    std::filesystem::path dir;
    std::unique_ptr<TreeStore> store;
    // The "$" step stands for whatever key is found there, so LEADERBOARD/Destruction is covered
    // without being named. "a/b" reaches a grandchild. Rules write .value and .priority where
    // queries write $value and $priority.
    IndexRules rules = {{"game",
                         {{{"items"}, {"score", "a/b", ".value", ".priority"}},
                          {{"LEADERBOARD", "$"}, {".priority"}}}}};
};

// Mixed types, ties, missing children, priorities of every kind, integer-like keys.
const char* const kItems = R"({
  "k1": {"score": 5, "a": {"b": "x"}},
  "k2": {"score": 5, ".priority": 3},
  "10": {"score": "5", "a": {"b": 1}},
  "9": {"score": true},
  "-3": {"score": false, ".priority": "p"},
  "z": {"score": {"deep": 1}, "a": 7},
  "m": {"other": 1},
  "n": {".value": 4, ".priority": 1.5},
  "o": "text",
  "p": 4,
  "q": {"score": null, "x": 1, ".priority": -2},
  "r": {"score": 2.5, "a": {"b": "x"}},
  "s": {"score": -7}
})";

TEST_F(ChildIndexStore, QueriesAnswerAsTheWholeNodeSorted) {
    Json items;
    ASSERT_TRUE(NormalizeValue(Json::parse(kItems), 1, ValueLimits{}, &items, nullptr));
    Put({"items"}, items);
    // k1 and k2 tie at score 5, so a bare bound of 5 treats them alike, while 5,"k2" splits the
    // tie by key. Starting at 3 and ending at 2 leaves an empty range, and the string "5" must not
    // match the number 5.
    const std::multimap<std::string, std::string> cases[] = {
        {{"orderBy", "\"score\""}},
        {{"orderBy", "\"score\""}, {"startAt", "5"}},
        {{"orderBy", "\"score\""}, {"startAt", "5,\"k2\""}},
        {{"orderBy", "\"score\""}, {"startAfter", "5,\"k1\""}, {"limitToFirst", "2"}},
        {{"orderBy", "\"score\""}, {"startAfter", "5"}},
        {{"orderBy", "\"score\""}, {"endAt", "5"}},
        {{"orderBy", "\"score\""}, {"endAt", "5,\"k1\""}},
        {{"orderBy", "\"score\""}, {"endBefore", "5"}, {"limitToLast", "3"}},
        {{"orderBy", "\"score\""}, {"endBefore", "5,\"k2\""}},
        {{"orderBy", "\"score\""}, {"equalTo", "5"}},
        {{"orderBy", "\"score\""}, {"equalTo", "5,\"k2\""}},
        {{"orderBy", "\"score\""}, {"equalTo", "null"}},
        {{"orderBy", "\"score\""}, {"equalTo", "\"5\""}},
        {{"orderBy", "\"score\""}, {"startAt", "false"}, {"endAt", "true"}},
        {{"orderBy", "\"score\""}, {"startAt", "3"}, {"endAt", "2"}},
        {{"orderBy", "\"score\""}, {"startAt", "2"}, {"equalTo", "5"}, {"limitToFirst", "1"}},
        {{"orderBy", "\"score\""}, {"limitToFirst", "0"}},
        {{"orderBy", "\"a/b\""}, {"startAt", "\"x\""}},
        {{"orderBy", "\"$value\""}, {"startAt", "4"}, {"limitToFirst", "2"}},
        {{"orderBy", "\"$value\""}, {"equalTo", "\"text\""}},
        {{"orderBy", "\"$priority\""}, {"startAt", "1"}, {"endAt", "\"p\""}},
        {{"orderBy", "\"$priority\""}, {"equalTo", "null"}, {"limitToLast", "2"}},
        {{"orderBy", "\"$priority\""}, {"startAfter", "3,\"k2\""}},
    };
    for (const auto& params : cases) {
        Query q = Parse(params);
        auto [indexed, scanned] = Both({"items"}, q);
        std::string text;
        for (const auto& [k, v] : params) text += k + "=" + v + " ";
        EXPECT_EQ(indexed, scanned) << text;
    }
    // A leaf is its own answer; an absent node has no children.
    Put({"items"}, 17);
    EXPECT_EQ(Both({"items"}, Parse({{"orderBy", "\"score\""}})).first, "17");
    Put({"items"}, nullptr);
    EXPECT_EQ(Both({"items"}, Parse({{"orderBy", "\"score\""}})).first, "null");
    // Orders and paths no rule names are left to the scan.
    Json out;
    // It starts out true so that the check below proves the call cleared it. Declining is not an
    // error: the call still returns true and answered tells the caller to scan.
    bool answered = true;
    std::string error;
    ASSERT_TRUE(store->Read(
        [&](TreeReader& r) {
            return r.IndexedQuery("game", {"items"}, Parse({{"orderBy", "\"other\""}}), &out,
                                  &answered, &error);
        },
        &error));
    EXPECT_FALSE(answered);
    ASSERT_TRUE(store->Read(
        [&](TreeReader& r) {
            return r.IndexedQuery("game", {"elsewhere"}, Parse({{"orderBy", "\"score\""}}), &out,
                                  &answered, &error);
        },
        &error));
    EXPECT_FALSE(answered);
}

TEST_F(ChildIndexStore, EveryKindOfWriteKeepsTheIndexRight) {
    struct Step {
        const char* what;
        std::function<bool(Txn&, std::string*)> write;
    };
    bool applied = false;
    // The steps run in order on one store, each starting from what the last one left, so moving or
    // removing one changes what later steps exercise.
    const Step steps[] = {
        {"a whole parent",
         [](Txn& t, std::string* e) {
             Json items;
             NormalizeValue(Json::parse(kItems), 1, ValueLimits{}, &items, nullptr);
             return t.Put("game", {"items"}, items, e);
         }},
        {"one child's field",
         [](Txn& t, std::string* e) {
             // m had no score before, so its entry moves from the missing values to 1.
             return t.Put("game", {"items", "m", "score"}, 1, e);
         }},
        {"a deep field making a leaf child an object",
         [](Txn& t, std::string* e) {
             // p was the number 4 and becomes {"a": {"b": "y"}}, so a write two levels below it
             // changes both its $value entry and its a/b entry.
             return t.Put("game", {"items", "p", "a", "b"}, "y", e);
         }},
        {"a field under a leaf field",
         [](Txn& t, std::string* e) {
             // z/a held 7, which gives way to an object, and z gains an a/b value it lacked.
             return t.Put("game", {"items", "z", "a", "b"}, 0, e);
         }},
        {"several paths at once (a patch)",
         [](Txn& t, std::string* e) {
             return t.Put("game", {"items", "k1", "score"}, 0, e) &&
                    t.Put("game", {"items", "new"}, Json{{"score", 3}}, e) &&
                    t.Put("game", {"items", "s"}, nullptr, e);
         }},
        {"a child's only field deleted",
         [](Txn& t, std::string* e) {
             return t.Put("game", {"items", "9", "score"}, nullptr, e);
         }},
        {"priorities set and cleared",
         [&applied](Txn& t, std::string* e) {
             // The last two calls must not disturb the children's order: one sets the parent's own
             // priority, the other that of a grandchild, and neither is the priority of a child of
             // items.
             return t.SetPriority("game", {"items", "r"}, 9, &applied, e) &&
                    t.SetPriority("game", {"items", "k2"}, nullptr, &applied, e) &&
                    t.SetPriority("game", {"items", "o"}, "zz", &applied, e) &&
                    t.SetPriority("game", {"items"}, 5, &applied, e) &&
                    t.SetPriority("game", {"items", "k1", "a"}, 1, &applied, e);
         }},
        {"an undone transaction",
         [](Txn& t, std::string* e) {
             // Both writes succeed inside the transaction, the second removing the whole parent,
             // before false discards them. Index entries must roll back together with the data.
             t.Put("game", {"items", "k1", "score"}, 1000, e);
             t.Put("game", {"items"}, nullptr, e);
             return false;
         }},
        {"the root replaced",
         [](Txn& t, std::string* e) {
             // This write lands above the indexed parent, so the entries of the old children must
             // go and those of x and y must appear.
             return t.Put(
                 "game", {},
                 Json{{"items", {{"x", {{"score", 1}}}, {"y", {{"a", {{"b", 2}}}}}}}, {"other", 1}},
                 e);
         }},
        {"the parent deleted",
         [](Txn& t, std::string* e) { return t.Put("game", {"items"}, nullptr, e); }},
        {"a child into an absent parent",
         [](Txn& t, std::string* e) {
             return t.Put("game", {"items", "w", "score"}, 2, e);
         }},
    };
    for (const Step& step : steps) {
        std::string error;
        bool ran = false;
        // The store is expected to return true for the undone step too; only ran tells a rollback
        // from a commit.
        ASSERT_TRUE(store->Write([&](Txn& t) { return ran = step.write(t, &error); }, &error))
            << step.what << ": " << error;
        EXPECT_EQ(ran, std::string(step.what) != "an undone transaction") << step.what << error;
        ExpectAgrees({"items"}, step.what);
    }
}

TEST_F(ChildIndexStore, CountsFollowPageSplitsAcrossManyChildren) {
    // Enough children in shuffled order for pages and the level above them to split (more
    // than 128 pages of 64 to 128), with some removed again and some moved.
    constexpr int kChildren = 12000;
    // The fixed seed makes the order repeat from run to run with the same standard library.
    std::mt19937 random(7);
    std::vector<int> order(kChildren);
    for (int i = 0; i < kChildren; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    const Path section = {"LEADERBOARD", "Destruction"};
    ASSERT_TRUE(Write([&](Txn& t, std::string* e) {
        // Taking i modulo 500 gives 24 children to each priority, so ranks depend on the key order
        // within ties.
        for (int i : order)
            if (!t.Put("game", Concat(section, {"u" + std::to_string(i)}),
                       Json{{".value", i % 500}, {".priority", i % 500}}, e))
                return false;
        return true;
    }));
    ASSERT_TRUE(Write([&](Txn& t, std::string* e) {
        // Of the 4000 children visited, the odd ones are deleted and the even ones moved: u3 goes,
        // and u6 moves from 6 to 106. That leaves 10000 children.
        for (int i = 0; i < kChildren; i += 3)
            if (!t.Put("game", Concat(section, {"u" + std::to_string(i)}),
                       i % 2 ? Json() : Json{{".value", 100 + i}, {".priority", 100 + i}}, e))
                return false;
        return true;
    }));
    ExpectAgrees(section, "after many writes", {"\"$priority\""}, 37);
    Reopen();
    ExpectAgrees(section, "after a restart", {"\"$priority\""}, 37);
}

TEST_F(ChildIndexStore, ARestartKeepsTheIndexAndARuleChangeRebuildsIt) {
    Put({"items"}, Json{{"a", {{"score", 2}}}, {"b", {{"score", 1}}}});
    Reopen();
    EXPECT_EQ(Both({"items"}, Parse({{"orderBy", "\"score\""}, {"limitToFirst", "1"}})).first,
              R"({"b":{"score":1}})");
    // Indexing a child no rule named before builds its entries from the data already there.
    rules["game"][0].orders.push_back("extra");
    // The new order reaches the store only when Reopen passes the rules on, so this value is
    // already stored when its index is built.
    Put({"items", "a", "extra"}, 1);
    Reopen();
    // b has no extra and sorts ahead as null, so the last child is a.
    EXPECT_EQ(Both({"items"}, Parse({{"orderBy", "\"extra\""}, {"limitToLast", "1"}})).first,
              R"({"a":{"extra":1,"score":2}})");
    // Data written while no rule named an index is picked up when one does again.
    rules["game"].clear();
    Reopen();
    Put({"items", "c"}, Json{{"score", 0}});
    rules["game"] = {{{"items"}, {"score"}}};
    Reopen();
    // c has the lowest score, 0. An index left over from before the rules were cleared would still
    // answer with b at 1.
    EXPECT_EQ(Both({"items"}, Parse({{"orderBy", "\"score\""}, {"limitToFirst", "1"}})).first,
              R"({"c":{"score":0}})");
}

}  // namespace
}  // namespace server
