/*
 * Moves scenes between "scene" and HiddenScenes, keeps each scene's best score, and stores upload
 * blocks, daily counts and audit rows. Tree writes go through PutRecorded, in a transaction the
 * caller passes in. Each hook factory returns a `wants` that picks paths and an `apply` that does
 * its work in the writing transaction. The parts meet in the tree: RecordDecision stores the
 * reviewedAt that ReportHook compares report times with, and SceneBestHook stores the SceneBest
 * that UnhideScene copies back into a record.
 */
#include "server/core/moderation.h"

#include <chrono>
#include <set>

namespace server {
namespace {

// Hooks are not handed the request's time; the wall clock's is as good for what they stamp.
std::int64_t NowMsForHooks() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Pairs each write with its Change, which is recorded only if Put succeeded. A null value removes
// the node; the moves below rely on that.
bool PutRecorded(Txn& txn, const std::string& ns, const Path& path, const Json& value,
                 std::string* error) {
    if (!txn.Put(ns, path, value, error)) return false;
    txn.Record(Change{ns, path, false, value});
    return true;
}

bool RecordDecision(Txn& txn, const std::string& ns, const std::string& name,
                    const std::string& decision, const std::string& by, std::int64_t nowMs,
                    std::string* error) {
    // Replaces the scene's whole Moderation node, so only the last decision is kept.
    return PutRecorded(txn, ns, {kModerationRoot, name},
                       Json{{"reviewedAt", nowMs}, {"decision", decision}, {"by", by}}, error);
}

// The scenes a change at `path` (from `before` to `after`) may concern below `root`.
std::set<std::string> ScenesTouched(const Path& path, const Json& before, const Json& after,
                                    const char* root) {
    std::set<std::string> scenes;
    // A path this deep names its scene: Reports/abc/u1 gives just abc.
    if (path.size() >= 2) {
        scenes.insert(path[1]);
        return scenes;
    }
    // Both sides are needed, as a scene the write removed appears only in `before` and a new one
    // only in `after`.
    for (const Json* node : {&before, &after}) {
        // An empty path means the whole namespace was written, so the root's node is looked up
        // first; a path of one key is at the root already.
        const Json below = path.empty() ? Child(*node, {root}) : *node;
        if (!below.is_object()) continue;
        for (auto it = below.begin(); it != below.end(); ++it)
            if (it.key() != ".priority" && it.key() != ".value") scenes.insert(it.key());
    }
    return scenes;
}

}  // namespace

bool HideScene(Txn& txn, const std::string& ns, const std::string& name, const std::string& by,
               std::int64_t nowMs, MoveOutcome* outcome, std::string* error) {
    Json record;
    if (!txn.Read(ns, {"scene", name}, &record, error)) return false;
    // With no shown record, the hidden copy tells ALREADY from NOT_FOUND. Both return true, since
    // false is kept for storage errors.
    if (record.is_null()) {
        Json hidden;
        if (!txn.Read(ns, {kHiddenRoot, name}, &hidden, error)) return false;
        *outcome = hidden.is_null() ? MoveOutcome::NOT_FOUND : MoveOutcome::ALREADY;
        return true;
    }
    // A record that is a plain value has no room for hiddenAt and hiddenBy, so it is wrapped in an
    // object first.
    if (!record.is_object() || record.contains(".value")) record = Json{{"record", record}};
    record["hiddenAt"] = nowMs;
    record["hiddenBy"] = by;
    // If the second write fails, the removal is already in the transaction, so the caller must not
    // commit after a false.
    if (!PutRecorded(txn, ns, {"scene", name}, nullptr, error) ||
        !PutRecorded(txn, ns, {kHiddenRoot, name}, record, error))
        return false;
    *outcome = MoveOutcome::MOVED;
    return true;
}

bool UnhideScene(Txn& txn, const std::string& ns, const std::string& name, const std::string& by,
                 std::int64_t nowMs, MoveOutcome* outcome, std::string* error) {
    Json hidden;
    if (!txn.Read(ns, {kHiddenRoot, name}, &hidden, error)) return false;
    if (hidden.is_null()) {
        Json shown;
        if (!txn.Read(ns, {"scene", name}, &shown, error)) return false;
        *outcome = shown.is_null() ? MoveOutcome::NOT_FOUND : MoveOutcome::ALREADY;
        return true;
    }
    // These two belong to the hidden copy only; the game's record goes back without them.
    hidden.erase("hiddenAt");
    hidden.erase("hiddenBy");
    // Scores made while it was hidden are on its board already; the record catches up.
    Json best;
    if (!txn.Read(ns, {kSceneBestRoot, name}, &best, error)) return false;
    if (!best.is_null()) hidden["BestDestruction"] = Unwrapped(best);
    // The decision matters as much as the move: without a new reviewedAt the old reports would
    // still count, and the next one could hide the scene again.
    if (!PutRecorded(txn, ns, {kHiddenRoot, name}, nullptr, error) ||
        !PutRecorded(txn, ns, {"scene", name}, hidden, error) ||
        !RecordDecision(txn, ns, name, "kept", by, nowMs, error))
        return false;
    *outcome = MoveOutcome::MOVED;
    return true;
}

bool ClearReports(Txn& txn, const std::string& ns, const std::string& name, const std::string& by,
                  std::int64_t nowMs, std::string* error) {
    return PutRecorded(txn, ns, {kReportsRoot, name}, nullptr, error) &&
           RecordDecision(txn, ns, name, "reports cleared", by, nowMs, error);
}

bool ReportsToHide(TreeReader& reader, const std::string& ns, std::int64_t defaultThreshold,
                   std::int64_t* out, std::string* error) {
    Json setting;
    if (!reader.Read(ns, {kModerationSettings, kReportsToHide}, &setting, error)) return false;
    // A missing, negative or non-integer setting falls back to the default: 5 is used, -1 and "5"
    // are not. 0 is a valid setting and turns hiding off.
    const Json& value = Unwrapped(setting);
    *out = value.is_number_integer() && value.get<std::int64_t>() >= 0 ? value.get<std::int64_t>()
                                                                       : defaultThreshold;
    return true;
}

CommitHook ReportHook(std::string ns, std::int64_t defaultThreshold) {
    CommitHook hook;
    hook.wants = [ns](const std::string& writtenNs, const Path& path) {
        // The empty path is wanted too, because a write of the whole namespace can carry reports.
        return writtenNs == ns && (path.empty() || path[0] == kReportsRoot);
    };
    hook.apply = [defaultThreshold](Txn& txn, const std::string& ns, const Path& path,
                                    const Json& before, const Json& after, std::string* error) {
        std::int64_t threshold = 0;
        // Read on each apply, so a changed setting holds from the next report on.
        if (!ReportsToHide(txn, ns, defaultThreshold, &threshold, error)) return false;
        if (threshold <= 0) return true;
        for (const std::string& scene : ScenesTouched(path, before, after, kReportsRoot)) {
            Json reports, decision;
            // The change may cover a single report, so the count is taken from all the scene's
            // reports as the transaction sees them.
            if (!txn.Read(ns, {kReportsRoot, scene}, &reports, error) ||
                !txn.Read(ns, {kModerationRoot, scene, "reviewedAt"}, &decision, error))
                return false;
            // Null when the write removed the scene's last report.
            if (!reports.is_object()) continue;
            const Json& reviewed = Unwrapped(decision);
            // With no decision yet, -1 lets even a report with time 0 count.
            const std::int64_t since = reviewed.is_number() ? reviewed.get<std::int64_t>() : -1;
            std::int64_t counted = 0;
            for (auto it = reports.begin(); it != reports.end(); ++it) {
                const Json report = Child(it.value(), {"time"});
                const Json& time = Unwrapped(report);
                // Strictly later: with reviewedAt 1000, reports at 900, 1000, 1500 and 1600 count
                // as 2, so a threshold of 3 isn't reached. A report without a numeric time doesn't
                // count.
                if (it.key() != ".priority" && time.is_number() && time.get<std::int64_t>() > since)
                    ++counted;
            }
            if (counted < threshold) continue;
            MoveOutcome outcome;
            // The outcome is ignored, as a scene already hidden or gone needs nothing more.
            if (!HideScene(txn, ns, scene, "reports", NowMsForHooks(), &outcome, error))
                return false;
        }
        return true;
    };
    return hook;
}

namespace {

// The highest entry of a board, read whole.
bool BoardBest(Txn& txn, const std::string& ns, const std::string& scene, Json* best,
               std::string* error) {
    *best = Json();
    // Visits priorities only, which equal the scores. A board without a numeric one leaves *best
    // null, and that removes SceneBest.
    return txn.ChildPriorities(
        ns, {kSceneScoresRoot, scene},
        [&](const std::string&, Json&& priority) {
            if (priority.is_number() && (best->is_null() || priority > *best)) *best = priority;
        },
        error);
}

Json NumberOrNull(const Json& exported) {
    const Json& v = Unwrapped(exported);
    return v.is_number() ? v : Json();
}

}  // namespace

CommitHook SceneBestHook(std::string ns) {
    CommitHook hook;
    hook.wants = [ns](const std::string& writtenNs, const Path& path) {
        return writtenNs == ns && (path.empty() || path[0] == kSceneScoresRoot);
    };
    hook.apply = [](Txn& txn, const std::string& ns, const Path& path, const Json& before,
                    const Json& after, std::string* error) {
        for (const std::string& scene : ScenesTouched(path, before, after, kSceneScoresRoot)) {
            Json current;
            if (!txn.Read(ns, {kSceneBestRoot, scene}, &current, error)) return false;
            current = NumberOrNull(current);
            // Starts as the current best, so a change that can't affect it ends at the comparison
            // below without a write.
            Json next = current;
            if (path.size() == 3) {
                // One player's entry: a built-in scene's board holds every player, so the board
                // is read whole only when its best entry went down or away.
                const Json was = NumberOrNull(before), is = NumberOrNull(after);
                // With a best of 500, an entry going from 300 to 600 sets 600 directly, 500 to 400
                // or to nothing rereads the board, and 300 to 200 does neither. The reread is the
                // last condition of the else-if, so its branch is entered only when reading fails.
                if (!is.is_null() && (current.is_null() || is > current))
                    next = is;
                else if (!was.is_null() && !current.is_null() && was >= current &&
                         (is.is_null() || is < was) && !BoardBest(txn, ns, scene, &next, error))
                    return false;
            } else if (!BoardBest(txn, ns, scene, &next, error)) {
                return false;
            }
            if (next == current) continue;
            if (!PutRecorded(txn, ns, {kSceneBestRoot, scene}, next, error)) return false;
            bool exists = false;
            Json priority;
            // Only existence matters here. Writing BestDestruction unasked would create a "scene"
            // node holding nothing else, for instance for a hidden scene.
            if (!txn.NodePriority(ns, {"scene", scene}, &exists, &priority, error)) return false;
            if (exists && !PutRecorded(txn, ns, {"scene", scene, "BestDestruction"}, next, error))
                return false;
        }
        return true;
    };
    return hook;
}

bool IsUploadBlocked(Connection& sql, const std::string& uid, bool* blocked) {
    StatementScope s(sql.Prepare("SELECT 1 FROM upload_blocks WHERE uid=?1"));
    s->Bind(1, uid);
    const int rc = s->Step();
    *blocked = rc == kSqlRow;
    // A failed query also leaves *blocked false, so callers must check the return value before
    // trusting it.
    return rc == kSqlRow || rc == kSqlDone;
}

bool SetUploadBlocked(Txn& txn, const std::string& uid, bool blocked, const std::string& by,
                      std::int64_t nowMs) {
    // Unblocking a player who isn't blocked deletes no row and still succeeds.
    if (!blocked) {
        StatementScope s(txn.Sql().Prepare("DELETE FROM upload_blocks WHERE uid=?1"));
        s->Bind(1, uid);
        return s->Step() == kSqlDone;
    }
    // Blocking again replaces the time and the actor of the earlier block.
    StatementScope s(txn.Sql().Prepare(
        "INSERT INTO upload_blocks(uid, since, actor) VALUES(?1,?2,?3) ON CONFLICT(uid) DO "
        "UPDATE SET since=excluded.since, actor=excluded.actor"));
    s->Bind(1, uid).Bind(2, nowMs).Bind(3, by);
    return s->Step() == kSqlDone;
}

bool CountDaily(Txn& txn, const std::string& name, std::int64_t delta) {
    const std::int64_t nowMs = NowMsForHooks();
    StatementScope s(txn.Sql().Prepare(
        "INSERT INTO daily_counts(day, name, count) VALUES(?1,?2,?3) "
        "ON CONFLICT(day, name) DO UPDATE SET count=daily_counts.count+excluded.count"));
    // Whole days since 1970 in UTC: 172800001 ms gives day 2. The first count of a day inserts the
    // row, and later ones add delta to it.
    s->Bind(1, nowMs / 86400000).Bind(2, name).Bind(3, delta);
    return s->Step() == kSqlDone;
}

CommitHook VoteCountHook(std::string ns) {
    CommitHook hook;
    hook.wants = [ns](const std::string& writtenNs, const Path& path) {
        // Exactly three keys, so a write to the whole Votes branch isn't counted.
        return writtenNs == ns && path.size() == 3 && path[0] == "Votes";
    };
    hook.apply = [](Txn& txn, const std::string&, const Path&, const Json& before,
                    const Json& after, std::string* error) {
        // Removing a vote or sending the same value again counts nothing; a change from 1 to -1
        // counts one.
        if (after.is_null() || Unwrapped(after) == Unwrapped(before)) return true;
        if (CountDaily(txn, "votes", 1)) return true;
        if (error) *error = "storage error: " + txn.Sql().LastError();
        return false;
    };
    return hook;
}

bool RecordAdminAction(Txn& txn, std::int64_t nowMs, const std::string& actor,
                       const std::string& action, const std::string& target, const Json& detail) {
    StatementScope s(txn.Sql().Prepare(
        "INSERT INTO admin_audit(time, actor, action, target, detail) VALUES(?1,?2,?3,?4,?5)"));
    s->Bind(1, nowMs).Bind(2, actor).Bind(3, action).Bind(4, target);
    // Null detail is stored as an empty string. The replace handler substitutes invalid UTF-8,
    // where dump would otherwise throw.
    s->Bind(5, detail.is_null() ? std::string()
                                : detail.dump(-1, ' ', false, Json::error_handler_t::replace));
    return s->Step() == kSqlDone;
}

}  // namespace server
