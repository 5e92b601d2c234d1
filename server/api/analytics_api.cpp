// Analytics ingestion (public) and read-back (admin only).

#include <tuple>

#include "server/api/context.h"
#include "server/api/http_util.h"
#include "server/api/limits.h"

namespace server {
namespace {

// Takes batches of analytics events, stores them as rows of the events table, and answers the
// admin's queries over those rows as JSON. HandleAnalytics identifies the caller, then sends a
// POST through AdmitWrite to Ingest and a GET to ReadBack. Ingest checks the whole batch, field by
// field with OptionalText and FlatObject, before it hands the events to the committer, so one
// refused item means nothing of the batch is stored. ReadBack rebuilds the JSON from the same
// columns and leaves out the optional fields that were stored empty.
constexpr std::size_t kMaxBatch = 1000;
constexpr std::size_t kMaxText = 1024;

// An absent or null field returns true and leaves *out as it was, so a caller can put a default
// there first, as Ingest does with the batch's user. The limit counts bytes: 1024 pass, 1025 are
// refused.
bool OptionalText(const Json& item, const char* field, std::string* out, std::string* error) {
    auto it = item.find(field);
    if (it == item.end() || it->is_null()) return true;
    if (!it->is_string() || it->get_ref<const std::string&>().size() > kMaxText) {
        *error = std::string(field) + " must be a string of at most 1024 bytes";
        return false;
    }
    *out = it->get<std::string>();
    return true;
}

// Treats an absent or null field as OptionalText does, so *out stays a null Json when nothing was
// given. The size is that of the object serialized again, 16 * 1024 = 16384 bytes at most, so
// blanks in the request do not count.
bool FlatObject(const Json& item, const char* field, Json* out, std::string* error) {
    auto it = item.find(field);
    if (it == item.end() || it->is_null()) return true;
    if (!it->is_object() || it->dump().size() > 16 * kMaxText) {
        *error = std::string(field) + " must be a small object";
        return false;
    }
    for (const auto& v : *it)
        if (v.is_structured()) {
            *error = std::string(field) + " values must be strings, numbers or booleans";
            return false;
        }
    *out = *it;
    return true;
}

// Null params or properties mean none were given and are stored as empty text; an empty object is
// kept as "{}".
struct Event {
    std::string userId, name, screen;
    Json params, properties;
    std::int64_t time = 0;
};

void Ingest(ApiContext& ctx, const Request& req, const Caller& caller, Response& res) {
    // Open namespaces (tests of clients) take anyone's events, as the server did before
    // accounts.
    const bool trusted = caller.admin || ctx.options.openAccess;
    if (!trusted && caller.uid.empty()) {
        SendError(res, 401, "Permission denied");
        return;
    }
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        SendError(res, 400, "Invalid JSON");
        return;
    }
    // Either an array of items or {"userId", "events": [...], "userProperties": {...}}.
    Json items = Json::array();
    std::string batchUser;
    Json batchProperties;
    std::string error;
    if (body.is_array()) {
        items = body;
    } else if (body.is_object()) {
        if (!OptionalText(body, "userId", &batchUser, &error) ||
            !FlatObject(body, "userProperties", &batchProperties, &error)) {
            SendError(res, 400, error);
            return;
        }
        if (body.contains("events")) {
            if (!body["events"].is_array()) {
                SendError(res, 400, "events must be an array");
                return;
            }
            items = body["events"];
        }
    } else {
        SendError(res, 400, "The batch must be a JSON array or object");
        return;
    }
    if (items.size() > kMaxBatch) {
        SendError(res, 400, "A batch holds at most 1000 events");
        return;
    }
    const std::int64_t now = NowMs();
    std::vector<Event> events;
    // Batch-level properties become a nameless event of their own, so a body with userProperties
    // and no events still stores one row. It comes on top of the limit above: a full batch can
    // store 1001 rows.
    if (!batchProperties.is_null())
        events.push_back({batchUser, "", "", Json(), batchProperties, now});
    for (const Json& item : items) {
        if (!item.is_object()) {
            SendError(res, 400, "Every event must be a JSON object");
            return;
        }
        Event e;
        // Set before the field is read: an item without a userId keeps the batch's user, one with
        // its own replaces it.
        e.userId = batchUser;
        if (!OptionalText(item, "userId", &e.userId, &error) ||
            !OptionalText(item, "name", &e.name, &error) ||
            !OptionalText(item, "screen", &e.screen, &error) ||
            !FlatObject(item, "params", &e.params, &error) ||
            !FlatObject(item, "userProperties", &e.properties, &error)) {
            SendError(res, 400, error);
            return;
        }
        if (e.name.empty() && e.properties.is_null()) {
            SendError(res, 400, "An event needs a name (or userProperties)");
            return;
        }
        e.time = now;
        // A null time counts as absent and keeps the arrival time. The test is on the JSON type,
        // so 1.5 and also 1e3 are refused, as both parse as floating point.
        if (auto t = item.find("time"); t != item.end() && !t->is_null()) {
            if (!t->is_number_integer()) {
                SendError(res, 400, "time must be an integer of ms since the Unix epoch");
                return;
            }
            e.time = t->get<std::int64_t>();
        }
        events.push_back(std::move(e));
    }
    // A player reports only their own events: an event without a user is theirs, one under
    // another user's id refuses the batch.
    if (!trusted)
        for (Event& e : events) {
            // Filled in before the comparison below, or an event without a user would be refused
            // as someone else's. Trusted callers skip this loop, so their events may keep an empty
            // user.
            if (e.userId.empty()) e.userId = caller.uid;
            if (e.userId != caller.uid) {
                SendError(res, 403, "Permission denied: events are accepted only under your id");
                return;
            }
        }
    // The job can run after this call has returned, so it must own the events; the shared pointer
    // lets std::function copy the closure without copying the vector.
    auto batch = std::make_shared<std::vector<Event>>(std::move(events));
    CommitThenAnswer(
        ctx, res,
        [batch, now](Txn& txn) {
            for (const Event& e : *batch) {
                StatementScope s(txn.Sql().Prepare(
                    "INSERT INTO events(received, time, user_id, name, screen, params, properties) "
                    "VALUES(?1,?2,?3,?4,?5,?6,?7)"));
                s->Bind(1, now).Bind(2, e.time).Bind(3, e.userId).Bind(4, e.name).Bind(5, e.screen);
                s->Bind(6, e.params.is_null() ? "" : e.params.dump());
                s->Bind(7, e.properties.is_null() ? "" : e.properties.dump());
                // An INSERT yields no rows, so success is kSqlDone at once; any other code makes
                // the job refuse the batch, and the answer becomes a 503.
                if (s->Step() != kSqlDone) return false;
            }
            return true;
        },
        [](bool stored, const std::string&, Response& out) {
            if (stored)
                out.status = 204;
            else
                SendError(out, 503, "The events could not be stored");
        });
}

void ReadBack(ApiContext& ctx, const Request& req, Response& res) {
    if (!Identify(ctx, req).admin) {
        SendError(res, 401, "Permission denied");
        return;
    }
    // An empty value means no filter: the ?1='' and ?2='' arms of the query then let every row
    // through, so "userId=" does not select the events without a user.
    std::string name = req.HasParam("name") ? req.Param("name") : "";
    std::string user = req.HasParam("userId") ? req.Param("userId") : "";
    std::int64_t since = 0;
    if (req.HasParam("since")) {
        Json s = Json::parse(req.Param("since"), nullptr, false);
        if (!s.is_number_integer()) {
            SendError(res, 400, "since must be an integer of ms since the Unix epoch");
            return;
        }
        since = s.get<std::int64_t>();
    }
    // A page at a time: at most `limit` events after the event `after` (an "id" of an earlier
    // answer), in the order they arrived; without either, the first 100000 by their time.
    std::int64_t limit = 100000, after = 0;
    for (auto [param, out, low] : {std::tuple{"limit", &limit, std::int64_t{1}},
                                   std::tuple{"after", &after, std::int64_t{0}}}) {
        if (!req.HasParam(param)) continue;
        Json v = Json::parse(req.Param(param), nullptr, false);
        // An integer above INT64_MAX parses as unsigned and turns negative in the conversion, so
        // the lower bound catches it.
        if (!v.is_number_integer() || v.get<std::int64_t>() < low ||
            v.get<std::int64_t>() > (param == std::string("limit") ? 100000 : INT64_MAX)) {
            SendError(res, 400,
                      std::string(param) == "limit" ? "limit must be an integer from 1 to 100000"
                                                    : "after must be the id of an event");
            return;
        }
        *out = v.get<std::int64_t>();
    }
    // Paging has to follow id, as `after` resumes by id. Sorted by time, with event 1 at time 50
    // and event 2 at time 10, limit=1 would answer event 2 first, and after=2 would then skip
    // event 1 for good. A reader can start with after=0.
    const bool paged = req.HasParam("limit") || req.HasParam("after");
    Json out = Json::array();
    std::string error;
    bool ok = ctx.store->Read(
        [&](TreeReader& r) {
            StatementScope s(r.Sql().Prepare(
                paged ? "SELECT time, user_id, name, screen, params, properties, received, id "
                        "FROM events WHERE (?1='' OR name=?1) AND (?2='' OR user_id=?2) AND "
                        "time>=?3 AND id>?4 ORDER BY id LIMIT ?5"
                      : "SELECT time, user_id, name, screen, params, properties, received, id "
                        "FROM events WHERE (?1='' OR name=?1) AND (?2='' OR user_id=?2) AND "
                        "time>=?3 AND id>?4 ORDER BY time, id LIMIT ?5"));
            s->Bind(1, name).Bind(2, user).Bind(3, since).Bind(4, after).Bind(5, limit);
            // Kept past the loop: kSqlDone means the rows ran out, anything else that a step
            // failed, and then the rows gathered so far are dropped for a 503.
            int rc;
            while ((rc = s->Step()) == kSqlRow) {
                Json e = {{"time", s->Int(0)},
                          {"userId", s->Text(1)},
                          {"received", s->Int(6)},
                          {"id", s->Int(7)}};
                if (!s->Text(2).empty()) e["name"] = s->Text(2);
                if (!s->Text(3).empty()) e["screen"] = s->Text(3);
                if (!s->Text(4).empty()) e["params"] = Json::parse(s->Text(4), nullptr, false);
                if (!s->Text(5).empty())
                    e["userProperties"] = Json::parse(s->Text(5), nullptr, false);
                out.push_back(std::move(e));
            }
            return rc == kSqlDone;
        },
        &error);
    if (!ok) {
        SendError(res, 503, "The events could not be read");
        return;
    }
    SendJson(res, 200, out);
}

}  // namespace

void HandleAnalytics(ApiContext& ctx, const Request& req, Response& res) {
    const Caller caller = Identify(ctx, req);
    // Refused for every method before anything else, so the client hears that its token is the
    // trouble and not a plain "Permission denied".
    if (caller.badToken) {
        SendError(res, 401, "Auth token is invalid or expired");
        return;
    }
    if (req.method == "POST") {
        if (AdmitWrite(ctx, req, caller, res)) Ingest(ctx, req, caller, res);
    } else if (req.method == "GET") {
        ReadBack(ctx, req, res);
    } else {
        SendError(res, 405, "Method not allowed");
    }
}

}  // namespace server
