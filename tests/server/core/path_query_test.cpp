// Keys, paths and query parameters below the HTTP layer: what the server accepts as a key, how
// relative paths split, and which query parameter sets are refused before anything is read.

#include <gtest/gtest.h>

#include "server/core/path.h"
#include "server/core/query.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server {
namespace {

TEST(PathTest, KeysFollowTheDatabaseRules) {
    const struct {
        std::string key;
        bool valid;
    } cases[] = {
        {"Destruction", true},  {"ZOR 2", true},        {"émoji✓", true},
        {std::string(768, 'k'), true},                  {std::string(769, 'k'), false},
        {"", false},            {".priority", false},   {"a.b", false},
        {"a$", false},          {"a#", false},          {"a[0]", false},
        {"a/b", false},         {"tab\there", false},   {std::string("nul\0", 4), false},
        {"\x7f", false},        {"\xc3\x28", false},  // a broken UTF-8 sequence
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidKey(c.key), c.valid) << c.key;
}

TEST(PathTest, RelativePathsSplitIntoValidKeysSkippingEmptyPieces) {
    Path out;
    std::string why;
    ASSERT_TRUE(SplitRelativePath("/a//b/", false, &out, &why));
    EXPECT_EQ(out, (Path{"a", "b"}));
    ASSERT_TRUE(SplitRelativePath("a/.priority", true, &out, &why));
    EXPECT_EQ(out, (Path{"a", ".priority"}));
    EXPECT_FALSE(SplitRelativePath("a/.priority", false, &out, &why));
    EXPECT_FALSE(SplitRelativePath(".priority/a", true, &out, &why));
    EXPECT_FALSE(SplitRelativePath("a/b.c", true, &out, &why));
    EXPECT_NE(why.find("Invalid path"), std::string::npos);
    EXPECT_TRUE(IsPrefix({"a"}, {"a", "b"}));
    EXPECT_TRUE(IsPrefix({"a"}, {"a"}));
    EXPECT_FALSE(IsPrefix({"a", "b"}, {"a"}));
    EXPECT_EQ(EncodePath({}), "");
    EXPECT_EQ(DecodePath(EncodePath({"x", "y z"})), (Path{"x", "y z"}));
}

TEST(QueryTest, ParametersAreCheckedBeforeAnythingIsRead) {
    const struct {
        std::multimap<std::string, std::string> params;
        bool valid;
    } cases[] = {
        {{{"orderBy", "\"Likes\""}, {"limitToFirst", "7"}}, true},
        {{{"orderBy", "\"$priority\""}, {"startAt", "33,\"-Mn7x\""}}, true},
        {{{"orderBy", "\"a/b\""}, {"equalTo", "true"}}, true},
        {{{"shallow", "true"}}, true},
        {{{"limitToFirst", "7"}}, false},  // a filter without orderBy
        {{{"orderBy", "Likes"}}, false},   // not JSON
        {{{"orderBy", "\"Likes\""}, {"limitToFirst", "-1"}}, false},
        {{{"orderBy", "\"Likes\""}, {"limitToFirst", "x"}}, false},
    };
    for (const auto& c : cases) {
        Query query;
        std::string error;
        std::string shown;
        for (const auto& [k, v] : c.params) shown += k + "=" + v + " ";
        EXPECT_EQ(ParseQuery(c.params, &query, &error), c.valid) << shown << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty()) << shown;
        }
    }
}

}  // namespace
}  // namespace server
// clang-format on
