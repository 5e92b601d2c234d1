/*
 * Compiles a regular expression into a small program and tests whether a text contains a match for
 * it. Compile decodes the pattern into code points, Parser turns those into a tree of nodes linked
 * by index, Emitter lays the tree out as instructions, and a final MATCH closes the program.
 * Search then runs the program over the text without backtracking: it holds the set of
 * instructions alive at one position, each at most once, and moves the whole set forward one code
 * point at a time. Character classes live in their own list, filled while parsing and read by
 * index while searching.
 */
#include "server/core/rule_regex.h"

#include <algorithm>

#include "server/core/path.h"

namespace server {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
// Bounds the recursion: each open group costs the parser a round of Alternation, Concatenation and
// Atom, and Emit later descends the same nesting.
constexpr int kMaxGroupDepth = 32;

// One code point of `text` at `*pos`; a byte that does not start valid UTF-8 reads as U+FFFD so
// a hostile string cannot stall the scan.
char32_t DecodeAt(std::string_view text, std::size_t* pos) {
    unsigned char c = static_cast<unsigned char>(text[*pos]);
    if (c < 0x80) {
        ++*pos;
        return c;
    }
    // The lead byte tells how many bytes follow it: 110xxxxx one, 1110xxxx two, 11110xxx three.
    // Zero covers stray continuation bytes and other bytes that cannot lead.
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
    // A sequence cut off by the end of the text must be caught before the loop below indexes past
    // it. Only one byte is consumed, so the bytes after it are decoded on their own.
    if (extra == 0 || *pos + static_cast<std::size_t>(extra) >= text.size()) {
        ++*pos;
        return 0xFFFD;
    }
    // The shift keeps just the payload bits of the lead byte. For E2 82 AC, extra is 2 and the
    // mask 0x0F, which leaves 2; the next bytes add 0x02 and 0x2C, giving 0x82 and then 0x20AC.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[*pos + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
            ++*pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    *pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Case folding covers ASCII letters only; any other code point comes back unchanged, so the i flag
// has no effect on accented letters.
char32_t LowerAscii(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
char32_t UpperAscii(char32_t c) {
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}
// Decides \b and \B. It must accept the same characters as WordChars, or \w and \b would disagree
// about where a word ends.
bool IsWordChar(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

using Range = RuleRegex::Range;

// Sorts the ranges and merges those that overlap or touch, so a-c and d-f become a-f. ClassHas
// depends on this: its binary search looks at a single candidate range, which is enough only when
// the ranges are sorted and disjoint.
void Normalize(std::vector<Range>& ranges) {
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.lo < b.lo; });
    std::vector<Range> out;
    for (Range r : ranges) {
        if (!out.empty() && r.lo <= out.back().hi + 1)
            out.back().hi = std::max(out.back().hi, r.hi);
        else
            out.push_back(r);
    }
    ranges = std::move(out);
}

// Collects the gaps between the sorted ranges, with `next` as the lowest code point not yet
// accounted for. For the digits 0x30-0x39 the result is 0-0x2F and 0x3A-0x10FFFF.
std::vector<Range> Complement(std::vector<Range> ranges) {
    Normalize(ranges);
    std::vector<Range> out;
    char32_t next = 0;
    for (Range r : ranges) {
        // Without this test a range starting at 0 would compute 0 - 1 and wrap around.
        if (r.lo > next) out.push_back({next, r.lo - 1});
        next = r.hi + 1;
    }
    if (next <= kMaxCodePoint) out.push_back({next, kMaxCodePoint});
    return out;
}

std::vector<Range> Digits() {
    return {{'0', '9'}};
}
std::vector<Range> WordChars() {
    return {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
}
std::vector<Range> Spaces() {
    // The first range runs from tab to carriage return, so it takes in line feed, vertical tab and
    // form feed as well.
    return {{'\t', '\r'},     {' ', ' '},       {0xA0, 0xA0},     {0x1680, 0x1680},
            {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F},
            {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
}

// The pattern as a tree, before it is laid out as a program.
struct Node {
    enum class Kind { EMPTY, CHAR, ANY, CLASS, ASSERT, CONCAT, ALTERNATE, REPEAT } kind;
    char32_t ch = 0;
    std::uint32_t cls = 0;
    RuleRegex::Assertion assertion = RuleRegex::Assertion::BEGIN;
    int min = 0, max = 0;  // REPEAT; max < 0 for no upper bound
    // Indices into Parser::nodes. A parent is added after its children, so the root is the last
    // thing known, and its index is what ParseAll returns.
    std::vector<int> kids{};
};

// A recursive-descent parser. Each parsing method returns the index of the node it built, or -1
// once an error is set, and callers must pass -1 up at once because it is not a valid index.
class Parser {
  public:
    Parser(std::u32string pattern, std::vector<RuleRegex::Class>* classes)
        : text(std::move(pattern)), classes(classes) {}

    int ParseAll() {
        int root = Alternation(0);
        // Alternation stops only at the end or at a ')'. At the top level no group is open, so
        // anything left over is a stray ')'.
        if (root >= 0 && pos < text.size()) return Fail("unmatched ')'");
        return root;
    }

    std::vector<Node> nodes;
    std::string error;

  private:
    int Fail(std::string why) {
        // The first error wins, since it is the one closest to the cause.
        if (error.empty()) error = std::move(why);
        return -1;
    }
    bool Refuse(std::string why) {
        Fail(std::move(why));
        return false;
    }
    int Add(Node node) {
        nodes.push_back(std::move(node));
        return static_cast<int>(nodes.size() - 1);
    }
    bool More() const { return pos < text.size(); }
    char32_t Peek() const { return text[pos]; }

    int Alternation(int depth) {
        // The whole pattern is depth 0 and each group adds one, so 32 nested groups are accepted
        // and the 33rd is refused.
        if (depth > kMaxGroupDepth) return Fail("groups nested too deeply");
        Node alt{Node::Kind::ALTERNATE};
        for (;;) {
            int branch = Concatenation(depth);
            if (branch < 0) return -1;
            alt.kids.push_back(branch);
            if (!More() || Peek() != '|') break;
            ++pos;
        }
        // A single branch needs no ALTERNATE node, so a plain group leaves no trace in the tree.
        if (alt.kids.size() == 1) return alt.kids[0];
        return Add(std::move(alt));
    }

    int Concatenation(int depth) {
        Node cat{Node::Kind::CONCAT};
        while (More() && Peek() != '|' && Peek() != ')') {
            int atom = Atom(depth);
            if (atom < 0) return -1;
            // A quantifier binds to the last atom alone: in "ab*" only b repeats, while "(ab)*"
            // repeats both because the group came back as one atom.
            if (More() && IsQuantifierStart(Peek())) {
                // Groups holding nothing but an assertion are refused too, since "(^)" returns the
                // ASSERT node itself.
                if (nodes[atom].kind == Node::Kind::ASSERT) return Fail("nothing to repeat");
                atom = Quantified(atom);
                if (atom < 0) return -1;
                // Refuses "a**" and "a{2}{3}". A lazy mark was already consumed by Quantified, so
                // "a+?" gets through, and "(a*)*" does as well because the ')' stands between the
                // two stars.
                if (More() && IsQuantifierStart(Peek())) return Fail("a repeat cannot be repeated");
            }
            cat.kids.push_back(atom);
        }
        // An empty branch is legal and matches the empty string, as in "a|" or "()".
        if (cat.kids.empty()) return Add(Node{Node::Kind::EMPTY});
        if (cat.kids.size() == 1) return cat.kids[0];
        return Add(std::move(cat));
    }

    static bool IsQuantifierStart(char32_t c) {
        return c == '*' || c == '+' || c == '?' || c == '{';
    }

    bool Number(int* out) {
        if (!More() || Peek() < '0' || Peek() > '9') return false;
        long v = 0;
        while (More() && Peek() >= '0' && Peek() <= '9') {
            v = v * 10 + static_cast<long>(Peek() - '0');
            // Clamping keeps a long run of digits from overflowing v, while the loop still
            // consumes every digit so that the caller finds the '}' or ',' after them.
            if (v > 100000) v = 100000;
            ++pos;
        }
        *out = static_cast<int>(v);
        return true;
    }

    // Reads the quantifier at `pos` and wraps `atom` in a REPEAT. The starting values 0 and -1 are
    // those of '*', which therefore needs no branch of its own.
    int Quantified(int atom) {
        int min = 0, max = -1;
        char32_t q = text[pos++];
        if (q == '+') {
            min = 1;
        } else if (q == '?') {
            max = 1;
        } else if (q == '{') {
            if (!Number(&min)) return Fail("a repeat needs a count: {n}, {n,} or {n,m}");
            // "{3}" means exactly three, so max follows min until a comma is seen. "{2,}" then
            // resets it to -1 for no upper bound, and "{2,5}" reads it from the text.
            max = min;
            if (More() && Peek() == ',') {
                ++pos;
                max = -1;
                if (More() && Peek() != '}' && !Number(&max))
                    return Fail("a repeat needs a count: {n}, {n,} or {n,m}");
            }
            if (!More() || Peek() != '}') return Fail("a repeat needs a closing '}'");
            ++pos;
            if (min > RuleRegex::kMaxRepeat || max > RuleRegex::kMaxRepeat)
                return Fail("repeat counts may not exceed " +
                            std::to_string(RuleRegex::kMaxRepeat));
            if (max >= 0 && max < min) return Fail("a repeat's counts are out of order");
        }
        if (More() && Peek() == '?') ++pos;  // lazy and greedy match the same strings
        Node rep{Node::Kind::REPEAT};
        rep.min = min;
        rep.max = max;
        rep.kids = {atom};
        return Add(std::move(rep));
    }

    // Consumes one atom. The caller must have checked that a code point is left, as the loop in
    // Concatenation does.
    int Atom(int depth) {
        char32_t c = text[pos++];
        switch (c) {
            case '(': {
                // Only "(?:" is accepted after "(?"; look-aheads and named groups end here. Plain
                // and non-capturing groups are treated alike, because a search reports no
                // captures.
                if (More() && Peek() == '?') {
                    if (pos + 1 < text.size() && text[pos + 1] == ':')
                        pos += 2;
                    else
                        return Fail("only (?:...) groups are supported");
                }
                int inner = Alternation(depth + 1);
                if (inner < 0) return -1;
                if (!More() || Peek() != ')') return Fail("missing ')'");
                ++pos;
                return inner;
            }
            case ')':
                return Fail("unmatched ')'");
            case '*':
            case '+':
            case '?':
            // A '{' with nothing before it is an error rather than a literal, so a pattern that
            // wants the character must write "\{".
            case '{':
                return Fail("nothing to repeat");
            case '.':
                return Add(Node{Node::Kind::ANY});
            case '^':
                return Assert(RuleRegex::Assertion::BEGIN);
            case '$':
                return Assert(RuleRegex::Assertion::END);
            case '[':
                return ClassAtom();
            case '\\':
                return EscapeAtom();
            default:
                // A '}' or ']' that closes nothing also lands here and stands for itself.
                return Char(c);
        }
    }

    int Assert(RuleRegex::Assertion a) {
        Node n{Node::Kind::ASSERT};
        n.assertion = a;
        return Add(std::move(n));
    }
    int Char(char32_t c) {
        Node n{Node::Kind::CHAR};
        n.ch = c;
        return Add(std::move(n));
    }
    // Stores a class and makes the node that refers to it. The negation stays a flag instead of
    // being folded into the ranges, because ClassHas must apply case folding first: with the i
    // flag, [^a] has to reject 'A' too.
    int ClassNode(std::vector<Range> ranges, bool negated) {
        Normalize(ranges);
        classes->push_back({std::move(ranges), negated});
        Node n{Node::Kind::CLASS};
        n.cls = static_cast<std::uint32_t>(classes->size() - 1);
        return Add(std::move(n));
    }

    // Reads exactly `digits` hex digits and stops at the first character that is not one. "41"
    // gives 4 * 16 + 1 = 65, the letter A.
    bool Hex(int digits, char32_t* out) {
        char32_t v = 0;
        for (int k = 0; k < digits; ++k) {
            if (!More()) return false;
            char32_t h = Peek();
            int d = h >= '0' && h <= '9'   ? static_cast<int>(h - '0')
                    : h >= 'a' && h <= 'f' ? static_cast<int>(h - 'a' + 10)
                    : h >= 'A' && h <= 'F' ? static_cast<int>(h - 'A' + 10)
                                           : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<char32_t>(d);
            ++pos;
        }
        *out = v;
        return true;
    }

    // An escape after the backslash that stands for one code point, shared by atoms and classes.
    // Returns false with the error set when it is not one.
    bool SingleEscape(char32_t e, char32_t* out) {
        switch (e) {
            case 'n':
                *out = '\n';
                return true;
            case 't':
                *out = '\t';
                return true;
            case 'r':
                *out = '\r';
                return true;
            case 'f':
                *out = '\f';
                return true;
            case 'v':
                *out = '\v';
                return true;
            // Takes the single digit only, so "\01" is a NUL followed by the character '1'.
            case '0':
                *out = 0;
                return true;
            case 'x':
                if (!Hex(2, out)) return Refuse("\\x needs two hex digits");
                return true;
            case 'u':
                if (!Hex(4, out)) return Refuse("\\u needs four hex digits");
                return true;
            default:
                break;
        }
        if (e >= '1' && e <= '9') return Refuse("back-references are not supported");
        // Letters without a meaning are refused instead of standing for themselves, so a mistyped
        // escape shows up when the pattern is compiled.
        if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z')) {
            std::string name = "\\";
            name += static_cast<char>(e);
            return Refuse("unknown escape " + name);
        }
        *out = e;  // escaped punctuation, or any other code point, stands for itself
        return true;
    }

    // \d \w \s and their complements; false when `e` is not one of them.
    static bool SetEscape(char32_t e, std::vector<Range>* out) {
        switch (e) {
            case 'd':
                *out = Digits();
                return true;
            case 'D':
                *out = Complement(Digits());
                return true;
            case 'w':
                *out = WordChars();
                return true;
            case 'W':
                *out = Complement(WordChars());
                return true;
            case 's':
                *out = Spaces();
                return true;
            case 'S':
                *out = Complement(Spaces());
                return true;
            default:
                return false;
        }
    }

    int EscapeAtom() {
        if (!More()) return Fail("the pattern ends in a backslash");
        char32_t e = text[pos++];
        // Outside a class \b is a word boundary; ClassAtom gives it the meaning of backspace.
        if (e == 'b') return Assert(RuleRegex::Assertion::WORD_BOUNDARY);
        if (e == 'B') return Assert(RuleRegex::Assertion::NOT_WORD_BOUNDARY);
        std::vector<Range> set;
        // Sets must be tried before single escapes, because SingleEscape would refuse \d or \w as
        // unknown letters.
        if (SetEscape(e, &set)) return ClassNode(std::move(set), false);
        char32_t c;
        if (!SingleEscape(e, &c)) return -1;
        return Char(c);
    }

    // Parses a class after its '['. Members are gathered as ranges, a single character being a
    // range of one, and ClassNode sorts and merges them at the end.
    int ClassAtom() {
        bool negated = More() && Peek() == '^';
        if (negated) ++pos;
        std::vector<Range> ranges;
        bool first = true;
        for (;;) {
            if (!More()) return Fail("missing ']'");
            char32_t c = text[pos++];
            // A ']' directly after "[" or "[^" is an ordinary member, so "[]a]" holds ']' and 'a',
            // and "[]" is reported as unclosed.
            if (c == ']' && !first) break;
            first = false;
            char32_t lo;
            if (c == '\\') {
                if (!More()) return Fail("the pattern ends in a backslash");
                char32_t e = text[pos++];
                std::vector<Range> set;
                if (SetEscape(e, &set)) {
                    ranges.insert(ranges.end(), set.begin(), set.end());
                    // A set cannot begin a range, so the '-' in "[\d-z]" is read next as an
                    // ordinary member.
                    continue;
                }
                if (e == 'b') {
                    lo = '\b';
                } else if (!SingleEscape(e, &lo)) {
                    return -1;
                }
            } else {
                lo = c;
            }
            char32_t hi = lo;
            // A '-' makes a range only when something other than ']' follows it; in "[a-]" it is a
            // literal.
            if (pos + 1 < text.size() && Peek() == '-' && text[pos + 1] != ']') {
                ++pos;
                char32_t h = text[pos++];
                if (h == '\\') {
                    if (!More()) return Fail("the pattern ends in a backslash");
                    char32_t e = text[pos++];
                    std::vector<Range> set;
                    if (SetEscape(e, &set)) return Fail("a class range cannot end in a set");
                    if (e == 'b') {
                        h = '\b';
                    } else if (!SingleEscape(e, &h)) {
                        return -1;
                    }
                }
                hi = h;
                // Refused because a reversed range would break the lo <= hi order that Normalize
                // and ClassHas build on. Equal ends such as "a-a" are fine.
                if (hi < lo) return Fail("a class range is out of order");
            }
            ranges.push_back({lo, hi});
        }
        return ClassNode(std::move(ranges), negated);
    }

    std::u32string text;
    std::size_t pos = 0;
    std::vector<RuleRegex::Class>* classes;
};

// Lays out the tree as a flat program. An instruction that reads a character continues at the one
// after it, while SPLIT and JUMP hold absolute indices in x and y, filled in once the target is
// known. Indices are used because the vector may reallocate as it grows.
class Emitter {
  public:
    Emitter(const std::vector<Node>& nodes, bool foldCase, std::vector<RuleRegex::Inst>* program)
        : nodes(nodes), foldCase(foldCase), program(program) {}

    bool Emit(int index) {
        // Tested on entry to each node, so nested repeats such as "((a{100}){100}){100}" stop soon
        // after the limit is passed instead of growing to a million instructions.
        if (program->size() > RuleRegex::kMaxProgram) return false;
        const Node& n = nodes[static_cast<std::size_t>(index)];
        using Op = RuleRegex::Op;
        switch (n.kind) {
            case Node::Kind::EMPTY:
                return true;
            case Node::Kind::CHAR:
                // The pattern's letter is lowered once here, and Search then lowers only the
                // text's character before comparing.
                Push({Op::CHAR, {}, foldCase ? LowerAscii(n.ch) : n.ch});
                return true;
            case Node::Kind::ANY:
                Push({Op::ANY});
                return true;
            case Node::Kind::CLASS:
                // For CLASS, x is an index into the class list, not a jump target. Copies made by
                // a repeat share the same entry.
                Push({Op::CLASS, {}, 0, n.cls});
                return true;
            case Node::Kind::ASSERT:
                Push({Op::ASSERT, n.assertion});
                return true;
            case Node::Kind::CONCAT:
                for (int kid : n.kids)
                    if (!Emit(kid)) return false;
                return true;
            case Node::Kind::ALTERNATE: {
                // split L1, next; L1: a; jump end; next: split L2, next2; ...; last branch
                std::vector<std::size_t> jumps;
                // "a|b" becomes 0: SPLIT to 1 or 3, 1: a, 2: JUMP to 4, 3: b, with whatever
                // follows at 4.
                for (std::size_t k = 0; k < n.kids.size(); ++k) {
                    std::size_t split = 0;
                    bool last = k + 1 == n.kids.size();
                    if (!last) {
                        split = Push({Op::SPLIT});
                        (*program)[split].x = Here();
                    }
                    if (!Emit(n.kids[k])) return false;
                    if (!last) {
                        jumps.push_back(Push({Op::JUMP}));
                        (*program)[split].y = Here();
                    }
                }
                for (std::size_t j : jumps) (*program)[j].x = Here();
                return true;
            }
            case Node::Kind::REPEAT: {
                int kid = n.kids[0];
                // The required copies are written out in full, so a counted repeat needs no
                // counter at run time but costs program space for each copy.
                for (int k = 0; k < n.min; ++k)
                    if (!Emit(kid)) return false;
                if (n.max < 0) {
                    // The loop for an open-ended repeat. "a+" becomes 0: a, 1: SPLIT to 2 or 4, 2:
                    // a, 3: JUMP to 1.
                    std::size_t loop = Push({Op::SPLIT});
                    (*program)[loop].x = Here();
                    if (!Emit(kid)) return false;
                    std::size_t back = Push({Op::JUMP});
                    (*program)[back].x = static_cast<std::uint32_t>(loop);
                    (*program)[loop].y = Here();
                    return true;
                }
                std::vector<std::size_t> exits;
                // Each optional copy has its own SPLIT that can skip all the remaining copies.
                // "a{1,3}" becomes 0: a, 1: SPLIT to 2 or 5, 2: a, 3: SPLIT to 4 or 5, 4: a.
                for (int k = n.min; k < n.max; ++k) {
                    std::size_t split = Push({Op::SPLIT});
                    (*program)[split].x = Here();
                    exits.push_back(split);
                    if (!Emit(kid)) return false;
                }
                for (std::size_t s : exits) (*program)[s].y = Here();
                return true;
            }
        }
        return false;
    }

  private:
    std::size_t Push(RuleRegex::Inst inst) {
        program->push_back(inst);
        return program->size() - 1;
    }
    std::uint32_t Here() const { return static_cast<std::uint32_t>(program->size()); }

    const std::vector<Node>& nodes;
    bool foldCase;
    std::vector<RuleRegex::Inst>* program;
};

// The states of the automaton that are alive at one position, each at most once.
class StateSet {
  public:
    explicit StateSet(std::size_t size) : dense(size), sparse(size) {}
    bool Contains(std::uint32_t s) const {
        // An entry in `sparse` may be left over from an earlier round, so it counts only if it
        // points inside the live part of `dense` and that slot names s in return.
        std::uint32_t i = sparse[s];
        return i < count && dense[i] == s;
    }
    // The caller must check Contains first: a duplicate would take a second slot, and `dense` has
    // room for each state only once.
    void Insert(std::uint32_t s) {
        sparse[s] = count;
        dense[count++] = s;
    }
    // Resetting the count is enough, since Contains ignores stale entries. That keeps clearing
    // cheap at every character of the text.
    void Clear() { count = 0; }
    std::uint32_t Size() const { return count; }
    std::uint32_t operator[](std::uint32_t i) const { return dense[i]; }

  private:
    std::vector<std::uint32_t> dense, sparse;
    std::uint32_t count = 0;
};

}  // namespace

// Returns null with *error filled when a flag, the pattern or the expanded size is refused. The
// only flag is 'i', and repeating it changes nothing.
std::unique_ptr<RuleRegex> RuleRegex::Compile(std::string_view pattern, std::string_view flags,
                                              std::string* error) {
    std::unique_ptr<RuleRegex> re(new RuleRegex());
    for (char f : flags) {
        if (f != 'i') {
            *error = std::string("unknown regex flag '") + f + "'";
            return nullptr;
        }
        re->foldCase = true;
    }
    // Checked before decoding, because DecodeAt would quietly turn bad bytes into U+FFFD and the
    // pattern would mean something else.
    if (!IsValidUtf8(pattern)) {
        *error = "the regex is not valid UTF-8";
        return nullptr;
    }
    std::u32string points;
    for (std::size_t i = 0; i < pattern.size();) points.push_back(DecodeAt(pattern, &i));
    Parser parser(std::move(points), &re->classes);
    int root = parser.ParseAll();
    if (root < 0) {
        *error = "bad regex: " + parser.error;
        return nullptr;
    }
    Emitter emitter(parser.nodes, re->foldCase, &re->program);
    // The extra one reserves room for the MATCH added below.
    if (!emitter.Emit(root) || re->program.size() + 1 > kMaxProgram) {
        *error = "the regex is too large once its repeats are expanded";
        return nullptr;
    }
    re->program.push_back({Op::MATCH});
    // If the first instruction is '^', every path passes through it, so later starting points can
    // be skipped. "^a|b" starts with a SPLIT and does not qualify. MATCH is already in place, so
    // program[0] exists even for an empty pattern.
    re->anchored = re->program[0].op == Op::ASSERT && re->program[0].assertion == Assertion::BEGIN;
    return re;
}

bool RuleRegex::ClassHas(const Class& c, char32_t ch) const {
    auto in = [&](char32_t x) {
        // Finds the first range that starts above x; only the one before it can hold x. For \w and
        // '^' (94) that is A-Z, which ends at 90, so the answer is no.
        auto it = std::upper_bound(c.ranges.begin(), c.ranges.end(), x,
                                   [](char32_t v, Range r) { return v < r.lo; });
        return it != c.ranges.begin() && x <= (it - 1)->hi;
    };
    // Both cases are tried because ranges keep the case they were written in: with the i flag, 'b'
    // is in [A-Z] through its upper-case form.
    bool has = in(ch) || (foldCase && (in(LowerAscii(ch)) || in(UpperAscii(ch))));
    return has != c.negated;
}

// Reports whether a match exists anywhere in `text`, not where. Each position handles a state at
// most once, so the work grows with program size times text length, whatever the pattern's
// nesting.
bool RuleRegex::Search(std::string_view text) const {
    // DecodeAt builds at most 21 bits, so no decoded character can equal this value.
    const std::uint32_t none = 0xFFFFFFFF;  // "no code point": before the start, after the end
    StateSet current(program.size()), next(program.size());
    std::vector<std::uint32_t> stack;
    bool matched = false;

    // Adds `start` and every state reachable from it without reading, given the code points
    // on either side of the position.
    auto follow = [&](StateSet& set, std::uint32_t start, std::uint32_t before,
                      std::uint32_t after) {
        stack.push_back(start);
        while (!stack.empty()) {
            std::uint32_t s = stack.back();
            stack.pop_back();
            // Also what ends the walk when a repeat can match nothing: the SPLIT and JUMP of
            // "(a*)*" form a cycle that reads no character.
            if (set.Contains(s)) continue;
            set.Insert(s);
            const Inst& inst = program[s];
            switch (inst.op) {
                case Op::JUMP:
                    stack.push_back(inst.x);
                    break;
                case Op::SPLIT:
                    // The order of the two pushes does not affect the result, since both branches
                    // join the set and only the existence of a match counts.
                    stack.push_back(inst.y);
                    stack.push_back(inst.x);
                    break;
                case Op::ASSERT: {
                    bool holds = false;
                    bool wordBefore = before != none && IsWordChar(before);
                    bool wordAfter = after != none && IsWordChar(after);
                    switch (inst.assertion) {
                        case Assertion::BEGIN:
                            holds = before == none;
                            break;
                        case Assertion::END:
                            holds = after == none;
                            break;
                        case Assertion::WORD_BOUNDARY:
                            holds = wordBefore != wordAfter;
                            break;
                        case Assertion::NOT_WORD_BOUNDARY:
                            holds = wordBefore == wordAfter;
                            break;
                    }
                    // An assertion reads nothing, so the next instruction is alive at this same
                    // position. If it fails, the path ends here.
                    if (holds) stack.push_back(s + 1);
                    break;
                }
                case Op::MATCH:
                    matched = true;
                    break;
                default:
                    break;
            }
        }
    };

    std::size_t pos = 0;
    std::uint32_t before = none;
    std::uint32_t here = none;
    std::size_t nextPos = pos;
    if (pos < text.size()) here = DecodeAt(text, &nextPos);
    // Covers matches that read no character. On an empty text both neighbours are `none`, so "^$"
    // succeeds here and the loop below never runs.
    follow(current, 0, before, here);
    while (!matched && here != none) {
        std::size_t afterPos = nextPos;
        std::uint32_t after = none;
        // One code point of look-ahead is needed because '$' and \b at the new position depend on
        // what comes after it.
        if (afterPos < text.size()) after = DecodeAt(text, &afterPos);
        next.Clear();
        for (std::uint32_t i = 0; i < current.Size() && !matched; ++i) {
            std::uint32_t s = current[i];
            const Inst& inst = program[s];
            bool takes = false;
            switch (inst.op) {
                case Op::CHAR:
                    takes = (foldCase ? LowerAscii(here) : here) == inst.ch;
                    break;
                case Op::ANY:
                    takes = here != '\n';
                    break;
                case Op::CLASS:
                    takes = ClassHas(classes[inst.x], here);
                    break;
                // Jumps, splits and assertions were already followed when they were added, and
                // they read no character.
                default:
                    break;
            }
            // The new position lies between `here` and `after`, so these are the neighbours its
            // assertions must see.
            if (takes) follow(next, s + 1, here, after);
        }
        // Starting the program afresh at each position lets a match begin anywhere in the text. An
        // anchored program skips this, as its '^' would fail everywhere but at the start.
        if (!anchored && !matched) follow(next, 0, here, after);
        std::swap(current, next);
        // Only an anchored program can get here with an empty set, since otherwise state 0 was
        // just added. No path is left, so the rest of the text need not be read.
        if (current.Size() == 0) return false;
        before = here;
        here = after;
        nextPos = afterPos;
    }
    return matched;
}

}  // namespace server
