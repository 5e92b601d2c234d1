// The rules language's regular expressions: what they match, what they refuse to compile, and
// that a pattern built to make backtracking matchers explode stays linear.

#include "server/core/rule_regex.h"

#include <gtest/gtest.h>

namespace server {
namespace {

// Drives RuleRegex through Compile and Search with tables of patterns. The first table pairs a
// pattern, its flags and a text with the expected answer; the second pairs a bad pattern with
// words that must occur in the error; the last test runs nested repeats over long input. Compile
// returns an empty result and fills the error string when it refuses a pattern, so Search is
// reached only after that result has been checked.
struct MatchCase {
    const char* pattern;
    const char* flags;
    const char* text;
    bool matches;
};

TEST(RuleRegexTest, MatchesLikeJavaScript) {
    // Search looks anywhere in the text, so only ^ and $ tie a pattern to the ends. An anchor
    // belongs to its own alternative: ^a|b$ finds the b that ends xxb, while ^(?:a|b)$ needs the
    // whole text to be one a or b and refuses it.
    const MatchCase cases[] = {
        {"abc", "", "xxabcxx", true},
        {"^abc$", "", "xabc", false},
        {"^abc$", "", "abc", true},
        {"^$", "", "", true},
        {"^a|b$", "", "xxb", true},
        {"^(?:a|b)$", "", "xxb", false},
        {"^[a-z0-9_]{3,16}$", "", "player_1", true},
        {"^[a-z0-9_]{3,16}$", "", "pl", false},
        {"^[a-z0-9_]{3,16}$", "", "seventeen_chars_x", false},
        {"^[^/]+$", "", "a/b", false},
        {"^\\d+(\\.\\d+)?$", "", "12.5", true},
        {"^\\d+(\\.\\d+)?$", "", "12.", false},
        {"^\\w+\\s\\W$", "", "ab_9 !", true},
        {"^\\D\\S$", "", "1a", false},
        {"^[\\d-]+$", "", "12-34", true},
        {"^[\\D]+$", "", "ab", true},
        {"colou?r", "", "color", true},
        {"^a{2}$", "", "aaa", false},
        {"^a{2,}$", "", "aaaaa", true},
        {"^(ab)+$", "", "ababab", true},
        {"^(ab)+$", "", "ababa", false},
        {"^a*?b$", "", "aab", true},
        {"HELLO", "i", "say hello", true},
        {"^[a-c]+$", "i", "ABCabc", true},
        {"^[^a]$", "i", "A", false},
        {"\\bcat\\b", "", "a cat sat", true},
        {"\\bcat\\b", "", "concatenate", false},
        {"\\Bcat\\B", "", "concatenate", true},
        {"^.$", "", "\xC3\xA9", true},  // one code point, two bytes
        {"^.{3}$", "", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", true},
        {"^.$", "", "\n", false},
        {"^\\u00e9$", "", "\xC3\xA9", true},
        {"^\\x41\\/\\.$", "", "A/.", true},
        {"^[\\u0400-\\u04FF]+$", "", "\xD0\x9F\xD1\x80\xD0\xB8", true},
        {"^(a|)+$", "", "aaa", true},
        {"^(a*)*$", "", "aaaa", true},
        {"^$", "", "\xFF", false},  // a stray byte is still one character
    };
    for (const MatchCase& c : cases) {
        std::string error;
        auto re = RuleRegex::Compile(c.pattern, c.flags, &error);
        // A failed compile has to stop the test here because the next line dereferences re; the
        // rows after it are then not run.
        ASSERT_TRUE(re) << c.pattern << ": " << error;
        EXPECT_EQ(re->Search(c.text), c.matches)
            << "/" << c.pattern << "/" << c.flags << " on \"" << c.text << "\"";
    }
}

TEST(RuleRegexTest, RefusesWhatItCannotCompile) {
    // Each fragment may stand anywhere in the error. The last row keeps every single count within
    // the limit of 100, so it is the product, 100 * 100 * 100 = 1,000,000 copies of a, that gets
    // it refused.
    const std::pair<const char*, const char*> cases[] = {
        {"(ab", "missing ')'"},
        {"ab)", "unmatched ')'"},
        {"[ab", "missing ']'"},
        {"*a", "nothing to repeat"},
        {"^*", "nothing to repeat"},
        {"a**", "cannot be repeated"},
        {"a{101}", "may not exceed 100"},
        {"a{3,2}", "out of order"},
        {"a{x}", "needs a count"},
        {"[z-a]", "out of order"},
        {"(a)\\1", "back-references"},
        {"\\q", "unknown escape"},
        {"(?=a)", "only (?:...)"},
        {"a\\", "ends in a backslash"},
        {"(((((((((((((((((((((((((((((((((a)))))))))))))))))))))))))))))))))", "too deeply"},
        {"((a{100}){100}){100}", "too large"},
    };
    for (const auto& [pattern, fragment] : cases) {
        std::string error;
        EXPECT_FALSE(RuleRegex::Compile(pattern, "", &error)) << pattern;
        EXPECT_NE(error.find(fragment), std::string::npos) << pattern << ": " << error;
    }
    std::string error;
    // The pattern is valid by itself, so the refusal can only come from the flag.
    EXPECT_FALSE(RuleRegex::Compile("a", "g", &error));
    EXPECT_NE(error.find("flag 'g'"), std::string::npos) << error;
}

TEST(RuleRegexTest, PathologicalPatternsStayLinear) {
    // A backtracking matcher takes exponential time on these; the automaton takes a few
    // million steps, so the test would hang rather than fail if that ever regressed.
    const std::string as(10000, 'a');
    std::string error;
    // The text holds nothing but a, and each pattern also needs a b, c or x, so no match exists
    // and a search cannot stop early on a lucky path.
    for (const char* pattern : {"(a*)*b", "^(a|a)*b$", "(a|aa)+c", "^(a+)+$x"}) {
        auto re = RuleRegex::Compile(pattern, "", &error);
        ASSERT_TRUE(re) << pattern << ": " << error;
        EXPECT_FALSE(re->Search(as)) << pattern;
    }
    // Here a match does exist, but only if all fifty optional a's match nothing and leave the
    // fifty characters to a{50}. A matcher that tries the greedy choice first would have to undo
    // each of them.
    auto re = RuleRegex::Compile("^(a?){50}a{50}$", "", &error);
    ASSERT_TRUE(re) << error;
    EXPECT_TRUE(re->Search(std::string(50, 'a')));
}

}  // namespace
}  // namespace server
