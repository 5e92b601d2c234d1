// The tree store below the HTTP layer.

#include "server/core/tree_store.h"

#include <gtest/gtest.h>

#include "tests/server/test_server.h"

namespace server {
namespace {

// A database written before every write was depth-checked may hold rows far deeper than any
// answer may nest; reading their section leaves them out instead of recursing without bound.
TEST(TreeStoreTest, RowsTooDeepToServeAreLeftOutOfReads) {
    auto dir = testing::FreshDir("tree-store");
    std::string error;
    auto store = TreeStore::Open(dir / "database.sqlite", StoreOptions{false}, &error);
    ASSERT_TRUE(store) << error;
    Path deep = {"LEADERBOARD", "Destruction"};
    for (int i = 0; i < 300; ++i) deep.push_back("a");
    ASSERT_TRUE(store->Write(
        [&](Txn& txn) {
            return txn.Put("game", {"LEADERBOARD", "Destruction", "u1"}, 5, &error) &&
                   txn.Put("game", deep, 1, &error);
        },
        &error))
        << error;
    Json out;
    ASSERT_TRUE(store->Read(
        [&](TreeReader& r) { return r.Read("game", {"LEADERBOARD"}, &out, &error); }, &error));
    EXPECT_EQ(Render(out).dump(), R"({"Destruction":{"u1":5}})");
    store->Close();
    std::filesystem::remove_all(dir);
}

// A write below a leaf turns the leaves on its way into objects, whether the written node has
// siblings already (one look at them settles it) or not (every level is checked), on the
// run's store.
TEST(TreeStoreTest, WritesBelowLeavesAndBesideSiblingsLeaveTheRightTree) {
    struct Case {
        const char* what;
        std::vector<std::pair<Path, Json>> puts;
        const char* expected;
    };
    const Case cases[] = {
        {"below a leaf", {{{"a"}, 1}, {{"a", "b"}, 2}}, R"({"a":{"b":2}})"},
        {"below a leaf beside a sibling",
         {{{"a", "b"}, 1}, {{"a", "c"}, 2}, {{"a", "c", "d"}, 3}},
         R"({"a":{"b":1,"c":{"d":3}}})"},
        {"beside siblings",
         {{{"x", "y", "z"}, 1}, {{"x", "y", "w"}, 2}},
         R"({"x":{"y":{"w":2,"z":1}}})"},
        {"two levels below a leaf", {{{"p"}, 5}, {{"p", "q", "r"}, 1}}, R"({"p":{"q":{"r":1}}})"},
        {"below a leaf that has a priority",
         {{{"s"}, Json{{".value", 1}, {".priority", 3}}}, {{"s", "t"}, 2}},
         R"({"s":{"t":2}})"},
        {"a sibling's subtree kept",
         {{{"m", "n", "o"}, 1}, {{"m", "k"}, 2}, {{"m", "k", "l"}, 3}},
         R"({"m":{"k":{"l":3},"n":{"o":1}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = testing::FreshDir("tree-store-puts");
        std::string error;
        const std::string postgres = testsupport::TestStoreFor(dir);
        auto store = postgres.empty()
                         ? TreeStore::Open(dir / "database.sqlite", StoreOptions{false}, &error)
                         : TreeStore::OpenPostgres(postgres, StoreOptions{}, &error);
        ASSERT_TRUE(store) << error;
        for (const auto& [path, value] : c.puts)
            ASSERT_TRUE(store->Write([&](Txn& txn) { return txn.Put("game", path, value, &error); },
                                     &error))
                << error;
        Json out;
        ASSERT_TRUE(
            store->Read([&](TreeReader& r) { return r.Read("game", {}, &out, &error); }, &error));
        EXPECT_EQ(Render(out).dump(), c.expected);
        store->Close();
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
}  // namespace server
