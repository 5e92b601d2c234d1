// The write planning on its own: what each request shape becomes, what is refused, and the depth
// limit counted over URL path, PATCH key and value nesting alike.

#include <gtest/gtest.h>

#include <random>

#include "tests/server/core/write_plan_fuzz.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server {
namespace {

// Calls PlanWrite on requests built in memory, with no store or server behind it. Deep, Nested and
// Segments build the three kinds of depth that add up to one limit: the URL path, the nesting of
// the value and the slashes inside a PATCH key. A table pairs requests with their verdict and a
// piece of the refusal's text, a second test looks into the planned changes, and the last one
// feeds mutated input to PlanOne, which aborts the process when an invariant breaks.
Path Deep(int n) {
    Path p;
    for (int i = 0; i < n; ++i) p.push_back("d");
    return p;
}

// Wraps from the inside out, so the leaf ends up `levels` below the value's root: Nested(2, "1")
// is {"n":{"n":1}}. The leaf is pasted in as JSON text, so a string leaf must bring its own
// quotes.
std::string Nested(int levels, const std::string& leaf) {
    std::string s = leaf;
    for (int i = 0; i < levels; ++i) s = "{\"n\":" + s + "}";
    return s;
}

// Needs n of at least 1, because the first segment is there before the loop starts: Segments(3) is
// "a/a/a".
std::string Segments(int n) {
    std::string s = "a";
    for (int i = 1; i < n; ++i) s += "/a";
    return s;
}

struct PlanCase {
    const char* name;
    const char* method;
    Path path;
    std::string body;
    bool accepted;
    const char* errorFragment = "";
};

TEST(WritePlanTest, RefusesEveryWriteThatWouldLeaveALeafTooDeep) {
    // The rows sit on both sides of a limit of 32 levels. A path of 30 with 2 levels of nesting
    // gives 32 and passes; with 3 levels it gives 33 and is refused. For PATCH, 2 from the path,
    // 29 from the key and 2 from the value also make 33. A trailing .priority adds no level: 31 +
    // "a" is still 32.
    const PlanCase cases[] = {
        {"PUT scalar at the limit", "PUT", Deep(32), "1", true},
        {"PUT scalar below the limit", "PUT", Deep(33), "1", false, "too deep"},
        {"PUT nesting reaching the limit", "PUT", Deep(30), Nested(2, "1"), true},
        {"PUT nesting past the limit", "PUT", Deep(30), Nested(3, "1"), false, "too deep"},
        {"array nesting counts too", "PUT", Deep(31), "[[1]]", false, "too deep"},
        {"POST adds the push key", "POST", Deep(31), "1", true},
        {"POST at 32 leaves a leaf 33 deep", "POST", Deep(32), "1", false, "too deep"},
        {"PATCH key segments count", "PATCH", Deep(2), "{\"" + Segments(30) + "\": 1}", true},
        {"PATCH scalar past the limit", "PATCH", Deep(2), "{\"" + Segments(31) + "\": 1}", false,
         "too deep"},
        {"PATCH key and value nesting add up", "PATCH", Deep(2),
         "{\"" + Segments(29) + "\": " + Nested(2, "1") + "}", false, "too deep"},
        {"the crash request: 40,000 segments", "PATCH", {"LEADERBOARD", "Destruction"},
         "{\"" + Segments(40000) + "\": 1}", false, "too deep"},
        {"empty pieces do not count", "PATCH", Deep(30), "{\"a//////b\": 1}", true},
        {"a deep delete leaves nothing", "PATCH", Deep(2), "{\"" + Segments(30) + "\": null}",
         true},
        {"priority member at the limit", "PATCH", Deep(31), "{\"a/.priority\": 1}", true},
        {"overlapping members", "PATCH", {}, R"({"a": 1, "a/b": 2})", false, "overlap"},
        {"PATCH needs an object", "PATCH", {}, "[1]", false, "object"},
        {"bad key in a member", "PATCH", {}, R"({"a.b": 1})", false, "Invalid path"},
        {"malformed JSON", "PUT", {}, "{", false, "parse"},
        {"NaN is no number", "PUT", {}, R"({"a": 1e999})", false, ""},
        {"unknown server value", "PUT", {}, R"({".sv": "random"})", false, "server value"},
        {"DELETE ignores the body", "DELETE", Deep(3), "not json", true},
    };
    for (const PlanCase& c : cases) {
        WriteRequest request;
        request.method = c.method;
        request.path = c.path;
        request.body = c.body;
        // Set for every row, but only POST appends it to the path, which is why a POST at 31
        // already reaches the limit.
        request.pushKey = "-Push";
        WritePlan plan;
        std::string error;
        EXPECT_EQ(PlanWrite(request, &plan, &error), c.accepted) << c.name << ": " << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(c.errorFragment), std::string::npos) << c.name;
        }
    }
}

TEST(WritePlanTest, PlansOneChangePerNodeWithAbsolutePaths) {
    WriteRequest request;
    request.method = "PATCH";
    request.path = {"LEADERBOARD", "Destruction"};
    request.body = R"({"u1": {".value": 3, ".priority": 3}, "u2/.priority": 5, "u3": null})";
    WritePlan plan;
    std::string error;
    ASSERT_TRUE(PlanWrite(request, &plan, &error)) << error;
    // A value with its priority is one change, a priority alone is one, and a null that deletes is
    // one.
    ASSERT_EQ(plan.changes.size(), 3u);
    for (const NodeChange& c : plan.changes) {
        // Two segments come from the URL and one from the member. For "u2/.priority" the path
        // stops at u2, and the change's priority flag says the rest.
        EXPECT_EQ(c.path.size(), 3u);
        EXPECT_EQ(c.path[0], "LEADERBOARD");
    }
    EXPECT_EQ(ChangedPaths(plan).size(), 3u);

    // The request and the plan are reused from here on, so the single change expected below also
    // shows that PlanWrite replaces the old plan instead of adding to it.
    request.method = "POST";
    request.body = "7";
    request.pushKey = "-Nkey";
    ASSERT_TRUE(PlanWrite(request, &plan, &error)) << error;
    EXPECT_EQ(plan.target, (Path{"LEADERBOARD", "Destruction", "-Nkey"}));
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_EQ(plan.changes[0].value, 7);

    request.method = "PUT";
    request.priorityPath = true;
    request.body = R"("x")";
    ASSERT_TRUE(PlanWrite(request, &plan, &error)) << error;
    EXPECT_TRUE(plan.changes[0].priority);
    request.method = "PATCH";
    EXPECT_FALSE(PlanWrite(request, &plan, &error));
}

// Mutations of a few seeds near the depth limit, as the fuzz target sees them; any accepted
// write that leaves a leaf too deep, or a refusal without a reason, aborts.
TEST(WritePlanTest, GeneratedRequestsNearTheDepthLimitKeepTheInvariants) {
    const std::string seeds[] = {
        Nested(3, "1"), "{\"" + Segments(5) + "\": " + Nested(2, "[1,[2]]") + "}",
        R"({"a/.priority": 1, "b": {".value": 2, ".priority": "p"}, "c": {".sv": "timestamp"}})",
        "[[[[[[]]]]]]", R"({"x": {"y": {"z": null}}})"};
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    const char alphabet[] = "{}[]\":,/a.1n-e";
    for (int round = 0; round < 20000; ++round) {
        // PlanOne takes the method and flags from the first byte and the path depth from the
        // second, modulo the limit + 4. With a limit of 32, a byte of 70 gives 70 % 36 = 34, two
        // past the limit.
        std::string input(2, '\0');
        input[0] = static_cast<char>(random());
        input[1] = static_cast<char>(random());
        input += seeds[random() % std::size(seeds)];
        // The mutations leave the two leading bytes alone. The size check ends the loop once
        // erasing has used up the body, since the modulo on the next line would otherwise divide
        // by zero.
        for (int m = static_cast<int>(random() % 4); m > 0 && input.size() > 2; --m) {
            std::size_t at = 2 + random() % (input.size() - 2);
            switch (random() % 3) {
                // The - 1 leaves out the array's terminating NUL.
                case 0: input[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
                case 1: input.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
                default: input.erase(at, 1);
            }
        }
        fuzzing::PlanOne(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
}

}  // namespace
}  // namespace server
// clang-format on
