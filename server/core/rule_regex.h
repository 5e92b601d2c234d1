#pragma once
// The regular expressions of the rules language (`newData.val().matches(/^[a-z]+$/i)`), matched
// by simulating the automaton over all its states at once, so a match costs time linear in the
// input whatever the pattern. There are no captures and no back-references: rules only ask
// whether a string matches.
//
// Syntax: literals, `.` (any code point but a newline), `[...]` and `[^...]` with ranges,
// \d \w \s \D \W \S \b \B, escapes (\n \t \r \f \v \0 \xHH \uHHHH and escaped punctuation),
// `^` and `$` (the ends of the input), * + ? {n} {n,} {n,m} (counts up to 100, a trailing `?`
// accepted and meaningless here), `|` and groups `(...)` / `(?:...)`. Flag `i` folds ASCII case.
// The input is read as UTF-8, one code point at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class RuleRegex {
  public:
    // Null with *error filled when the pattern or a flag is not understood or the compiled
    // program would be too large.
    static std::unique_ptr<RuleRegex> Compile(std::string_view pattern, std::string_view flags,
                                              std::string* error);

    // Whether the pattern matches somewhere in `text`. Safe to call from several threads.
    bool Search(std::string_view text) const;

    // Bounds on what one pattern may cost, chosen so a search over a long string stays cheap.
    static constexpr int kMaxRepeat = 100;
    static constexpr std::size_t kMaxProgram = 4096;

    enum class Op : std::uint8_t { CHAR, ANY, CLASS, SPLIT, JUMP, ASSERT, MATCH };
    enum class Assertion : std::uint8_t { BEGIN, END, WORD_BOUNDARY, NOT_WORD_BOUNDARY };
    struct Range {
        char32_t lo, hi;
    };
    struct Class {
        std::vector<Range> ranges;  // sorted, disjoint
        bool negated = false;
    };
    struct Inst {
        Op op;
        Assertion assertion = Assertion::BEGIN;
        char32_t ch = 0;      // CHAR
        std::uint32_t x = 0;  // CLASS: index in classes; SPLIT, JUMP: target
        std::uint32_t y = 0;  // SPLIT: second target
    };

  private:
    RuleRegex() = default;
    bool ClassHas(const Class& c, char32_t ch) const;

    std::vector<Inst> program;
    std::vector<Class> classes;
    bool foldCase = false;
    bool anchored = false;  // the pattern starts with ^ on every branch
};

}  // namespace server
