// The database REST endpoints and the event-stream GET.

#include <algorithm>
#include <cstdio>

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/api/limits.h"
#include "server/core/query.h"
#include "server/core/write_plan.h"

namespace server {

namespace {

// Requires 1 to 64 characters, each a letter, a digit, '-' or '_'. The cast to unsigned char
// matters because isalnum is undefined for negative char values.
bool WellFormedNamespace(const std::string& ns) {
    if (ns.empty() || ns.size() > 64) return false;
    return std::all_of(ns.begin(), ns.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

}  // namespace

// A namespace listed in the options passes at once, without the shape check or the lock. Any other
// name must be well formed and is then either already created or created here, which takes the
// admin or autoCreateNamespaces. Creation does not depend on the method: a mere GET can add a
// name.
bool ApiContext::KnownNamespace(const std::string& ns, const Caller& caller) {
    if (std::find(options.namespaces.begin(), options.namespaces.end(), ns) !=
        options.namespaces.end())
        return true;
    if (!WellFormedNamespace(ns)) return false;
    // Held over both the lookup and the insert, since requests on several threads may share the
    // set.
    std::lock_guard lock(namespacesMutex);
    if (createdNamespaces.count(ns)) return true;
    if (!caller.admin && !options.autoCreateNamespaces) return false;
    createdNamespaces.insert(ns);
    return true;
}

// The shared pointer is gone when this returns, so the reference is good only while the context
// itself still holds those rules. Work that runs later takes RulesPointer instead, as Write does.
const Rules& ApiContext::RulesFor(const std::string& ns) const {
    return *RulesPointer(ns);
}

// A namespace without rules of its own gets closedRules, so a caller need not handle a missing
// entry.
std::shared_ptr<const Rules> ApiContext::RulesPointer(const std::string& ns) const {
    auto it = rules.find(ns);
    if (it != rules.end()) return it->second;
    return closedRules;
}

// Counts the open streams of one address; a limit of 0 means no limit. With a limit of 2, the
// third call finds a count of 2 and is refused. Each true must be paired with exactly one
// ReleaseStream, or the address loses a slot for good.
bool ApiContext::AdmitStream(const std::string& address) {
    std::lock_guard lock(streamsMutex);
    std::size_t& count = streamsPerAddress[address];
    if (options.maxStreamsPerIp > 0 && count >= options.maxStreamsPerIp) {
        if (count == 0) streamsPerAddress.erase(address);
        return false;
    }
    ++count;
    return true;
}

void ApiContext::ReleaseStream(const std::string& address) {
    std::lock_guard lock(streamsMutex);
    auto it = streamsPerAddress.find(address);
    // An address whose last stream ends is erased, so the map does not grow with every address
    // ever seen. An unknown address is ignored.
    if (it != streamsPerAddress.end() && --it->second == 0) streamsPerAddress.erase(it);
}

// Defers the response, runs `job` in a store transaction and calls `answer` once the outcome is
// known. `answer` gets true only if the job returned true and the store reported no failure. Both
// callbacks may run after this function has returned, so they must not capture the caller's locals
// by reference.
void CommitThenAnswer(ApiContext& ctx, Response& res, std::function<bool(Txn&)> job,
                      std::function<void(bool, const std::string&, Response&)> answer) {
    // Shared by the two callbacks: the job sets it and the completion reads it. It stays false if
    // the job never runs.
    auto accepted = std::make_shared<bool>(false);
    Response::Finish finish = res.Defer();
    ctx.store->Submit([job = std::move(job), accepted](Txn& txn) { return *accepted = job(txn); },
                      [accepted, finish, answer = std::move(answer)](const std::string& failure) {
                          // The answer is written to the Response that `finish` passes in, not to
                          // `res`, whose handler may have returned long before.
                          finish([accepted, failure, answer](Response& out) {
                              answer(*accepted && failure.empty(), failure, out);
                          });
                      });
}

// The time is read once and kept, so all the rules of one request see the same now. RunWrite also
// resolves server values with it, which lets a rule compare a stored timestamp with now and find
// them equal.
RuleContext ContextOf(const Caller& caller) {
    RuleContext rc;
    rc.auth.uid = caller.uid;
    rc.nowMs = NowMs();
    return rc;
}

namespace {

// The database as a read rule sees it: each node it asks for is read in a snapshot of its own,
// and a rule that reads nothing (the common `".read": true`) costs no transaction at all.
class SnapshotTree final : public RuleTree {
  public:
    // Keeps references only, so the store and the namespace string must outlive the tree. MayRead
    // builds it as a local for one check.
    SnapshotTree(TreeStore& store, const std::string& ns) : store(store), ns(ns) {}
    Json At(const Path& path) const override {
        Json out;
        std::string error;
        // The result and the error are dropped: a rule has no way to receive them, and `out` stays
        // null unless the reader filled it.
        store.Read([&](TreeReader& r) { return r.Read(ns, path, &out, &error); }, &error);
        return out;
    }
    bool Exists(const Path& path) const override {
        bool exists = false;
        std::string error;
        store.Read(
            [&](TreeReader& r) {
                // NodePriority is called for its existence flag, which spares reading the node's
                // value; the priority is thrown away.
                Json priority;
                return r.NodePriority(ns, path, &exists, &priority, &error);
            },
            &error);
        return exists;
    }

  private:
    TreeStore& store;
    const std::string& ns;
};

}  // namespace

// The admin passes without any rule being evaluated, and `reason` is then left untouched. For
// others it receives the verdict's reason; it may be null.
bool MayRead(ApiContext& ctx, const Caller& caller, const std::string& ns, const Path& path,
             std::string* reason) {
    if (caller.admin) return true;
    SnapshotTree tree(*ctx.store, ns);
    RuleVerdict verdict = ctx.RulesFor(ns).CanRead(ContextOf(caller), path, tree);
    if (reason) *reason = verdict.reason;
    return verdict.allowed;
}

// Reads through the reader it was given, so during a write the rules see the state of that very
// transaction. A failed read counts as null, even if `out` was partly filled.
Json StoreTree::At(const Path& path) const {
    Json out;
    std::string error;
    if (!reader.Read(ns, path, &out, &error)) return nullptr;
    return out;
}

bool StoreTree::Exists(const Path& path) const {
    bool exists = false;
    Json priority;
    std::string error;
    return reader.NodePriority(ns, path, &exists, &priority, &error) && exists;
}

namespace {

// The request after parsing, with its own copies of all text, so that a stream or a queued write
// can keep it after the request is gone.
struct DbRequest {
    // The method after any override, so it can differ from the request's own; dispatch goes by
    // this one.
    std::string method;
    std::string ns;
    Path path;
    // The path ended in `.priority`; that piece is no longer in `path`, which names the node
    // itself.
    bool priorityPath = false;
    bool silent = false;
    bool pretty = false;
    bool exportFormat = false;
    bool wantEtag = false;
};

// Fills `r` from the target, the headers and the parameters. On false, `status` and `error` are
// set and `r` may be half filled. For example "/rooms//7/.priority.json" loses its suffix, splits
// into rooms, 7 and .priority, and ends as the path rooms, 7 with priorityPath set.
bool ParseTarget(ApiContext& ctx, const Request& req, const Caller& caller, DbRequest* r,
                 int* status, std::string* error) {
    *status = 400;
    // The status is preset to 400, so only the two 404 cases below need to change it.
    r->method = req.method;
    std::string override = req.Header("X-HTTP-Method-Override");
    // Only a POST can be overridden; the header on a GET or PUT has no effect.
    if (req.method == "POST" && !override.empty()) r->method = override;
    std::string raw = RawPath(req);
    const std::string suffix = ".json";
    if (raw.size() < suffix.size() ||
        raw.compare(raw.size() - suffix.size(), suffix.size(), suffix) != 0) {
        *status = 404;
        *error = "Not found; database paths end in .json";
        return false;
    }
    raw.resize(raw.size() - suffix.size());
    std::size_t i = 0;
    std::vector<std::string> pieces;
    // The `<=` lets an empty path run once; `next + 1` then moves past the end and stops the loop.
    // No pieces are left, which means the root.
    while (i <= raw.size()) {
        std::size_t next = raw.find('/', i);
        if (next == std::string::npos) next = raw.size();
        std::string piece;
        // Pieces are decoded after the split, so an escaped slash (%2F) stays inside its key
        // instead of starting a new one.
        if (!PercentDecode(std::string_view(raw).substr(i, next - i), &piece)) {
            *error = "Invalid path: malformed percent escape";
            return false;
        }
        // Leading, doubled and trailing slashes give empty pieces, which are dropped.
        if (!piece.empty()) pieces.push_back(std::move(piece));
        i = next + 1;
    }
    // Taken off before the keys are checked and counted, so the marker is neither validated as a
    // key nor part of the depth.
    if (!pieces.empty() && pieces.back() == ".priority") {
        r->priorityPath = true;
        pieces.pop_back();
    }
    for (const auto& key : pieces) {
        std::string why;
        if (!IsValidKey(key, &why)) {
            *error = "Invalid path \"" + raw + "\": " + why;
            return false;
        }
    }
    if (static_cast<int>(pieces.size()) > ValueLimits{}.maxDepth) {
        *error = "Invalid path: too deep";
        return false;
    }
    r->path = std::move(pieces);
    r->ns = req.HasParam("ns") ? req.Param("ns") : ctx.options.defaultNamespace;
    // This call may create the namespace, so it follows the path checks: a malformed path leaves
    // no new namespace behind.
    if (!ctx.KnownNamespace(r->ns, caller)) {
        *status = 404;
        *error = "Namespace \"" + r->ns + "\" does not exist";
        return false;
    }
    if (req.HasParam("print")) {
        std::string print = req.Param("print");
        r->silent = print == "silent";
        r->pretty = print == "pretty";
        if (!r->silent && !r->pretty) {
            *error = "print must be \"pretty\" or \"silent\"";
            return false;
        }
    }
    if (req.HasParam("format")) {
        if (req.Param("format") != "export") {
            *error = "format must be \"export\"";
            return false;
        }
        r->exportFormat = true;
    }
    r->wantEtag = HeaderIs(req, "X-ETag", "true");
    return true;
}

// A silent request gets 204 and no body, whatever the outcome would have been; errors do not pass
// through here and keep their text.
void Answer(Response& res, const DbRequest& r, const Json& body) {
    if (r.silent) {
        res.status = 204;
        return;
    }
    SendJson(res, 200, body, r.pretty);
}

const char* const kDenied = "Permission denied";

// An open stream as its connection sees it. At every keep-alive the stream's credential and
// its read permission are checked again: an expired or revoked token ends it with
// auth_revoked, a rule that no longer grants the read with cancel.
class DatabaseStream final : public EventSource {
  public:
    DatabaseStream(ApiContext& ctx, std::shared_ptr<EventStream> stream, const Request& req,
                   bool anonymous, DbRequest r)
        : ctx(ctx), stream(std::move(stream)), anonymous(anonymous), r(std::move(r)) {
        // The stream outlives the request, so what Identify reads and the address that Detach
        // releases are copied. The method and body are not needed.
        probe.headers = req.headers;
        probe.params = req.params;
        probe.remoteAddr = req.remoteAddr;
    }

    void Attach(std::function<void()> wake) override { stream->SetWaker(std::move(wake)); }

    void Take(std::vector<std::shared_ptr<const std::string>>* frames, bool* closed) override {
        stream->Take(frames, closed);
    }

    // Runs the whole check afresh: the credential first, then the rules with the caller as
    // identified now. Either failure sets `closed` and returns the last frame for the client.
    std::shared_ptr<const std::string> KeepAlive(bool* closed) override {
        Caller now = Identify(ctx, probe);
        std::string reason;
        // badToken alone is not enough: with open access Identify never sets it, and an expired
        // token simply yields nobody. A stream opened with an identity therefore also ends when
        // that identity is gone, while one opened anonymously may go on.
        if (now.badToken || (!anonymous && now.uid.empty() && !now.admin)) {
            *closed = true;
            return Shared("auth_revoked", "\"credential is no longer valid\"");
        }
        if (!MayRead(ctx, now, r.ns, r.path, &reason)) {
            *closed = true;
            return Shared("cancel", "\"Permission denied\"");
        }
        // Built once and shared by all streams, since the frame never varies.
        static const auto keepAlive = Shared("keep-alive", "null");
        return keepAlive;
    }

    // Undoes both steps of Stream: the hub subscription and the slot counted for the address.
    void Detach() override {
        ctx.hub->Remove(stream);
        ctx.ReleaseStream(probe.remoteAddr);
    }

  private:
    static std::shared_ptr<const std::string> Shared(const char* event, const char* data) {
        return std::make_shared<const std::string>(StreamHub::Frame(event, data));
    }

    ApiContext& ctx;
    std::shared_ptr<EventStream> stream;
    Request probe;  // the credentials the stream was opened with
    bool anonymous;
    DbRequest r;
};

// The slot for the address is taken before the hub is asked, and given back if the hub opens
// nothing. Once the DatabaseStream is handed over, its Detach owns the release.
void Stream(ApiContext& ctx, const Request& req, const Caller& caller, const DbRequest& r,
            Response& res) {
    if (!ctx.AdmitStream(req.remoteAddr)) {
        res.SetHeader("Retry-After", "30");
        SendError(res, 429, "Too many event streams from one address");
        return;
    }
    auto stream = ctx.hub->Open(r.ns, r.path);
    if (!stream) {
        ctx.ReleaseStream(req.remoteAddr);
        SendError(res, 503, "The server is shutting down");
        return;
    }
    const bool anonymous = caller.uid.empty() && !caller.admin;
    res.route = "stream";
    res.Stream(std::make_shared<DatabaseStream>(ctx, std::move(stream), req, anonymous, r));
}

// The read permission is checked first, so streams, queries and plain reads all pass the same
// test. After that come three routes: an event stream, an indexed query, or a read of the whole
// node that is then cut down in memory.
void Get(ApiContext& ctx, const Request& req, const Caller& caller, const DbRequest& r,
         Response& res) {
    std::string reason;
    if (!MayRead(ctx, caller, r.ns, r.path, &reason)) {
        SendError(res, 401, kDenied);
        return;
    }
    std::string accept = req.Header("Accept");
    // A substring search, because Accept may list several types or carry parameters.
    if (accept.find("text/event-stream") != std::string::npos) {
        Stream(ctx, req, caller, r, res);
        return;
    }
    Query query;
    std::string error;
    if (!ParseQuery(req.params, &query, &error)) {
        SendError(res, 400, error);
        return;
    }
    Json node;
    // An ordered query the rules index reads only the children it selects; the ETag is of the
    // whole node, so asking for one reads it all.
    bool indexed = false;
    // If `indexed` is still false after this read, the code falls through to reading the whole
    // node and applying the query itself.
    if (query.order != Query::Order::NONE && !r.priorityPath && !r.wantEtag) {
        if (!ctx.store->Read(
                [&](TreeReader& reader) {
                    return reader.IndexedQuery(r.ns, r.path, query, &node, &indexed, &error);
                },
                &error)) {
            SendError(res, 503, error);
            return;
        }
    }
    if (indexed) {
        // An empty selection is answered as null, the same as on the unindexed route below, so a
        // client cannot tell which route ran.
        if (node.is_object() && node.empty()) node = nullptr;
        Answer(res, r, r.exportFormat ? node : Render(node));
        return;
    }
    if (!ctx.store->Read(
            [&](TreeReader& reader) { return reader.Read(r.ns, r.path, &node, &error); }, &error)) {
        SendError(res, 503, error);
        return;
    }
    // Computed from the stored node before rendering, shallow or query change it. RunWrite tags
    // the node in the same form, so the client can send this value back in If-Match.
    if (r.wantEtag) res.SetHeader("ETag", Etag(node));
    Json out;
    if (r.priorityPath) {
        out = PriorityOf(node);
    } else if (query.shallow) {
        // An object holding ".value" is a leaf with a priority, not a node with children. A
        // shallow read of {"a":{"x":1},"b":2,".priority":3} gives {"a":true,"b":2}: inner nodes
        // become true, leaves keep their value and the priority is left out.
        if (node.is_object() && !node.contains(".value")) {
            out = Json::object();
            for (auto it = node.begin(); it != node.end(); ++it) {
                if (it.key() == ".priority") continue;
                bool object = it.value().is_object() && !it.value().contains(".value");
                out[it.key()] = object ? Json(true) : Unwrapped(it.value());
            }
        } else {
            out = Unwrapped(node);
        }
    } else {
        if (query.order != Query::Order::NONE) {
            node = ApplyQuery(node, query);
            if (node.is_object() && node.empty()) node = nullptr;
        }
        out = r.exportFormat ? node : Render(node);
    }
    Answer(res, r, out);
}

// Fills a 412 answer: the current value and its ETag.
void PreconditionFailed(Response& res, const Json& current) {
    // The tag belongs to the value in the body, so the client can redo its change on it and try
    // again.
    res.SetHeader("ETag", Etag(current));
    SendJson(res, 412, Render(current));
}

// Written by RunWrite and read by AnswerWrite. The initial 500 is what goes out if no step sets
// another status.
struct WriteResult {
    int status = 500;
    std::string error = "internal error";
    std::string reason;  // why the rules refused, for the log
    Json current;        // for 412
    Json written;
};

// The node a change leaves behind, for the rules' newData: the resolved value, or for a
// priority-only change the current node with its new priority.
bool Replacement(Txn& txn, const std::string& ns, const NodeChange& change,
                 OverlayTree::Replacement* out, std::string* error) {
    out->path = change.path;
    if (!change.priority) {
        out->value = change.value;
        return true;
    }
    Json current;
    if (!txn.Read(ns, change.path, &current, error)) return false;
    // Nothing to change: a missing node cannot carry a priority, and removing an absent one has no
    // effect. The current node stands for the result.
    if (current.is_null() || (change.value.is_null() && PriorityOf(current).is_null())) {
        out->value = std::move(current);
        return true;
    }
    bool leaf = !current.is_object() || current.contains(".value");
    // A leaf needs wrapping to carry a priority: 5 with priority 2 becomes
    // {".value":5,".priority":2}, and with a null priority it is plain 5 again. A node with
    // children holds ".priority" beside them.
    if (leaf) {
        Json v = Unwrapped(current);
        out->value = change.value.is_null() ? v : Json{{".value", v}, {".priority", change.value}};
    } else {
        current.erase(".priority");
        if (!change.value.is_null()) current[".priority"] = change.value;
        out->value = std::move(current);
    }
    return true;
}

// Everything a write needs from planning to its answer; the committer runs the job while the
// connection waits for the answer without holding a thread.
struct PendingWrite {
    WriteRequest request;
    WritePlan plan;
    DbRequest r;
    Caller caller;
    std::string ifMatch;
    bool isPatch = false;
    // Holds a share of the rules, keeping them alive until the queued job has run.
    std::shared_ptr<const Rules> rules;
    RuleContext ruleContext;
    WriteResult result;
};

// The write itself, inside one transaction: precondition, server values, rules, then the changes
// and their hooks. Nothing is stored before the rules have agreed. On false, `result` tells
// AnswerWrite why.
bool RunWrite(ApiContext& ctx, PendingWrite& w, Txn& txn) {
    const DbRequest& r = w.r;
    WriteResult& result = w.result;
    WritePlan& plan = w.plan;
    const std::int64_t now = w.ruleContext.nowMs;
    // The tag is compared in the transaction that also writes, so the value checked is the value
    // being replaced.
    if (w.request.conditional) {
        Json current;
        if (!txn.Read(r.ns, r.path, &current, &result.error)) {
            result.status = 503;
            return false;
        }
        if (Etag(current) != w.ifMatch) {
            result.status = 412;
            result.current = std::move(current);
            return false;
        }
    }
    // Server values first, so that the rules judge the values that will be stored.
    for (NodeChange& item : plan.changes) {
        if (item.priority) continue;
        // Gives the stored value that a server value may build on. No change of this plan has been
        // put yet, so it is the value from before the whole write.
        auto current = [&](const Path& at) {
            Json v;
            std::string e;
            txn.Read(r.ns, at, &v, &e);
            return v;
        };
        if (!ResolveServerValues(item.value, item.path, now, current, &result.error)) {
            result.status = 400;
            return false;
        }
    }
    if (!w.caller.admin) {
        // All replacements are laid over the old state together, so a PATCH of several paths is
        // judged by its combined result, not by each step in between.
        std::vector<OverlayTree::Replacement> replacements(plan.changes.size());
        for (std::size_t i = 0; i < plan.changes.size(); ++i)
            if (!Replacement(txn, r.ns, plan.changes[i], &replacements[i], &result.error)) {
                result.status = 503;
                return false;
            }
        StoreTree before(txn, r.ns);
        OverlayTree after(before, std::move(replacements));
        RuleVerdict verdict = w.rules->CanWrite(w.ruleContext, ChangedPaths(plan), before, after);
        if (!verdict) {
            result.status = 401;
            result.error = kDenied;
            result.reason = std::move(verdict.reason);
            return false;
        }
    }
    // A PATCH is kept in two forms: the event is keyed by path below the target, the answer by the
    // key the plan kept for each change.
    Json patchEvent = Json::object();
    Json answer = Json::object();
    for (NodeChange& item : plan.changes) {
        if (item.priority) {
            bool applied = false;
            if (!txn.SetPriority(r.ns, item.path, item.value, &applied, &result.error)) {
                result.status = 503;
                return false;
            }
            if (w.isPatch) answer[item.key] = item.value;
            continue;
        }
        // The hooks that follow this node hear what it was and what it becomes.
        std::vector<const CommitHook*> hooks;
        // Hooks are gathered first so that the old value is read only if one of them wants it.
        // That read has to precede the Put, which replaces the value.
        for (const CommitHook& hook : ctx.hooks)
            if (hook.wants(r.ns, item.path)) hooks.push_back(&hook);
        Json before;
        if (!hooks.empty() && !txn.Read(r.ns, item.path, &before, &result.error)) {
            result.status = 503;
            return false;
        }
        if (!txn.Put(r.ns, item.path, item.value, &result.error)) {
            result.status = 503;
            return false;
        }
        if (w.isPatch) {
            // With a target of depth 2 such as /a/b and a change at /a/b/c/d, the tail is c, d;
            // the leading slash of its encoded form is cut, leaving "c/d".
            std::string rel = EncodePath(Tail(item.path, plan.target.size())).substr(1);
            patchEvent[rel] = item.value;
            answer[item.key] = Render(item.value);
        } else {
            // Other writes are recorded change by change, whereas a PATCH gathers its values for a
            // single record at the target after the loop.
            txn.Record(Change{r.ns, item.path, false, item.value});
            answer = item.value;
        }
        for (const CommitHook* hook : hooks)
            if (!hook->apply(txn, r.ns, item.path, before, item.value, &result.error)) {
                result.status = 503;
                return false;
            }
    }
    // A PATCH that only set priorities gathered no values, so no record is made here.
    if (w.isPatch && !patchEvent.empty())
        txn.Record(Change{r.ns, plan.target, true, std::move(patchEvent)});
    result.status = 200;
    result.written = std::move(answer);
    return true;
}

void AnswerWrite(const ApiContext& ctx, PendingWrite& w, const std::string& failure,
                 Response& res) {
    const DbRequest& r = w.r;
    WriteResult& result = w.result;
    // Tested first because a commit can fail after RunWrite has already set the status to 200.
    if (!failure.empty()) {
        SendError(res, 503, failure);
        return;
    }
    if (result.status == 412) {
        PreconditionFailed(res, result.current);
        return;
    }
    // The reason goes to the log only; the client gets the plain denial sent below.
    if (result.status == 401) {
        if (ctx.options.logRequests)
            std::fprintf(stderr, "smashwick-server: %s %s in %s refused for %s: %s\n",
                         r.method.c_str(), PathText(r.path).c_str(), r.ns.c_str(),
                         w.caller.uid.empty() ? "anonymous" : w.caller.uid.c_str(),
                         result.reason.c_str());
    }
    if (result.status != 200) {
        SendError(res, result.status, result.error);
        return;
    }
    // The result of a PATCH holds just the changed children and that of a priority write is no
    // node value, so neither could give the node's tag.
    if (r.wantEtag && !r.priorityPath && !w.isPatch) res.SetHeader("ETag", Etag(result.written));
    switch (w.plan.kind) {
        case WritePlan::Kind::POST:
            // The client learns the generated key, which it could not know, rather than the value
            // it sent.
            Answer(res, r, Json{{"name", w.request.pushKey}});
            break;
        case WritePlan::Kind::DELETE:
            Answer(res, r, nullptr);
            break;
        default:
            if (r.priorityPath) {
                Answer(res, r, w.plan.changes[0].value);
            } else if (w.isPatch) {
                Answer(res, r, result.written);
            } else {
                Answer(res, r, r.exportFormat ? result.written : Render(result.written));
            }
    }
}

// Plans while the request is at hand, so a malformed write gets its 400 without reaching the
// store. Everything needed later is then copied into `w`, as the callbacks run without `req`.
void Write(ApiContext& ctx, const Request& req, const Caller& caller, const DbRequest& r,
           Response& res) {
    auto w = std::make_shared<PendingWrite>();
    w->request.method = r.method;
    w->request.path = r.path;
    w->request.priorityPath = r.priorityPath;
    w->request.body = req.body;
    w->request.conditional = req.HasHeader("if-match");
    w->request.maxBodyBytes = ctx.options.maxBodyBytes;
    // The key must exist before PlanWrite, which is given the request it belongs to.
    if (r.method == "POST") w->request.pushKey = ctx.pushIds.Next(NowMs());
    std::string error;
    if (!PlanWrite(w->request, &w->plan, &error)) {
        SendError(res, 400, error);
        return;
    }
    w->request.body = {};  // a view of the request, which the plan no longer needs
    w->r = r;
    w->caller = caller;
    w->ifMatch = req.Header("if-match");
    w->isPatch = w->plan.kind == WritePlan::Kind::PATCH;
    w->rules = ctx.RulesPointer(r.ns);
    w->ruleContext = ContextOf(caller);
    // Only a pointer is captured, so the context must outlive every queued write.
    ApiContext* context = &ctx;
    Response::Finish finish = res.Defer();
    ctx.store->Submit([context, w](Txn& txn) { return RunWrite(*context, *w, txn); },
                      [context, w, finish](const std::string& failure) {
                          // On the committer: only hand the outcome to the connection.
                          finish([context, w, failure](Response& out) {
                              AnswerWrite(*context, *w, failure, out);
                          });
                      });
}

}  // namespace

// The caller is identified first because ParseTarget needs it to decide whether a namespace may be
// created. The target comes next, since it settles the effective method.
void HandleDatabase(ApiContext& ctx, const Request& req, Response& res) {
    const Caller caller = Identify(ctx, req);
    if (caller.badToken) {
        SendError(res, 401, "Auth token is invalid or expired");
        return;
    }
    DbRequest r;
    int status;
    std::string error;
    if (!ParseTarget(ctx, req, caller, &r, &status, &error)) {
        SendError(res, status, error);
        return;
    }
    if (r.method == "GET") {
        Get(ctx, req, caller, r, res);
    } else if (r.method == "PUT" || r.method == "POST" || r.method == "PATCH" ||
               r.method == "DELETE") {
        // On refusal AdmitWrite has already filled the response. Reads are not counted against the
        // write rates.
        if (!AdmitWrite(ctx, req, caller, res)) return;
        Write(ctx, req, caller, r, res);
    } else {
        SendError(res, 405, "Method not allowed");
    }
}

}  // namespace server
