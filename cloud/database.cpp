#include "cloud/database.h"

#include <atomic>

#include "cloud/auth.h"
#include "cloud/database_core.h"
#include "cloud/json.h"
#include "cloud/main_thread.h"
#include "cloud/multiplex.h"
#include "cloud/push_key.h"
#include "cloud/value_stream.h"
#include "cloud/worker_pool.h"
#include "engine/platform/log.h"

namespace cloud {

namespace {

// Starts at 1 because 0 means "no listener": AddValueListener returns it on failure and
// RemoveValueListener ignores it. The counter is shared by all databases of the process.
std::atomic<ListenerId> nextListenerId{1};

// {"a", "b"} gives "/a/b" and an empty path gives "/". Nothing is percent-encoded, so the result
// serves as a map key and in messages, not in a URL.
std::string JoinPath(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& p : path) out += "/" + p;
    return out.empty() ? "/" : out;
}

// Both parts are written as JSON, so a text keeps its quotes: the value 5 with the key "k" gives
// 5,"k" and without a key just 5.
std::string BoundText(const QueryBound& b) {
    std::string text = VariantToJson(b.value).dump();
    if (b.key) text += "," + nlohmann::json(*b.key).dump();
    return text;
}

// Runs `done` with the outcome of a write: any 2xx is success.
std::function<void(HttpResponse)> WriteDone(std::string what, CompletionCallback done) {
    return [what = std::move(what), done = std::move(done)](HttpResponse r) {
        Completion c;
        c.ok = r.Ok();
        c.status = r.status;
        if (!c.ok) {
            c.error = r.Describe();
            engine::Log::Warning("cloud: " + what + " failed: " + c.error);
        }
        if (done) done(c);
    };
}

}  // namespace

// Hands the failure to the worker pool instead of calling `done` here, so a rejected operation
// reports through the same callback, in the same way, as one that was sent.
void FailLater(CompletionCallback done, std::string error) {
    WorkerPool::Shared().Post([done = std::move(done), error = std::move(error)] {
        engine::Log::Warning("cloud: " + error);
        if (done) done(Completion{false, error, {}});
    });
}

std::vector<std::pair<std::string, std::string>> QueryToParameters(const QueryParams& q) {
    std::vector<std::pair<std::string, std::string>> out;
    if (q.order) {
        std::string by;
        switch (q.order->kind) {
            case OrderKind::KEY:
                by = "$key";
                break;
            case OrderKind::VALUE:
                by = "$value";
                break;
            case OrderKind::PRIORITY:
                by = "$priority";
                break;
            case OrderKind::CHILD:
                by = q.order->child;
                break;
        }
        // The name is sent as a JSON text, quotes included: ordering by the child score gives
        // "score", by key "$key".
        out.emplace_back("orderBy", nlohmann::json(by).dump());
    }
    if (q.startAt) out.emplace_back("startAt", BoundText(*q.startAt));
    if (q.startAfter) out.emplace_back("startAfter", BoundText(*q.startAfter));
    if (q.endAt) out.emplace_back("endAt", BoundText(*q.endAt));
    if (q.endBefore) out.emplace_back("endBefore", BoundText(*q.endBefore));
    if (q.equalTo) out.emplace_back("equalTo", BoundText(*q.equalTo));
    if (q.limitToFirst) out.emplace_back("limitToFirst", std::to_string(*q.limitToFirst));
    if (q.limitToLast) out.emplace_back("limitToLast", std::to_string(*q.limitToLast));
    return out;
}

// ---- DatabaseCore

DatabaseCore::DatabaseCore(Url endpoint, DatabaseOptions options)
    : endpoint_(std::move(endpoint)), options_(std::move(options)) {
    origin_ = endpoint_.Origin();
    for (const auto& piece : SplitPath(endpoint_.path)) rootPath_.push_back(PercentDecode(piece));
    ns_ = endpoint_.QueryValue("ns");
    auth_ = endpoint_.QueryValue("auth");
    if (!options_.transport) options_.transport = DefaultTransport();
    // A URL with its own credential was configured for a service that signs its players in
    // some other way; the player's token would mean nothing there.
    if (auth_.empty()) credential_ = options_.auth;
}

DatabaseCore::~DatabaseCore() {
    // Stops the streams that are still listed. References hold the core by shared pointer, so this
    // runs only after the last of them is gone.
    GoOffline();
}

// The plain address of a node: unlike RestUrl it adds no ".json" and no `ns` or `auth` parameter,
// so ToString does not show the credential.
std::string DatabaseCore::NodeAddress(const std::vector<std::string>& path) const {
    std::string out = origin_;
    for (const auto& p : path) out += "/" + PercentEncode(p);
    return path.empty() ? out + "/" : out;
}

std::string DatabaseCore::RestUrl(const std::vector<std::string>& path,
                                  std::vector<std::pair<std::string, std::string>> params,
                                  const std::string& suffix) const {
    std::string url = origin_;
    for (const auto& p : path) url += "/" + PercentEncode(p);
    // The root needs its own slash: an empty path gives "/.json", {"a"} gives "/a.json", and {"a"}
    // with the suffix "/.priority" gives "/a/.priority.json". The suffix is appended unencoded.
    url += suffix.empty() && path.empty() ? "/" : suffix;
    url += ".json";
    std::vector<std::pair<std::string, std::string>> all;
    if (!ns_.empty()) all.emplace_back("ns", ns_);
    if (!auth_.empty()) all.emplace_back("auth", auth_);
    for (auto& p : params) all.push_back(std::move(p));
    if (!all.empty()) url += "?" + BuildQuery(all);
    return url;
}

HttpRequest DatabaseCore::MakeRequest(std::string method, std::string url, std::string body) const {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.body = std::move(body);
    r.connectTimeout = options_.connectTimeout;
    r.timeout = options_.requestTimeout;
    if (!r.body.empty()) r.headers.emplace_back("Content-Type", "application/json");
    // Independent of the `auth` parameter in the URL; when both are configured, both are sent.
    if (!options_.adminToken.empty())
        r.headers.emplace_back("Authorization", "Bearer " + options_.adminToken);
    return r;
}

void DatabaseCore::Send(HttpRequest request, std::function<void(HttpResponse)> done, bool watched) {
    if (offline_.load()) {
        WorkerPool::Shared().Post([done = std::move(done)] {
            HttpResponse r;
            r.error = "the database is offline";
            if (done) done(std::move(r));
        });
        return;
    }
    SendWithAuth(credential_, options_.transport, std::move(request), AuthPlacement::QUERY, watched,
                 std::move(done));
}

ListenerId DatabaseCore::AddListener(const std::vector<std::string>& path, ValueListener onValue,
                                     ListenerErrorHandler onError) {
    ListenerId id = nextListenerId.fetch_add(1);
    std::string joined = JoinPath(path);
    std::shared_ptr<ValueStream> stream;
    {
        std::lock_guard lock(mutex_);
        auto& slot = streams_[joined];
        if (!slot) {
            ValueStream::Settings s;
            s.transport = options_.shareListenerStreams
                              ? MultiplexTransport::Over(options_.transport)
                              : options_.transport;
            s.auth = credential_;
            s.request = MakeRequest("GET", RestUrl(path));
            s.request.headers.emplace_back("Accept", "text/event-stream");
            s.request.timeout = std::chrono::milliseconds(0);
            s.key = path.empty() ? "" : path.back();
            s.logName = joined;
            s.keepAliveTimeout = options_.keepAliveTimeout;
            s.retryFirst = options_.retryFirst;
            s.retryMax = options_.retryMax;
            slot = std::make_shared<ValueStream>(std::move(s));
        }
        stream = slot;
        listenerPaths_[id] = joined;
    }
    stream->Add(id, std::move(onValue), std::move(onError));
    if (!offline_.load()) stream->Start();
    return id;
}

void DatabaseCore::RemoveListener(ListenerId id) {
    std::shared_ptr<ValueStream> ended;
    {
        std::lock_guard lock(mutex_);
        auto p = listenerPaths_.find(id);
        // An unknown or already removed id is ignored, so removing twice does no harm.
        if (p == listenerPaths_.end()) return;
        auto s = streams_.find(p->second);
        listenerPaths_.erase(p);
        if (s == streams_.end()) return;
        // A true result means that no listener is left. The stream then leaves the map, and the
        // next listener on this path gets a new one.
        if (s->second->Remove(id)) {
            ended = std::move(s->second);
            streams_.erase(s);
        }
    }
    // Called after mutex_ is released, so other users of the core do not wait while the stream
    // stops.
    if (ended) ended->Stop();
}

void DatabaseCore::GoOffline() {
    // Set before the streams are copied: a listener added after the copy sees the flag and does
    // not start its stream.
    offline_.store(true);
    std::vector<std::shared_ptr<ValueStream>> all;
    {
        std::lock_guard lock(mutex_);
        // Copying the shared pointers keeps each stream alive for the calls below, which run
        // without the lock.
        for (auto& [p, s] : streams_) all.push_back(s);
    }
    for (auto& s : all) s->Stop();
}

void DatabaseCore::GoOnline() {
    // Cleared first, so requests and new listeners are accepted again while the existing streams
    // are being started.
    offline_.store(false);
    std::vector<std::shared_ptr<ValueStream>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [p, s] : streams_) all.push_back(s);
    }
    for (auto& s : all) s->Start();
}

// Counts paths, not listeners: three listeners on one path count as one. Stopped streams count too
// while offline.
std::size_t DatabaseCore::StreamCount() const {
    std::lock_guard lock(mutex_);
    return streams_.size();
}

int DatabaseCore::StreamConnections() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [p, s] : streams_) total += s->Connections();
    return total;
}

// ---- Query

std::shared_ptr<DatabaseCore> DatabaseCoreOf(const Query& q) {
    return q.core_;
}
// Refers into `q` itself, so the result must not outlive the query; a temporary query is gone at
// the end of the statement.
const std::vector<std::string>& PathOf(const Query& q) {
    return q.path_;
}

Query Query::WithOrder(Order order) const {
    Query q = *this;
    // Only the first error is kept, since later ones are often its consequences. The new order
    // still replaces the old, but the recorded error stays.
    if (q.params_.order && q.error_.empty()) q.error_ = "a query can have only one order";
    q.params_.order = std::move(order);
    return q;
}

// Setting the same bound again silently replaces the earlier one, unlike a second order. The other
// bounds work alike, each in a slot of its own.
Query Query::StartAt(Variant value, std::optional<std::string> key) const {
    Query q = *this;
    q.params_.startAt = QueryBound{std::move(value), std::move(key)};
    return q;
}
Query Query::StartAfter(Variant value, std::optional<std::string> key) const {
    Query q = *this;
    q.params_.startAfter = QueryBound{std::move(value), std::move(key)};
    return q;
}
Query Query::EndAt(Variant value, std::optional<std::string> key) const {
    Query q = *this;
    q.params_.endAt = QueryBound{std::move(value), std::move(key)};
    return q;
}
Query Query::EndBefore(Variant value, std::optional<std::string> key) const {
    Query q = *this;
    q.params_.endBefore = QueryBound{std::move(value), std::move(key)};
    return q;
}
Query Query::EqualTo(Variant value, std::optional<std::string> key) const {
    Query q = *this;
    q.params_.equalTo = QueryBound{std::move(value), std::move(key)};
    return q;
}
Query Query::LimitToFirst(int n) const {
    Query q = *this;
    // The count is stored even when it is refused; the error text is what marks the query as
    // unusable. 1 is the smallest accepted count.
    if (n <= 0 && q.error_.empty()) q.error_ = "limitToFirst needs a positive count";
    q.params_.limitToFirst = n;
    return q;
}
Query Query::LimitToLast(int n) const {
    Query q = *this;
    if (n <= 0 && q.error_.empty()) q.error_ = "limitToLast needs a positive count";
    q.params_.limitToLast = n;
    return q;
}

std::string Query::Error() const {
    // Comes before the recorded error, because without a core nothing could be sent whatever the
    // path looks like.
    if (!core_) return "no database: the reference does not come from a database root";
    return error_;
}

Reference Query::GetReference() const {
    // Drops the order, bounds and limits but keeps the error, so a broken query does not turn into
    // a usable reference.
    return Reference(core_, path_, error_);
}

void Query::GetValueAsync(CompletionCallback done) const {
    if (!Valid()) return FailLater(std::move(done), "read of " + JoinPath(path_) + ": " + Error());
    // The export form shows priorities; the order is restored here whatever the member order.
    auto params = QueryToParameters(params_);
    params.insert(params.begin(), {"format", "export"});
    std::string key = path_.empty() ? "" : path_.back();
    std::string what = "read of " + JoinPath(path_);
    auto order = params_.order;
    core_->Send(core_->MakeRequest("GET", core_->RestUrl(path_, std::move(params))),
                [key, what, order, done = std::move(done)](HttpResponse r) {
                    Completion c;
                    c.status = r.status;
                    if (!r.Ok()) {
                        c.error = r.Describe();
                    } else if (auto j = ParseJson(r.body, &c.error)) {
                        c.ok = true;
                        c.snapshot = Snapshot::FromJson(key, *j);
                        if (order) c.snapshot = c.snapshot.Sorted(*order);
                    } else {
                        c.error = "malformed answer: " + c.error;
                    }
                    if (!c.ok) engine::Log::Warning("cloud: " + what + " failed: " + c.error);
                    if (done) done(c);
                });
}

// ---- Reference

Reference Reference::Child(const std::string& path) const {
    Reference r = *this;
    // Filters belong to the node they were set on and must not follow to the child.
    r.params_ = {};
    for (const auto& step : SplitPath(path)) {
        std::string error = KeyError(step);
        if (!error.empty() && r.error_.empty())
            r.error_ = "invalid path \"" + path + "\": " + error;
        // A bad step is appended too, so messages show the full path. From "/x", Child("a/b")
        // leads to the steps x, a, b.
        r.path_.push_back(step);
    }
    return r;
}

Reference Reference::Parent() const {
    Reference r = *this;
    r.params_ = {};
    // Parent stops at the database's root path: with the root "/x", the parent of "/x/a" is "/x",
    // and the parent of "/x" is "/x" again.
    std::size_t floor = core_ ? core_->RootPath().size() : 0;
    if (r.path_.size() > floor) r.path_.pop_back();
    return r;
}

Reference Reference::Root() const {
    if (!core_) return *this;
    // Starts with an empty error, since none of the current path is reused.
    return Reference(core_, core_->RootPath(), "");
}

std::string Reference::Key() const {
    return path_.empty() ? "" : path_.back();
}

std::string Reference::Path() const {
    return JoinPath(path_);
}

std::string Reference::ToString() const {
    if (!core_) return "";
    return core_->NodeAddress(path_);
}

void Reference::SetValueAsync(const Variant& value, CompletionCallback done) const {
    SetRawJsonValueAsync(VariantToJson(value).dump(), std::move(done));
}

void Reference::SetRawJsonValueAsync(const std::string& json, CompletionCallback done) const {
    std::string what = "write of " + Path();
    if (!Valid()) return FailLater(std::move(done), what + ": " + Error());
    std::string error;
    if (!ParseJson(json, &error))
        return FailLater(std::move(done), what + ": malformed JSON: " + error);
    const bool watched = static_cast<bool>(done);
    core_->Send(core_->MakeRequest("PUT", core_->RestUrl(path_, {{"print", "silent"}}), json),
                WriteDone(what, std::move(done)), watched);
}

void Reference::SetValueAndPriorityAsync(const Variant& value, const Variant& priority,
                                         CompletionCallback done) const {
    nlohmann::json body = VariantToJson(value);
    // Without a priority, or with a null value, the body is sent as it is: null removes the node,
    // so there is nothing to attach a priority to.
    if (!priority.IsNone() && !body.is_null()) {
        nlohmann::json p = VariantToJson(priority);
        if (body.is_object()) {
            body[".priority"] = p;
        } else {
            // A plain value has no room for a member, so it is wrapped: 5 with priority 2 becomes
            // {".value": 5, ".priority": 2}.
            body = nlohmann::json{{".value", body}, {".priority", p}};
        }
    }
    SetRawJsonValueAsync(body.dump(), std::move(done));
}

void Reference::SetPriorityAsync(const Variant& priority, CompletionCallback done) const {
    std::string what = "priority write of " + Path();
    if (!Valid()) return FailLater(std::move(done), what + ": " + Error());
    if (!(priority.IsNone() || priority.IsNumber() || priority.IsText()))
        return FailLater(std::move(done), what + ": a priority is a number, a text or none");
    const bool watched = static_cast<bool>(done);
    core_->Send(
        core_->MakeRequest("PUT", core_->RestUrl(path_, {{"print", "silent"}}, "/.priority"),
                           VariantToJson(priority).dump()),
        WriteDone(what, std::move(done)), watched);
}

void Reference::RemoveValueAsync(CompletionCallback done) const {
    std::string what = "removal of " + Path();
    if (!Valid()) return FailLater(std::move(done), what + ": " + Error());
    const bool watched = static_cast<bool>(done);
    core_->Send(core_->MakeRequest("DELETE", core_->RestUrl(path_, {{"print", "silent"}})),
                WriteDone(what, std::move(done)), watched);
}

void Reference::UpdateChildrenAsync(const Variant::Map& values, CompletionCallback done) const {
    std::string what = "update of " + Path();
    if (!Valid()) return FailLater(std::move(done), what + ": " + Error());
    if (values.empty()) return FailLater(std::move(done), what + ": nothing to update");
    nlohmann::json body = nlohmann::json::object();
    for (const auto& [k, v] : values) {
        for (const auto& step : SplitPath(k)) {
            std::string error = KeyError(step);
            if (!error.empty() && step != ".priority")
                return FailLater(std::move(done), what + ": " + error);
        }
        body[k] = VariantToJson(v);
    }
    const bool watched = static_cast<bool>(done);
    core_->Send(
        core_->MakeRequest("PATCH", core_->RestUrl(path_, {{"print", "silent"}}), body.dump()),
        WriteDone(what, std::move(done)), watched);
}

Reference Reference::Push() const {
    // Only makes a new key locally; nothing exists on the server until the returned reference is
    // written.
    return Child(NewPushKey());
}

ListenerId Reference::AddValueListener(ValueListener onValue, ListenerErrorHandler onError) const {
    if (!Valid()) {
        std::string error = "listener on " + Path() + ": " + Error();
        engine::Log::Warning("cloud: " + error);
        // Posted rather than called, so the handler does not run before the caller has received
        // the 0.
        if (onError) MainThread::Post([onError, error] { onError(error); });
        return 0;
    }
    return core_->AddListener(path_, std::move(onValue), std::move(onError));
}

void Reference::RemoveValueListener(ListenerId id) const {
    if (core_ && id) core_->RemoveListener(id);
}

// ---- Database

engine::Result<Database> Database::FromUrl(const std::string& url, DatabaseOptions options) {
    auto parsed = ParseUrl(url);
    if (!parsed) return engine::Error{parsed.ErrorMessage()};
    for (const auto& piece : SplitPath(parsed.Value().path)) {
        // Checks the decoded form, which is what the core stores as its root path: "a%20b" is
        // checked as "a b".
        std::string error = KeyError(PercentDecode(piece));
        if (!error.empty()) return engine::Error{"malformed database URL: " + error};
    }
    Database db;
    // Copies of the Database and the references made from it share this core, so going offline
    // through one affects all of them.
    db.core_ = std::make_shared<DatabaseCore>(std::move(parsed.Value()), std::move(options));
    return db;
}

Reference Database::Root() const {
    // A reference without a core can still be passed around; its operations fail with the "no
    // database" error.
    if (!core_) return Reference();
    return Reference(core_, core_->RootPath(), "");
}

void Database::GoOffline() const {
    if (core_) core_->GoOffline();
}
void Database::GoOnline() const {
    if (core_) core_->GoOnline();
}
bool Database::IsOffline() const {
    // A database without a core counts as offline, as it can send nothing.
    return !core_ || core_->Offline();
}
std::size_t Database::ListenedPaths() const {
    return core_ ? core_->StreamCount() : 0;
}
int Database::StreamConnections() const {
    return core_ ? core_->StreamConnections() : 0;
}

}  // namespace cloud
