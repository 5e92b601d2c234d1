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

}  // namespace
}  // namespace server
