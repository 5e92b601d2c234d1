// Compiling rule expressions: a lexer and a recursive-descent parser with JavaScript's
// precedence, names resolved and receivers typed as the nodes are made.

#include "server/core/rule_expr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace server {

// What the compiler knows about a node's value before it runs. Snapshot methods need a
// snapshot and string members need something that may be a string, so `data.length` or
// `auth.val()` fail when the rules load; values read from the data are only known at run time.
enum class StaticType : std::uint8_t { ANY, SNAPSHOT, STRING, NUMBER, BOOLEAN, NUL, AUTH };

class RuleExprParser {
  public:
    RuleExprParser(std::string_view text, const std::vector<std::string>& captures, RuleExpr* out)
        : text(text), captures(captures), out(out) {}

    bool Run(std::string* error) {
        Advance();
        std::int32_t root = Expression();
        if (root >= 0 && tok.kind != Kind::END) root = Fail(Unexpected(tok));
        if (root >= 0 && !MayBeBoolean(TypeOf(root)))
            root = Fail("a rule must be a boolean expression");
        if (root < 0) {
            *error = why;
            return false;
        }
        out->root = root;
        return true;
    }

  private:
    using Op = RuleExpr::Op;
    enum class Kind { END, NAME, NUMBER, STRING, PUNCT, BAD };
    struct Token {
        Kind kind = Kind::END;
        std::size_t start = 0, end = 0;
        std::string value;  // a name, a decoded string, an operator, or why the token is bad
    };

    // ---- lexer ----

    static bool NameStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    }
    static bool NameChar(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    void SkipSpace() {
        while (pos < text.size() &&
               (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
            ++pos;
    }

    void Advance() {
        SkipSpace();
        tok = Token{};
        tok.start = pos;
        if (pos >= text.size()) {
            tok.kind = Kind::END;
            tok.end = pos;
            return;
        }
        char c = text[pos];
        if (NameStart(c)) {
            while (pos < text.size() && NameChar(text[pos])) ++pos;
            tok.kind = Kind::NAME;
            tok.value = std::string(text.substr(tok.start, pos - tok.start));
        } else if (Digit(c)) {
            LexNumber();
        } else if (c == '\'' || c == '"') {
            LexString(c);
        } else {
            static const char* const kOperators[] = {
                "===", "!==", "==", "!=", "<=", ">=", "&&", "||", "!", "<", ">", "+",
                "-",   "*",   "/",  "%",  "(",  ")",  "[",  "]",  ",", ".", "?", ":"};
            for (const char* op : kOperators) {
                std::string_view o(op);
                if (text.substr(pos, o.size()) == o) {
                    pos += o.size();
                    tok.kind = Kind::PUNCT;
                    tok.value = std::string(o);
                    tok.end = pos;
                    return;
                }
            }
            tok.kind = Kind::BAD;
            if (c == '=')
                tok.value = "'=' is not an operator (comparisons are written == or ===)";
            else if (c == '&' || c == '|')
                tok.value = std::string("'") + c +
                            "' is not an operator (logical operators are written && and ||)";
            else
                tok.value = std::string("unexpected character '") + c + "'";
            ++pos;
        }
        tok.end = pos;
    }

    void LexNumber() {
        std::size_t start = pos;
        while (pos < text.size() && Digit(text[pos])) ++pos;
        if (pos + 1 < text.size() && text[pos] == '.' && Digit(text[pos + 1])) {
            ++pos;
            while (pos < text.size() && Digit(text[pos])) ++pos;
        }
        if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
            std::size_t save = pos++;
            if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
            if (pos < text.size() && Digit(text[pos])) {
                while (pos < text.size() && Digit(text[pos])) ++pos;
            } else {
                pos = save;
            }
        }
        if (pos < text.size() && NameChar(text[pos])) {
            while (pos < text.size() && NameChar(text[pos])) ++pos;
            tok.kind = Kind::BAD;
            tok.value = "bad number '" + std::string(text.substr(start, pos - start)) + "'";
            return;
        }
        tok.kind = Kind::NUMBER;
        tok.value = std::string(text.substr(start, pos - start));
    }

    static void AppendUtf8(std::string& s, char32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    void LexString(char quote) {
        ++pos;
        std::string value;
        auto bad = [&](std::string why) {
            tok.kind = Kind::BAD;
            tok.value = std::move(why);
        };
        for (;;) {
            if (pos >= text.size()) return bad("unterminated string");
            char c = text[pos++];
            if (c == quote) break;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (pos >= text.size()) return bad("unterminated string");
            char e = text[pos++];
            switch (e) {
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case '\\':
                case '\'':
                case '"':
                case '/':
                    value += e;
                    break;
                case 'u': {
                    char32_t cp = 0;
                    for (int k = 0; k < 4; ++k) {
                        char h = pos < text.size() ? text[pos] : '\0';
                        int d = Digit(h)                 ? h - '0'
                                : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                         : -1;
                        if (d < 0) return bad("\\u in a string needs four hex digits");
                        cp = cp * 16 + static_cast<char32_t>(d);
                        ++pos;
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF)
                        return bad("\\u in a string may not name a surrogate");
                    AppendUtf8(value, cp);
                    break;
                }
                default:
                    return bad(std::string("unknown escape \\") + e + " in a string");
            }
        }
        tok.kind = Kind::STRING;
        tok.value = std::move(value);
    }

    // A /pattern/flags literal starting at `pos`, read in place of ordinary tokens because
    // its slashes are not division.
    bool LexRegex(std::string* pattern, std::string* flags) {
        SkipSpace();
        if (pos >= text.size() || text[pos] != '/') return false;
        std::size_t start = ++pos;
        bool inClass = false;
        for (;;) {
            if (pos >= text.size() || text[pos] == '\n') return false;
            char c = text[pos];
            if (c == '\\') {
                pos += 2;
                continue;
            }
            if (c == '[') inClass = true;
            if (c == ']') inClass = false;
            if (c == '/' && !inClass) break;
            ++pos;
        }
        *pattern = std::string(text.substr(start, pos - start));
        ++pos;
        std::size_t flagStart = pos;
        while (pos < text.size() && NameChar(text[pos])) ++pos;
        *flags = std::string(text.substr(flagStart, pos - flagStart));
        return true;
    }

    // ---- parser ----

    std::int32_t Fail(std::string reason) {
        if (why.empty()) why = std::move(reason);
        return -1;
    }
    std::string Column(std::size_t at) const { return " at column " + std::to_string(at + 1); }
    std::string Describe(const Token& t) const {
        switch (t.kind) {
            case Kind::END:
                return "end of the expression";
            case Kind::BAD:
                return t.value + Column(t.start);
            case Kind::STRING:
                return "string" + Column(t.start);
            default:
                return "'" + t.value + "'" + Column(t.start);
        }
    }
    std::string Unexpected(const Token& t) const {
        return t.kind == Kind::BAD ? Describe(t) : "unexpected " + Describe(t);
    }
    bool Is(const char* punct) const { return tok.kind == Kind::PUNCT && tok.value == punct; }
    bool Expect(const char* punct) {
        if (Is(punct)) {
            Advance();
            return true;
        }
        Fail(std::string("expected '") + punct + "' but found " + Describe(tok));
        return false;
    }

    StaticType TypeOf(std::int32_t node) const { return types[static_cast<std::size_t>(node)]; }

    std::int32_t Add(RuleExpr::Node node, StaticType type) {
        int height = 1;
        for (std::int32_t k : {node.a, node.b, node.c})
            if (k >= 0) height = std::max(height, heights[static_cast<std::size_t>(k)] + 1);
        for (std::uint32_t i = 0; i < node.count; ++i)
            height =
                std::max(height, heights[static_cast<std::size_t>(out->lists[node.first + i])] + 1);
        if (height > RuleExpr::kMaxDepth * 4) return Fail("the expression is nested too deeply");
        if (out->nodes.size() >= RuleExpr::kMaxNodes) return Fail("the expression is too long");
        out->nodes.push_back(std::move(node));
        heights.push_back(height);
        types.push_back(type);
        return static_cast<std::int32_t>(out->nodes.size() - 1);
    }
    std::int32_t Make(Op op, StaticType type, std::int32_t a = -1, std::int32_t b = -1,
                      std::int32_t c = -1) {
        RuleExpr::Node n;
        n.op = op;
        n.a = a;
        n.b = b;
        n.c = c;
        return Add(std::move(n), type);
    }

    // Guards every path by which the parser calls itself, so nesting cannot exhaust the stack.
    struct DepthGuard {
        explicit DepthGuard(int& depth) : depth(depth) { ++depth; }
        ~DepthGuard() { --depth; }
        int& depth;
    };

    std::int32_t Expression() {
        DepthGuard guard(depth);
        if (depth > RuleExpr::kMaxDepth) return Fail("the expression is nested too deeply");
        std::int32_t cond = Or();
        if (cond < 0 || !Is("?")) return cond;
        if (!MayBeBoolean(TypeOf(cond))) return Fail("the condition before '?' must be a boolean");
        Advance();
        std::int32_t yes = Expression();
        if (yes < 0 || !Expect(":")) return -1;
        std::int32_t no = Expression();
        if (no < 0) return -1;
        StaticType t = TypeOf(yes) == TypeOf(no) ? TypeOf(yes) : StaticType::ANY;
        return Make(Op::CONDITION, t, cond, yes, no);
    }

    // One level of left-associative binary operators.
    template <typename Next>
    std::int32_t Binary(Next next, std::initializer_list<std::pair<const char*, Op>> ops) {
        std::int32_t left = (this->*next)();
        while (left >= 0) {
            const std::pair<const char*, Op>* found = nullptr;
            for (const auto& op : ops)
                if (Is(op.first)) found = &op;
            if (!found) break;
            Advance();
            std::int32_t right = (this->*next)();
            if (right < 0) return -1;
            if (!CheckOperands(found->first, found->second, left, right)) return -1;
            left = Make(found->second, ResultType(found->second, left, right), left, right);
        }
        return left;
    }

    // Snapshots only answer through their methods, and && || need something that may be a
    // boolean: `data == null` or `auth && ...` are mistakes the author should hear about.
    bool CheckOperands(const char* text, Op op, std::int32_t left, std::int32_t right) {
        for (std::int32_t side : {left, right}) {
            StaticType t = TypeOf(side);
            if (t == StaticType::SNAPSHOT) {
                Fail(std::string("a snapshot cannot be an operand of '") + text +
                     "'; compare its val() or ask exists()");
                return false;
            }
            if ((op == Op::AND || op == Op::OR) && !MayBeBoolean(t)) {
                Fail(std::string("the operands of '") + text + "' must be booleans");
                return false;
            }
        }
        return true;
    }
    static bool MayBeBoolean(StaticType t) {
        return t == StaticType::BOOLEAN || t == StaticType::ANY;
    }

    StaticType ResultType(Op op, std::int32_t left, std::int32_t right) const {
        switch (op) {
            case Op::ADD:
                if (TypeOf(left) == StaticType::NUMBER && TypeOf(right) == StaticType::NUMBER)
                    return StaticType::NUMBER;
                if (TypeOf(left) == StaticType::STRING || TypeOf(right) == StaticType::STRING)
                    return StaticType::STRING;
                return StaticType::ANY;
            case Op::SUBTRACT:
            case Op::MULTIPLY:
            case Op::DIVIDE:
            case Op::MODULO:
                return StaticType::NUMBER;
            default:
                return StaticType::BOOLEAN;
        }
    }

    std::int32_t Or() { return Binary(&RuleExprParser::And, {{"||", Op::OR}}); }
    std::int32_t And() { return Binary(&RuleExprParser::Equality, {{"&&", Op::AND}}); }
    std::int32_t Equality() {
        return Binary(
            &RuleExprParser::Relational,
            {{"==", Op::EQUAL}, {"===", Op::EQUAL}, {"!=", Op::NOT_EQUAL}, {"!==", Op::NOT_EQUAL}});
    }
    std::int32_t Relational() {
        return Binary(&RuleExprParser::Additive, {{"<", Op::LESS},
                                                  {"<=", Op::LESS_EQUAL},
                                                  {">", Op::GREATER},
                                                  {">=", Op::GREATER_EQUAL}});
    }
    std::int32_t Additive() {
        return Binary(&RuleExprParser::Multiplicative, {{"+", Op::ADD}, {"-", Op::SUBTRACT}});
    }
    std::int32_t Multiplicative() {
        return Binary(&RuleExprParser::Unary,
                      {{"*", Op::MULTIPLY}, {"/", Op::DIVIDE}, {"%", Op::MODULO}});
    }

    std::int32_t Unary() {
        DepthGuard guard(depth);
        if (depth > RuleExpr::kMaxDepth) return Fail("the expression is nested too deeply");
        if (Is("!") || Is("-")) {
            bool negate = Is("-");
            Advance();
            std::int32_t operand = Unary();
            if (operand < 0) return -1;
            StaticType t = TypeOf(operand);
            if (negate ? (t != StaticType::NUMBER && t != StaticType::ANY) : !MayBeBoolean(t))
                return Fail(negate ? "unary '-' needs a number" : "'!' needs a boolean");
            return negate ? Make(Op::NEGATE, StaticType::NUMBER, operand)
                          : Make(Op::NOT, StaticType::BOOLEAN, operand);
        }
        return Postfix();
    }

    std::int32_t Primary() {
        Token t = tok;
        switch (t.kind) {
            case Kind::NUMBER: {
                Advance();
                Json parsed = Json::parse(t.value, nullptr, false);
                RuleExpr::Node n;
                n.op = Op::NUMBER;
                if (parsed.is_number_integer() && !parsed.is_number_unsigned()) {
                    n.isInteger = true;
                    n.integer = parsed.get<std::int64_t>();
                    n.number = static_cast<double>(n.integer);
                } else if (parsed.is_number_unsigned() &&
                           parsed.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
                    n.isInteger = true;
                    n.integer = static_cast<std::int64_t>(parsed.get<std::uint64_t>());
                    n.number = static_cast<double>(n.integer);
                } else if (parsed.is_number()) {
                    n.number = parsed.get<double>();
                    if (!std::isfinite(n.number))
                        return Fail("number '" + t.value + "' is too large");
                } else {
                    return Fail("bad number '" + t.value + "'" + Column(t.start));
                }
                return Add(std::move(n), StaticType::NUMBER);
            }
            case Kind::STRING: {
                Advance();
                RuleExpr::Node n;
                n.op = Op::STRING;
                n.text = t.value;
                return Add(std::move(n), StaticType::STRING);
            }
            case Kind::NAME:
                Advance();
                return Name(t);
            case Kind::PUNCT:
                if (t.value == "(") {
                    Advance();
                    std::int32_t inner = Expression();
                    if (inner < 0 || !Expect(")")) return -1;
                    return inner;
                }
                break;
            default:
                break;
        }
        return Fail(Unexpected(t));
    }

    std::int32_t Name(const Token& t) {
        const std::string& name = t.value;
        if (name == "true" || name == "false") {
            RuleExpr::Node n;
            n.op = Op::BOOLEAN;
            n.boolean = name == "true";
            return Add(std::move(n), StaticType::BOOLEAN);
        }
        if (name == "null") return Make(Op::NUL, StaticType::NUL);
        if (name == "auth") return Make(Op::AUTH, StaticType::AUTH);
        if (name == "now") return Make(Op::NOW, StaticType::NUMBER);
        if (name == "root") return Make(Op::ROOT, StaticType::SNAPSHOT);
        if (name == "data") return Make(Op::DATA, StaticType::SNAPSHOT);
        if (name == "newData") return Make(Op::NEW_DATA, StaticType::SNAPSHOT);
        if (name[0] == '$') {
            for (std::size_t d = captures.size(); d-- > 0;) {
                if (captures[d] == name) {
                    RuleExpr::Node n;
                    n.op = Op::CAPTURE;
                    n.index = static_cast<std::uint32_t>(d);
                    return Add(std::move(n), StaticType::STRING);
                }
            }
            return Fail("unknown name '" + name + "' (no such capture on the way to this rule)");
        }
        return Fail("unknown name '" + name + "'");
    }

    struct Method {
        const char* name;
        Op op;
        bool onSnapshot;  // else on a string
        int minArgs, maxArgs;
        StaticType result;
    };

    static const Method* FindMethod(const std::string& name) {
        static const Method kMethods[] = {
            {"val", Op::VAL, true, 0, 0, StaticType::ANY},
            {"exists", Op::EXISTS, true, 0, 0, StaticType::BOOLEAN},
            {"child", Op::CHILD, true, 1, 1, StaticType::SNAPSHOT},
            {"parent", Op::PARENT, true, 0, 0, StaticType::SNAPSHOT},
            {"hasChild", Op::HAS_CHILD, true, 1, 1, StaticType::BOOLEAN},
            {"hasChildren", Op::HAS_CHILDREN, true, 0, 1, StaticType::BOOLEAN},
            {"isNumber", Op::IS_NUMBER, true, 0, 0, StaticType::BOOLEAN},
            {"isString", Op::IS_STRING, true, 0, 0, StaticType::BOOLEAN},
            {"isBoolean", Op::IS_BOOLEAN, true, 0, 0, StaticType::BOOLEAN},
            {"getPriority", Op::GET_PRIORITY, true, 0, 0, StaticType::ANY},
            {"contains", Op::CONTAINS, false, 1, 1, StaticType::BOOLEAN},
            {"beginsWith", Op::BEGINS_WITH, false, 1, 1, StaticType::BOOLEAN},
            {"endsWith", Op::ENDS_WITH, false, 1, 1, StaticType::BOOLEAN},
            {"toLowerCase", Op::TO_LOWER_CASE, false, 0, 0, StaticType::STRING},
            {"toUpperCase", Op::TO_UPPER_CASE, false, 0, 0, StaticType::STRING},
            {"matches", Op::MATCHES, false, 1, 1, StaticType::BOOLEAN},
        };
        for (const Method& m : kMethods)
            if (name == m.name) return &m;
        return nullptr;
    }

    static bool MayBeString(StaticType t) {
        return t == StaticType::STRING || t == StaticType::ANY;
    }

    std::int32_t Postfix() {
        std::int32_t node = Primary();
        while (node >= 0 && Is(".")) {
            Advance();
            if (tok.kind != Kind::NAME)
                return Fail("expected a name after '.' but found " + Describe(tok));
            Token name = tok;
            Advance();
            StaticType receiver = TypeOf(node);
            if (!Is("(")) {
                if (name.value == "uid") {
                    if (receiver != StaticType::AUTH)
                        return Fail("uid is a property of auth only" + Column(name.start));
                    node = Make(Op::UID, StaticType::STRING, node);
                } else if (name.value == "length") {
                    if (!MayBeString(receiver))
                        return Fail("length needs a string" + Column(name.start));
                    node = Make(Op::LENGTH, StaticType::NUMBER, node);
                } else if (FindMethod(name.value)) {
                    return Fail(name.value + " is a method: write " + name.value + "()" +
                                Column(name.start));
                } else {
                    return Fail("unknown property '" + name.value + "'");
                }
                continue;
            }
            const Method* method = FindMethod(name.value);
            if (!method) return Fail("unknown method '" + name.value + "'");
            if (method->onSnapshot && receiver != StaticType::SNAPSHOT)
                return Fail(name.value + "() needs a snapshot (root, data, newData)" +
                            Column(name.start));
            if (!method->onSnapshot && !MayBeString(receiver))
                return Fail(name.value + "() needs a string" + Column(name.start));
            node = Call(*method, node, name);
        }
        return node;
    }

    std::int32_t Call(const Method& method, std::int32_t receiver, const Token& name) {
        std::size_t argsAt = tok.end;  // just after '('
        RuleExpr::Node n;
        n.op = method.op;
        n.a = receiver;
        auto arity = [&]() {
            std::string count =
                method.minArgs == method.maxArgs
                    ? std::to_string(method.minArgs)
                    : std::to_string(method.minArgs) + " or " + std::to_string(method.maxArgs);
            return Fail(name.value + "() takes " + count + " argument" +
                        (method.maxArgs == 1 && method.minArgs == 1 ? "" : "s"));
        };
        if (method.op == Op::MATCHES) {
            pos = argsAt;
            std::string pattern, flags, error;
            if (!LexRegex(&pattern, &flags))
                return Fail("matches() takes a regular expression literal such as /^[a-z]+$/" +
                            Column(argsAt));
            auto re = RuleRegex::Compile(pattern, flags, &error);
            if (!re) return Fail(error);
            n.index = static_cast<std::uint32_t>(out->regexes.size());
            out->regexes.push_back(std::move(re));
            Advance();
            if (!Expect(")")) return -1;
            return Add(std::move(n), method.result);
        }
        Advance();
        std::vector<std::int32_t> args;
        bool list = false;
        if (!Is(")")) {
            for (;;) {
                if (method.op == Op::HAS_CHILDREN) {
                    if (!Is("["))
                        return Fail("hasChildren() takes a list of names such as ['a', 'b']");
                    list = true;
                    Advance();
                    std::vector<std::int32_t> names;
                    while (!Is("]")) {
                        std::int32_t e = Expression();
                        if (e < 0) return -1;
                        if (!MayBeString(TypeOf(e)))
                            return Fail("hasChildren() names must be strings");
                        names.push_back(e);
                        if (!Is(",")) break;
                        Advance();
                    }
                    if (!Expect("]")) return -1;
                    n.first = static_cast<std::uint32_t>(out->lists.size());
                    n.count = static_cast<std::uint32_t>(names.size());
                    out->lists.insert(out->lists.end(), names.begin(), names.end());
                    args.push_back(-1);
                } else {
                    std::int32_t e = Expression();
                    if (e < 0) return -1;
                    args.push_back(e);
                }
                if (!Is(",")) break;
                Advance();
            }
        }
        if (!Expect(")")) return -1;
        if (static_cast<int>(args.size()) < method.minArgs ||
            static_cast<int>(args.size()) > method.maxArgs)
            return arity();
        if (!args.empty() && args[0] >= 0) {
            if (!MayBeString(TypeOf(args[0])))
                return Fail(name.value + "() takes a string" + Column(argsAt));
            n.b = args[0];
        }
        n.boolean = list;
        return Add(std::move(n), method.result);
    }

    std::string_view text;
    const std::vector<std::string>& captures;
    RuleExpr* out;
    std::size_t pos = 0;
    Token tok;
    int depth = 0;
    std::string why;
    std::vector<int> heights;
    std::vector<StaticType> types;
};

std::unique_ptr<RuleExpr> RuleExpr::Compile(std::string_view text,
                                            const std::vector<std::string>& captures,
                                            std::string* error) {
    std::unique_ptr<RuleExpr> expr(new RuleExpr());
    expr->text = std::string(text);
    RuleExprParser parser(expr->text, captures, expr.get());
    if (!parser.Run(error)) return nullptr;
    return expr;
}

std::unique_ptr<RuleExpr> RuleExpr::Constant(bool value) {
    std::unique_ptr<RuleExpr> expr(new RuleExpr());
    expr->text = value ? "true" : "false";
    Node n;
    n.op = Op::BOOLEAN;
    n.boolean = value;
    expr->nodes.push_back(n);
    expr->root = 0;
    return expr;
}

}  // namespace server
