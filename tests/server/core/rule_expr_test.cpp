// Rule expressions: compile faults a rules author must hear about, and what expressions
// evaluate to against a small tree (including errors while running, which make them false).

#include "server/core/rule_expr.h"

#include <gtest/gtest.h>

namespace server {
namespace {

// The leaf at score is written in its long form, value and priority together, so rules can read
// both. big is 2^53 + 1, which no double can hold, so reading it back exactly shows that integers
// are not turned into doubles.
const char* const kTree = R"({
    "users": {"alice": {"name": "Alice", "age": 30, "admin": true}},
    "scene": {"s1": {"owner": "alice", "title": "Tower"}},
    "score": {".value": 12, ".priority": 12},
    "big": 9007199254740993
})";

class RuleExprTest : public ::testing::Test {
  protected:
    // Evaluates `text` as a rule at /users/alice (under "$uid") with data and newData equal.
    bool Eval(const std::string& text, const std::string& uid = "alice") {
        // The names given to Compile line up with the steps of the path: the empty one leaves
        // "users" unnamed and "$uid" takes "alice". The uid argument changes only who is signed
        // in, never the node, so $uid stays "alice" throughout. When compiling fails, the
        // expectation has already recorded it, and returning false merely avoids using a null
        // expression.
        std::string error;
        auto expr = RuleExpr::Compile(text, {"", "$uid"}, &error);
        EXPECT_TRUE(expr) << text << ": " << error;
        if (!expr) return false;
        // 1000 is the time the rule sees as now.
        RuleContext ctx{{uid}, 1000};
        // The same tree serves as the state before and after the write, so data and newData agree.
        RuleEnv env(ctx, tree, tree);
        env.SetNode(here, here.size());
        return expr->Evaluate(env);
    }

    MemoryRuleTree tree{Json::parse(kTree)};
    Path here{"users", "alice"};
};

TEST_F(RuleExprTest, Evaluates) {
    // Several cases rest on a fine point. As doubles, 9007199254740993 and 9007199254740992 would
    // be equal, so expecting false demands exact integers. The é takes two bytes in UTF-8, yet the
    // length is 5. The remainder keeps the sign of its left side, so -7 % 3 is -1. Negated errors
    // tell a failed rule from a false operand: if 1 / 0 == 1 were simply false, its negation would
    // be true. The path 'a//b' is accepted, while 'a.b' is an error.
    const std::pair<const char*, bool> cases[] = {
        {"auth != null && auth.uid == $uid", true},
        {"auth.uid === 'alice' && $uid !== 'bob'", true},
        {"data.child('name').val() == 'Alice'", true},
        {"data.child('age').val() >= 18 && data.child('age').val() < 100", true},
        {"data.child('admin').val() === true", true},
        {"data.hasChildren(['name', 'age'])", true},
        {"data.hasChildren(['name', 'nope'])", false},
        {"data.hasChildren()", true},
        {"data.child('name').hasChildren()", false},
        {"data.hasChild('name') && !data.hasChild('nope')", true},
        {"data.parent().hasChild('alice')", true},
        {"data.parent().parent().child('scene/s1/owner').val() == $uid", true},
        {"root.child('scene/s1/owner').val() == auth.uid", true},
        {"root.child('scene/' + 's1' + '/owner').val() == auth.uid", true},
        {"root.child('score').getPriority() == 12", true},
        {"root.child('score').val() == root.child('score').getPriority()", true},
        {"data.getPriority() == null", true},
        {"data.child('name').isString() && data.child('age').isNumber() && "
         "data.child('admin').isBoolean()",
         true},
        {"data.isString() || data.isNumber()", false},
        {"data.child('missing').exists()", false},
        {"data.child('missing').val() == null", true},
        {"newData.exists() && data.exists()", true},
        {"data.child('name').val().length == 5", true},
        {"'h\\u00e9llo'.length == 5", true},
        {"data.child('name').val().toLowerCase() == 'alice'", true},
        {"data.child('name').val().toUpperCase() == 'ALICE'", true},
        {"data.child('name').val().beginsWith('Al') && data.child('name').val().endsWith('ce') "
         "&& data.child('name').val().contains('lic')",
         true},
        {"data.child('name').val().matches(/^al/i)", true},
        {"data.child('name').val().matches(/^al/)", false},
        {"1 + 2 * 3 == 7 && (1 + 2) * 3 == 9", true},
        {"7 / 2 == 3.5 && 7 % 3 == 1 && -7 % 3 == -1 && - -3 == 3", true},
        {"10 - 2 - 3 == 5", true},
        {"'a' + 1 == 'a1' && 'v' + 1.5 == 'v1.5' && 'x' + true == 'xtrue'", true},
        {"'abc' < 'abd' && 2 <= 2 && 3 > 2.5", true},
        {"now == 1000", true},
        {"1 == 1.0 && 1 === 1", true},
        {"9007199254740993 == 9007199254740992", false},
        {"root.child('big').val() == 9007199254740993", true},
        {"1 == '1'", false},
        {"true || false && false", true},
        {"!true == false", true},
        {"data.child('age').val() > 18 ? data.child('admin').val() : false", true},
        // Errors while running make the whole rule false, negated or not.
        {"data.child('age').val().length == 2", false},
        {"!(data.child('age').val().length == 2)", false},
        {"!(data.child('name').val() > 3)", false},
        {"!(1 / 0 == 1)", false},
        {"!(data.child('missing').val().length == 0)", false},
        {"!(data.child('age').val() && true)", false},
        {"!(root.parent().exists())", false},
        {"data.child('a//b').exists() || true", true},
        {"!(data.child('a.b').exists())", false},
        {"data.val() == null", false},
        {"data.val()", false},
        {"data.child('admin').val()", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Eval(text), expected) << text;
}

TEST_F(RuleExprTest, AnonymousAuthIsNull) {
    // Reading uid from a null auth is an error, so even the negated comparison comes out false.
    // The last case holds because || stops at its true left side and never reaches auth.uid.
    const std::pair<const char*, bool> cases[] = {
        {"auth == null", true},
        {"auth != null && auth.uid == $uid", false},
        {"!(auth.uid == 'x')", false},
        {"auth == null || auth.uid == $uid", true},
    };
    // An empty uid is how the context expresses that nobody is signed in.
    for (const auto& [text, expected] : cases) EXPECT_EQ(Eval(text, ""), expected) << text;
}

TEST_F(RuleExprTest, StringsBuiltByPlusAreCapped) {
    std::string half(40000, 'x');
    // A literal of 40000 characters is accepted by itself, so the next failure comes from joining,
    // not from the length of the source text.
    EXPECT_TRUE(Eval("'" + half + "' != ''"));
    // The joined string would have 80000 characters. Without a cap the comparison would be true;
    // exceeding it is an error while running, which makes the rule false.
    EXPECT_FALSE(Eval("'" + half + "' + '" + half + "' != ''"));
}

TEST(RuleExprCompileTest, RefusesMistakes) {
    // Columns count from 1: in "true true" the second word starts at column 6. The leftmost fault
    // is the one reported, so "a # b" complains about the name a, whereas "auth # 1" gets past
    // auth and reports the '#'.
    const std::pair<std::string, const char*> cases[] = {
        {"auht != null", "unknown name 'auht'"},
        {"$other == 'x'", "unknown name '$other'"},
        {"data.foo()", "unknown method 'foo'"},
        {"data.lenght", "unknown property 'lenght'"},
        {"data.length == 1", "length needs a string"},
        {"auth.val() == 1", "needs a snapshot"},
        {"data.val == 1", "is a method"},
        {"data.child().exists()", "takes 1 argument"},
        {"data.child('a', 'b').exists()", "takes 1 argument"},
        {"data.val().child('a').exists()", "needs a snapshot"},
        {"data == null", "snapshot cannot be an operand"},
        {"(1).toLowerCase() == 'a'", "needs a string"},
        {"auth.uid = 'x'", "'=' is not an operator"},
        {"auth != null & true", "logical operators are written"},
        {"(true", "expected ')'"},
        {"true true", "unexpected 'true' at column 6"},
        {"'abc", "unterminated string"},
        {"'a\\q' == 'a'", "unknown escape"},
        {"'a'.matches('a')", "regular expression literal"},
        {"'a'.matches(/(/)", "bad regex"},
        {"'a'.matches(/a/x)", "flag 'x'"},
        {"1 + 2", "must be a boolean"},
        {"", "unexpected end of the expression"},
        {"data.hasChildren('a')", "list of names"},
        {"auth && true", "must be booleans"},
        {"!'a'", "'!' needs a boolean"},
        {"1abc == 1", "bad number '1abc'"},
        {"a # b", "unknown name 'a'"},
        {"auth # 1", "unexpected character '#' at column 6"},
        {std::string(100, '!') + "true", "nested too deeply"},
        {std::string(100, '(') + "true" + std::string(100, ')'), "nested too deeply"},
    };
    for (const auto& [text, fragment] : cases) {
        std::string error;
        EXPECT_FALSE(RuleExpr::Compile(text, {"", "$uid"}, &error)) << text;
        // Only a fragment is matched, so the rest of a message may be reworded without breaking
        // the test.
        EXPECT_NE(error.find(fragment), std::string::npos) << text << " -> " << error;
    }
    // A long chain is parsed without recursion but would be evaluated with it.
    std::string chain = "true";
    // Four hundred operators in a row make a tree about 400 levels deep, although the text
    // contains no parentheses, so the depth limit has to cover chains as well as visible nesting.
    for (int k = 0; k < 400; ++k) chain += " && true";
    std::string error;
    EXPECT_FALSE(RuleExpr::Compile(chain, {}, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

}  // namespace
}  // namespace server
