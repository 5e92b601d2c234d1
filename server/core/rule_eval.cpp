// Running compiled rule expressions. Values are small tagged records; strings that come from
// the rules, the caller or the path are borrowed rather than copied, and snapshots are a tree
// and a path that is read only when a method asks for the data.

#include <cmath>
#include <cstdint>

#include "server/core/rule_expr.h"

namespace server {

RuleEnv::RuleEnv(const RuleContext& ctx, const RuleTree& before, const RuleTree& after)
    : ctx(ctx), before(before), after(after) {}

void RuleEnv::SetNode(const Path& nodePath, std::size_t nodeLength, const Json* node) {
    path = &nodePath;
    length = nodeLength;
    afterNode = node;
}

const Json& RuleEnv::Read(const RuleTree& tree, const Path& at) {
    for (Cached& c : cache)
        if (c.tree == &tree && c.path == at) return c.value;
    Cached& slot = cache[nextSlot];
    nextSlot = (nextSlot + 1) % kCacheSize;
    slot.tree = &tree;
    slot.path = at;
    slot.value = tree.At(at);
    return slot.value;
}

bool RuleEnv::Exists(const RuleTree& tree, const Path& at) {
    for (const Cached& c : cache)
        if (c.tree == &tree && c.path == at) return !c.value.is_null();
    return tree.Exists(at);
}

namespace {

struct Value {
    enum class Kind : std::uint8_t { NUL, BOOLEAN, NUMBER, STRING, SNAPSHOT, AUTH, OBJECT };
    Kind kind = Kind::NUL;
    bool boolean = false;
    bool isInteger = false;
    bool ownsText = false;
    bool ownsPath = false;
    std::int64_t integer = 0;
    double number = 0;
    std::string_view borrowed;
    std::string owned;
    // A snapshot is `tree` at the first `length` keys of `base`, or at `ownPath` once child()
    // or parent() moved it.
    const RuleTree* tree = nullptr;
    const Path* base = nullptr;
    std::size_t length = 0;
    Path ownPath;

    std::string_view Text() const { return ownsText ? std::string_view(owned) : borrowed; }

    void SetBoolean(bool b) {
        kind = Kind::BOOLEAN;
        boolean = b;
    }
    void SetInteger(std::int64_t i) {
        kind = Kind::NUMBER;
        isInteger = true;
        integer = i;
        number = static_cast<double>(i);
    }
    bool SetDouble(double d) {
        if (!std::isfinite(d)) return false;
        kind = Kind::NUMBER;
        isInteger = false;
        number = d;
        return true;
    }
    void Borrow(std::string_view s) {
        kind = Kind::STRING;
        ownsText = false;
        borrowed = s;
    }
    void Own(std::string s) {
        kind = Kind::STRING;
        ownsText = true;
        owned = std::move(s);
    }
    // From a node in export form; priorities are not part of the value.
    void FromJson(const Json& exported) {
        const Json& v = Unwrapped(exported);
        switch (v.type()) {
            case Json::value_t::boolean:
                SetBoolean(v.get<bool>());
                break;
            case Json::value_t::number_integer:
                SetInteger(v.get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                if (v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
                    SetInteger(static_cast<std::int64_t>(v.get<std::uint64_t>()));
                else
                    SetDouble(static_cast<double>(v.get<std::uint64_t>()));
                break;
            case Json::value_t::number_float:
                if (!SetDouble(v.get<double>())) kind = Kind::NUL;
                break;
            case Json::value_t::string:
                Own(v.get<std::string>());
                break;
            case Json::value_t::object:
            case Json::value_t::array:
                kind = Kind::OBJECT;
                break;
            default:
                kind = Kind::NUL;
                break;
        }
    }
};

// Negative, zero or positive as a is below, equal to or above b; both are numbers.
int CompareNumbers(const Value& a, const Value& b) {
    if (a.isInteger && b.isInteger) return a.integer < b.integer ? -1 : a.integer > b.integer;
    // long double holds every int64 exactly, so mixed comparisons do not round.
    long double x = a.isInteger ? static_cast<long double>(a.integer) : a.number;
    long double y = b.isInteger ? static_cast<long double>(b.integer) : b.number;
    return x < y ? -1 : x > y;
}

void AppendNumber(std::string& s, const Value& v) {
    if (v.isInteger) {
        s += std::to_string(v.integer);
    } else if (v.number == std::floor(v.number) && std::fabs(v.number) < 1e15) {
        s += std::to_string(static_cast<std::int64_t>(v.number));
    } else {
        s += Json(v.number).dump();
    }
}

// How `+` shows a scalar beside a string, as JavaScript does.
bool AppendScalar(std::string& s, const Value& v) {
    switch (v.kind) {
        case Value::Kind::STRING:
            s += v.Text();
            return true;
        case Value::Kind::NUMBER:
            AppendNumber(s, v);
            return true;
        case Value::Kind::BOOLEAN:
            s += v.boolean ? "true" : "false";
            return true;
        case Value::Kind::NUL:
            s += "null";
            return true;
        default:
            return false;
    }
}

std::size_t CodePoints(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

class RuleExprEvaluator {
  public:
    RuleExprEvaluator(const RuleExpr& expr, RuleEnv& env) : expr(expr), env(env) {}

    // False when the expression fails while it runs.
    bool Eval(std::int32_t index, Value& out) {
        const RuleExpr::Node& n = expr.nodes[static_cast<std::size_t>(index)];
        using Op = RuleExpr::Op;
        using Kind = Value::Kind;
        switch (n.op) {
            case Op::NUL:
                out.kind = Kind::NUL;
                return true;
            case Op::BOOLEAN:
                out.SetBoolean(n.boolean);
                return true;
            case Op::NUMBER:
                if (n.isInteger)
                    out.SetInteger(n.integer);
                else
                    out.SetDouble(n.number);
                return true;
            case Op::STRING:
                out.Borrow(n.text);
                return true;
            case Op::AUTH:
                out.kind = env.ctx.auth.Anonymous() ? Kind::NUL : Kind::AUTH;
                return true;
            case Op::NOW:
                out.SetInteger(env.ctx.nowMs);
                return true;
            case Op::ROOT:
                SetSnapshot(out, env.before, 0);
                return true;
            case Op::DATA:
                SetSnapshot(out, env.before, env.length);
                return true;
            case Op::NEW_DATA:
                SetSnapshot(out, env.after, env.length);
                return true;
            case Op::CAPTURE:
                if (n.index >= env.length) return false;
                out.Borrow((*env.path)[n.index]);
                return true;
            case Op::NOT:
                if (!Eval(n.a, out) || out.kind != Kind::BOOLEAN) return false;
                out.boolean = !out.boolean;
                return true;
            case Op::NEGATE:
                if (!Eval(n.a, out) || out.kind != Kind::NUMBER) return false;
                if (out.isInteger && out.integer != INT64_MIN) {
                    out.SetInteger(-out.integer);
                    return true;
                }
                return out.SetDouble(-out.number);
            case Op::AND:
            case Op::OR: {
                if (!Eval(n.a, out) || out.kind != Kind::BOOLEAN) return false;
                if (out.boolean == (n.op == Op::OR)) return true;
                return Eval(n.b, out) && out.kind == Kind::BOOLEAN;
            }
            case Op::CONDITION:
                if (!Eval(n.a, out) || out.kind != Kind::BOOLEAN) return false;
                return Eval(out.boolean ? n.b : n.c, out);
            case Op::EQUAL:
            case Op::NOT_EQUAL: {
                Value right;
                if (!Eval(n.a, out) || !Eval(n.b, right)) return false;
                bool equal;
                if (!Equal(out, right, &equal)) return false;
                out.SetBoolean(equal == (n.op == Op::EQUAL));
                return true;
            }
            case Op::LESS:
            case Op::LESS_EQUAL:
            case Op::GREATER:
            case Op::GREATER_EQUAL: {
                Value right;
                if (!Eval(n.a, out) || !Eval(n.b, right)) return false;
                int order;
                if (out.kind == Kind::NUMBER && right.kind == Kind::NUMBER)
                    order = CompareNumbers(out, right);
                else if (out.kind == Kind::STRING && right.kind == Kind::STRING)
                    order = out.Text().compare(right.Text());
                else
                    return false;
                bool result = n.op == Op::LESS         ? order < 0
                              : n.op == Op::LESS_EQUAL ? order <= 0
                              : n.op == Op::GREATER    ? order > 0
                                                       : order >= 0;
                out.SetBoolean(result);
                return true;
            }
            case Op::ADD:
            case Op::SUBTRACT:
            case Op::MULTIPLY:
            case Op::DIVIDE:
            case Op::MODULO: {
                Value right;
                if (!Eval(n.a, out) || !Eval(n.b, right)) return false;
                return Arithmetic(n.op, out, right);
            }
            case Op::UID:
                if (!Eval(n.a, out) || out.kind != Kind::AUTH) return false;
                out.Borrow(env.ctx.auth.uid);
                return true;
            case Op::LENGTH:
                if (!Eval(n.a, out) || out.kind != Kind::STRING) return false;
                out.SetInteger(static_cast<std::int64_t>(CodePoints(out.Text())));
                return true;
            case Op::CONTAINS:
            case Op::BEGINS_WITH:
            case Op::ENDS_WITH: {
                Value arg;
                if (!Eval(n.a, out) || out.kind != Kind::STRING) return false;
                if (!Eval(n.b, arg) || arg.kind != Kind::STRING) return false;
                std::string_view s = out.Text(), t = arg.Text();
                bool result = n.op == Op::CONTAINS ? s.find(t) != std::string_view::npos
                              : n.op == Op::BEGINS_WITH
                                  ? s.substr(0, t.size()) == t
                                  : s.size() >= t.size() && s.substr(s.size() - t.size()) == t;
                out.SetBoolean(result);
                return true;
            }
            case Op::TO_LOWER_CASE:
            case Op::TO_UPPER_CASE: {
                if (!Eval(n.a, out) || out.kind != Kind::STRING) return false;
                std::string s(out.Text());
                for (char& c : s) {
                    if (n.op == Op::TO_LOWER_CASE && c >= 'A' && c <= 'Z') c += 'a' - 'A';
                    if (n.op == Op::TO_UPPER_CASE && c >= 'a' && c <= 'z') c -= 'a' - 'A';
                }
                out.Own(std::move(s));
                return true;
            }
            case Op::MATCHES:
                if (!Eval(n.a, out) || out.kind != Kind::STRING) return false;
                out.SetBoolean(expr.regexes[n.index]->Search(out.Text()));
                return true;
            default:
                return Snapshot(n, out);
        }
    }

  private:
    void SetSnapshot(Value& out, const RuleTree& tree, std::size_t length) {
        out.kind = Value::Kind::SNAPSHOT;
        out.tree = &tree;
        out.base = env.path;
        out.length = length;
        out.ownsPath = false;
    }

    const Path& PathOf(const Value& v) {
        if (v.ownsPath) return v.ownPath;
        if (v.base && v.length == v.base->size()) return *v.base;
        env.scratch.resize(v.length);
        for (std::size_t i = 0; i < v.length; ++i) env.scratch[i] = (*v.base)[i];
        return env.scratch;
    }

    bool IsCurrentAfterNode(const Value& v) const {
        return env.afterNode && v.tree == &env.after && !v.ownsPath && v.base == env.path &&
               v.length == env.length;
    }
    const Json& Read(const Value& v) {
        if (IsCurrentAfterNode(v)) return *env.afterNode;
        return env.Read(*v.tree, PathOf(v));
    }
    bool Exists(const Value& v) {
        if (IsCurrentAfterNode(v)) return !env.afterNode->is_null();
        return env.Exists(*v.tree, PathOf(v));
    }

    // Moves snapshot `v` to its own path, extended by the keys of `relative`.
    bool Descend(Value& v, std::string_view relative) {
        Path keys;
        if (!SplitRelativePath(relative, false, &keys, nullptr)) return false;
        if (!v.ownsPath) {
            v.ownPath = PathOf(v);
            v.ownsPath = true;
        }
        v.ownPath.insert(v.ownPath.end(), std::make_move_iterator(keys.begin()),
                         std::make_move_iterator(keys.end()));
        return true;
    }

    bool Snapshot(const RuleExpr::Node& n, Value& out) {
        using Op = RuleExpr::Op;
        using Kind = Value::Kind;
        if (!Eval(n.a, out) || out.kind != Kind::SNAPSHOT) return false;
        switch (n.op) {
            case Op::VAL: {
                const Json& node = Read(out);
                out.FromJson(node);
                return true;
            }
            case Op::EXISTS:
                out.SetBoolean(Exists(out));
                return true;
            case Op::IS_NUMBER:
            case Op::IS_STRING:
            case Op::IS_BOOLEAN: {
                const Json& v = Unwrapped(Read(out));
                out.SetBoolean(n.op == Op::IS_NUMBER   ? v.is_number()
                               : n.op == Op::IS_STRING ? v.is_string()
                                                       : v.is_boolean());
                return true;
            }
            case Op::GET_PRIORITY: {
                const Json& node = Read(out);
                Json priority = PriorityOf(node);
                out.FromJson(priority);
                return true;
            }
            case Op::CHILD: {
                Value arg;
                if (!Eval(n.b, arg) || arg.kind != Kind::STRING) return false;
                return Descend(out, arg.Text());
            }
            case Op::PARENT:
                if (out.ownsPath) {
                    if (out.ownPath.empty()) return false;
                    out.ownPath.pop_back();
                } else {
                    if (out.length == 0) return false;
                    --out.length;
                }
                return true;
            case Op::HAS_CHILD: {
                Value arg;
                if (!Eval(n.b, arg) || arg.kind != Kind::STRING) return false;
                if (!Descend(out, arg.Text())) return false;
                out.SetBoolean(Exists(out));
                return true;
            }
            case Op::HAS_CHILDREN: {
                if (!n.boolean) {
                    const Json& node = Read(out);
                    out.SetBoolean(node.is_object() && !node.contains(".value"));
                    return true;
                }
                bool all = true;
                for (std::uint32_t i = 0; i < n.count && all; ++i) {
                    Value name, child = out;
                    if (!Eval(expr.lists[n.first + i], name) || name.kind != Kind::STRING)
                        return false;
                    if (!Descend(child, name.Text())) return false;
                    all = Exists(child);
                }
                out.SetBoolean(all);
                return true;
            }
            default:
                return false;
        }
    }

    static bool Equal(const Value& a, const Value& b, bool* equal) {
        using Kind = Value::Kind;
        if (a.kind == Kind::NUL || b.kind == Kind::NUL) {
            *equal = a.kind == b.kind;
            return true;
        }
        for (const Value* v : {&a, &b})
            if (v->kind == Kind::SNAPSHOT || v->kind == Kind::AUTH || v->kind == Kind::OBJECT)
                return false;
        if (a.kind != b.kind) {
            *equal = false;
        } else if (a.kind == Kind::BOOLEAN) {
            *equal = a.boolean == b.boolean;
        } else if (a.kind == Kind::STRING) {
            *equal = a.Text() == b.Text();
        } else {
            *equal = CompareNumbers(a, b) == 0;
        }
        return true;
    }

    static bool Arithmetic(RuleExpr::Op op, Value& left, const Value& right) {
        using Op = RuleExpr::Op;
        using Kind = Value::Kind;
        if (op == Op::ADD && (left.kind == Kind::STRING || right.kind == Kind::STRING)) {
            std::string s;
            if (!AppendScalar(s, left) || !AppendScalar(s, right)) return false;
            if (s.size() > RuleExpr::kMaxStringBytes) return false;
            left.Own(std::move(s));
            return true;
        }
        if (left.kind != Kind::NUMBER || right.kind != Kind::NUMBER) return false;
        if (left.isInteger && right.isInteger) {
            std::int64_t a = left.integer, b = right.integer, r = 0;
            bool exact = false;
            switch (op) {
                case Op::ADD:
                    exact = !__builtin_add_overflow(a, b, &r);
                    break;
                case Op::SUBTRACT:
                    exact = !__builtin_sub_overflow(a, b, &r);
                    break;
                case Op::MULTIPLY:
                    exact = !__builtin_mul_overflow(a, b, &r);
                    break;
                case Op::DIVIDE:
                    if (b == 0) return false;
                    exact = !(a == INT64_MIN && b == -1) && a % b == 0;
                    if (exact) r = a / b;
                    break;
                case Op::MODULO:
                    if (b == 0) return false;
                    exact = true;
                    r = b == -1 ? 0 : a % b;
                    break;
                default:
                    return false;
            }
            if (exact) {
                left.SetInteger(r);
                return true;
            }
        }
        double a = left.number, b = right.number;
        switch (op) {
            case Op::ADD:
                return left.SetDouble(a + b);
            case Op::SUBTRACT:
                return left.SetDouble(a - b);
            case Op::MULTIPLY:
                return left.SetDouble(a * b);
            case Op::DIVIDE:
                return b != 0 && left.SetDouble(a / b);
            case Op::MODULO:
                return b != 0 && left.SetDouble(std::fmod(a, b));
            default:
                return false;
        }
    }

    const RuleExpr& expr;
    RuleEnv& env;
};

bool RuleExpr::Evaluate(RuleEnv& env) const {
    if (nodes.size() == 1 && nodes[0].op == Op::BOOLEAN) return nodes[0].boolean;
    RuleExprEvaluator evaluator(*this, env);
    Value result;
    return evaluator.Eval(root, result) && result.kind == Value::Kind::BOOLEAN && result.boolean;
}

}  // namespace server
