// The health check: answers 200 only when a write to the database commits.

#include "server/api/context.h"
#include "server/api/http_util.h"

namespace server {

// The answer waits for the commit: `wrote` is true only if the statement finished and the store
// then reported no failure.
void HandleHealth(ApiContext& ctx, const Request&, Response& res) {
    CommitThenAnswer(
        ctx, res,
        [](Txn& txn) {
            // Each check rewrites the row with id 1, so the table does not grow however often the
            // check runs.
            StatementScope s(txn.Sql().Prepare(
                "INSERT INTO health(id, checked) VALUES(1, ?1) ON CONFLICT(id) DO UPDATE SET "
                "checked=excluded.checked"));
            s->Bind(1, NowMs());
            return s->Step() == kSqlDone;
        },
        [](bool wrote, const std::string&, Response& out) {
            if (wrote)
                SendJson(out, 200, Json{{"ok", true}});
            else
                SendJson(out, 503, Json{{"ok", false}, {"error", "the database is not writable"}});
        });
}

}  // namespace server
