// The database REST endpoints and the event-stream GET.

#include <algorithm>

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/core/query.h"
#include "server/core/scene_records.h"
#include "server/core/write_plan.h"

namespace server {

bool ApiContext::KnownNamespace(const std::string& ns) const {
    if (std::find(options.namespaces.begin(), options.namespaces.end(), ns) !=
        options.namespaces.end())
        return true;
    if (!options.autoCreateNamespaces) return false;
    // Auto-created namespaces still follow a database name's shape.
    if (ns.empty() || ns.size() > 64) return false;
    return std::all_of(ns.begin(), ns.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

namespace {

struct DbRequest {
    std::string method;
    std::string ns;
    Path path;
    bool priorityPath = false;
    bool silent = false;
    bool pretty = false;
    bool exportFormat = false;
    bool wantEtag = false;
};

bool ParseTarget(ApiContext& ctx, const httplib::Request& req, DbRequest* r, int* status,
                 std::string* error) {
    *status = 400;
    r->method = req.method;
    std::string override = req.get_header_value("X-HTTP-Method-Override");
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
    while (i <= raw.size()) {
        std::size_t next = raw.find('/', i);
        if (next == std::string::npos) next = raw.size();
        std::string piece;
        if (!PercentDecode(std::string_view(raw).substr(i, next - i), &piece)) {
            *error = "Invalid path: malformed percent escape";
            return false;
        }
        if (!piece.empty()) pieces.push_back(std::move(piece));
        i = next + 1;
    }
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
    r->ns = req.has_param("ns") ? req.get_param_value("ns") : ctx.options.defaultNamespace;
    if (!ctx.KnownNamespace(r->ns)) {
        *status = 404;
        *error = "Namespace \"" + r->ns + "\" does not exist";
        return false;
    }
    if (req.has_param("print")) {
        std::string print = req.get_param_value("print");
        r->silent = print == "silent";
        r->pretty = print == "pretty";
        if (!r->silent && !r->pretty) {
            *error = "print must be \"pretty\" or \"silent\"";
            return false;
        }
    }
    if (req.has_param("format")) {
        if (req.get_param_value("format") != "export") {
            *error = "format must be \"export\"";
            return false;
        }
        r->exportFormat = true;
    }
    r->wantEtag = HeaderIs(req, "X-Firebase-ETag", "true");
    return true;
}

void Answer(httplib::Response& res, const DbRequest& r, const Json& body) {
    if (r.silent) {
        res.status = 204;
        return;
    }
    SendJson(res, 200, body, r.pretty);
}

void Stream(ApiContext& ctx, const DbRequest& r, httplib::Response& res) {
    auto stream = ctx.hub->Open(r.ns, r.path);
    if (!stream) {
        SendError(res, 503, "The server is shutting down");
        return;
    }
    auto keepAlive = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::max(0.01, ctx.options.keepAliveSeconds) * 1000));
    StreamHub* hub = ctx.hub;
    res.status = 200;
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, keepAlive](std::size_t, httplib::DataSink& sink) {
            bool closed = false;
            auto events = stream->Wait(keepAlive, &closed);
            if (events.empty() && !closed) events.push_back(StreamHub::Frame("keep-alive", "null"));
            for (const auto& e : events)
                if (!sink.write(e.data(), e.size())) return false;
            if (closed) sink.done();
            return true;
        },
        [stream, hub](bool) { hub->Remove(stream); });
}

void Get(ApiContext& ctx, const httplib::Request& req, const DbRequest& r, httplib::Response& res) {
    std::string accept = req.get_header_value("Accept");
    if (accept.find("text/event-stream") != std::string::npos) {
        Stream(ctx, r, res);
        return;
    }
    Query query;
    std::string error;
    if (!ParseQuery(req.params, &query, &error)) {
        SendError(res, 400, error);
        return;
    }
    Json node;
    if (!ctx.store->Read(
            [&](TreeReader& reader) { return reader.Read(r.ns, r.path, &node, &error); }, &error)) {
        SendError(res, 503, error);
        return;
    }
    if (r.wantEtag) res.set_header("ETag", Etag(node));
    Json out;
    if (r.priorityPath) {
        out = PriorityOf(node);
    } else if (query.shallow) {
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
void PreconditionFailed(httplib::Response& res, const Json& current) {
    res.set_header("ETag", Etag(current));
    SendJson(res, 412, Render(current));
}

struct WriteResult {
    int status = 500;
    std::string error = "internal error";
    Json current;  // for 412
    Json written;
};

void Write(ApiContext& ctx, const httplib::Request& req, const DbRequest& r,
           httplib::Response& res) {
    WriteRequest request;
    request.method = r.method;
    request.path = r.path;
    request.priorityPath = r.priorityPath;
    request.body = req.body;
    request.conditional = req.has_header("if-match");
    request.maxBodyBytes = ctx.options.maxBodyBytes;
    if (r.method == "POST") request.pushKey = ctx.pushIds.Next(NowMs());
    WritePlan plan;
    std::string error;
    if (!PlanWrite(request, &plan, &error)) {
        SendError(res, 400, error);
        return;
    }
    const std::string ifMatch = req.get_header_value("if-match");
    const bool isPatch = plan.kind == WritePlan::Kind::PATCH;

    const std::int64_t now = NowMs();
    const std::string gameNs = ctx.options.defaultNamespace;
    WriteResult result;
    bool committed = ctx.store->Write(
        [&](Txn& txn) {
            if (request.conditional) {
                Json current;
                if (!txn.Read(r.ns, r.path, &current, &result.error)) {
                    result.status = 503;
                    return false;
                }
                if (Etag(current) != ifMatch) {
                    result.status = 412;
                    result.current = std::move(current);
                    return false;
                }
            }
            std::vector<Path> written;
            Json patchEvent = Json::object();
            Json answer = Json::object();
            for (NodeChange& item : plan.changes) {
                if (item.priority) {
                    bool applied = false;
                    if (!txn.SetPriority(r.ns, item.path, item.value, &applied, &result.error)) {
                        result.status = 503;
                        return false;
                    }
                    if (isPatch) answer[item.key] = item.value;
                    continue;
                }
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
                if (!txn.Put(r.ns, item.path, item.value, &result.error)) {
                    result.status = 503;
                    return false;
                }
                written.push_back(item.path);
                if (isPatch) {
                    std::string rel = EncodePath(Tail(item.path, plan.target.size())).substr(1);
                    patchEvent[rel] = item.value;
                    answer[item.key] = Render(item.value);
                } else {
                    txn.Record(Change{r.ns, item.path, false, item.value});
                    answer = item.value;
                }
            }
            if (isPatch && !patchEvent.empty())
                txn.Record(Change{r.ns, plan.target, true, std::move(patchEvent)});
            if (r.ns == gameNs && !MirrorSceneVotes(txn, r.ns, written, &result.error)) {
                result.status = 503;
                return false;
            }
            result.status = 200;
            result.written = std::move(answer);
            return true;
        },
        &error);
    if (!committed) {
        SendError(res, 503, error);
        return;
    }
    if (result.status == 412) {
        PreconditionFailed(res, result.current);
        return;
    }
    if (result.status != 200) {
        SendError(res, result.status, result.error);
        return;
    }
    if (r.wantEtag && !r.priorityPath && !isPatch) res.set_header("ETag", Etag(result.written));
    switch (plan.kind) {
        case WritePlan::Kind::POST:
            Answer(res, r, Json{{"name", request.pushKey}});
            break;
        case WritePlan::Kind::DELETE:
            Answer(res, r, nullptr);
            break;
        default:
            if (r.priorityPath) {
                Answer(res, r, plan.changes[0].value);
            } else if (isPatch) {
                Answer(res, r, result.written);
            } else {
                Answer(res, r, r.exportFormat ? result.written : Render(result.written));
            }
    }
}

}  // namespace

void HandleDatabase(ApiContext& ctx, const httplib::Request& req, httplib::Response& res) {
    DbRequest r;
    int status;
    std::string error;
    if (!ParseTarget(ctx, req, &r, &status, &error)) {
        SendError(res, status, error);
        return;
    }
    // Every path of the game's databases is public; the admin token only matters elsewhere.
    if (r.method == "GET") {
        Get(ctx, req, r, res);
    } else if (r.method == "PUT" || r.method == "POST" || r.method == "PATCH" ||
               r.method == "DELETE") {
        Write(ctx, req, r, res);
    } else {
        SendError(res, 405, "Method not allowed");
    }
}

}  // namespace server
