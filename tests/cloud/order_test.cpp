/*
 * Checks how the client itself orders keys, values and priorities, with all input built in the
 * tests and no server. CompareKeys, CompareValues and ComparePriorities are first tried on single
 * pairs. Whole snapshots follow: each SortCase goes through Shuffled, Snapshot::FromJson and
 * Sorted, and Keys turns the result into a list to compare with the expected one. Ties in a child
 * value, a value or a priority fall back on the key order, so a change to CompareKeys can show up
 * in those sort cases too.
 */
#include "cloud/order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cloud/snapshot.h"

namespace cloud {
namespace {

// Reads the keys in the order of Children(), which after Sorted is the sorted order.
std::vector<std::string> Keys(const Snapshot& s) {
    std::vector<std::string> out;
    for (const auto& c : s.Children()) out.push_back(c.Key());
    return out;
}

// Builds the JSON object with members in a shuffled order, so no test can pass by trusting
// the order the text was written in.
nlohmann::json Shuffled(std::vector<std::pair<std::string, nlohmann::json>> members,
                        unsigned seed) {
    std::mt19937 rng(seed);
    // members was passed by value, so shuffling it leaves the case table as it was for the next
    // seed.
    std::shuffle(members.begin(), members.end(), rng);
    std::string text = "{";
    // The comma goes before each member but the first, so an empty list gives "{}". dump() quotes
    // and escapes the keys.
    for (std::size_t i = 0; i < members.size(); ++i)
        text += (i ? "," : "") + nlohmann::json(members[i].first).dump() + ":" +
                members[i].second.dump();
    return nlohmann::json::parse(text + "}");
}

TEST(KeyOrder, IntegerLikeKeysFirstThenText) {
    struct Case {
        std::string a, b;
        // Compared exactly, so CompareKeys must return -1, 0 or 1 and not just some negative or
        // positive number. The value and priority tests look only at the sign.
        int sign;
    } cases[] = {
        {"2", "10", -1},           // numerically, not as text
        {"-5", "3", -1},           // negatives are integer-like
        {"1", "01", -1},           // equal numbers: the shorter text first
        {"01", "2", -1},           // "01" is the number 1
        {"9", "a", -1},            // any integer-like key before any other
        {"2147483647", "a", -1},   // the largest 32-bit integer is still integer-like
        {"2147483648", "3", 1},    // beyond 32 bits it is text, after all numbers
        {"12345678901", "a", -1},  // eleven digits is text, and "1" < "a"
        {"-", "0", 1},             // a lone sign is text
        {"1.5", "2", 1},           // decimals are text
        {"A", "a", -1},            // code-point order
        {"a", "a", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareKeys(c.a, c.b), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, as a sort needs a consistent answer whichever
        // way round a pair is compared.
        EXPECT_EQ(CompareKeys(c.b, c.a), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(ValueOrder, RanksThenValues) {
    // Each value sorts strictly before the next one.
    std::vector<Variant> ascending = {Variant(),
                                      false,
                                      true,
                                      -3,
                                      0.5,
                                      1,
                                      2.5,
                                      std::int64_t(1) << 53,
                                      "",
                                      "A",
                                      "a",
                                      "b",
                                      Variant::Map{{"x", 1}}};
    // Compares neighbours only, 12 pairs from the 13 values, in both directions. A new value must
    // therefore be inserted at its sorted place. Writing i + 1 < size() avoids subtracting from an
    // unsigned size.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(CompareValues(ascending[i], ascending[i + 1]), 0) << i;
        EXPECT_GT(CompareValues(ascending[i + 1], ascending[i]), 0) << i;
    }
    // An integer and a double of equal value tie, so the way a number is stored doesn't affect the
    // order.
    EXPECT_EQ(CompareValues(1, 1.0), 0);
    EXPECT_EQ(CompareValues(Variant::Map{{"a", 1}}, Variant::Map{{"b", 2}}), 0);  // objects tie
}

TEST(PriorityOrder, NoneThenNumbersThenTexts) {
    // Numbers go by size but texts by character: the number 10 follows 2.5, while the text "10"
    // precedes "9" because '1' is less than '9'.
    std::vector<Variant> ascending = {Variant(), -1, 0, 2.5, 10, "10", "9", "a"};
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
        EXPECT_LT(ComparePriorities(ascending[i], ascending[i + 1]), 0) << i;
}

struct SortCase {
    // Also becomes the test's name through the generator at the end of the suite, so it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    // The kind and the child path to sort by. The path is left empty for the kinds that don't use
    // one.
    Order order;
    std::vector<std::pair<std::string, nlohmann::json>> members;
    std::vector<std::string> expected;
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of SortCase. Without
// it a failure would show the parameter as raw bytes.
void PrintTo(const SortCase& c, std::ostream* out) {
    *out << c.name;
}

class ClientSort : public testing::TestWithParam<SortCase> {};

TEST_P(ClientSort, ReSortsAShuffledAnswer) {
    const auto& c = GetParam();
    for (unsigned seed = 1; seed <= 5; ++seed) {
        Snapshot s = Snapshot::FromJson("root", Shuffled(c.members, seed)).Sorted(c.order);
        EXPECT_EQ(Keys(s), c.expected) << "seed " << seed;
    }
}

// In deep_child, z is a plain number without stats/score, so it counts as missing and comes first.
// In values, true precedes the numbers, b and d tie at 10 and go by key, then come 30 and the
// text. In the priority cases ".value" with ".priority" wraps a plain value, while obj carries its
// ".priority" among its own children; a child without one, such as none, comes first.
INSTANTIATE_TEST_SUITE_P(
    Orders, ClientSort,
    testing::Values(
        SortCase{"keys",
                 {OrderKind::KEY, ""},
                 {{"b", 1}, {"10", 1}, {"2", 1}, {"01", 1}, {"1", 1}, {"-3", 1}, {"A", 1}},
                 {"-3", "1", "01", "2", "10", "A", "b"}},
        SortCase{"child_mixed_types",
                 {OrderKind::CHILD, "Likes"},
                 {{"text", {{"Likes", "many"}}},
                  {"obj", {{"Likes", {{"x", 1}}}}},
                  {"missing", {{"Other", 1}}},
                  {"five", {{"Likes", 5}}},
                  {"half", {{"Likes", 0.5}}},
                  {"yes", {{"Likes", true}}},
                  {"no", {{"Likes", false}}}},
                 {"missing", "no", "yes", "half", "five", "text", "obj"}},
        SortCase{"child_ties_by_key",
                 {OrderKind::CHILD, "Likes"},
                 {{"b", {{"Likes", 3}}},
                  {"10", {{"Likes", 3}}},
                  {"a", {{"Likes", 3}}},
                  {"2", {{"Likes", 3}}}},
                 {"2", "10", "a", "b"}},
        SortCase{"deep_child",
                 {OrderKind::CHILD, "stats/score"},
                 {{"x", {{"stats", {{"score", 9}}}}}, {"y", {{"stats", {{"score", 1}}}}}, {"z", 1}},
                 {"z", "y", "x"}},
        SortCase{"values",
                 {OrderKind::VALUE, ""},
                 {{"a", 30}, {"b", 10}, {"c", "t"}, {"d", 10}, {"e", true}},
                 {"e", "b", "d", "a", "c"}},
        SortCase{"priorities_numbers_texts_none",
                 {OrderKind::PRIORITY, ""},
                 {{"s", {{".value", 1}, {".priority", "abc"}}},
                  {"n50", {{".value", 50}, {".priority", 50}}},
                  {"n10", {{".value", 10}, {".priority", 10}}},
                  {"none", 7},
                  {"obj", {{"x", 1}, {".priority", 30}}}},
                 {"none", "n10", "obj", "n50", "s"}},
        SortCase{"equal_priorities_by_key",
                 {OrderKind::PRIORITY, ""},
                 {{"userB", {{".value", 5}, {".priority", 5}}},
                  {"userA", {{".value", 5}, {".priority", 5}}}},
                 {"userA", "userB"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs as ClientSort, while the parameterised cases run as Orders/ClientSort, so the two suites
// don't clash.
TEST(ClientSort, AcceptsArrayShapedAnswers) {
    auto s = Snapshot::FromJson("list", nlohmann::json::parse(R"([3, null, 1, 2])"))
                 .Sorted({OrderKind::VALUE, ""});
    // Elements take their index as key and the null is dropped, leaving 0: 3, 2: 1 and 3: 2.
    // Sorted by value, that gives the keys 2, 3, 0.
    EXPECT_EQ(Keys(s), (std::vector<std::string>{"2", "3", "0"}));
}

}  // namespace
}  // namespace cloud
