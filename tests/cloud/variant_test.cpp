/*
 * Checks the dynamic value type and the code around it: text and number readings, conversion to
 * and from JSON, snapshots, edits to a JSON tree, and push keys. Everything happens in memory,
 * without a server. The snapshot and tree tests share one set of rules: null and emptied nodes do
 * not exist, and lists are kept as objects keyed by index.
 */
#include "cloud/variant.h"

#include <gtest/gtest.h>

#include "cloud/json.h"
#include "cloud/json_tree.h"
#include "cloud/push_key.h"
#include "cloud/snapshot.h"

namespace cloud {
namespace {

// A whole double prints without a fraction, so 30.0 reads like the integer 30. A string stands
// bare by itself but is quoted inside a list, which prints as JSON.
TEST(Variant, TextForm) {
    struct Case {
        Variant v;
        std::string text;
    } cases[] = {
        {true, "True"},    {false, "False"},
        {42, "42"},        {-7, "-7"},
        {30.0, "30"},      {0.1, "0.1"},
        {1e300, "1e+300"}, {"x y", "x y"},
        {Variant(), ""},   {Variant::List{1, "a"}, "[1,\"a\"]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.ToString(), c.text);
}

TEST(Variant, ReadsNumbersFromTheirTextForm) {
    EXPECT_EQ(Variant(41).ToInt64(), 41);
    EXPECT_EQ(Variant(" 41 ").ToInt64(), 41);
    EXPECT_EQ(Variant(41.0).ToInt64(), 41);
    EXPECT_EQ(Variant("+5").ToInt64(), 5);
    // A fraction is refused, not rounded, whereas 41.0 above passes because it is whole.
    EXPECT_FALSE(Variant(41.5).ToInt64());
    EXPECT_FALSE(Variant("forty").ToInt64());
    EXPECT_FALSE(Variant().ToInt64());
    EXPECT_FALSE(Variant(true).ToInt64());
    // Too large for 64 bits: the result is empty, not clamped to the maximum.
    EXPECT_FALSE(Variant("99999999999999999999").ToInt64());
    EXPECT_EQ(Variant("2.5").ToDouble(), 2.5);
    EXPECT_FALSE(Variant("2,5").ToDouble());
}

TEST(VariantJson, RoundTripKeepsTypes) {
    // The value of "big" is 2^53 + 1, which a double would round to 9007199254740992, and "u" is
    // 2^64 - 1.
    auto j = nlohmann::json::parse(
        R"({"big": 9007199254740993, "neg": -9223372036854775808, "d": 2.0, "s": "t",
            "b": false, "n": null, "l": [1, [2]], "m": {"k": 1.5}, "u": 18446744073709551615})");
    Variant v = VariantFromJson(j);
    const auto& m = v.AsMap();
    EXPECT_EQ(m.at("big").AsInt(), 9007199254740993);  // exact beyond double precision
    EXPECT_EQ(m.at("neg").AsInt(), INT64_MIN);
    EXPECT_TRUE(m.at("d").IsDouble());
    EXPECT_TRUE(m.at("n").IsNone());
    EXPECT_TRUE(m.at("l").AsList()[1].IsList());
    EXPECT_TRUE(m.at("u").IsDouble());  // above int64
    auto back = VariantToJson(v);
    EXPECT_EQ(back["big"].get<std::int64_t>(), 9007199254740993);
    EXPECT_TRUE(back["d"].is_number_float());
    // JSON has no NaN, so it is written as null.
    EXPECT_TRUE(VariantToJson(Variant(std::nan(""))).is_null());
}

TEST(Snapshot, ExportFormAndArrays) {
    auto s = Snapshot::FromJson(
        "root",
        nlohmann::json::parse(
            R"({"a": {".value": 5, ".priority": 5}, "list": {"0": "x", "2": "z"}, "sparse": {"0": 1, "9": 2},
            "empty": {}, "gone": null, ".priority": "p"})"));
    EXPECT_EQ(s.ChildrenCount(), 3u);  // empty objects and nulls are absent
    EXPECT_EQ(s.Priority(), Variant("p"));
    EXPECT_EQ(s.Child("a").Value(), Variant(5));
    EXPECT_EQ(s.Child("a").Priority(), Variant(5));
    // Two children with highest index 2, and 2 < 2 × 2, so this reads as an array with the gap at
    // 1 filled by an empty value.
    EXPECT_EQ(s.Child("list").Value(), (Variant(Variant::List{"x", Variant(), "z"})));
    EXPECT_TRUE(s.Child("sparse").Value().IsMap());  // 9 >= 2 × 2: not an array
    EXPECT_FALSE(s.Child("a/b").Exists());
    // A path that leads below a leaf still gives a snapshot with its key, only without a value.
    EXPECT_EQ(s.Child("a/b").Key(), "b");
    EXPECT_EQ(s.ExportJson()["a"][".priority"], 5);
    EXPECT_FALSE(Snapshot::FromJson("x", nullptr).Exists());
}

TEST(JsonTree, PutAndPatchKeepTheTreeNormalised) {
    nlohmann::json tree;
    ApplyPut(tree, "/", nlohmann::json::parse(R"({"a": {"b": 1}, "l": [1, 2]})"));
    EXPECT_EQ(tree["l"], nlohmann::json::parse(R"({"0": 1, "1": 2})"));
    ApplyPut(tree, "/a/c/d", 2);
    EXPECT_EQ(tree["a"]["c"]["d"], 2);
    // Patch keys are paths relative to /a. Deleting c/d leaves c empty, so c goes as well, and
    // only e remains.
    ApplyPatch(tree, "/a", nlohmann::json::parse(R"({"b": null, "c/d": null, "e": true})"));
    EXPECT_EQ(tree["a"], nlohmann::json::parse(R"({"e": true})"));  // emptied parents vanish
    ApplyPut(tree, "/a/e", nullptr);
    EXPECT_FALSE(tree.contains("a"));
    ApplyPut(tree, "/l/0/x", 3);  // a leaf becomes an object when written below
    EXPECT_EQ(tree["l"]["0"]["x"], 3);
    ApplyPut(tree, "/", nullptr);
    EXPECT_TRUE(tree.is_null());
    ApplyPut(tree, "/missing/deeper", nullptr);  // deleting nothing creates nothing
    EXPECT_TRUE(tree.is_null());
    // A patch body has to be an object, so a bare number is refused.
    EXPECT_FALSE(ApplyPatch(tree, "/", 5));
}

TEST(PushKey, OrderedAndDistinctWithinOneMillisecond) {
    std::string last;
    for (int i = 0; i < 200; ++i) {
        // The time is the same for all 200 keys, so the rest of the key must grow with each call.
        // Strictly greater also means distinct.
        std::string k = NewPushKey(1700000000000);
        EXPECT_EQ(k.size(), 20u);
        EXPECT_GT(k, last);
        last = k;
    }
    // C++ does not fix which of the two calls runs first, so the time alone must decide the order.
    EXPECT_LT(NewPushKey(1700000000000), NewPushKey(1700000000001));
}

}  // namespace
}  // namespace cloud
