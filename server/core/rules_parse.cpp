// Reading a rules file. The JSON is first read into a small tree that remembers the line of
// every member, so that any fault found afterwards (a typo in an expression, a bad storage
// field) can name the line it is on.

#include <algorithm>
#include <iterator>

#include "server/core/rules_impl.h"

namespace server {
namespace {

// Turns the text of a rules file into the Rules::Impl that the checks in rules.cpp run on, in two
// passes. CountingIterator feeds characters to nlohmann's SAX parser and counts newlines in a
// LineCount, which LocatingSax reads at each event to stamp the Located tree it builds. Compiler
// then walks that tree, compiles the expressions and fills the rule nodes, index rules and storage
// rules. Both passes stop at their first fault by returning false up the call chain, and Parse
// then drops the partly filled Impl and hands out the message.
constexpr int kMaxNesting = 64;

struct Located;

// The line is the key's own, which can differ from the line of the value. Faults about a name or a
// missing value report this one, faults inside a scalar report the value's.
struct Member {
    std::string key;
    int line = 0;
    std::unique_ptr<Located> value;
};

// A JSON value with the line it ends on (for containers, the line it starts on).
struct Located {
    enum class Type { NUL, BOOLEAN, NUMBER, STRING, OBJECT, ARRAY } type = Type::NUL;
    int line = 0;
    // Set for the four scalar types only. In an OBJECT or ARRAY it stays a null Json, so a type
    // test on it fails there instead of reading something stale.
    Json scalar;
    std::vector<Member> members;                  // OBJECT, in file order
    std::vector<std::unique_ptr<Located>> items;  // ARRAY
};

// Counts lines as nlohmann's lexer pulls characters, so each SAX event knows its line.
struct LineCount {
    int line = 1;
    int lineBeforeLast = 1;  // numbers are seen only after the character that follows them
};

// Wraps a plain pointer and bumps the shared LineCount whenever a character is consumed. The count
// sits behind a pointer because the parser takes its iterators by value: whichever copy advances,
// LocatingSax sees the same number.
class CountingIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, LineCount* count) : p(p), count(count) {}
    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        count->lineBeforeLast = count->line;
        if (*p == '\n') ++count->line;
        ++p;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    // Only the position counts. The end iterator shares the LineCount but is never advanced, so it
    // adds nothing to it.
    bool operator==(const CountingIterator& other) const { return p == other.p; }
    bool operator!=(const CountingIterator& other) const { return p != other.p; }

  private:
    const char* p;
    LineCount* count;
};

int LineAt(std::string_view text, std::size_t offset) {
    int line = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    return line;
}

// Receives the parser's events and grows the Located tree from them. A handler that returns false
// makes the parser stop, and `error` then says why. `open` is the stack of containers not yet
// closed, its back being the parent of the next value.
class LocatingSax {
  public:
    LocatingSax(std::string_view text, const LineCount& count) : text(text), count(count) {}

    std::unique_ptr<Located> root;
    std::string error;

    bool null() { return Scalar(Located::Type::NUL, nullptr, count.line); }
    bool boolean(bool b) { return Scalar(Located::Type::BOOLEAN, b, count.line); }
    bool number_integer(std::int64_t v) {
        return Scalar(Located::Type::NUMBER, v, count.lineBeforeLast);
    }
    bool number_unsigned(std::uint64_t v) {
        return Scalar(Located::Type::NUMBER, v, count.lineBeforeLast);
    }
    bool number_float(double v, const std::string&) {
        return Scalar(Located::Type::NUMBER, v, count.lineBeforeLast);
    }
    bool string(std::string& s) { return Scalar(Located::Type::STRING, std::move(s), count.line); }
    bool binary(Json::binary_t&) { return Fail(count.line, "binary values are not JSON"); }

    bool start_object(std::size_t) { return Open(Located::Type::OBJECT); }
    bool end_object() {
        // The container was attached to its parent when it opened, so closing it only makes the
        // parent current again.
        open.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return Open(Located::Type::ARRAY); }
    bool end_array() {
        open.pop_back();
        return true;
    }
    bool key(std::string& k) {
        Located* object = open.back();
        // Refused here because the later pass takes each member as it comes: a second ".write"
        // would silently replace the first. The scan is linear per key, so an object of n members
        // costs about n * n / 2 comparisons.
        for (const Member& m : object->members)
            if (m.key == k)
                return Fail(count.line, "duplicate key \"" + k + "\" (first on line " +
                                            std::to_string(m.line) + ")");
        // One slot is enough even with nested objects, because the value's event follows its key
        // directly and Attach takes the key before any inner key can arrive.
        pendingKey = std::move(k);
        pendingLine = count.line;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        // nlohmann counts the bytes it read; the last one is where it gave up.
        int line = LineAt(text, position > 0 ? position - 1 : 0);
        std::string what = ex.what();
        // The library's text has the form "[...] parse error at line L, column C: reason". Only
        // the reason is kept, since Fail puts its own line in front. If "parse error" is not
        // found, the outer find starts at npos, finds nothing either, and the whole text is used.
        std::size_t colon = what.find(": ", what.find("parse error"));
        return Fail(line, colon == std::string::npos ? what : what.substr(colon + 2));
    }

  private:
    bool Fail(int line, std::string why) {
        // The first message stays, so a later failure cannot hide the original cause.
        if (error.empty()) error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    Located* Attach(std::unique_ptr<Located> value) {
        // The raw pointer stays good after the move: nodes live on the heap behind unique_ptr, so
        // a growing `members` or `items` vector moves the pointers and not the nodes. `open`
        // relies on this.
        Located* raw = value.get();
        if (open.empty()) {
            root = std::move(value);
        } else if (open.back()->type == Located::Type::OBJECT) {
            open.back()->members.push_back({std::move(pendingKey), pendingLine, std::move(value)});
        } else {
            open.back()->items.push_back(std::move(value));
        }
        return raw;
    }

    bool Scalar(Located::Type type, Json value, int line) {
        auto node = std::make_unique<Located>();
        node->type = type;
        node->line = line;
        node->scalar = std::move(value);
        Attach(std::move(node));
        return true;
    }

    bool Open(Located::Type type) {
        // At most 64 containers may be open at once, and the 65th is refused. The file's object
        // and "rules" take two of them, which leaves 62 levels of child names. The limit also
        // bounds the recursion of Compiler::Node, which has no depth check of its own.
        if (open.size() >= static_cast<std::size_t>(kMaxNesting))
            return Fail(count.line,
                        "nested more than " + std::to_string(kMaxNesting) + " levels deep");
        auto node = std::make_unique<Located>();
        node->type = type;
        node->line = count.line;
        // Attach must run before the push, as it takes the back of `open` for the parent. The
        // other way round the node would become its own child.
        open.push_back(Attach(std::move(node)));
        return true;
    }

    std::string_view text;
    const LineCount& count;
    std::vector<Located*> open;
    std::string pendingKey;
    int pendingLine = 0;
};

// Checks the Located tree and fills `impl`, which it does not own. `where` and `captures` follow
// the walk: Node extends both before it goes down a level and restores both after, so a message or
// an expression met at any point sees the place it belongs to.
class Compiler {
  public:
    explicit Compiler(Rules::Impl* impl) : impl(impl) {}

    bool File(const Located& top) {
        if (top.type != Located::Type::OBJECT)
            return Fail(top.line, "a rules file is a JSON object with a \"rules\" member");
        const Member* rules = nullptr;
        for (const Member& m : top.members) {
            if (m.key == "rules") {
                rules = &m;
            } else if (m.key == "storage") {
                // Storage rules are compiled as they are met and "rules" only after the loop, so
                // the two may come in either order. With faults in both sections, the one in
                // "storage" is the one reported.
                if (!Storage(*m.value)) return false;
            } else {
                return Fail(m.line, "unknown member \"" + m.key +
                                        "\" at the top (expected \"rules\" or \"storage\")");
            }
        }
        if (!rules) return Fail(top.line, "the file has no \"rules\" member");
        if (rules->value->type != Located::Type::OBJECT)
            return Fail(rules->line, "\"rules\" must be an object");
        return Node(*rules->value, &impl->root);
    }

    std::string error;

  private:
    bool Fail(int line, const std::string& why) {
        error = "line " + std::to_string(line) + ": " + why;
        return false;
    }
    std::string Where() const { return where.empty() ? "/" : where; }

    static bool IsCaptureName(std::string_view key) {
        // A lone "$" is refused, as it has no name to refer to.
        if (key.size() < 2 || key[0] != '$') return false;
        for (char c : key.substr(1))
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_'))
                return false;
        return true;
    }

    // Accepts `true` or `false` as JSON booleans, or an expression in a string. Numbers, null,
    // lists and objects are faults, so a mistyped rule stops the file from loading instead of
    // being read as some default.
    bool Expression(const Member& m, std::unique_ptr<RuleExpr>* out) {
        const Located& v = *m.value;
        if (v.type == Located::Type::BOOLEAN) {
            *out = RuleExpr::Constant(v.scalar.get<bool>());
            return true;
        }
        if (v.type != Located::Type::STRING)
            return Fail(v.line, m.key + " at " + Where() +
                                    " must be a boolean or an expression in a string");
        std::string why;
        *out = RuleExpr::Compile(v.scalar.get_ref<const std::string&>(), captures, &why);
        if (!*out) return Fail(v.line, m.key + " at " + Where() + ": " + why);
        return true;
    }

    // ".indexOn": a child path, ".value" or ".priority" (this server's own addition, for the
    // rank of a leaderboard), or a list of them.
    bool IndexOn(const Member& m) {
        std::vector<const Located*> names;
        if (m.value->type == Located::Type::STRING) names.push_back(m.value.get());
        if (m.value->type == Located::Type::ARRAY)
            for (const auto& item : m.value->items) names.push_back(item.get());
        const std::string usage = ".indexOn at " + Where() +
                                  " must be a child name, \".value\", \".priority\" or a list "
                                  "of them";
        // Catches an empty list as well as a value that is neither a string nor a list, since both
        // leave `names` empty.
        if (names.empty()) return Fail(m.line, usage);
        IndexRule rule;
        // The index pattern comes from the place in the rules tree, with capture names reduced to
        // "$": "/LEADERBOARD/$section" becomes the keys "LEADERBOARD" and "$".
        for (const std::string& key : DecodePath(where))
            rule.pattern.push_back(key[0] == '$' ? "$" : key);
        for (const Located* name : names) {
            if (name->type != Located::Type::STRING) return Fail(m.line, usage);
            const std::string& text = name->scalar.get_ref<const std::string&>();
            std::string order = text;
            if (text != ".value" && text != ".priority") {
                Path child;
                std::string why;
                if (!SplitRelativePath(text, false, &child, &why) || child.empty())
                    return Fail(name->line, ".indexOn at " + Where() + ": \"" + text +
                                                "\" is not a child path" +
                                                (why.empty() ? "" : " (" + why + ")"));
                // Encoding the split path again gives each child path one spelling, without the
                // leading slash. Names that split into the same keys therefore become equal text,
                // and the test below drops the repeat.
                order = EncodePath(child).substr(1);
            }
            if (std::find(rule.orders.begin(), rule.orders.end(), order) == rule.orders.end())
                rule.orders.push_back(std::move(order));
        }
        impl->indexes.push_back(std::move(rule));
        return true;
    }

    // Compiles one level of the tree into `node` and recurses for each child. Members may come in
    // any order: keys starting with '.' are rules of this node, one starting with '$' is the
    // wildcard, and the rest are literal children.
    bool Node(const Located& object, RuleNode* node) {
        for (const Member& m : object.members) {
            const std::string& key = m.key;
            if (key == ".read" || key == ".write" || key == ".validate") {
                auto& slot = key == ".read"    ? node->read
                             : key == ".write" ? node->write
                                               : node->validate;
                if (!Expression(m, &slot)) return false;
                continue;
            }
            if (key == ".indexOn") {
                if (!IndexOn(m)) return false;
                continue;
            }
            if (!key.empty() && key[0] == '.')
                return Fail(m.line, "unknown rule \"" + key + "\" at " + Where() +
                                        " (expected .read, .write, .validate or .indexOn)");
            std::unique_ptr<RuleNode>* slot;
            if (!key.empty() && key[0] == '$') {
                if (!IsCaptureName(key))
                    return Fail(m.line, "bad capture name \"" + key + "\" at " + Where() +
                                            " (letters, digits and _ after the $)");
                // A node has a single wildcard slot. Two captures side by side would both match
                // every key that has no literal rule, with nothing to choose between them.
                if (node->wildcard)
                    return Fail(m.line, "two captures at " + Where() + ": " + node->captureName +
                                            " and " + key);
                // `captures` holds the names bound by the ancestors. Reusing one would leave an
                // expression below with two path segments for the same name. The empty entries of
                // literal keys never equal a capture name.
                for (const std::string& bound : captures)
                    if (bound == key)
                        return Fail(m.line, key + " at " + Where() +
                                                " is already captured on the way here");
                node->captureName = key;
                slot = &node->wildcard;
            } else {
                std::string why;
                if (!IsValidKey(key, &why))
                    return Fail(m.line,
                                "bad child name \"" + key + "\" at " + Where() + ": " + why);
                slot = &node->children[key];
            }
            if (m.value->type != Located::Type::OBJECT)
                return Fail(m.line,
                            "the rules for \"" + key + "\" at " + Where() + " must be an object");
            *slot = std::make_unique<RuleNode>();
            // The old length is enough to undo the append, so `where` serves the whole walk
            // without a copy at each level.
            std::size_t whereSize = where.size();
            where += "/" + key;
            // A literal key pushes an empty string to keep list index and path depth equal. Under
            // /LEADERBOARD/$section/$uid the list is "", "$section", "$uid", so index 2 is the
            // third key of the path.
            captures.push_back(key[0] == '$' ? key : std::string());
            bool ok = Node(*m.value, slot->get());
            captures.pop_back();
            where.resize(whereSize);
            if (!ok) return false;
            // Computed on the way back up, since a child's flag is final only when its own Node
            // call returns. ValidateBelow and CanWrite skip whole subtrees on this flag, so a flag
            // wrongly left false would turn off every ".validate" under it.
            node->validatesBelow = node->validatesBelow || (*slot)->validatesBelow;
        }
        node->validatesBelow = node->validatesBelow || node->validate != nullptr;
        return true;
    }

    bool StoragePattern(const Member& m, std::vector<std::string>* segments) {
        const std::string& pattern = m.key;
        std::size_t start = 0;
        for (;;) {
            std::size_t slash = pattern.find('/', start);
            std::string piece = pattern.substr(
                start, slash == std::string::npos ? std::string::npos : slash - start);
            if (piece.empty())
                return Fail(m.line, "storage pattern \"" + pattern + "\" has an empty segment");
            // StorageFor knows only the exact segments "*" and "**" and compares any other as
            // literal text, so "a*" would match nothing but a segment spelled that way.
            if (piece.find('*') != std::string::npos && piece != "*" && piece != "**")
                return Fail(m.line, "storage pattern \"" + pattern +
                                        "\": '*' and '**' stand for whole segments");
            segments->push_back(piece);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        // StorageFor stops at "**" and accepts whatever remains, so segments after it would never
        // be compared.
        for (std::size_t i = 0; i + 1 < segments->size(); ++i)
            if ((*segments)[i] == "**")
                return Fail(m.line, "storage pattern \"" + pattern + "\": '**' must come last");
        return true;
    }

    bool Storage(const Located& section) {
        if (section.type != Located::Type::OBJECT)
            return Fail(section.line, "\"storage\" must be an object of patterns");
        for (const Member& m : section.members) {
            StorageRule rule;
            rule.pattern = m.key;
            std::vector<std::string> segments;
            if (!StoragePattern(m, &segments)) return false;
            if (m.value->type != Located::Type::OBJECT)
                return Fail(m.line, "storage rule \"" + m.key + "\" must be an object");
            for (const Member& f : m.value->members) {
                if (!StorageField(m.key, f, &rule)) return false;
            }
            // Both vectors grow together, because StorageFor finds the segments of rule r at the
            // same index r. File order is kept and the first match wins, so a narrow pattern has
            // to stand above a wider one.
            impl->storage.push_back(std::move(rule));
            impl->storageSegments.push_back(std::move(segments));
        }
        return true;
    }

    // Sets one field of `rule`. Fields the file leaves out keep StorageRule's defaults: nobody
    // writes, anyone reads, 16 MiB, any content type. An unknown field is a fault, so a misspelt
    // limit cannot pass unnoticed.
    bool StorageField(const std::string& pattern, const Member& f, StorageRule* rule) {
        const Located& v = *f.value;
        auto bad = [&](const std::string& what) {
            return Fail(v.line, "storage rule \"" + pattern + "\": " + f.key + " " + what);
        };
        if (f.key == "write") {
            static const std::pair<const char*, StorageRule::Write> kWrites[] = {
                {"nobody", StorageRule::Write::NOBODY},
                {"create", StorageRule::Write::CREATE},
                {"owner", StorageRule::Write::OWNER},
                {"anyone", StorageRule::Write::ANYONE}};
            if (v.type == Located::Type::STRING)
                for (const auto& [name, value] : kWrites)
                    if (v.scalar.get_ref<const std::string&>() == name) {
                        rule->write = value;
                        return true;
                    }
            return bad("must be \"nobody\", \"create\", \"owner\" or \"anyone\"");
        }
        if (f.key == "read") {
            if (v.type != Located::Type::BOOLEAN) return bad("must be true or false");
            rule->read = v.scalar.get<bool>();
            return true;
        }
        if (f.key == "maxBytes") {
            // The parser delivers plain digits as unsigned, so the second test matters only for a
            // number with a minus sign, where -0 passes and -1 does not. Values such as 1.5 or 1e6
            // arrive as floating point and are refused, as is a count too large for 64 bits.
            // Containers fail both tests through their null scalar.
            if (!v.scalar.is_number_unsigned() &&
                !(v.scalar.is_number_integer() && v.scalar.get<std::int64_t>() >= 0))
                return bad("must be a whole number of bytes");
            rule->maxBytes = static_cast<std::size_t>(v.scalar.get<std::uint64_t>());
            return true;
        }
        if (f.key == "contentTypes") {
            if (v.type != Located::Type::ARRAY) return bad("must be a list");
            for (const auto& item : v.items) {
                bool ok = item->type == Located::Type::STRING;
                const std::string* type =
                    ok ? &item->scalar.get_ref<const std::string&>() : nullptr;
                // `ok` is tested first because `type` is null for an item that is not a string.
                // ".png" and "image/png" pass, while "png" and a lone "." do not. An empty list
                // never gets here and leaves the field empty, which means any type.
                ok = ok && type->size() > 1 &&
                     ((*type)[0] == '.' || type->find('/') != std::string::npos);
                if (!ok)
                    return Fail(item->line, "storage rule \"" + pattern +
                                                "\": contentTypes holds media types "
                                                "(\"image/png\") or extensions (\".png\")");
                rule->contentTypes.push_back(*type);
            }
            return true;
        }
        if (f.key == "check") {
            if (v.type == Located::Type::STRING) {
                const std::string& check = v.scalar.get_ref<const std::string&>();
                if (check.empty() || check == "scene" || check == "png") {
                    rule->check = check;
                    return true;
                }
            }
            return bad("must be \"scene\", \"png\" or \"\"");
        }
        return Fail(f.line, "storage rule \"" + pattern + "\": unknown field \"" + f.key +
                                "\" (expected write, read, maxBytes, contentTypes or check)");
    }

    Rules::Impl* impl;
    std::vector<std::string> captures;  // by depth, "" where the key is literal
    std::string where;                  // the rule's place, "/LEADERBOARD/$section"
};

}  // namespace

std::unique_ptr<Rules> Rules::Parse(std::string_view text, std::string* error) {
    LineCount count;
    LocatingSax sax(text, count);
    // Both iterators and `sax` refer to `count`, so it is declared before them and outlives the
    // parse.
    CountingIterator first(text.data(), &count), last(text.data() + text.size(), &count);
    // Strict mode makes anything but blanks and comments after the closing brace an error.
    bool parsed = Json::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/true);
    if (!parsed || !sax.root) {
        *error = sax.error.empty() ? "line 1: the rules file is empty" : sax.error;
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    Compiler compiler(impl.get());
    if (!compiler.File(*sax.root)) {
        *error = compiler.error;
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<Rules>(new Rules(std::move(impl)));
}

// Builds by hand what the checks need and parses nothing, so it cannot fail. The grants sit on the
// root, which CanRead and CanWrite ask first, so each path is allowed at depth 0. With no
// ".validate" set, `validatesBelow` stays false and no data is walked.
std::unique_ptr<Rules> Rules::Open() {
    auto impl = std::make_unique<Impl>();
    impl->root.read = RuleExpr::Constant(true);
    impl->root.write = RuleExpr::Constant(true);
    // Every object too, by anyone, up to the storage's own limits.
    StorageRule any;
    any.pattern = "**";
    any.write = StorageRule::Write::ANYONE;
    impl->storage.push_back(any);
    // Kept in step with `storage` by hand, as StoragePattern is not run here. With "**" as the
    // first segment StorageFor accepts a name before comparing anything.
    impl->storageSegments.push_back({"**"});
    return std::unique_ptr<Rules>(new Rules(std::move(impl)));
}

Rules::Rules(std::unique_ptr<Impl> impl) : impl(std::move(impl)) {}
// Defined here, where Impl is a complete type. The header only declares it, and unique_ptr needs
// the full definition to delete it.
Rules::~Rules() = default;

}  // namespace server
