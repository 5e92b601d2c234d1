#pragma once
// The parsed form of a rules file, shared by the parser (rules_parse.cpp) and the checks
// (rules.cpp). Not for use outside those two files.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/rule_expr.h"
#include "server/core/rules.h"

namespace server {

// One level of the "rules" tree.
struct RuleNode {
    std::map<std::string, std::unique_ptr<RuleNode>, std::less<>> children;
    std::string captureName;  // "$uid" when `wildcard` is set
    std::unique_ptr<RuleNode> wildcard;
    std::unique_ptr<RuleExpr> read, write, validate;  // null where the file has none
    bool validatesBelow = false;                      // this node or one below it has a ".validate"

    // The rule for the child `key`: a literal name wins over the wildcard.
    const RuleNode* Child(std::string_view key) const {
        auto it = children.find(key);
        return it != children.end() ? it->second.get() : wildcard.get();
    }
};

struct Rules::Impl {
    RuleNode root;
    std::vector<StorageRule> storage;
    std::vector<std::vector<std::string>> storageSegments;  // each pattern split at '/'
    std::vector<IndexRule> indexes;
};

}  // namespace server
