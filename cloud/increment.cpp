#include "cloud/increment.h"

#include "cloud/database_core.h"
#include "cloud/json.h"
#include "engine/platform/log.h"

namespace cloud {

void IncrementBy(const Reference& ref, std::int64_t by, CompletionCallback done) {
    std::string what = "increment of " + ref.Path();
    if (!ref.Valid()) return FailLater(std::move(done), what + ": " + ref.Error());
    auto core = DatabaseCoreOf(ref);
    const std::vector<std::string>& path = PathOf(ref);
    const nlohmann::json body = {{".sv", {{"increment", by}}}};
    // Without print=silent: the server answers with the value it stored, which the caller gets
    // instead of a second read.
    auto request = core->MakeRequest("PUT", core->RestUrl(path), body.dump());
    std::string key = path.empty() ? "" : path.back();
    const bool watched = static_cast<bool>(done);
    core->Send(
        std::move(request),
        [what = std::move(what), key = std::move(key), done = std::move(done)](HttpResponse r) {
            Completion c;
            if (!r.Ok()) {
                c.error = "write: " + r.Describe();
                engine::Log::Warning("cloud: " + what + " failed: " + c.error);
                if (done) done(c);
                return;
            }
            // The addition is stored: even an unreadable answer is a success, or a caller
            // that retried on failure would count twice.
            c.ok = true;
            std::string error;
            if (auto stored = ParseJson(r.body, &error)) {
                c.snapshot = Snapshot::FromJson(key, *stored);
            } else {
                engine::Log::Warning("cloud: " + what +
                                     " landed, its answer is unreadable: " + error);
            }
            if (done) done(c);
        },
        watched);
}

void Increment(const Reference& ref, CompletionCallback done) {
    IncrementBy(ref, 1, std::move(done));
}

}  // namespace cloud
