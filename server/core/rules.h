#pragma once
// Access rules of one database namespace, in the rules language of hosted realtime databases:
// a JSON tree mirroring the data, whose nodes carry ".read", ".write" and ".validate"
// expressions and whose "$name" keys capture one path segment each.
//
//   {"rules": {"LEADERBOARD": {"$section": {"$uid": {
//       ".write": "auth != null && auth.uid == $uid",
//       ".validate": "newData.isNumber() && newData.val() >= 0"}}}},
//    "storage": {...}}
//
// Semantics:
// - ".read" and ".write" cascade: the first grant on the way from the root down to the node
//   allows the node and everything below it; a rule deeper down cannot take a grant back. A node
//   with no grant on its way is denied.
// - ".validate" does not cascade: for every changed node, every ".validate" on the way from the
//   root to it, and at every node of the new data below it, must hold. Validation is skipped
//   where the new data is null (deletes).
// - A literal key wins over a "$wildcard" sibling; the wildcard's value is the segment.
//
// Expressions: auth (null, or an object with uid), now (ms since the epoch), root, data, newData,
// $captures, string/number/boolean/null literals, parentheses, ! && || == != === !== < <= > >=
// + - * / % unary minus and a ? b : c. Snapshots (root, data, newData) have val(), exists(),
// child(path), parent(), hasChild(path), hasChildren([names]) (no list: has any child), isNumber(),
// isString(), isBoolean(), getPriority(). Strings have length, contains(s), beginsWith(s),
// endsWith(s), toLowerCase(), toUpperCase() and matches(/regex/flags), whose regex is matched in
// time linear in the input. An expression that fails while it runs (a method on null, a type
// mismatch) is false, as in the hosted language.
//
// Rules are parsed once; evaluating reads the data it needs through RuleTree, node by node.
//
// Thread safety: a parsed Rules is immutable and may be used from any number of threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/path.h"
#include "server/core/tree_value.h"

namespace server {

// The database as a rule expression sees it. Implementations read the node they are asked for
// and nothing more.
class RuleTree {
  public:
    virtual ~RuleTree() = default;
    // The node at the absolute `path` in export form (see tree_value.h), null when absent.
    virtual Json At(const Path& path) const = 0;
    // Whether the node at `path` exists. Implementations may answer it cheaper than At.
    virtual bool Exists(const Path& path) const { return !At(path).is_null(); }
};

// A whole database held as one value in export form, for tests, benchmarks and tools.
class MemoryRuleTree final : public RuleTree {
  public:
    explicit MemoryRuleTree(Json root) : root(std::move(root)) {}
    Json At(const Path& path) const override { return Child(root, path); }
    bool Exists(const Path& path) const override;

  private:
    Json root;
};

// `before` with a list of replaced subtrees laid over it: what the database holds after a write.
class OverlayTree final : public RuleTree {
  public:
    struct Replacement {
        Path path;
        Json value;  // export form; null deletes
    };
    // Later replacements win over earlier ones where they overlap.
    OverlayTree(const RuleTree& before, std::vector<Replacement> replacements);
    Json At(const Path& path) const override;
    bool Exists(const Path& path) const override;

  private:
    const RuleTree& before;
    std::vector<Replacement> replacements;
};

// Who asks. Anonymous when uid is empty: `auth` is null in expressions.
struct RuleAuth {
    std::string uid;
    bool Anonymous() const { return uid.empty(); }
};

struct RuleContext {
    RuleAuth auth;
    std::int64_t nowMs = 0;
};

// Outcome of a check; `reason` names the rule that refused ("write denied at /a/b",
// "validate failed at /a/b: <expression>"), for the server's log and the 401's body.
struct RuleVerdict {
    bool allowed = false;
    std::string reason;
    explicit operator bool() const { return allowed; }
};

// Who may write objects whose name matches a pattern, and what.
struct StorageRule {
    std::string pattern;  // "scenes/*/Data": '*' one whole segment, "**" any rest
    // Who besides the admin: nobody; a signed-in player creating the object (never replacing
    // it); the signed-in player who owns it; anyone, signed in or not (open rules only).
    enum class Write { NOBODY, CREATE, OWNER, ANYONE } write = Write::NOBODY;
    bool read = true;                       // anyone may download and read metadata
    std::size_t maxBytes = 16u << 20;       // larger uploads are refused (413)
    std::vector<std::string> contentTypes;  // empty: any
    std::string check;  // a content check the server knows by name ("scene", "png"), or ""
};

// One ".indexOn" of a rules file: the children of every node the pattern matches are kept in
// an index by each of the orders, so ordered queries there read only the page they answer.
struct IndexRule {
    Path pattern;                     // the indexed nodes: keys, and "$" for any one key
    std::vector<std::string> orders;  // "a/b" (a child path), ".value" or ".priority"
    bool operator==(const IndexRule&) const = default;
};

class Rules {
  public:
    // Parses a rules file: a JSON object with "rules" (required) and "storage" (optional), where
    // // and /* */ comments are allowed. On a fault returns null and fills *error with
    // "line N: reason" (N counts from 1 in `text`).
    static std::unique_ptr<Rules> Parse(std::string_view text, std::string* error);
    // Rules that allow every read and write ({"rules": {".read": true, ".write": true}}).
    static std::unique_ptr<Rules> Open();

    ~Rules();

    // Whether `ctx` may read the node at `path` (queries and streams ask for the queried path).
    RuleVerdict CanRead(const RuleContext& ctx, const Path& path, const RuleTree& data) const;

    // Whether a write that replaces the subtrees at `changed` (priority-only changes included)
    // may go ahead: ".write" must grant each changed path, against `before` (data, root) and
    // `after` (newData); then every ".validate" on the way to each changed path and in the new
    // data below it must hold. Paths may repeat or nest; each node is checked once.
    RuleVerdict CanWrite(const RuleContext& ctx, const std::vector<Path>& changed,
                         const RuleTree& before, const RuleTree& after) const;

    // The storage rules in file order; the first whose pattern matches an object applies.
    const std::vector<StorageRule>& Storage() const;
    // The rule for `objectName`, or null when none matches (nobody but the admin may write).
    const StorageRule* StorageFor(std::string_view objectName) const;
    // The file's ".indexOn" rules, in file order.
    const std::vector<IndexRule>& Indexes() const;

    struct Impl;

  private:
    explicit Rules(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace server
