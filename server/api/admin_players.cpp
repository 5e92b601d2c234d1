// The console's players, settings, audit log, analytics events and dashboard.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "server/api/admin_api.h"
#include "server/api/http_util.h"
#include "server/core/accounts.h"
#include "server/core/moderation.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server {
namespace {

// 24 * 60 * 60 * 1000. The SQL below divides by the same 86400000 written out, so day numbers
// computed here and in the database match.
constexpr std::int64_t kDayMs = 86400000;

// Returns a reference into the options, not a copy; it stays valid as long as they do.
const std::string& GameNs(const AdminCall& call) {
    return call.ctx.options.defaultNamespace;
}

// The shared databases: every listed namespace but the game's own.
std::vector<std::string> SharedNamespaces(const AdminCall& call) {
    // Keeps the order of the configured list, which is also the order in which settings and
    // statistics are gathered.
    std::vector<std::string> out;
    for (const std::string& ns : call.ctx.options.namespaces)
        if (ns != GameNs(call)) out.push_back(ns);
    return out;
}

// Children's keys of `path`, sorted.
bool ChildKeys(TreeReader& r, const std::string& ns, const Path& path,
               std::vector<std::string>* out, std::string* error) {
    // ChildPriorities hands over each key with its priority; the priority is dropped, so no
    // child's value has to be read. Sorting makes the answers independent of the order the store
    // reports. On failure *out may already hold some keys.
    if (!r.ChildPriorities(ns, path, [&](const std::string& key, Json&&) { out->push_back(key); },
                           error))
        return false;
    std::sort(out->begin(), out->end());
    return true;
}

// ---- players ----

bool ValidUidPrefix(const std::string& text) {
    // Upper-case digits are refused, and so are % and _, which LIKE would treat as wildcards. The
    // empty text passes.
    return text.size() <= 36 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
           });
}

// Lists accounts by the start of their id, one page at a time. An empty prefix turns the pattern
// into '%' and matches every account; the ordering by uid keeps consecutive offsets from
// overlapping while the table is unchanged.
void SearchPlayers(AdminCall& call) {
    std::int64_t limit = 0, offset = 0;
    if (!PageParams(call, 50, 500, &limit, &offset)) return;
    const std::string prefix = call.req.Param("q");
    if (!ValidUidPrefix(prefix)) {
        SendError(call.res, 400, "q must be the start of a player id (hexadecimal digits and -)");
        return;
    }
    Json items = Json::array();
    std::string error;
    const bool read = call.ctx.store->Read(
        [&](TreeReader& r) {
            // The prefix holds no LIKE wildcards (checked above).
            StatementScope s(r.Sql().Prepare(
                "SELECT uid, created_ms, revoked_after_s FROM accounts WHERE uid LIKE CAST(?1 AS TEXT) || '%' "
                "ORDER BY uid LIMIT ?2 OFFSET ?3"));
            s->Bind(1, prefix).Bind(2, limit).Bind(3, offset);
            int rc;
            while ((rc = s->Step()) == kSqlRow)
                items.push_back({{"uid", s->Text(0)},
                                 {"created", s->Int(1)},
                                 {"revoked", !s->IsNull(2)}});
            // A loop that ended on anything but kSqlDone stopped on an error. Returning false
            // turns the partly filled list into a 503.
            return rc == kSqlDone;
        },
        &error);
    if (!read) return SendError(call.res, 503, "The players could not be read");
    SendJson(call.res, 200, Json{{"items", std::move(items)}, {"offset", offset}, {"limit", limit}});
}

// Gathers all that is stored under one player id inside a single Read: account, upload block,
// scores, reports made, shared scenes and statistics. An id without an account still gets a 200,
// with "account" null, because the other records are looked up by id and do not depend on an
// accounts row. The cost grows with the number of boards and reported scenes, since each needs its
// own lookup.
void OnePlayer(AdminCall& call, const std::string& uid) {
    const std::string& ns = GameNs(call);
    Json out = {{"uid", uid}};
    std::string error;
    const bool read = call.ctx.store->Read(
        [&](TreeReader& r) {
            {
                // The inner block ends this statement's scope before the other reads begin.
                StatementScope s(r.Sql().Prepare(
                    "SELECT created_ms, revoked_after_s FROM accounts WHERE uid=?1"));
                s->Bind(1, uid);
                const bool found = s->Step() == kSqlRow;
                // revoked_after_s is a time, and only its presence matters here: NULL means the
                // tokens were not revoked.
                out["account"] = found ? Json{{"created", s->Int(0)}, {"revoked", !s->IsNull(1)}}
                                       : Json();
            }
            bool blocked = false;
            if (!IsUploadBlocked(r.Sql(), uid, &blocked)) return false;
            out["uploadsBlocked"] = blocked;
            // The global board's sections, then each scene's board.
            Json leaderboard = Json::object(), sceneScores = Json::object(), reports = Json::array();
            std::vector<std::string> sections, boards, reported;
            if (!ChildKeys(r, ns, {"LEADERBOARD"}, &sections, &error) ||
                !ChildKeys(r, ns, {kSceneScoresRoot}, &boards, &error) ||
                !ChildKeys(r, ns, {kReportsRoot}, &reported, &error))
                return false;
            // Boards are keyed section first and player second, so there is no direct way from a
            // player to their entries: each section is probed for this uid, and a null result just
            // means no entry there.
            for (const std::string& section : sections) {
                Json entry;
                if (!r.Read(ns, {"LEADERBOARD", section, uid}, &entry, &error)) return false;
                if (!entry.is_null()) leaderboard[section] = Unwrapped(entry);
            }
            for (const std::string& scene : boards) {
                Json entry;
                if (!r.Read(ns, {kSceneScoresRoot, scene, uid}, &entry, &error)) return false;
                if (!entry.is_null()) sceneScores[scene] = Unwrapped(entry);
            }
            // Reports are stored by scene and then by reporter, so the reporter's own reports are
            // found the same way.
            for (const std::string& scene : reported) {
                Json report;
                if (!r.Read(ns, {kReportsRoot, scene, uid}, &report, &error)) return false;
                if (!report.is_null())
                    reports.push_back({{"scene", scene}, {"report", Render(report)}});
            }
            out["leaderboard"] = std::move(leaderboard);
            out["sceneScores"] = std::move(sceneScores);
            out["reportsMade"] = std::move(reports);
            // The scenes they shared, and how often each was reported.
            Json scenes = Json::array();
            StatementScope s(r.Sql().Prepare(
                "SELECT name, created FROM objects WHERE owner=?1 AND name LIKE 'scenes/%/Data'"));
            s->Bind(1, uid);
            while (s->Step() == kSqlRow) {
                std::string object(s->Text(0));
                // Strips "scenes/" (7 characters) and "/Data" (5): "scenes/Castle/Data" has 18
                // characters, and the 6 from position 7 are "Castle". The LIKE pattern guarantees
                // both ends.
                const std::string scene = object.substr(7, object.size() - 7 - 5);
                bool shown = false;
                Json priority, against;
                if (!r.NodePriority(ns, {"scene", scene}, &shown, &priority, &error) ||
                    !r.Read(ns, {kReportsRoot, scene}, &against, &error))
                    return false;
                // The children of a scene's report node are its reporters, so the node's size is
                // the number of players who reported it. A scene without reports reads as null and
                // counts 0.
                scenes.push_back({{"name", scene},
                                  {"uploadTime", s->Int(1)},
                                  {"hidden", !shown},
                                  {"reports", against.is_object() ? against.size() : 0}});
            }
            out["scenes"] = std::move(scenes);
            // Statistics live in the shared databases, under the first character of the id.
            Json statistics = Json::object();
            for (const std::string& shared : SharedNamespaces(call)) {
                std::vector<std::string> apps;
                if (!ChildKeys(r, shared, {}, &apps, &error)) return false;
                for (const std::string& app : apps) {
                    Json stats;
                    // The empty test guards substr(0, 1), which would give an empty key. An id
                    // beginning with "a" is looked up under "a".
                    if (uid.empty() ||
                        !r.Read(shared, {app, "Users", "UserStatistics", uid.substr(0, 1), uid},
                                &stats, &error))
                        return false;
                    // Keyed by database and app together, because two databases may hold an app of
                    // the same name.
                    if (!stats.is_null()) statistics[shared + "/" + app] = Render(stats);
                }
            }
            out["statistics"] = std::move(statistics);
            return true;
        },
        &error);
    if (!read) return SendError(call.res, 503, "The player could not be read");
    SendJson(call.res, 200, out);
}

// DELETE players/<uid>/leaderboard?section=<section> or ?scene=<scene>.
void RemoveEntry(AdminCall& call, const std::string& uid) {
    // Picks the board from the query: "scene" wins if both parameters are present, and with
    // neither the section "Destruction" is used. The removal, its audit entry and the scene's new
    // best share one transaction, so no reader finds a best that belongs to a removed entry.
    Path path;
    std::string name;
    if (call.req.HasParam("scene")) {
        name = call.req.Param("scene");
        path = {kSceneScoresRoot, name, uid};
    } else {
        name = call.req.HasParam("section") ? call.req.Param("section") : "Destruction";
        path = {"LEADERBOARD", name, uid};
    }
    // The path above already contains the name, but nothing reads it before this check. An invalid
    // key must not reach the store.
    if (!IsValidKey(name)) return SendError(call.res, 400, "Invalid section or scene name");
    const std::string& ns = GameNs(call);
    bool found = false;
    std::string error;
    const bool done = WriteAudited(call, "remove-score", "player:" + uid, {{"path", PathText(path)}},
                                   [&](Txn& txn) {
        Json before;
        if (!txn.Read(ns, path, &before, &error)) {
            SendError(call.res, 503, "The entry could not be read");
            return false;
        }
        // Assigns and tests in one step. The 404 is sent from inside the job, whose false return
        // then undoes the transaction and keeps an audit entry for a removal that never happened
        // out of the log.
        if (!(found = !before.is_null())) {
            SendError(call.res, 404, "The player has no such entry");
            return false;
        }
        if (!txn.Put(ns, path, nullptr, &error)) return false;
        // The recorded change has to describe the same path and value as the Put before it; null
        // stands for a removal.
        txn.Record(Change{ns, path, false, nullptr});
        // The scene's best follows, as after any write to its board.
        return path[0] != kSceneScoresRoot ||
               SceneBestHook(ns).apply(txn, ns, path, before, nullptr, &error);
    });
    if (!done) return;
    SendJson(call.res, 200, Json{{"removed", PathText(path)}});
}

// Needs the accounts service, which a server may run without; that case answers 404 before
// anything is touched.
void Revoke(AdminCall& call, const std::string& uid) {
    if (!call.ctx.accounts) return SendError(call.res, 404, "This server has no accounts");
    std::string error;
    // Only REVOKED leaves the switch and reaches the audit entry; the other outcomes answer and
    // return, so a failed attempt is not logged as a revocation.
    switch (call.ctx.accounts->RevokeUser(uid, NowMs(), &error)) {
        case RevokeOutcome::REVOKED:
            break;
        case RevokeOutcome::NOT_FOUND:
            return SendError(call.res, 404, "No player with that id");
        case RevokeOutcome::FAILED:
            return SendError(call.res, 503, "The tokens could not be revoked");
    }
    WriteAudited(call, "revoke", "player:" + uid, nullptr, [](Txn&) { return true; });
    SendJson(call.res, 200, Json{{"uid", uid}, {"revoked", true}});
}

void BlockUploads(AdminCall& call, const std::string& uid) {
    // call.body is null when the request had no body, and value() throws on anything but an
    // object. With the fallback, both a missing body and a missing field become null and fail the
    // boolean test below.
    const Json& blocked = call.body.is_object() ? call.body.value("blocked", Json()) : Json();
    if (!blocked.is_boolean())
        return SendError(call.res, 400, "The body must be {\"blocked\": true or false}");
    const bool block = blocked.get<bool>();
    const std::int64_t nowMs = NowMs();
    // The action name carries the direction, so the audit log tells blocking from unblocking
    // without a detail. The flag and the entry are committed together.
    if (!WriteAudited(call, block ? "block-uploads" : "unblock-uploads", "player:" + uid, nullptr,
                      [&](Txn& txn) {
                          return SetUploadBlocked(txn, uid, block, call.actor, nowMs);
                      }))
        return;
    SendJson(call.res, 200, Json{{"uid", uid}, {"uploadsBlocked", block}});
}

// ---- settings ----

const char* TypeName(const Json& v) {
    if (v.is_boolean()) return "boolean";
    if (v.is_number()) return "number";
    if (v.is_string()) return "string";
    // Also the answer for null and arrays; callers that care rule those out first.
    return "object";
}

// Where a setting may be: below "<app>/Settings" of a shared database, but not the counters
// players add to nor the connection test's number; or the moderation setting of the game's.
bool SettingPath(const AdminCall& call, const std::string& ns, const Path& path) {
    // The game's own namespace exposes exactly one path. Comparing the whole path, not its start,
    // keeps scores, scenes and reports in that namespace out of reach of the settings routes.
    if (ns == GameNs(call))
        return path == Path{kModerationSettings, kReportsToHide};
    const auto shared = SharedNamespaces(call);
    if (std::find(shared.begin(), shared.end(), ns) == shared.end()) return false;
    // The size is tested first because path[1] and path[2] are read next. {"app", "Settings"} is
    // too short: it names the whole group, and writing to it would replace every setting of the
    // app.
    if (path.size() < 3 || path[1] != "Settings" || path[2] == "Testing") return false;
    // Looks at every segment, so a counter is refused at any depth, for example
    // app/Settings/Advertisement/x/FillRate/Requested.
    return std::find(path.begin(), path.end(), "FillRate") == path.end();
}

// Turns a settings tree into a flat list, one item per leaf, by recursing with the key added to
// the path. {"A": {"B": 1, "C": true}} under app/Settings yields app/Settings/A/B as a number and
// app/Settings/A/C as a boolean.
void Flatten(const std::string& ns, const Path& at, const Json& node, Json* items) {
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it)
            Flatten(ns, Concat(at, {it.key()}), it.value(), items);
        return;
    }
    // Neither has a type the console can edit: WriteSetting accepts booleans, numbers and texts
    // only.
    if (node.is_null() || node.is_array()) return;
    // substr(1) drops the leading slash of PathText, giving the relative form that WriteSetting
    // takes back and LastChange searches for.
    items->push_back({{"ns", ns}, {"path", PathText(at).substr(1)}, {"value", node},
                      {"type", TypeName(node)}});
}

// Finds who last changed a setting by its audit target, "<ns>:<path>". WriteSetting builds the
// same text; if the two forms drift apart, changes are still made but no longer found here.
bool LastChange(TreeReader& r, const std::string& target, Json* item) {
    StatementScope s(r.Sql().Prepare(
        "SELECT actor, time FROM admin_audit WHERE target=?1 AND action='setting' "
        "ORDER BY id DESC LIMIT 1"));
    s->Bind(1, target);
    const int rc = s->Step();
    (*item)["changedBy"] = rc == kSqlRow ? Json(std::string(s->Text(0))) : Json();
    (*item)["changedAt"] = rc == kSqlRow ? Json(s->Int(1)) : Json();
    // No row is a normal result for a setting the console has not changed, and gives null fields.
    // Any other code is a failed read.
    return rc == kSqlRow || rc == kSqlDone;
}

// Builds the list in two passes within one Read: first the leaves of each app's Settings in the
// shared databases plus the single moderation setting, then the last change of each item.
void ListSettings(AdminCall& call) {
    Json items = Json::array();
    std::string error;
    const bool read = call.ctx.store->Read(
        [&](TreeReader& r) {
            for (const std::string& ns : SharedNamespaces(call)) {
                std::vector<std::string> apps;
                if (!ChildKeys(r, ns, {}, &apps, &error)) return false;
                for (const std::string& app : apps) {
                    Json settings;
                    if (!r.Read(ns, {app, "Settings"}, &settings, &error)) return false;
                    Json found = Json::array();
                    Flatten(ns, {app, "Settings"}, Render(settings), &found);
                    for (Json& item : found) {
                        Path path;
                        std::string why;
                        // The flat path is split again so that SettingPath, the same test that
                        // guards writes, decides what is listed. The console therefore shows only
                        // paths it may also change.
                        SplitRelativePath(item["path"].get<std::string>(), false, &path, &why);
                        if (SettingPath(call, ns, path)) items.push_back(std::move(item));
                    }
                }
            }
            std::int64_t threshold = 0;
            Json stored;
            // Two reads because they answer different questions: ReportsToHide gives the threshold
            // in force, with the server option as fallback, and the raw read tells whether a value
            // is stored at all.
            if (!ReportsToHide(r, GameNs(call), call.ctx.options.reportsToHide, &threshold,
                               &error) ||
                !r.Read(GameNs(call), {kModerationSettings, kReportsToHide}, &stored, &error))
                return false;
            // "default" is true while nothing is stored, which lets the page tell a configured
            // threshold from one that only happens to equal the fallback.
            items.push_back({{"ns", GameNs(call)},
                             {"path", std::string(kModerationSettings) + "/" + kReportsToHide},
                             {"value", threshold},
                             {"type", "number"},
                             {"default", stored.is_null()}});
            for (Json& item : items)
                if (!LastChange(r, item["ns"].get<std::string>() + ":" +
                                       item["path"].get<std::string>(),
                                &item))
                    return false;
            return true;
        },
        &error);
    if (!read) return SendError(call.res, 503, "The settings could not be read");
    SendJson(call.res, 200, Json{{"items", std::move(items)}});
}

// Changes one existing setting or adds a new one. Checks that need only the request come first and
// cost no transaction; those that depend on the stored value run inside the job, so the value
// cannot change between the check and the write.
void WriteSetting(AdminCall& call) {
    const Json& body = call.body;
    // The order of the terms matters: each key is tested with contains before it is indexed, since
    // body is const. "value" may have any type here, and is checked after the path.
    if (!body.is_object() || !body.contains("ns") || !body["ns"].is_string() ||
        !body.contains("path") || !body["path"].is_string() || !body.contains("value"))
        return SendError(call.res, 400, "The body must be {\"ns\", \"path\", \"value\"}");
    const std::string ns = body["ns"].get<std::string>();
    Path path;
    std::string why;
    if (!SplitRelativePath(body["path"].get<std::string>(), false, &path, &why))
        return SendError(call.res, 400, why);
    if (!SettingPath(call, ns, path))
        return SendError(call.res, 400, "Not a setting the console changes");
    const Json& value = body["value"];
    if (!value.is_boolean() && !value.is_number() && !value.is_string())
        return SendError(call.res, 400, "A setting is a boolean, a number or a text");
    // JSON has no form for infinity or NaN, so such a number could not be sent back to a client.
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        return SendError(call.res, 400, "A number setting must be finite");
    if (value.is_string() && value.get_ref<const std::string&>().size() > 4096)
        return SendError(call.res, 400, "A text setting holds at most 4096 bytes");
    // 3 is accepted while 3.0 and -1 are not: a number written with a decimal point is parsed as a
    // float even if it is whole.
    if (ns == GameNs(call) && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return SendError(call.res, 400, "ReportsToHide is a whole number of at least 0");
    // Must keep the form that LastChange looks for, such as "db:app/Settings/Key".
    const std::string target = ns + ":" + PathText(path).substr(1);
    // Filled by the job before the audit entry is written (WriteAudited reads it after).
    Json detail;
    std::string error;
    const bool done = WriteAudited(call, "setting", target, detail, [&](Txn& txn) {
        Json before;
        if (!txn.Read(ns, path, &before, &error)) {
            SendError(call.res, 503, "The setting could not be read");
            return false;
        }
        // before may be a bare value or one wrapped with a priority; the checks and the audit
        // detail work on the value alone.
        const Json& was = Unwrapped(before);
        // Writing a plain value over a group would delete everything below it.
        if (was.is_object()) {
            SendError(call.res, 400, "That path holds a group of settings, not one");
            return false;
        }
        // An existing setting keeps its type, so code that reads a number does not suddenly meet a
        // text. Where nothing is stored, each of the three types is allowed. The std::string makes
        // this a comparison of contents, not of pointers.
        if (!was.is_null() && std::string(TypeName(was)) != TypeName(value)) {
            SendError(call.res, 400, std::string("The setting is a ") + TypeName(was) +
                                         ", not a " + TypeName(value));
            return false;
        }
        // A priority the operator set stays.
        Json next = PriorityOf(before).is_null()
                        ? value
                        : Json{{".value", value}, {".priority", PriorityOf(before)}};
        if (!txn.Put(ns, path, next, &error)) return false;
        // Records next, not value, so that a kept priority is part of the change as well.
        txn.Record(Change{ns, path, false, next});
        // Has to be set before the job returns, because the audit entry is written right after it.
        // "from" is null for a new setting.
        detail = {{"from", was}, {"to", value}};
        return true;
    });
    if (!done) return;
    SendJson(call.res, 200, Json{{"ns", ns}, {"path", PathText(path).substr(1)}, {"value", value},
                                 {"type", TypeName(value)}, {"changedBy", call.actor}});
}

// ---- audit log and analytics ----

void ReadAudit(AdminCall& call) {
    // With the largest id as the starting bound, a request without "before" begins at the newest
    // entry.
    std::int64_t limit = 50, before = INT64_MAX;
    if (!IntParam(call, "limit", &limit) || !IntParam(call, "before", &before)) return;
    if (limit < 1 || limit > 500) return SendError(call.res, 400, "limit must lie between 1 and 500");
    Json items = Json::array();
    std::string error;
    const bool read = call.ctx.store->Read(
        [&](TreeReader& r) {
            StatementScope s(r.Sql().Prepare(
                "SELECT id, time, actor, action, target, detail FROM admin_audit WHERE id<?1 "
                "ORDER BY id DESC LIMIT ?2"));
            s->Bind(1, before).Bind(2, limit);
            int rc;
            while ((rc = s->Step()) == kSqlRow) {
                Json item = {{"id", s->Int(0)},     {"time", s->Int(1)},
                             {"actor", s->Text(2)}, {"action", s->Text(3)},
                             {"target", s->Text(4)}};
                // An empty detail column means the action had none and becomes null; other text is
                // parsed without exceptions.
                item["detail"] = s->Text(5).empty() ? Json() : Json::parse(s->Text(5), nullptr, false);
                items.push_back(std::move(item));
            }
            return rc == kSqlDone;
        },
        &error);
    if (!read) return SendError(call.res, 503, "The audit log could not be read");
    // Pages run by id and not by offset, so entries added meanwhile shift nothing. With a limit of
    // 50 and 50 rows ending at id 101, next is 101 and the following page starts below it. A short
    // page gives null; a last page that happens to be full leads to one empty page. Must be taken
    // before items is moved from.
    const Json next = items.size() == static_cast<std::size_t>(limit) ? items.back()["id"] : Json();
    SendJson(call.res, 200, Json{{"items", std::move(items)}, {"next", next}});
}

// Lists analytics events, newest id first, with optional filters. The time window includes "since"
// and excludes "until", so neighbouring windows share no event. The defaults are the ends of the
// 64-bit range and filter out nothing in practice.
void ReadEvents(AdminCall& call) {
    std::int64_t limit = 100, before = INT64_MAX, since = INT64_MIN, until = INT64_MAX;
    if (!IntParam(call, "limit", &limit) || !IntParam(call, "before", &before) ||
        !IntParam(call, "since", &since) || !IntParam(call, "until", &until))
        return;
    if (limit < 1 || limit > 1000)
        return SendError(call.res, 400, "limit must lie between 1 and 1000");
    const std::string name = call.req.Param("name"), user = call.req.Param("userId");
    Json items = Json::array();
    std::string error;
    const bool read = call.ctx.store->Read(
        [&](TreeReader& r) {
            StatementScope s(r.Sql().Prepare(
                "SELECT id, time, user_id, name, screen, params, properties, received FROM events "
                "WHERE id<?1 AND (?2='' OR name=?2) AND (?3='' OR user_id=?3) AND time>=?4 AND "
                "time<?5 ORDER BY id DESC LIMIT ?6"));
            // In the query an empty name or user switches its condition off, so one statement
            // serves all combinations of filters.
            s->Bind(1, before).Bind(2, name).Bind(3, user).Bind(4, since).Bind(5, until);
            s->Bind(6, limit);
            int rc;
            while ((rc = s->Step()) == kSqlRow) {
                Json e = {{"id", s->Int(0)}, {"time", s->Int(1)}, {"userId", s->Text(2)},
                          {"received", s->Int(7)}};
                // Empty columns are left out of the item, so a missing key, not an empty text,
                // means the event had no such part.
                if (!s->Text(3).empty()) e["name"] = s->Text(3);
                if (!s->Text(4).empty()) e["screen"] = s->Text(4);
                if (!s->Text(5).empty()) e["params"] = Json::parse(s->Text(5), nullptr, false);
                if (!s->Text(6).empty())
                    e["userProperties"] = Json::parse(s->Text(6), nullptr, false);
                items.push_back(std::move(e));
            }
            return rc == kSqlDone;
        },
        &error);
    if (!read) return SendError(call.res, 503, "The events could not be read");
    // Same cursor rule as in ReadAudit: it is set only for a full page, and read before items is
    // moved away.
    const Json next = items.size() == static_cast<std::size_t>(limit) ? items.back()["id"] : Json();
    SendJson(call.res, 200, Json{{"items", std::move(items)}, {"next", next}});
}

// ---- dashboard ----

std::string DateText(std::int64_t day) {
    // Day numbers count from 1970-01-01 in UTC, so day 1 gives "1970-01-02" in any server time
    // zone. The text needs 10 characters and a terminator, which fit the buffer for four-digit
    // years.
    std::time_t seconds = static_cast<std::time_t>(day * 86400);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

// Builds the daily series, the advertisement fill rates and the scene rankings in one Read. Every
// query returns rows of day number and count, which add() puts into days prepared in advance; a
// failure in a tree read ends the whole answer with a 503.
void Dashboard(AdminCall& call) {
    std::int64_t days = 14;
    if (!IntParam(call, "days", &days)) return;
    if (days < 1 || days > 366) return SendError(call.res, 400, "days must lie between 1 and 366");
    // The range includes today: with days = 14 and today = 20000, first is 19987, which makes 14
    // days. Days begin at midnight UTC.
    const std::int64_t today = NowMs() / kDayMs, first = today - days + 1;
    std::map<std::int64_t, Json> perDay;
    // Each day starts with zeros, so a day without events still appears in the chart, and the map
    // keeps the days in order.
    for (std::int64_t d = first; d <= today; ++d)
        perDay[d] = {{"date", DateText(d)}, {"activePlayers", 0}, {"sessions", 0},
                     {"secondsPlayed", 0}, {"uploads", 0}, {"downloads", 0}, {"votes", 0}};
    Json fillRate = Json::array(), topScenes = Json::object();
    std::string error;
    // Rows for a day outside the range are ignored, for example an event whose clock ran ahead
    // into tomorrow.
    auto add = [&](std::int64_t day, const char* field, std::int64_t n) {
        if (auto it = perDay.find(day); it != perDay.end())
            (*it).second[field] = (*it).second[field].get<std::int64_t>() + n;
    };
    const bool read = call.ctx.store->Read(
        [&](TreeReader& r) {
            // Events and objects carry milliseconds, so their queries start at this bound;
            // daily_counts stores day numbers and is compared with first directly.
            const std::int64_t since = first * kDayMs;
            {
                // Counts a player once per day however many events they sent; someone active on
                // two days counts on both. Events without a user id are left out.
                StatementScope s(r.Sql().Prepare(
                    "SELECT time/86400000, COUNT(DISTINCT user_id) FROM events WHERE time>=?1 AND "
                    "user_id<>'' GROUP BY 1"));
                s->Bind(1, since);
                while (s->Step() == kSqlRow) add(s->Int(0), "activePlayers", s->Int(1));
            }
            {
                // The game reports its running totals as user properties once a session: a
                // session is one such report, the seconds played the growth of each player's
                // total within the day.
                // The properties are the players' own text, read with each engine's JSON.
                StatementScope s(r.Sql().Prepare(
                    r.Sql().Dialect() == SqlDialect::POSTGRES
                        ? "SELECT day, COUNT(*), SUM(grown) FROM (SELECT time/86400000 AS day, "
                          "user_id, COUNT(*) AS n, MAX(smashwick_json_int(properties, "
                          "'secondsPlayed')) - MIN(smashwick_json_int(properties, "
                          "'secondsPlayed')) AS grown FROM events WHERE time>=?1 AND "
                          "properties<>'' AND (smashwick_json(properties) -> 'sessions') IS NOT "
                          "NULL GROUP BY day, user_id) AS played GROUP BY day"
                        : "SELECT day, COUNT(*), SUM(grown) FROM (SELECT time/86400000 AS day, "
                          "user_id, COUNT(*) AS n, MAX(CAST(json_extract(properties, "
                          "'$.secondsPlayed') AS INTEGER)) - MIN(CAST(json_extract(properties, "
                          "'$.secondsPlayed') AS INTEGER)) AS grown FROM events WHERE time>=?1 "
                          "AND properties<>'' AND json_valid(properties) AND "
                          "json_type(properties, '$.sessions') IS NOT NULL GROUP BY day, user_id) "
                          "GROUP BY day"));
                s->Bind(1, since);
                // A player who reports totals of 100, 130 and 160 within a day adds 160 - 100 =
                // 60; a single report adds 0. Only the sum is used here, since the second column
                // counts players with reports, not sessions.
                while (s->Step() == kSqlRow) {
                    add(s->Int(0), "secondsPlayed", s->Int(2));
                }
            }
            {
                // Counts the reports themselves, without grouping by player: three reports of one
                // player are 3 sessions here but a single row in the query above.
                StatementScope s(r.Sql().Prepare(
                    r.Sql().Dialect() == SqlDialect::POSTGRES
                        ? "SELECT time/86400000, COUNT(*) FROM events WHERE time>=?1 AND "
                          "properties<>'' AND (smashwick_json(properties) -> 'sessions') IS NOT "
                          "NULL GROUP BY 1"
                        : "SELECT time/86400000, COUNT(*) FROM events WHERE time>=?1 AND "
                          "properties<>'' AND json_valid(properties) AND json_type(properties, "
                          "'$.sessions') IS NOT NULL GROUP BY 1"));
                s->Bind(1, since);
                while (s->Step() == kSqlRow) add(s->Int(0), "sessions", s->Int(1));
            }
            {
                // Counts the stored scene data objects by creation day, so a scene whose object is
                // gone no longer counts as an upload.
                StatementScope s(r.Sql().Prepare(
                    "SELECT created/86400000, COUNT(*) FROM objects WHERE created>=?1 AND name "
                    "LIKE 'scenes/%/Data' GROUP BY 1"));
                s->Bind(1, since);
                while (s->Step() == kSqlRow) add(s->Int(0), "uploads", s->Int(1));
            }
            {
                StatementScope s(r.Sql().Prepare(
                    "SELECT day, name, count FROM daily_counts WHERE day>=?1"));
                s->Bind(1, first);
                // The table may hold other counters; only these two have a column in the series.
                while (s->Step() == kSqlRow) {
                    const std::string name(s->Text(1));
                    if (name == "downloads" || name == "votes")
                        add(s->Int(0), name == "votes" ? "votes" : "downloads", s->Int(2));
                }
            }
            for (const std::string& ns : SharedNamespaces(call)) {
                std::vector<std::string> apps;
                if (!ChildKeys(r, ns, {}, &apps, &error)) return false;
                for (const std::string& app : apps) {
                    Json ads;
                    if (!r.Read(ns, {app, "Settings", "Advertisement"}, &ads, &error)) return false;
                    // Rendered before the type test; an app without advertisement settings is
                    // skipped and adds no row.
                    ads = Render(ads);
                    if (!ads.is_object()) continue;
                    for (auto it = ads.begin(); it != ads.end(); ++it) {
                        // Keys without a FillRate group are ordinary settings, not networks with
                        // counters, and are passed over.
                        const Json counters = Child(it.value(), {"FillRate"});
                        if (!counters.is_object()) continue;
                        const Json requested = counters.value("Requested", Json(0));
                        const Json received = counters.value("Received", Json(0));
                        // The counters come from clients, so a value that is not a number counts
                        // as 0 in the rate, while the answer still shows it as stored.
                        const double asked = requested.is_number() ? requested.get<double>() : 0;
                        const double got = received.is_number() ? received.get<double>() : 0;
                        // 200 requested and 150 received give 0.75. With nothing requested the
                        // rate is null, which also avoids dividing by zero.
                        fillRate.push_back({{"ns", ns}, {"app", app}, {"network", it.key()},
                                            {"requested", requested}, {"received", received},
                                            {"rate", asked > 0 ? Json(got / asked) : Json()}});
                    }
                }
            }
            Json records;
            // Reads the whole scene index once and ranks it twice, so both rankings describe the
            // same state.
            if (!r.Read(GameNs(call), {"scene"}, &records, &error)) return false;
            records = Render(records);
            for (const char* key : {"Downloads", "Likes"}) {
                std::vector<std::pair<std::int64_t, std::string>> ranked;
                if (records.is_object())
                    for (auto it = records.begin(); it != records.end(); ++it) {
                        const Json v = Child(it.value(), {key});
                        // A scene without the counter takes part with 0, so the list fills up even
                        // when few scenes have been downloaded or liked.
                        ranked.emplace_back(v.is_number() ? v.get<std::int64_t>() : 0, it.key());
                    }
                // Highest count first; equal counts are ordered by name, so the cut after ten
                // gives the same scenes on each load.
                std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
                    return a.first != b.first ? a.first > b.first : a.second < b.second;
                });
                Json top = Json::array();
                for (std::size_t i = 0; i < ranked.size() && i < 10; ++i)
                    top.push_back({{"name", ranked[i].second}, {"count", ranked[i].first}});
                // The std::string makes this a comparison of text; two char pointers would be
                // compared by address.
                topScenes[key == std::string("Likes") ? "byLikes" : "byDownloads"] = top;
            }
            return true;
        },
        &error);
    if (!read) return SendError(call.res, 503, "The dashboard could not be read");
    Json series = Json::array();
    // The map iterates by ascending day, so the series runs from the oldest day to today.
    for (auto& [day, item] : perDay) series.push_back(std::move(item));
    SendJson(call.res, 200,
             Json{{"days", std::move(series)}, {"fillRate", fillRate}, {"topScenes", topScenes}});
}

}  // namespace

// Matches the path first and the method second: a known path with a wrong method answers 405 and
// returns true, while false means nothing was answered and leaves the 404 to HandleAdmin.
bool RouteAdminPlayers(AdminCall& call) {
    const auto& s = call.segments;
    const std::string& method = call.req.method;
    // Returns true in both cases, because a 405 is an answer too and the caller must not send
    // another.
    auto only = [&](const char* allowed, auto fn) {
        if (method == allowed)
            fn();
        else
            SendError(call.res, 405, "Method not allowed");
        return true;
    };
    // Has to precede the first s[0], as a request for the bare prefix has no segments.
    if (s.empty()) return false;
    if (s[0] == "players") {
        if (s.size() == 1) return only("GET", [&] { SearchPlayers(call); });
        // Checked once for all routes below a player, because the id becomes a key in tree paths
        // and part of the audit target. A malformed id therefore answers 400 even when the rest of
        // the path is unknown.
        if (!IsUid(s[1])) {
            SendError(call.res, 400, "Not a player id");
            return true;
        }
        if (s.size() == 2) return only("GET", [&] { OnePlayer(call, s[1]); });
        if (s.size() == 3 && s[2] == "leaderboard")
            return only("DELETE", [&] { RemoveEntry(call, s[1]); });
        if (s.size() == 3 && s[2] == "revoke") return only("POST", [&] { Revoke(call, s[1]); });
        if (s.size() == 3 && s[2] == "uploads")
            return only("PUT", [&] { BlockUploads(call, s[1]); });
        return false;
    }
    // The remaining routes have no sub-paths, so "settings/x" is left to the 404.
    if (s.size() != 1) return false;
    if (s[0] == "settings") {
        // Has two allowed methods, so it cannot use only(), which takes one.
        if (method == "GET") ListSettings(call);
        else if (method == "PUT") WriteSetting(call);
        else SendError(call.res, 405, "Method not allowed");
        return true;
    }
    if (s[0] == "audit") return only("GET", [&] { ReadAudit(call); });
    if (s[0] == "events") return only("GET", [&] { ReadEvents(call); });
    if (s[0] == "dashboard") return only("GET", [&] { Dashboard(call); });
    return false;
}

}  // namespace server
// clang-format on
