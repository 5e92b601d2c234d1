// The console's shared scenes and reports queue: lists read whole from the game's database and
// paged here, since a self-hosted server holds thousands of scenes, not millions.

#include <algorithm>
#include <cstdio>

#include "server/api/admin_api.h"
#include "server/api/http_util.h"
#include "server/core/moderation.h"

// Hand-laid tables and one-line helpers below: the format check reads only the includes above.
// clang-format off

namespace server {
namespace {

// Answers admin requests to list, inspect, hide, unhide and delete scenes and to work through
// their reports. RouteAdminScenes matches path and method and hands the call to one handler. The
// reading handlers turn database trees into SceneRow values, join in the reports filed under the
// same scene name, and render the rows with RowJson. The changing handlers run their work as a
// callback inside WriteAudited, where a false return means that there is nothing to log. No rows
// are kept between requests, so every list is rebuilt from the store.
struct SceneRow {
    std::string name, owner, hiddenBy;
    std::int64_t uploadTime = 0, downloads = 0, likes = 0, dislikes = 0, hiddenAt = 0;
    std::int64_t reports = 0, latestReport = 0;
    Json best;
    bool hidden = false;
    std::map<std::string, std::int64_t> reasons;
};

// Reads a number leniently: a missing or non-numeric child gives 0, so the text "5" counts as 0,
// and a fraction such as 12.7 is cut to 12. A caller can't tell a stored 0 from an absent field.
std::int64_t IntField(const Json& record, const char* name) {
    // The child is held in a named local because `v` may refer into it; passing the call's result
    // straight to Unwrapped could leave `v` dangling.
    const Json child = Child(record, {name});
    const Json& v = Unwrapped(child);
    return v.is_number() ? v.get<std::int64_t>() : 0;
}

// Same lenient reading for text: anything but a string becomes empty, so numbers are not
// converted.
std::string TextField(const Json& record, const char* name) {
    const Json child = Child(record, {name});
    const Json& v = Unwrapped(child);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Adds the reports found under Reports/<scene> to `row`.
void CountReports(const Json& reports, SceneRow* row) {
    if (!reports.is_object()) return;
    for (auto it = reports.begin(); it != reports.end(); ++it) {
        // ".priority" is node metadata stored beside the children, and counting it would add a
        // report nobody made.
        if (it.key() == ".priority") continue;
        ++row->reports;
        // The row starts at 0, so reports without a usable time leave latestReport at 0. Reports
        // timed 100 and 300 give reports = 2 and latestReport = 300.
        row->latestReport = std::max(row->latestReport, IntField(it.value(), "time"));
        // A report without a text reason is still tallied, under the empty key, so the reason
        // counts add up to row->reports.
        ++row->reasons[TextField(it.value(), "reason")];
    }
}

// Builds a row from one scene record. The report fields stay at zero until CountReports is run on
// the row, and `hidden` comes from the caller because it depends on which tree held the record,
// not on the record itself.
SceneRow RowOf(const std::string& name, const Json& record, bool hidden) {
    SceneRow row;
    row.name = name;
    row.hidden = hidden;
    row.owner = TextField(record, "owner");
    row.uploadTime = IntField(record, "uploadTime");
    row.downloads = IntField(record, "Downloads");
    row.likes = IntField(record, "Likes");
    row.dislikes = IntField(record, "Dislikes");
    row.best = Unwrapped(Child(record, {"BestDestruction"}));
    // The hiding details are read only for hidden scenes; RowJson likewise leaves both keys out
    // for shown ones.
    if (hidden) {
        row.hiddenAt = IntField(record, "hiddenAt");
        row.hiddenBy = TextField(record, "hiddenBy");
    }
    return row;
}

Json RowJson(const ApiContext& ctx, const SceneRow& row) {
    // The folder part, including its last slash, is encoded as one piece, since the object name
    // must be a single path segment after "/o/". "Icon" and "Data" are plain letters and can be
    // appended unencoded.
    const std::string object = "/v0/b/" + PercentEncode(ctx.options.bucket) + "/o/" +
                               PercentEncode("scenes/" + row.name + "/");
    Json out = {{"name", row.name},
                {"owner", row.owner},
                {"uploadTime", row.uploadTime},
                {"downloads", row.downloads},
                {"likes", row.likes},
                {"dislikes", row.dislikes},
                {"reports", row.reports},
                {"bestDestruction", row.best},
                {"hidden", row.hidden},
                {"thumbnail", object + "Icon?alt=media"},
                {"data", object + "Data?alt=media"}};
    if (row.hidden) {
        out["hiddenAt"] = row.hiddenAt;
        out["hiddenBy"] = row.hiddenBy;
    }
    return out;
}

// Every scene, shown and hidden, with its report counts.
bool ReadScenes(ApiContext& ctx, std::vector<SceneRow>* rows, Json* reportsOut = nullptr) {
    const std::string& ns = ctx.options.defaultNamespace;
    std::string error;
    // The three trees are read before the first row is added, so a failed read leaves `rows` as it
    // was. Rows are appended, not replaced, so callers pass an empty vector.
    return ctx.store->Read(
        [&](TreeReader& r) {
            Json shown, hidden, reports;
            if (!r.Read(ns, {"scene"}, &shown, &error) ||
                !r.Read(ns, {kHiddenRoot}, &hidden, &error) ||
                !r.Read(ns, {kReportsRoot}, &reports, &error))
                return false;
            // Both trees go through the same loop, shown first. A name present in both yields two
            // rows, and reports whose scene is in neither tree yield none.
            for (const auto& [tree, isHidden] :
                 {std::pair<const Json*, bool>{&shown, false}, {&hidden, true}}) {
                if (!tree->is_object()) continue;
                for (auto it = tree->begin(); it != tree->end(); ++it) {
                    if (it.key() == ".priority") continue;
                    SceneRow row = RowOf(it.key(), it.value(), isHidden);
                    CountReports(Child(reports, {it.key()}), &row);
                    rows->push_back(std::move(row));
                }
            }
            // Moved out only after the loop, because the loop still looks up each scene's reports
            // in this tree.
            if (reportsOut) *reportsOut = std::move(reports);
            return true;
        },
        &error);
}

// Case-insensitive substring test that lowers only `text`; the needle must already be lower case,
// or a capital in it could never match.
bool Contains(const std::string& text, const std::string& lowerNeedle) {
    std::string lower = text;
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(lowerNeedle) != std::string::npos;
}

// Checks the parameters before touching the store, then filters, sorts and cuts out one page, in
// that order, so that the page and the total both describe the filtered list.
void ListScenes(AdminCall& call) {
    std::int64_t limit = 0, offset = 0;
    if (!PageParams(call, 50, 500, &limit, &offset)) return;
    const std::string sort = call.req.HasParam("sort") ? call.req.Param("sort") : "uploadTime";
    const std::string order = call.req.HasParam("order") ? call.req.Param("order") : "desc";
    const std::string state = call.req.HasParam("state") ? call.req.Param("state") : "all";
    std::string search = call.req.Param("q");
    std::transform(search.begin(), search.end(), search.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    using Key = std::function<bool(const SceneRow&, const SceneRow&)>;
    // Turns a field getter into an ascending "less than" on two rows, so that the table below
    // needs just one getter per sortable column.
    auto by = [](auto field) -> Key {
        return [field](const SceneRow& a, const SceneRow& b) { return field(a) < field(b); };
    };
    // The table is also the list of accepted sort names: a name not found here is answered with
    // 400, and the message there must be kept in step with it.
    const std::map<std::string, Key> keys = {
        {"name", by([](const SceneRow& r) { return r.name; })},
        {"owner", by([](const SceneRow& r) { return r.owner; })},
        {"uploadTime", by([](const SceneRow& r) { return r.uploadTime; })},
        {"downloads", by([](const SceneRow& r) { return r.downloads; })},
        {"likes", by([](const SceneRow& r) { return r.likes; })},
        {"dislikes", by([](const SceneRow& r) { return r.dislikes; })},
        {"reports", by([](const SceneRow& r) { return r.reports; })},
    };
    auto key = keys.find(sort);
    if (key == keys.end()) {
        SendError(call.res, 400,
                  "sort must be one of name, owner, uploadTime, downloads, likes, dislikes, "
                  "reports");
        return;
    }
    if (order != "asc" && order != "desc") {
        SendError(call.res, 400, "order must be asc or desc");
        return;
    }
    if (state != "all" && state != "shown" && state != "hidden") {
        SendError(call.res, 400, "state must be all, shown or hidden");
        return;
    }
    std::vector<SceneRow> rows;
    if (!ReadScenes(call.ctx, &rows)) {
        SendError(call.res, 503, "The scenes could not be read");
        return;
    }
    // State and search must both pass. An empty search keeps everything; otherwise a match in
    // either the name or the owner is enough.
    std::erase_if(rows, [&](const SceneRow& r) {
        if (state == "shown" && r.hidden) return true;
        if (state == "hidden" && !r.hidden) return true;
        return !search.empty() && !Contains(r.name, search) && !Contains(r.owner, search);
    });
    // Equal keys keep one order from page to page: by name.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SceneRow& a, const SceneRow& b) { return a.name < b.name; });
    // Descending order swaps the arguments instead of reversing the list, so ties stay in
    // ascending name order both ways. With likes a=5, b=5, c=9, "desc" gives c, a, b and "asc"
    // gives a, b, c.
    std::stable_sort(rows.begin(), rows.end(), [&](const SceneRow& a, const SceneRow& b) {
        return order == "asc" ? key->second(a, b) : key->second(b, a);
    });
    Json items = Json::array();
    // With offset 50 and limit 50 this takes rows 50 to 99. An offset past the end gives an empty
    // list while "total" still reports the full filtered count.
    for (std::size_t i = static_cast<std::size_t>(offset);
         i < rows.size() && items.size() < static_cast<std::size_t>(limit); ++i)
        items.push_back(RowJson(call.ctx, rows[i]));
    SendJson(call.res, 200,
             Json{{"items", std::move(items)},
                  {"total", rows.size()},
                  {"offset", offset},
                  {"limit", limit}});
}

// Flattens a scene's reports, keyed by reporter, into an array with the latest first. A scene
// without reports gives an empty array, not null. Reports with equal times come in no fixed order.
Json ReportList(const Json& reports) {
    Json out = Json::array();
    if (!reports.is_object()) return out;
    for (auto it = reports.begin(); it != reports.end(); ++it) {
        if (it.key() == ".priority") continue;
        out.push_back({{"uid", it.key()},
                       {"reason", TextField(it.value(), "reason")},
                       {"time", IntField(it.value(), "time")}});
    }
    std::sort(out.begin(), out.end(),
              [](const Json& a, const Json& b) { return a["time"] > b["time"]; });
    return out;
}

void OneScene(AdminCall& call, const std::string& name) {
    const std::string& ns = call.ctx.options.defaultNamespace;
    Json shown, hidden, reports, decision;
    std::string error;
    // -1 marks an object that was not found, which keeps it apart from a stored object of 0 bytes:
    // the first is sent as null, the second as 0.
    std::int64_t dataSize = -1, iconSize = -1;
    const bool read = call.ctx.store->Read(
        [&](TreeReader& r) {
            if (!r.Read(ns, {"scene", name}, &shown, &error) ||
                !r.Read(ns, {kHiddenRoot, name}, &hidden, &error) ||
                !r.Read(ns, {kReportsRoot, name}, &reports, &error) ||
                !r.Read(ns, {kModerationRoot, name}, &decision, &error))
                return false;
            StatementScope s(r.Sql().Prepare("SELECT name, size FROM objects WHERE name IN (?1, ?2)"));
            s->Bind(1, "scenes/" + name + "/Data").Bind(2, "scenes/" + name + "/Icon");
            // The query promises no row order and may return zero, one or two rows, so the suffix
            // of the name decides which size a row fills.
            while (s->Step() == kSqlRow)
                (s->Text(0).ends_with("/Data") ? dataSize : iconSize) = s->Int(1);
            return true;
        },
        &error);
    if (!read) {
        SendError(call.res, 503, "The scene could not be read");
        return;
    }
    // Existence depends on the two scene trees alone; leftover reports or a moderation decision
    // don't make a scene exist.
    if (shown.is_null() && hidden.is_null()) {
        SendError(call.res, 404, "No shared scene of that name");
        return;
    }
    // If the name is in both trees, the hidden record is the one shown.
    SceneRow row = hidden.is_null() ? RowOf(name, shown, false) : RowOf(name, hidden, true);
    CountReports(reports, &row);
    Json out = RowJson(call.ctx, row);
    out["reportList"] = ReportList(reports);
    out["reasons"] = row.reasons;
    out["decision"] = decision.is_null() ? Json() : Render(decision);
    out["dataBytes"] = dataSize < 0 ? Json() : Json(dataSize);
    out["iconBytes"] = iconSize < 0 ? Json() : Json(iconSize);
    SendJson(call.res, 200, out);
}

// Carries out "hide", "unhide" or "clear-reports". Any other action would fall into the last
// branch and clear the reports, so the router must let only these three through.
void Moderate(AdminCall& call, const std::string& name, const std::string& action) {
    const std::string& ns = call.ctx.options.defaultNamespace;
    const std::int64_t nowMs = NowMs();
    // Starts as MOVED because the clear-reports branch has no move to report: it sets NOT_FOUND if
    // the scene is missing and otherwise relies on this value, so a successful clear is answered
    // with "changed" true.
    MoveOutcome outcome = MoveOutcome::MOVED;
    std::string error;
    const bool done = WriteAudited(call, action, "scene:" + name, nullptr, [&](Txn& txn) {
        bool ok = true;
        if (action == "hide")
            ok = HideScene(txn, ns, name, call.actor, nowMs, &outcome, &error);
        else if (action == "unhide")
            ok = UnhideScene(txn, ns, name, call.actor, nowMs, &outcome, &error);
        else {
            // Reports can be cleared for a shown or a hidden scene, so the name is looked up in
            // both trees and only absence from both is a 404.
            bool exists = false, hidden = false;
            Json priority;
            ok = txn.NodePriority(ns, {"scene", name}, &exists, &priority, &error) &&
                 txn.NodePriority(ns, {kHiddenRoot, name}, &hidden, &priority, &error);
            if (ok && !exists && !hidden) outcome = MoveOutcome::NOT_FOUND;
            if (ok && outcome == MoveOutcome::MOVED)
                ok = ClearReports(txn, ns, name, call.actor, nowMs, &error);
        }
        if (!ok) {
            SendError(call.res, 503, "The change could not be stored");
            return false;
        }
        if (outcome == MoveOutcome::NOT_FOUND) {
            SendError(call.res, 404, "No shared scene of that name");
            return false;
        }
        return outcome == MoveOutcome::MOVED;  // nothing to log when nothing changed
    });
    // ALREADY makes the callback return false without sending anything, so it goes on to a 200
    // with "changed" false. For the callback's 503 and 404 the answer has already been sent, and a
    // second one must not follow.
    if (!done && outcome != MoveOutcome::ALREADY) return;
    SendJson(call.res, 200,
             Json{{"scene", name}, {"action", action}, {"changed", outcome == MoveOutcome::MOVED}});
}

// Deletes a scene whether it is shown or hidden. The database change runs inside WriteAudited and
// collects the stored files in `blobs`, which are dealt with afterwards.
void DeleteScene(AdminCall& call, const std::string& name) {
    const std::string& ns = call.ctx.options.defaultNamespace;
    std::vector<std::string> blobs;
    bool found = false;
    std::string error;
    const bool done = WriteAudited(call, "delete", "scene:" + name, nullptr, [&](Txn& txn) {
        bool shown = false, hidden = false;
        Json priority;
        if (!txn.NodePriority(ns, {"scene", name}, &shown, &priority, &error) ||
            !txn.NodePriority(ns, {kHiddenRoot, name}, &hidden, &priority, &error) ||
            !(found = shown || hidden)) {
            SendError(call.res, found ? 503 : 404,
                      found ? "The scene could not be read" : "No shared scene of that name");
            return false;
        }
        if (!RemoveSharedScene(call.ctx, txn, name, &blobs, &error)) {
            SendError(call.res, 503, "The scene could not be deleted");
            return false;
        }
        return true;
    });
    if (!done) return;
    // Files are removed only once the write has succeeded; removing them earlier could leave a
    // scene that still exists without its data if the write failed.
    RemoveBlobs(call.ctx, blobs);
    SendJson(call.res, 200, Json{{"scene", name}, {"deleted", true}, {"objects", blobs.size()}});
}

// Scenes with reports: the newest report first (sort=newest) or the most reporters first
// (sort=most), the other as the tie-break.
void ReportsQueue(AdminCall& call) {
    std::int64_t limit = 0, offset = 0;
    if (!PageParams(call, 50, 500, &limit, &offset)) return;
    const std::string sort = call.req.HasParam("sort") ? call.req.Param("sort") : "newest";
    if (sort != "newest" && sort != "most") {
        SendError(call.res, 400, "sort must be newest or most");
        return;
    }
    std::vector<SceneRow> rows;
    // Keeping the tree from the same read lets the loop below list the individual reports without
    // going back to the store.
    Json reports;
    if (!ReadScenes(call.ctx, &rows, &reports)) {
        SendError(call.res, 503, "The reports could not be read");
        return;
    }
    std::erase_if(rows, [](const SceneRow& r) { return r.reports == 0; });
    // Both sides are compared with ">", so the larger time or count comes first; the names are
    // swapped between the sides to keep them ascending. For A (latest 300, 2 reports) and B
    // (latest 200, 5 reports), "newest" puts A first and "most" puts B first.
    std::sort(rows.begin(), rows.end(), [&](const SceneRow& a, const SceneRow& b) {
        const auto newest = std::tie(b.latestReport, b.reports, a.name);
        const auto most = std::tie(b.reports, b.latestReport, a.name);
        return sort == "newest" ? std::tie(a.latestReport, a.reports, b.name) > newest
                                : std::tie(a.reports, a.latestReport, b.name) > most;
    });
    Json items = Json::array();
    for (std::size_t i = static_cast<std::size_t>(offset);
         i < rows.size() && items.size() < static_cast<std::size_t>(limit); ++i) {
        Json item = RowJson(call.ctx, rows[i]);
        item["latestReport"] = rows[i].latestReport;
        item["reasons"] = rows[i].reasons;
        // The report lists are built only for rows on the requested page.
        item["reportList"] = ReportList(Child(reports, {rows[i].name}));
        items.push_back(std::move(item));
    }
    SendJson(call.res, 200,
             Json{{"items", std::move(items)},
                  {"total", rows.size()},
                  {"offset", offset},
                  {"limit", limit}});
}

}  // namespace

// Returns true when the path belongs here, even if the method is refused with 405, and false
// without sending anything when it does not, leaving the answer to the caller. POST on
// scenes/x/hide reaches Moderate, while GET on the same path gets 405.
bool RouteAdminScenes(AdminCall& call) {
    const auto& s = call.segments;
    const std::string& method = call.req.method;
    if (s.size() == 1 && s[0] == "reports") {
        if (method == "GET") ReportsQueue(call);
        else SendError(call.res, 405, "Method not allowed");
        return true;
    }
    if (s.empty() || s[0] != "scenes") return false;
    if (s.size() == 1) {
        if (method == "GET") ListScenes(call);
        else SendError(call.res, 405, "Method not allowed");
        return true;
    }
    if (s.size() == 2) {
        if (method == "GET") OneScene(call, s[1]);
        else if (method == "DELETE") DeleteScene(call, s[1]);
        else SendError(call.res, 405, "Method not allowed");
        return true;
    }
    // The action is checked before the method, so an unknown third segment returns false and not
    // 405.
    if (s.size() == 3 && (s[2] == "hide" || s[2] == "unhide" || s[2] == "clear-reports")) {
        if (method == "POST") Moderate(call, s[1], s[2]);
        else SendError(call.res, 405, "Method not allowed");
        return true;
    }
    return false;
}

}  // namespace server
// clang-format on
