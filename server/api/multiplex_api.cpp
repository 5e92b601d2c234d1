// Many listeners over one event stream (docs/PROTOCOL.md, "One stream for many listeners"): a
// browser holds about six connections to one origin, and a game listens to about a dozen paths.
// `GET /.multiplex` opens the stream and names it in its first event; `POST /.multiplex/<id>`
// adds and removes listeners, each checked against the read rules as a plain stream's GET is;
// every listener's events arrive on the stream after an SSE `id:` line that names it.

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/core/crypto.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server {

namespace {

constexpr std::size_t kMaxControlBytes = 64u << 10;

std::shared_ptr<const std::string> Untagged(const char* event, const std::string& data) {
    return std::make_shared<const std::string>("id:\n" + StreamHub::Frame(event, data));
}

bool WellFormedListenerId(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

bool SameCredential(const Caller& a, const Caller& b) {
    return a.admin == b.admin && a.uid == b.uid;
}

}  // namespace

// One multiplexed stream: its listeners by the ids the client gave them, each a stream of the
// hub whose frames go into the one funnel. The connection calls the EventSource side on its own
// thread; Listen and Unlisten come from the control requests on any thread.
class MultiplexStream final : public EventSource {
  public:
    MultiplexStream(ApiContext& ctx, std::string id, const Request& req, const Caller& owner)
        : id(std::move(id)), owner(owner), funnel(std::make_shared<EventFunnel>()), ctx(ctx) {
        probe.headers = req.headers;
        probe.params = req.params;
        probe.remoteAddr = req.remoteAddr;
        anonymous = owner.uid.empty() && !owner.admin;
    }

    const std::string id;
    const Caller owner;
    const std::shared_ptr<EventFunnel> funnel;

    // Adds a listener at ns/path; the status of the control request's answer (200 when added).
    int Listen(const std::string& listener, const std::string& ns, const Path& path,
               std::string* error) {
        std::unique_lock lock(mutex);
        if (detached) {
            *error = "The stream has ended";
            return 410;
        }
        if (listeners.count(listener)) {
            *error = "Listener \"" + listener + "\" is already on this stream";
            return 409;
        }
        if (listeners.size() >= ctx.options.maxListenersPerStream) {
            *error = "A stream holds at most " + std::to_string(ctx.options.maxListenersPerStream) +
                     " listeners";
            return 429;
        }
        auto tag = std::make_shared<const std::string>("id: " + listener + "\n");
        auto stream = ctx.hub->Open(ns, path, funnel, std::move(tag));
        if (!stream) {
            *error = "The server is shutting down";
            return 503;
        }
        listeners[listener] = stream;
        return 200;
    }

    // Removes a listener; nothing when there is none of that id (it may have been cancelled).
    void Unlisten(const std::string& listener) {
        std::shared_ptr<EventStream> gone;
        {
            std::lock_guard lock(mutex);
            auto it = listeners.find(listener);
            if (it == listeners.end()) return;
            gone = std::move(it->second);
            listeners.erase(it);
        }
        ctx.hub->Remove(gone);
    }

    std::size_t ListenerCount() {
        std::lock_guard lock(mutex);
        return listeners.size();
    }

    void Attach(std::function<void()> wake) override {
        // The first event names the stream, so that the client can add its listeners.
        Json first = {{"stream", id}, {"maxListeners", ctx.options.maxListenersPerStream}};
        funnel->Push({Untagged("multiplex", first.dump())}, false);
        funnel->SetWaker(std::move(wake));
    }

    void Take(std::vector<std::shared_ptr<const std::string>>* frames, bool* closed) override {
        funnel->Take(frames, closed);
    }

    // As a plain stream's: the credential first (it ends the whole stream), then each listener's
    // read permission (a refusal ends that listener alone, with a tagged cancel).
    std::shared_ptr<const std::string> KeepAlive(bool* closed) override {
        static const auto keepAlive = Untagged("keep-alive", "null");
        Caller now = Identify(ctx, probe);
        if (now.badToken || (!anonymous && now.uid.empty() && !now.admin)) {
            *closed = true;
            return Untagged("auth_revoked", "\"credential is no longer valid\"");
        }
        std::vector<std::pair<std::string, std::shared_ptr<EventStream>>> all;
        {
            std::lock_guard lock(mutex);
            all.assign(listeners.begin(), listeners.end());
        }
        std::string cancels;
        for (auto& [listener, stream] : all) {
            std::string reason;
            if (MayRead(ctx, now, stream->ns, stream->path, &reason)) continue;
            {
                std::lock_guard lock(mutex);
                auto it = listeners.find(listener);
                if (it == listeners.end() || it->second != stream) continue;
                listeners.erase(it);
            }
            ctx.hub->Remove(stream);
            cancels += "id: " + listener + "\n" + StreamHub::Frame("cancel", "\"Permission denied\"");
        }
        if (cancels.empty()) return keepAlive;
        return std::make_shared<const std::string>(cancels + *keepAlive);
    }

    void Detach() override {
        std::map<std::string, std::shared_ptr<EventStream>> gone;
        {
            std::lock_guard lock(mutex);
            detached = true;
            gone.swap(listeners);
        }
        for (auto& [listener, stream] : gone) ctx.hub->Remove(stream);
        {
            std::lock_guard lock(ctx.multiplexMutex);
            ctx.multiplexed.erase(id);
        }
        ctx.ReleaseStream(probe.remoteAddr);
    }

  private:
    ApiContext& ctx;
    Request probe;  // the credentials the stream was opened with
    bool anonymous = true;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<EventStream>> listeners;
    bool detached = false;
};

namespace {

void Open(ApiContext& ctx, const Request& req, const Caller& caller, Response& res) {
    if (req.Header("Accept").find("text/event-stream") == std::string::npos) {
        SendError(res, 400, "A multiplexed stream is asked for with Accept: text/event-stream");
        return;
    }
    std::string random;
    if (!RandomBytes(16, &random)) {
        SendError(res, 503, "The server cannot make a stream id now");
        return;
    }
    // Per address the multiplexed stream counts as one stream, whatever it carries.
    if (!ctx.AdmitStream(req.remoteAddr)) {
        res.SetHeader("Retry-After", "30");
        SendError(res, 429, "Too many event streams from one address");
        return;
    }
    auto stream = std::make_shared<MultiplexStream>(ctx, Base64UrlEncode(random), req, caller);
    if (!ctx.hub->Adopt(stream->funnel)) {
        ctx.ReleaseStream(req.remoteAddr);
        SendError(res, 503, "The server is shutting down");
        return;
    }
    {
        std::lock_guard lock(ctx.multiplexMutex);
        ctx.multiplexed[stream->id] = stream;
    }
    res.route = "multiplex";
    res.Stream(stream);
}

// One change of a stream's listeners: 200 and the answer's member, or a refusal's status and
// text.
struct Outcome {
    int status = 200;
    std::string error;
    Json answer;
};

Outcome Apply(ApiContext& ctx, const Caller& caller, MultiplexStream& stream, const Json& op) {
    auto refuse = [](int status, std::string error) { return Outcome{status, std::move(error), {}}; };
    if (!op.is_object())
        return refuse(400, "A listener change is a JSON object: {\"listen\": id, \"path\": "
                           "path} or {\"unlisten\": id}");
    const bool listen = op.contains("listen");
    const Json& listener = listen ? op["listen"] : op.value("unlisten", Json());
    if (listen == op.contains("unlisten") || !listener.is_string() ||
        !WellFormedListenerId(listener.get<std::string>()))
        return refuse(400, "A listener id is 1 to 64 letters, digits, - or _, given as "
                           "\"listen\" or \"unlisten\"");
    const std::string lid = listener.get<std::string>();
    if (!listen) {
        stream.Unlisten(lid);
        return {200, "", Json{{"unlisten", lid}}};
    }
    const Json pathText = op.value("path", Json("/"));
    const Json nsValue = op.value("ns", Json(ctx.options.defaultNamespace));
    if (!pathText.is_string() || !nsValue.is_string())
        return refuse(400, "\"path\" and \"ns\" are strings");
    Path path;
    std::string why;
    if (!SplitRelativePath(pathText.get<std::string>(), false, &path, &why))
        return refuse(400, "Invalid path: " + why);
    if (static_cast<int>(path.size()) > ValueLimits{}.maxDepth)
        return refuse(400, "Invalid path: too deep");
    const std::string ns = nsValue.get<std::string>();
    if (!ctx.KnownNamespace(ns, caller))
        return refuse(404, "Namespace \"" + ns + "\" does not exist");
    if (!MayRead(ctx, stream.owner, ns, path, &why)) return refuse(401, "Permission denied");
    const int status = stream.Listen(lid, ns, path, &why);
    if (status != 200) return refuse(status, why);
    return {200, "", Json{{"listen", lid}}};
}

// What a control request is answered: its status and JSON body.
struct ControlAnswer {
    int status = 200;
    Json body;
};

ControlAnswer Refused(int status, const std::string& error) {
    return {status, Json{{"error", error}}};
}

// The changes of one control request applied to a stream this instance holds.
ControlAnswer ApplyAll(ApiContext& ctx, const Caller& caller, MultiplexStream& stream,
                       const Json& body) {
    // The stream's id alone is not enough: the listener is read with the stream's credential,
    // so only the same player (or the admin, or nobody, as the stream was opened) may add one.
    if (!SameCredential(stream.owner, caller))
        return Refused(403, "The stream was opened with another credential");
    if (body.is_object()) {
        Outcome outcome = Apply(ctx, caller, stream, body);
        return outcome.status == 200 ? ControlAnswer{200, outcome.answer}
                                     : Refused(outcome.status, outcome.error);
    }
    Json results = Json::array();
    for (const Json& op : body) {
        Outcome outcome = Apply(ctx, caller, stream, op);
        if (outcome.status == 200) {
            results.push_back(outcome.answer);
        } else {
            Json refused = {{"status", outcome.status}, {"error", outcome.error}};
            if (op.is_object())
                for (const char* key : {"listen", "unlisten"})
                    if (op.contains(key)) refused[key] = op[key];
            results.push_back(std::move(refused));
        }
    }
    return {200, std::move(results)};
}

std::shared_ptr<MultiplexStream> LocalStream(ApiContext& ctx, const std::string& id) {
    std::lock_guard lock(ctx.multiplexMutex);
    auto it = ctx.multiplexed.find(id);
    return it == ctx.multiplexed.end() ? nullptr : it->second.lock();
}

}  // namespace

// Instances on one shared store hold their own streams, and a load balancer may hand a stream's
// control request to any of them. One that does not hold the stream announces the request
// through the store's change feed (a note); the instance holding it applies the changes and
// announces the answer the same way; the first waits for it on a worker. No answer within
// kRelaySeconds means no instance holds the stream: it has ended (410), as on one server.
class MultiplexRelay {
  public:
    static constexpr double kRelaySeconds = 3;

    explicit MultiplexRelay(ApiContext& ctx) : ctx(ctx) {}

    ControlAnswer Ask(const std::string& stream, const Caller& caller, const Json& body) {
        std::string random;
        if (!RandomBytes(12, &random)) return Refused(503, "The server cannot relay the request");
        const std::string request = Hex(random);
        {
            std::lock_guard lock(mutex);
            waiting[request];
        }
        const Json note = {{"request", request}, {"stream", stream},  {"admin", caller.admin},
                           {"uid", caller.uid},   {"body", body}};
        ctx.store->Submit(
            [note](Txn& txn) {
                txn.Announce(kControlNote, note);
                return true;
            },
            [](const std::string&) {});
        std::unique_lock lock(mutex);
        heard.wait_for(lock, std::chrono::duration<double>(kRelaySeconds),
                       [&] { return waiting[request].has_value(); });
        std::optional<ControlAnswer> answer = std::move(waiting[request]);
        waiting.erase(request);
        if (answer) return *answer;
        return Refused(410, "No such stream; it may have ended");
    }

    // On the committer, for every note of every instance.
    void Heard(const std::string& kind, const Json& note) {
        if (!note.is_object()) return;
        if (kind == kAnswerNote) {
            const std::string request = note.value("request", "");
            std::lock_guard lock(mutex);
            auto it = waiting.find(request);
            if (it == waiting.end()) return;  // another instance's, or given up
            it->second = ControlAnswer{note.value("status", 503), note.value("body", Json())};
            heard.notify_all();
            return;
        }
        if (kind != kControlNote) return;
        auto stream = LocalStream(ctx, note.value("stream", ""));
        if (!stream) return;  // held elsewhere, or by nobody
        Caller caller;
        caller.admin = note.value("admin", false);
        caller.uid = note.value("uid", "");
        // Applying reads the rules' data: on a worker, not on the committer.
        const bool posted = ctx.offload([this, stream, caller, note] {
            ControlAnswer answer = ApplyAll(ctx, caller, *stream, note.value("body", Json()));
            const Json reply = {{"request", note.value("request", "")},
                                {"status", answer.status},
                                {"body", std::move(answer.body)}};
            ctx.store->Submit(
                [reply](Txn& txn) {
                    txn.Announce(kAnswerNote, reply);
                    return true;
                },
                [](const std::string&) {});
        });
        (void)posted;  // stopping: the asking instance hears nothing and answers 410
    }

  private:
    static constexpr const char* kControlNote = "multiplex-control";
    static constexpr const char* kAnswerNote = "multiplex-answer";

    ApiContext& ctx;
    std::mutex mutex;
    std::condition_variable heard;
    std::map<std::string, std::optional<ControlAnswer>> waiting;
};

namespace {

// POST /.multiplex/<id> with one change ({"listen": L, "path": "/a/b", "ns": N} or
// {"unlisten": L}), answered as that change; or with a list of them, answered 200 with one
// result each, in order (a refused one carries "status" and "error"), so that a client adds
// all its listeners in one round trip.
void Control(ApiContext& ctx, const Request& req, const Caller& caller, const std::string& id,
             Response& res) {
    if (req.body.size() > kMaxControlBytes) {
        SendError(res, 413, "A listener request is at most 64 KiB");
        return;
    }
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !(body.is_object() || body.is_array())) {
        SendError(res, 400, "A listener request is a JSON object: {\"listen\": id, \"path\": "
                            "path} or {\"unlisten\": id}, or a list of them");
        return;
    }
    ControlAnswer answer;
    if (auto stream = LocalStream(ctx, id)) {
        answer = ApplyAll(ctx, caller, *stream, body);
    } else if (ctx.multiplexRelay) {
        answer = ctx.multiplexRelay->Ask(id, caller, body);
    } else {
        // Gone rather than not found: the client's stream ended, and it opens a new one.
        answer = Refused(410, "No such stream; it may have ended");
    }
    SendJson(res, answer.status, answer.body);
}

}  // namespace

void InstallMultiplexRelay(ApiContext& ctx) {
    if (!ctx.options.multiplexExtension || ctx.store->Dialect() != SqlDialect::POSTGRES) return;
    auto relay = std::make_shared<MultiplexRelay>(ctx);
    ctx.store->AddNoteListener(
        [relay](const std::string& kind, const Json& note) { relay->Heard(kind, note); });
    ctx.multiplexRelay = std::move(relay);
}

void HandleMultiplex(ApiContext& ctx, const Request& req, Response& res) {
    res.route = "multiplex";
    if (!ctx.options.multiplexExtension) {
        SendError(res, 404, "Not found; this server has no multiplexed streams");
        return;
    }
    const Caller caller = Identify(ctx, req);
    if (caller.badToken) {
        SendError(res, 401, "Auth token is invalid or expired");
        return;
    }
    const std::string path = RawPath(req);
    if (path == "/.multiplex" && req.method == "GET") {
        Open(ctx, req, caller, res);
    } else if (path.rfind("/.multiplex/", 0) == 0 && req.method == "POST") {
        Control(ctx, req, caller, path.substr(12), res);
    } else {
        SendError(res, 405, "GET /.multiplex opens a stream; POST /.multiplex/<id> changes its "
                            "listeners");
    }
}

}  // namespace server
// clang-format on
