#pragma once
// One expression of the rules language (see rules.h), compiled once into a flat list of nodes
// and evaluated against the data a check reads through RuleTree. Names are resolved when the
// expression is compiled: an unknown name, property or method is a compile error, so a typo in
// a rules file is found when the server loads it rather than when a player is refused.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/rule_regex.h"
#include "server/core/rules.h"

namespace server {

// What one check gives its expressions: who asks, the trees before and after the write, and the
// node the rule sits at. It also remembers the last few nodes read, because rules tend to ask
// for the same node several times (`newData.isNumber() && newData.val() >= 0`). One per check,
// used by one thread.
class RuleEnv {
  public:
    RuleEnv(const RuleContext& ctx, const RuleTree& before, const RuleTree& after);

    // Puts data and newData at the first `length` keys of `path`, which must outlive the
    // evaluations made there; captures read their keys from it too. `afterNode`, when the caller
    // holds it, is the after tree's node at that place and spares reading it again.
    void SetNode(const Path& path, std::size_t length, const Json* afterNode = nullptr);

    // Reads for the evaluator: the node of `tree` at `path` (cached), and whether it exists.
    const Json& Read(const RuleTree& tree, const Path& path);
    bool Exists(const RuleTree& tree, const Path& path);

    const RuleContext& ctx;
    const RuleTree& before;
    const RuleTree& after;
    const Path* path = nullptr;
    std::size_t length = 0;
    const Json* afterNode = nullptr;
    Path scratch;  // a path buffer reused for snapshots above the current node

  private:
    struct Cached {
        const RuleTree* tree = nullptr;
        Path path;
        Json value;
    };
    static constexpr std::size_t kCacheSize = 4;
    Cached cache[kCacheSize];
    std::size_t nextSlot = 0;
};

class RuleExpr {
  public:
    // Compiles `text`. `captures[d]` names the "$capture" bound by the d-th key of the node's
    // path ("" where that key is literal); the rule sits captures.size() keys below the root.
    // Null with *error filled (without a line: the caller knows where the text came from).
    static std::unique_ptr<RuleExpr> Compile(std::string_view text,
                                             const std::vector<std::string>& captures,
                                             std::string* error);
    // A rule given as a JSON boolean.
    static std::unique_ptr<RuleExpr> Constant(bool value);

    // Whether the expression is true at the node `env` is set to. Errors while it runs make it
    // false.
    bool Evaluate(RuleEnv& env) const;

    // The source text, for verdicts ("validate failed at /a: newData.isNumber()").
    const std::string& Text() const { return text; }

    // Limits that keep a hostile rules file from exhausting the stack or the CPU.
    static constexpr int kMaxDepth = 64;
    static constexpr std::size_t kMaxNodes = 2000;
    static constexpr std::size_t kMaxStringBytes = 64u << 10;  // strings built by + and case maps

    enum class Op : std::uint8_t {
        NUL,
        BOOLEAN,
        NUMBER,
        STRING,
        AUTH,
        NOW,
        ROOT,
        DATA,
        NEW_DATA,
        CAPTURE,
        NOT,
        NEGATE,
        AND,
        OR,
        EQUAL,
        NOT_EQUAL,
        LESS,
        LESS_EQUAL,
        GREATER,
        GREATER_EQUAL,
        ADD,
        SUBTRACT,
        MULTIPLY,
        DIVIDE,
        MODULO,
        CONDITION,
        UID,
        LENGTH,
        VAL,
        EXISTS,
        CHILD,
        PARENT,
        HAS_CHILD,
        HAS_CHILDREN,
        IS_NUMBER,
        IS_STRING,
        IS_BOOLEAN,
        GET_PRIORITY,
        CONTAINS,
        BEGINS_WITH,
        ENDS_WITH,
        TO_LOWER_CASE,
        TO_UPPER_CASE,
        MATCHES,
    };
    struct Node {
        Op op = Op::NUL;
        bool boolean = false;    // BOOLEAN; HAS_CHILDREN: a list of names was given
        bool isInteger = false;  // NUMBER
        std::int64_t integer = 0;
        double number = 0;
        std::string text;  // STRING
        // Operands; a method's receiver is `a` and its argument `b`, CONDITION is a ? b : c.
        std::int32_t a = -1, b = -1, c = -1;
        std::uint32_t index = 0;             // CAPTURE: the key's depth; MATCHES: the regex
        std::uint32_t first = 0, count = 0;  // HAS_CHILDREN: its names in `lists`
    };

  private:
    friend class RuleExprParser;
    friend class RuleExprEvaluator;
    RuleExpr() = default;

    std::string text;
    std::vector<Node> nodes;
    std::vector<std::int32_t> lists;
    std::vector<std::unique_ptr<RuleRegex>> regexes;
    std::int32_t root = -1;
};

}  // namespace server
