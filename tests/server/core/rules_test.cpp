// Access rules: what a rules file may say (and the line a fault is reported on), how grants
// cascade, how validation covers ancestors and new data, the game's own rules, the tree a
// write would leave behind, and storage patterns.

#include "server/core/rules.h"

#include <gtest/gtest.h>

#include <map>

#include "server/core/default_rules.h"

namespace server {
namespace {

// Takes Rules from text to verdict. Text goes through Rules::Parse, often by way of MustParse, and
// the result answers CanRead from one tree and CanWrite from two: the stored tree and an
// OverlayTree with the new values laid over it. Write and CheckWrites wrap those steps for tables
// of cases. MustParse only records a failure and still returns the null pointer, which is why
// ASSERT_TRUE(rules) follows it in the tests. Refusals are mostly checked by their reason too, so
// the wording of messages is held fixed here.
std::unique_ptr<Rules> MustParse(const std::string& text) {
    std::string error;
    auto rules = Rules::Parse(text, &error);
    EXPECT_TRUE(rules) << error;
    return rules;
}

// "/" is the root, as in messages; DecodePath takes "" for it.
Path PathOf(std::string_view text) {
    return text == "/" ? Path{} : DecodePath(text);
}

// The second member is a constant, so contexts differ only in their uid and verdicts cannot vary
// from run to run.
RuleContext As(const std::string& uid) {
    return RuleContext{{uid}, 1700000000000};
}

// Asks whether `uid` may write `value` (export form; null deletes) at `path` over `before`.
RuleVerdict Write(const Rules& rules, const std::string& uid, const Json& before,
                  const std::string& path, const Json& value) {
    MemoryRuleTree stored(before);
    // The path is given twice on purpose: here it decides what the new tree looks like, and in
    // CanWrite it names what changed. The two must agree, or the rules would be judged on a place
    // the write did not touch.
    OverlayTree after(stored, {{PathOf(path), value}});
    return rules.CanWrite(As(uid), {PathOf(path)}, stored, after);
}

struct ParseFault {
    const char* text;
    const char* expected;  // the start of the message, or a fragment after the line
};

TEST(RulesParseTest, FaultsNameTheirLine) {
    const ParseFault faults[] = {
        {"{\n  \"rules\": {\n    \".read\": true,\n  }\n}", "line 4: "},
        {"{\"storage\": {}}", "line 1: the file has no \"rules\" member"},
        {"[]", "line 1: a rules file is a JSON object"},
        {"", "line 1: "},
        {"{\"rules\": {}, \n\"extra\": 1}", "line 2: unknown member \"extra\""},
        {"{\"rules\": {\n\"a\": {\n\".wirte\": true}}}", "line 3: unknown rule \".wirte\" at /a"},
        {"{\"rules\": {\"$a\": {},\n \"$b\": {}}}", "line 2: two captures at /: $a and $b"},
        {"{\"rules\": {\"$a\": {\"x\": {\n\"$a\": {}}}}}",
         "line 2: $a at /$a/x is already captured"},
        {"{\"rules\": {\"$a-b\": {}}}", "line 1: bad capture name \"$a-b\""},
        {"{\"rules\": {\"a.b\": {}}}", "line 1: bad child name \"a.b\""},
        {"{\"rules\": {\"a\": true}}", "line 1: the rules for \"a\" at / must be an object"},
        {"{\"rules\": {\n\".read\": 5}}", "line 2: .read at / must be a boolean or an expression"},
        {"{\"rules\": {\"a\": {\n\n\".validate\": \"newData.val().matches(/(/)\"}}}",
         "line 3: .validate at /a: bad regex"},
        {"{\"rules\": {\"$id\": {\n\".write\": \"$uid == auth.uid\"}}}",
         "line 2: .write at /$id: unknown name '$uid'"},
        {"{\"rules\": {\".indexOn\": [\"a\", 1]}}", "line 1: .indexOn at / must be"},
        {"{\"rules\": {\"a\": {\".indexOn\": []}}}", "line 1: .indexOn at /a must be"},
        {"{\"rules\": {\".indexOn\": [\"a.b\"]}}", "line 1: .indexOn at /: \"a.b\" is not a"},
        {"{\"rules\": {\".indexOn\": \"$key\"}}", "line 1: .indexOn at /: \"$key\" is not a"},
        {"{\"rules\": {\"a\": {},\n\"a\": {}}}", "line 2: duplicate key \"a\" (first on line 1)"},
        {"{\"rules\": {}, \"storage\": {\n\"a/**/b\": {}}}",
         "line 2: storage pattern \"a/**/b\": '**' must come last"},
        {"{\"rules\": {}, \"storage\": {\n\"a/b*\": {}}}",
         "line 2: storage pattern \"a/b*\": '*' and '**'"},
        {"{\"rules\": {}, \"storage\": {\"a//b\": {}}}",
         "line 1: storage pattern \"a//b\" has an empty"},
        {"{\"rules\": {}, \"storage\": {\"a\": {\n\"write\": \"everyone\"}}}",
         "line 2: storage rule \"a\": write must be \"nobody\""},
        {"{\"rules\": {}, \"storage\": {\"a\": {\n\"wirte\": \"owner\"}}}",
         "line 2: storage rule \"a\": unknown field \"wirte\""},
        {"{\"rules\": {}, \"storage\": {\"a\": {\"contentTypes\": [\n\"png\"]}}}",
         "line 2: storage rule \"a\": contentTypes holds media types"},
        {"{\"rules\": {}, \"storage\": {\"a\": {\"check\": \"jpeg\"}}}",
         "line 1: storage rule \"a\": check must be \"scene\""},
        // A number is seen only after the character behind it, here a line break.
        {"{\"rules\": {},\n \"storage\": {\n   \"a/*\": {\n     \"maxBytes\": -1\n   }\n }\n}",
         "line 4: storage rule \"a/*\": maxBytes must be a whole number"},
        {"{\"rules\": {\"a\": {\".read\": \"'unterminated\"}}}",
         "line 1: .read at /a: unterminated string at column 1"},
    };
    for (const ParseFault& f : faults) {
        std::string error;
        EXPECT_FALSE(Rules::Parse(f.text, &error)) << f.text;
        // Searching backwards from position 0 can only succeed at position 0, so this is a prefix
        // test: the message must open with the expected line number, and its tail may vary.
        EXPECT_EQ(error.rfind(f.expected, 0), 0u) << f.text << "\n -> " << error;
    }

    std::string deep = "{\"rules\": ";
    // Together with the outer brace this opens 71 objects and closes none. The depth limit must
    // therefore be enforced while reading; a check made after parsing would report the missing
    // ends instead.
    for (int k = 0; k < 70; ++k) deep += "{\"a\": ";
    std::string error;
    EXPECT_FALSE(Rules::Parse(deep, &error));
    EXPECT_NE(error.find("nested more than 64 levels"), std::string::npos) << error;
}

TEST(RulesParseTest, ReportsAnExpressionFaultWhereItIs) {
    const char* text = R"({
  "rules": {
    "LEADERBOARD": {
      "$section": {
        ".read": true,
        // who may write
        ".write": "auht != null"
      }
    }
  }
})";
    std::string error;
    EXPECT_FALSE(Rules::Parse(text, &error));
    // Unlike the table above, this compares the whole message, so the path with its capture name
    // and the quoted unknown name are both fixed.
    EXPECT_EQ(error, "line 7: .write at /LEADERBOARD/$section: unknown name 'auht'");
}

TEST(RulesParseTest, AcceptsCommentsAndIndexes) {
    auto rules = MustParse(R"J(// the game's rules
{
  /* everything readable */
  "rules": {".read": true, "scores": {".indexOn": ["score", "time"], "$id": {".indexOn": "x"}}}
})J");
    ASSERT_TRUE(rules);
    // A tree with no data is enough here: the verdicts below depend on the rules alone. The read
    // is granted by the root's .read, two levels above the path, and the write fails because no
    // .write occurs anywhere in the text.
    MemoryRuleTree empty(nullptr);
    EXPECT_TRUE(rules->CanRead(As(""), PathOf("/scores/x"), empty));
    EXPECT_FALSE(rules->CanWrite(As("a"), {PathOf("/scores/x")}, empty, empty));
    // Captures become wildcards; child paths are kept without empty pieces, once each.
    const std::vector<IndexRule> expected = {{{"scores"}, {"score", "time"}},
                                             {{"scores", "$"}, {"x"}}};
    // The vectors are compared in order, with the parent's index before its child's. The inner
    // rule gives its field as a bare string, which has to come out as a list of one.
    EXPECT_EQ(rules->Indexes(), expected);
    // Four entries go in and three come out: "/c//d/" loses its empty pieces and becomes c/d, so
    // the second entry is a duplicate and is dropped, while .value and .priority are kept as
    // written.
    auto deep = MustParse(
        R"({"rules": {"a": {"$b": {".indexOn": ["/c//d/", "c/d", ".value", ".priority"]}}}})");
    ASSERT_TRUE(deep);
    const std::vector<IndexRule> deepExpected = {{{"a", "$"}, {"c/d", ".value", ".priority"}}};
    EXPECT_EQ(deep->Indexes(), deepExpected);
}

// One row asks for both a read and a write at the same path, so a grant of one that leaked into
// the other would show.
struct AccessCase {
    const char* path;
    const char* uid;
    bool read, write;
};

// The browser reads pages and the rank counts sections from these indexes; without them both
// fall back to reading whole nodes.
TEST(RulesParseTest, TheGamesDefaultRulesIndexTheBrowsersOrdersAndTheBoards) {
    // The built-in text goes through the same parser as a user's file, so a syntax fault in it
    // fails here as well. The index comparison below is exact: an added, removed or reordered
    // field needs a change in the expected list.
    auto rules = MustParse(DefaultRulesText("game"));
    ASSERT_TRUE(rules);
    const std::vector<IndexRule> expected = {
        {{"LEADERBOARD", "$"}, {".priority"}},
        {{"SceneScores", "$"}, {".priority"}},
        {{"scene"}, {"Downloads", "Likes", "Dislikes", "uploadTime"}}};
    EXPECT_EQ(rules->Indexes(), expected);
}

TEST(RulesTest, GrantsCascadeAndCannotBeTakenBack) {
    // A grant reaches down but not up. The true at /open covers /open/locked/deep whatever
    // "locked" says, while the .read on a user's "public" child leaves /users/alice itself
    // unreadable.
    auto rules = MustParse(R"J({"rules": {
        "open": {".read": true, ".write": true,
                 "locked": {".read": false, ".write": false}},
        "closed": {"inner": {".read": "auth != null"}},
        "users": {"$uid": {".write": "auth.uid == $uid", "public": {".read": true}}}
    }})J");
    ASSERT_TRUE(rules);
    const AccessCase cases[] = {
        {"/open/x", "", true, true},
        {"/open/locked/deep", "", true, true},
        {"/", "alice", false, false},
        {"/closed", "alice", false, false},
        {"/closed/inner", "", false, false},
        {"/closed/inner", "alice", true, false},
        {"/closed/inner/deeper", "alice", true, false},
        {"/users/alice", "alice", false, true},
        {"/users/alice/x/y", "alice", false, true},
        {"/users/alice", "bob", false, false},
        {"/users/alice/public", "", true, false},
        {"/nothing", "alice", false, false},
    };
    // Most of the paths asked about hold no data in this tree, which shows that grants come from
    // the rules and the path, not from whether a node exists.
    MemoryRuleTree tree(Json::parse(R"({"users": {"alice": {"public": {"bio": "hi"}}}})"));
    for (const AccessCase& c : cases) {
        Path path = PathOf(c.path);
        EXPECT_EQ(bool(rules->CanRead(As(c.uid), path, tree)), c.read) << c.path << " " << c.uid;
        // The value written does not matter, because this rule set has no .validate; only the
        // .write grants can decide the verdict.
        OverlayTree after(tree, {{path, 1}});
        RuleVerdict w = rules->CanWrite(As(c.uid), {path}, tree, after);
        EXPECT_EQ(bool(w), c.write) << c.path << " " << c.uid;
        if (!c.write) {
            // The reason names the path that was asked for, not the level at which a rule was
            // lacking.
            EXPECT_EQ(w.reason, std::string("write denied at ") + c.path);
        }
    }
    EXPECT_EQ(rules->CanRead(As(""), PathOf("/closed"), tree).reason, "read denied at /closed");

    // A write of several paths needs a grant for each; neighbours share what lies above them.
    const std::pair<std::vector<const char*>, const char*> multi[] = {
        {{"/users/alice/a", "/users/alice/b", "/open/c"}, ""},
        {{"/open/a", "/users/alice/b", "/users/bob/c"}, "write denied at /users/bob/c"},
        {{"/users/bob/c", "/open/a"}, "write denied at /users/bob/c"},
        {{"/open/a", "/open/locked/b", "/closed/inner"}, "write denied at /closed/inner"},
    };
    for (const auto& [paths, reason] : multi) {
        std::vector<Path> changed;
        std::vector<OverlayTree::Replacement> replacements;
        for (const char* p : paths) {
            changed.push_back(PathOf(p));
            replacements.push_back({PathOf(p), 1});
        }
        // The replacements go into a single overlay, so the paths are judged as parts of one write
        // and a single refusal fails the whole of it.
        OverlayTree after(tree, replacements);
        RuleVerdict v = rules->CanWrite(As("alice"), changed, tree, after);
        EXPECT_EQ(bool(v), *reason == '\0') << paths[0] << ": " << v.reason;
        // This runs for allowed writes too, so a granted verdict must carry an empty reason.
        EXPECT_EQ(v.reason, reason);
    }
}

struct WriteCase {
    const char* path;
    const char* value;  // JSON, export form
    bool allowed;
    const char* reason = "";  // start of the reason when refused
};

// Each case starts again from the same "before" tree. Writes do not build on one another, so rows
// can be added or reordered freely.
void CheckWrites(const Rules& rules, const Json& before, const std::string& uid,
                 std::initializer_list<WriteCase> cases) {
    for (const WriteCase& c : cases) {
        RuleVerdict v = Write(rules, uid, before, c.path, Json::parse(c.value));
        EXPECT_EQ(bool(v), c.allowed) << c.path << " = " << c.value << ": " << v.reason;
        EXPECT_EQ(v.reason.rfind(c.reason, 0), 0u)
            << c.path << " = " << c.value << ": " << v.reason;
    }
}

TEST(RulesTest, LiteralKeysWinOverWildcards) {
    // Once a literal key matches, the wildcard beside it contributes nothing. /items/special is
    // refused although its value passes its own .validate, because the only .write is under $id.
    // /items/long fails on its four-letter name, against a limit of 3, before its valid number
    // counts for anything.
    auto rules = MustParse(R"J({"rules": {"items": {
        "special": {".validate": "newData.val() == 'S'"},
        "$id": {".write": "$id.length <= 3", ".validate": "newData.isNumber()"}}}})J");
    ASSERT_TRUE(rules);
    CheckWrites(*rules, nullptr, "a",
                {
                    {"/items/x", "5", true},
                    {"/items/x", "\"a\"", false, "validate failed at /items/x: newData.isNumber()"},
                    {"/items/long", "5", false, "write denied at /items/long"},
                    {"/items/special", "\"S\"", false, "write denied at /items/special"},
                });
}

TEST(RulesTest, ValidatesAncestorsAndNewDataButNotDeletes) {
    // The J delimiter is needed because the text contains a parenthesis followed by a quote, which
    // would end a plain raw string. $other refuses children that are not listed by name, so a new
    // profile field needs its own entry here.
    auto rules = MustParse(R"J({"rules": {".write": true,
        "profile": {
            ".validate": "newData.hasChildren(['name'])",
            "name": {".validate": "newData.isString() && newData.val().length <= 10"},
            "tags": {"$tag": {".validate": "newData.val() == true"}},
            "$other": {".validate": false}}}})J");
    ASSERT_TRUE(rules);
    Json before = Json::parse(R"({"profile": {"name": "Al", "tags": {"a": true}}})");
    // The order of checks shows in the reasons. Writing {"age": 3} breaks two rules, the missing
    // name and the unlisted field, and the one at /profile is reported, so a parent is validated
    // before its children. Deleting the name fails because /profile still exists without it;
    // deleting the whole profile passes because nothing is left there to validate.
    CheckWrites(
        *rules, before, "a",
        {
            {"/profile", R"({"name": "Bob"})", true},
            {"/profile", R"({"name": "Bob", "age": 3})", false,
             "validate failed at /profile/age: false"},
            {"/profile", R"({"age": 3})", false, "validate failed at /profile: "},
            {"/profile/name", "\"Bobby\"", true},
            {"/profile/name", "5", false, "validate failed at /profile/name"},
            {"/profile/name", "\"far too long a name\"", false, "validate failed at /profile/name"},
            {"/profile/tags/b", "true", true},
            {"/profile/tags/b", "false", false, "validate failed at /profile/tags/b"},
            {"/profile/tags", R"({"x": true, "y": false})", false,
             "validate failed at /profile/tags/y"},
            // The profile remains after its name goes, and then lacks one.
            {"/profile/name", "null", false, "validate failed at /profile: "},
            {"/profile", "null", true},
            {"/profile/tags/a", "null", true},
            {"/", R"({"profile": {"name": "Al", "x": 1}})", false, "validate failed at /profile/x"},
        });
}

TEST(RulesTest, LeaderboardScoresBelongToTheirPlayerAndCarryTheirPriority) {
    // Both the write grant and the validation sit at $uid, so an entry is the smallest and also
    // the largest thing a player may write. The priority must equal the value, which keeps an
    // order by priority the same as an order by score.
    auto rules = MustParse(R"J({"rules": {"LEADERBOARD": {"$section": {"$uid": {
        ".read": true,
        ".write": "auth != null && auth.uid == $uid",
        ".validate": "newData.isNumber() && newData.val() >= 0 && newData.getPriority() == newData.val()"
    }}}}})J");
    ASSERT_TRUE(rules);
    Json before = Json::parse(
        R"({"LEADERBOARD": {"Destruction": {"alice": {".value": 5, ".priority": 5}}}})");
    // Carries a uid per row, since these cases switch between users where CheckWrites takes one
    // user for its whole table.
    struct Case {
        const char* uid;
        const char* path;
        const char* value;
        bool allowed;
        const char* reason;
    };
    // Each refusal isolates one clause. A bare 10 has no priority to equal it, -1 has a matching
    // priority but is below zero, and "10" is a string. The last row contains only alice's own
    // entry, yet it is written at the section, above the level where the grant starts.
    const Case cases[] = {
        {"alice", "/LEADERBOARD/Destruction/alice", R"({".value": 10, ".priority": 10})", true, ""},
        {"alice", "/LEADERBOARD/Destruction/alice", R"({".value": 10.5, ".priority": 10.5})", true,
         ""},
        {"alice", "/LEADERBOARD/Destruction/alice", R"({".value": 10, ".priority": 9})", false,
         "validate failed at /LEADERBOARD/Destruction/alice: newData.isNumber()"},
        {"alice", "/LEADERBOARD/Destruction/alice", "10", false, "validate failed"},
        {"alice", "/LEADERBOARD/Destruction/alice", R"({".value": -1, ".priority": -1})", false,
         "validate failed"},
        {"alice", "/LEADERBOARD/Destruction/alice", R"({".value": "10", ".priority": "10"})", false,
         "validate failed"},
        {"alice", "/LEADERBOARD/Destruction/alice", "null", true, ""},
        {"alice", "/LEADERBOARD/Destruction/bob", R"({".value": 1, ".priority": 1})", false,
         "write denied at /LEADERBOARD/Destruction/bob"},
        {"", "/LEADERBOARD/Destruction/alice", R"({".value": 1, ".priority": 1})", false,
         "write denied at /LEADERBOARD/Destruction/alice"},
        {"alice", "/LEADERBOARD/Destruction", R"({"alice": {".value": 1, ".priority": 1}})", false,
         "write denied at /LEADERBOARD/Destruction"},
    };
    for (const Case& c : cases) {
        RuleVerdict v = Write(*rules, c.uid, before, c.path, Json::parse(c.value));
        EXPECT_EQ(bool(v), c.allowed)
            << c.uid << " " << c.path << " " << c.value << ": " << v.reason;
        EXPECT_EQ(v.reason.rfind(c.reason, 0), 0u) << v.reason;
    }
    MemoryRuleTree tree(before);
    EXPECT_TRUE(rules->CanRead(As(""), PathOf("/LEADERBOARD/Destruction/alice"), tree));
    // The grant to read begins at the single entry and does not extend to the section that holds
    // it, even though the entries in it are each readable.
    EXPECT_FALSE(rules->CanRead(As(""), PathOf("/LEADERBOARD/Destruction"), tree));
}

TEST(RulesTest, ScenesAreWrittenByTheirOwner) {
    // In .write, root and data mean the tree before the write. If root saw the new data, bob could
    // send a scene naming himself as owner and so grant himself the write. The .validate then
    // looks at the new data, which stops a user from creating a scene in another's name.
    auto rules = MustParse(R"J({"rules": {"scene": {"$name": {
        ".read": true,
        ".write": "!data.exists() || root.child('scene/' + $name + '/owner').val() == auth.uid",
        ".validate": "newData.child('owner').val() == auth.uid",
        "title": {".validate": "newData.isString() && newData.val().matches(/^[A-Za-z0-9 ]{1,20}$/)"},
        "note": {".validate": "!newData.val().matches(/(a*)*b/)"}
    }}}})J");
    ASSERT_TRUE(rules);
    Json before = Json::parse(R"({"scene": {"s1": {"owner": "alice", "title": "Tower"}}})");
    // Writing only the title still runs the scene's own .validate; it passes because the overlay
    // keeps the stored owner beside the new title. For s3 the write is granted, since no such
    // scene exists, and the refusal comes from the owner being bob.
    CheckWrites(*rules, before, "alice",
                {
                    {"/scene/s1", R"({"owner": "alice", "title": "Tower 2"})", true},
                    {"/scene/s1/title", "\"Bridge\"", true},
                    {"/scene/s1/title", "\"Bridge!\"", false, "validate failed at /scene/s1/title"},
                    {"/scene/s3", R"({"owner": "bob"})", false, "validate failed at /scene/s3: "},
                });
    CheckWrites(*rules, before, "bob",
                {
                    {"/scene/s1", R"({"owner": "bob"})", false, "write denied at /scene/s1"},
                    {"/scene/s2", R"({"owner": "bob"})", true},
                });
    // The automaton answers at once where backtracking would not finish.
    std::string note = "\"" + std::string(10000, 'a') + "\"";
    // The note contains no b, so the pattern fails to match and the negated rule lets the write
    // through. The string must be a named variable, as the case keeps only a pointer to its
    // characters.
    CheckWrites(*rules, before, "alice", {{"/scene/s1/note", note.c_str(), true}});
}

// Records every read, to show what a check touches.
class RecordingTree final : public RuleTree {
  public:
    // Keeps a reference, not a copy, so the wrapped tree must outlive the recorder.
    explicit RecordingTree(const RuleTree& inner) : inner(inner) {}
    // Counts the call and then passes it on unchanged, so a check reaches the same verdict as it
    // would on the inner tree.
    Json At(const Path& path) const override {
        ++reads["At " + PathText(path)];
        return inner.At(path);
    }
    bool Exists(const Path& path) const override {
        ++reads["Exists " + PathText(path)];
        return inner.Exists(path);
    }
    // Mutable because At and Exists are const in the interface yet must count. The key joins the
    // method's name and the path, so the two kinds of read of one node are told apart.
    mutable std::map<std::string, int> reads;

  private:
    const RuleTree& inner;
};

TEST(RulesTest, ReadsOnlyWhatTheRulesAskForAndEachNodeOnce) {
    // The rules repeat themselves on purpose: $k reads the same value twice, and n is read both by
    // the rule on p and by the one on $k.
    auto rules = MustParse(R"J({"rules": {
        "big": {".read": "data.child('flag').val() == true"},
        "p": {".write": "newData.exists()",
              ".validate": "newData.hasChildren() && newData.child('n').val() != 0",
              "$k": {".validate": "newData.val() != 0 && newData.val() != 0"}}}})J");
    ASSERT_TRUE(rules);
    MemoryRuleTree stored(Json::parse(R"({"big": {"flag": true, "rows": {"a": 1, "b": 2}}})"));
    RecordingTree recorded(stored);
    EXPECT_TRUE(rules->CanRead(As(""), PathOf("/big"), recorded));
    // Comparing the whole map also rules out extra reads: fetching /big, and with it the rows,
    // would add a key and fail.
    EXPECT_EQ(recorded.reads, (std::map<std::string, int>{{"At /big/flag", 1}}));

    OverlayTree overlay(stored, {{PathOf("/p"), Json::parse(R"({"n": 1, "m": 2})")}});
    // The recorder wraps the overlay, so only reads of the new data are counted; the stored tree
    // is passed in bare.
    RecordingTree after(overlay);
    // The list is out of order, names /p twice and includes children of /p, so overlapping changes
    // must not cause repeated reads.
    std::vector<Path> changed = {PathOf("/p/n"), PathOf("/p"), PathOf("/p/m"), PathOf("/p")};
    EXPECT_TRUE(rules->CanWrite(As("a"), changed, stored, after));
    // Exists /p comes from .write, and At /p/n from the child lookup in .validate. Nothing is
    // recorded for /p/m although $k tests its value, so that value has to come out of the one read
    // of /p.
    EXPECT_EQ(after.reads,
              (std::map<std::string, int>{{"Exists /p", 1}, {"At /p", 1}, {"At /p/n", 1}}));
}

// The replacements are a list and not a map because their order matters and a path may occur
// twice.
struct OverlayCase {
    std::vector<std::pair<const char*, const char*>> replacements;  // path, JSON value
    const char* path;
    const char* expected;  // JSON, export form; null when absent
};

TEST(OverlayTreeTest, LaysReplacementsOverTheStoredTree) {
    MemoryRuleTree stored(
        Json::parse(R"({"a": {"b": 1, "c": {"d": 2}}, "e": {".value": 5, ".priority": 1}})"));
    // Later replacements win over earlier ones. Setting /a and then /a/y keeps both x and y, while
    // the reverse order loses y because /a is replaced whole. A node left without children
    // disappears together with its priority, as /a/c does once d is deleted, and a child written
    // under the plain value at /e displaces both that value and its priority.
    const OverlayCase cases[] = {
        {{{"/a/b", "3"}}, "/a", R"({"b": 3, "c": {"d": 2}})"},
        {{{"/a/b", "3"}}, "/a/b", "3"},
        {{{"/a/b", "3"}}, "/a/c/d", "2"},
        {{{"/a", R"({"x": 1})"}, {"/a/y", "2"}}, "/a", R"({"x": 1, "y": 2})"},
        {{{"/a", R"({"x": 1})"}, {"/a/y", "2"}}, "/a/c", "null"},
        {{{"/a/y", "2"}, {"/a", R"({"x": 1})"}}, "/a", R"({"x": 1})"},
        {{{"/a/b", "null"}, {"/a/c", "null"}}, "/a", "null"},
        {{{"/a/b", "null"}, {"/a/c", "null"}}, "/", R"({"e": {".value": 5, ".priority": 1}})"},
        {{{"/a/c/d", "null"}}, "/a", R"({"b": 1})"},
        {{{"/e/f", "1"}}, "/e", R"({"f": 1})"},
        {{{"/new/deep/x", "1"}}, "/new", R"({"deep": {"x": 1}})"},
        {{{"/a/b", "null"}, {"/a/b", "7"}}, "/a/b", "7"},
        {{{"/a", "null"}, {"/a/c/d", "4"}}, "/a", R"({"c": {"d": 4}})"},
        {{{"/", R"({"z": 1})"}}, "/a", "null"},
        {{{"/", R"({"z": 1})"}}, "/z", "1"},
        {{{"/a/c", R"({"d": 2, ".priority": 3})"}, {"/a/c/d", "null"}}, "/a", R"({"b": 1})"},
        {{{"/a/c", R"({"d": 2, ".priority": 3})"}}, "/a/c", R"({"d": 2, ".priority": 3})"},
    };
    for (const OverlayCase& c : cases) {
        std::vector<OverlayTree::Replacement> replacements;
        std::string described;
        for (const auto& [path, value] : c.replacements) {
            replacements.push_back({PathOf(path), Json::parse(value)});
            // Collects the replacements in words, since the failure message could not otherwise
            // tell which row went wrong.
            described += std::string(path) + "=" + value + " ";
        }
        OverlayTree tree(stored, replacements);
        Json expected = Json::parse(c.expected);
        Path path = PathOf(c.path);
        EXPECT_EQ(tree.At(path), expected) << described << "at " << c.path;
        // Exists must agree with At: a path exists exactly when its value is not null, including a
        // parent whose last child was deleted.
        EXPECT_EQ(tree.Exists(path), !expected.is_null()) << described << "at " << c.path;
    }
}

TEST(RulesStorageTest, MatchesPatternsInFileOrder) {
    auto rules = MustParse(R"J({"rules": {}, "storage": {
        "scenes/*/Data": {"write": "owner", "maxBytes": 1048576,
                          "contentTypes": ["application/json", ".json"], "check": "scene"},
        "scenes/*/Thumb.png": {"write": "create", "contentTypes": ["image/png"], "check": "png"},
        "scenes/**": {"write": "anyone"},
        "private/**": {"read": false},
        "**": {"write": "nobody", "maxBytes": 10}
    }})J");
    ASSERT_TRUE(rules);
    const auto& storage = rules->Storage();
    // The size is asserted before indexing, as reading past the end would be undefined.
    ASSERT_EQ(storage.size(), 5u);
    EXPECT_EQ(storage[0].write, StorageRule::Write::OWNER);
    EXPECT_EQ(storage[0].maxBytes, 1048576u);
    EXPECT_EQ(storage[0].contentTypes, (std::vector<std::string>{"application/json", ".json"}));
    EXPECT_EQ(storage[0].check, "scene");
    EXPECT_EQ(storage[1].write, StorageRule::Write::CREATE);
    EXPECT_TRUE(storage[2].read);
    EXPECT_EQ(storage[2].maxBytes, 16u << 20);
    EXPECT_FALSE(storage[3].read);
    EXPECT_EQ(storage[3].write, StorageRule::Write::NOBODY);

    const std::pair<const char*, const char*> cases[] = {
        {"scenes/abc/Data", "scenes/*/Data"},
        {"scenes/abc/Thumb.png", "scenes/*/Thumb.png"},
        {"scenes/abc/Data/x", "scenes/**"},
        {"scenes//Data", "scenes/**"},
        {"scenes", "scenes/**"},
        {"private/a/b", "private/**"},
        {"other", "**"},
    };
    for (const auto& [name, pattern] : cases) {
        const StorageRule* rule = rules->StorageFor(name);
        ASSERT_TRUE(rule) << name;
        EXPECT_EQ(rule->pattern, pattern) << name;
    }
    // With no catch-all pattern, a name that fits nothing yields a null rule. "a" has too few
    // pieces, "a/b/c" too many, "b/c" the wrong first one, and "a/" an empty second one.
    auto narrow = MustParse(R"J({"rules": {}, "storage": {"a/*": {}}})J");
    for (const char* name : {"a", "a/b/c", "b/c", "a/"})
        EXPECT_FALSE(narrow->StorageFor(name)) << name;
    EXPECT_TRUE(narrow->StorageFor("a/b"));
}

TEST(RulesTest, OpenRulesAllowEverything) {
    auto rules = Rules::Open();
    MemoryRuleTree tree(Json::parse(R"({"a": 1})"));
    EXPECT_TRUE(rules->CanRead(As(""), {}, tree));
    // The same tree serves as before and after, so /a/b does not exist in the new data either;
    // open rules grant the write without asking for it.
    EXPECT_TRUE(rules->CanWrite(As(""), {PathOf("/a/b")}, tree, tree));
    const StorageRule* any = rules->StorageFor("scenes/x/Data");
    ASSERT_TRUE(any);
    EXPECT_EQ(any->write, StorageRule::Write::ANYONE);
    EXPECT_TRUE(any->read);
}

}  // namespace
}  // namespace server
