// The health check: answers 200 only when a write to the database commits.

#include "server/api/context.h"
#include "server/api/http_util.h"

namespace server {

void HandleHealth(ApiContext& ctx, const Request&, Response& res) {
    std::string error;
    bool wrote = false;
    bool committed = ctx.store->Write(
        [&](Txn& txn) {
            StatementScope s(
                txn.Sql().Prepare("INSERT OR REPLACE INTO health(id, checked) VALUES(1, ?1)"));
            s->Bind(1, NowMs());
            wrote = s->Step() == SQLITE_DONE;
            return wrote;
        },
        &error);
    if (committed && wrote)
        SendJson(res, 200, Json{{"ok", true}});
    else
        SendJson(res, 503, Json{{"ok", false}, {"error", "the database is not writable"}});
}

}  // namespace server
