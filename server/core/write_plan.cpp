/*
 * Works out what a write request asks for, as a list of absolute paths with the value or priority
 * to set at each. PlanWrite checks the method first, then the body, and then takes one of three
 * ways: a write to a priority, a PATCH whose members PatchMember turns into one change apiece, or
 * a write that replaces a single node. The first fault ends planning with a message, and the plan
 * is then not to be used.
 */
#include "server/core/write_plan.h"

namespace server {
namespace {

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

const char* kBadPriority = "Invalid data; .priority must be a number, a string or null";

// An empty body is a parse error too, so deleting a node by PUT takes a literal null.
bool ParseBody(const WriteRequest& r, Json* out, std::string* error) {
    if (r.body.size() > r.maxBodyBytes)
        return Fail(error, "Invalid data; the request body is larger than " +
                               std::to_string(r.maxBodyBytes) + " bytes");
    *out = Json::parse(r.body, nullptr, false);
    if (out->is_discarded())
        return Fail(error, "Invalid data; couldn't parse JSON object, array, or value.");
    return true;
}

// A PATCH member's key as a relative path; the path check comes first so that a key of tens of
// thousands of segments is refused before it is split into keys one by one.
bool PatchMember(const WriteRequest& r, const Path& target, const std::string& key,
                 const Json& value, NodeChange* change, std::string* error) {
    // A segment starts at a character that is not a slash and stands first or after a slash, so
    // "a//b/" counts as 2.
    std::size_t segments = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
        segments += key[i] != '/' && (i == 0 || key[i - 1] == '/');
    // One more for a last ".priority" piece, which names no node.
    if (target.size() + segments > static_cast<std::size_t>(r.limits.maxDepth) + 1)
        return Fail(error, "Invalid data; too deep: a value may sit at most " +
                               std::to_string(r.limits.maxDepth) + " keys below the root");
    Path rel;
    if (!SplitRelativePath(key, true, &rel, error)) return false;
    if (rel.empty()) return Fail(error, "Invalid path: empty PATCH key");
    change->key = key;
    // "a/.priority" sets the priority of a; ".priority" alone leaves `rel` empty and so means the
    // target itself.
    if (rel.back() == ".priority") {
        rel.pop_back();
        change->priority = true;
        if (!IsValidPriority(value)) return Fail(error, kBadPriority);
        change->value = value;
    } else if (!NormalizeValue(value, static_cast<int>(target.size() + rel.size()), r.limits,
                               &change->value, error)) {
        return false;
    }
    change->path = Concat(target, rel);
    return true;
}

// Members that overlap would make the outcome depend on their order.
bool CheckOverlaps(const std::vector<NodeChange>& changes, std::string* error) {
    for (std::size_t a = 0; a < changes.size(); ++a)
        for (std::size_t b = 0; b < changes.size(); ++b) {
            if (a == b) continue;
            Path pa = changes[a].path, pb = changes[b].path;
            // With .priority put back as the last key, "a" overlaps "a/.priority", since replacing
            // a node also replaces its priority, while "a/.priority" and "a/b" may go together.
            if (changes[a].priority) pa.push_back(".priority");
            if (changes[b].priority) pb.push_back(".priority");
            if (IsPrefix(pa, pb))
                return Fail(error, "Invalid data; PATCH paths \"" + changes[a].key + "\" and \"" +
                                       changes[b].key + "\" overlap");
        }
    return true;
}

}  // namespace

bool PlanWrite(const WriteRequest& r, WritePlan* plan, std::string* error) {
    using Kind = WritePlan::Kind;
    if (r.method == "PUT") {
        plan->kind = Kind::PUT;
    } else if (r.method == "PATCH") {
        plan->kind = Kind::PATCH;
    } else if (r.method == "POST") {
        plan->kind = Kind::POST;
    } else if (r.method == "DELETE") {
        plan->kind = Kind::DELETE;
    } else {
        return Fail(error, "Method not allowed");
    }
    const bool patch = plan->kind == Kind::PATCH, post = plan->kind == Kind::POST;
    if (r.conditional && (patch || post))
        return Fail(error, "if-match is only supported on PUT and DELETE");
    if (r.priorityPath && (patch || post))
        return Fail(error, "Invalid path: .priority only takes PUT, GET and DELETE");
    plan->priorityPath = r.priorityPath;
    plan->target = r.path;
    // The push key is added before the depth is taken below, so the new child's own level counts.
    if (post) plan->target.push_back(r.pushKey);
    plan->changes.clear();

    Json body;
    // DELETE reads no body: the priority or value it sets stays null, which is how a change says
    // that something goes.
    if (plan->kind != Kind::DELETE && !ParseBody(r, &body, error)) return false;
    const int depth = static_cast<int>(plan->target.size());
    if (r.priorityPath) {
        Json priority = plan->kind == Kind::DELETE ? Json() : body;
        if (!IsValidPriority(priority)) return Fail(error, kBadPriority);
        plan->changes.push_back({"", plan->target, true, std::move(priority)});
        return true;
    }
    if (patch) {
        if (!body.is_object()) return Fail(error, "Invalid data; PATCH needs a JSON object");
        // An empty object gives a plan without changes, which is accepted.
        for (auto it = body.begin(); it != body.end(); ++it) {
            NodeChange change;
            if (!PatchMember(r, plan->target, it.key(), it.value(), &change, error)) return false;
            plan->changes.push_back(std::move(change));
        }
        return CheckOverlaps(plan->changes, error);
    }
    Json value;
    if (plan->kind != Kind::DELETE && !NormalizeValue(body, depth, r.limits, &value, error))
        return false;
    plan->changes.push_back({"", plan->target, false, std::move(value)});
    return true;
}

// One path for each change, in the same order, so an index into the result is also an index into
// plan.changes.
std::vector<Path> ChangedPaths(const WritePlan& plan) {
    std::vector<Path> paths;
    paths.reserve(plan.changes.size());
    for (const NodeChange& c : plan.changes) paths.push_back(c.path);
    return paths;
}

}  // namespace server
