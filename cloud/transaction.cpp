/*
 * Changes one database node by computing its new value from the old one and storing it only if
 * nobody wrote in between. A GET fetches the value and its tag; each try then computes, sends a
 * PUT bound to that tag and, on a 412, goes round again after a pause with the value and tag that
 * came with the refusal, so there is no second GET. A running attempt reports its end through one
 * completion step, which also logs failures.
 */
#include "cloud/transaction.h"

#include <mutex>
#include <random>

#include "cloud/database_core.h"
#include "cloud/json.h"
#include "cloud/timers.h"
#include "engine/platform/log.h"

namespace cloud {

namespace {

// Kept alive only by the `self` captured in the pending request or timer, so it must be made with
// make_shared. When the transport or the timers drop that callback at shutdown, the attempt goes
// with it and `done` never runs.
struct Attempt : std::enable_shared_from_this<Attempt> {
    std::shared_ptr<DatabaseCore> core;
    std::vector<std::string> path;
    std::string what;
    std::function<std::optional<Variant>(const Variant&)> update;
    CompletionCallback done;
    int maxTries = 25;
    int tries = 0;

    void Finish(Completion c) {
        if (!c.ok) engine::Log::Warning("cloud: " + what + " failed: " + c.error);
        if (done) done(c);
    }

    void Read() {
        auto request = core->MakeRequest("GET", core->RestUrl(path));
        request.headers.emplace_back("X-ETag", "true");
        auto self = shared_from_this();
        core->Send(std::move(request), [self](HttpResponse r) {
            if (!r.Ok()) return self->Finish({false, "read: " + r.Describe(), {}});
            self->Write(r.body, r.Header("ETag"));
        });
    }

    // `body` is the node's current JSON and `etag` its tag.
    void Write(const std::string& body, const std::string& etag) {
        std::string error;
        auto current = ParseJson(body, &error);
        if (!current) return Finish({false, "malformed answer: " + error, {}});
        // Without a tag the PUT could not be made conditional and might overwrite another writer's
        // value.
        if (etag.empty()) return Finish({false, "the server sent no ETag", {}});
        Variant value = Snapshot::FromJson("", *current).Value();
        auto next = update(value);
        if (!next) {
            std::string seen = value.IsNone() ? "the node is missing"
                                              : "its value is \"" + value.ToString() + "\"";
            return Finish({false, "left unchanged: " + seen, {}});
        }
        nlohmann::json nextJson = VariantToJson(*next);
        ++tries;
        auto request = core->MakeRequest("PUT", core->RestUrl(path), nextJson.dump());
        request.headers.emplace_back("X-ETag", "true");
        request.headers.emplace_back("if-match", etag);
        auto self = shared_from_this();
        std::string key = path.empty() ? "" : path.back();
        core->Send(std::move(request), [self, key, nextJson](HttpResponse r) {
            // The snapshot is built from the JSON that was sent, not from the answer's body.
            if (r.Ok()) return self->Finish({true, "", Snapshot::FromJson(key, nextJson)});
            // Only a real 412 leads to another try; a transport failure or any other status ends
            // the attempt. With maxTries 25 the 25th refused PUT is the last, as `tries` was
            // raised before sending.
            if (r.error.empty() && r.status == 412) {
                if (self->maxTries > 0 && self->tries >= self->maxTries)
                    return self->Finish(
                        {false,
                         "still contended after " + std::to_string(self->tries) + " tries",
                         {}});
                self->RetryLater(std::move(r));
                return;
            }
            self->Finish({false, "write: " + r.Describe(), {}});
        });
    }

    void RetryLater(HttpResponse conflict) {
        // Random pauses spread the writers that collided; the range widens as tries grow.
        static std::mutex mutex;
        // One generator serves concurrent attempts and is not thread-safe, hence the lock.
        static std::mt19937 rng{std::random_device{}()};
        // `tries` is at least 1 here: the pause is 5 to 60 ms after the first conflict, 5 to 150
        // after the tenth and 5 to 250 from the twentieth on.
        int widest = std::min(50 + 10 * tries, 250);
        int pause;
        {
            std::lock_guard lock(mutex);
            pause = std::uniform_int_distribution<int>(5, widest)(rng);
        }
        auto self = shared_from_this();
        Timers::Shared().After(std::chrono::milliseconds(pause),
                               [self, conflict = std::move(conflict)] {
                                   self->Write(conflict.body, conflict.Header("ETag"));
                               });
    }
};

}  // namespace

void Transaction(const Reference& ref, std::function<std::optional<Variant>(const Variant&)> update,
                 CompletionCallback done, int maxTries) {
    std::string what = "transaction on " + ref.Path();
    if (!ref.Valid()) return FailLater(std::move(done), what + ": " + ref.Error());
    auto attempt = std::make_shared<Attempt>();
    attempt->core = DatabaseCoreOf(ref);
    attempt->path = PathOf(ref);
    attempt->what = std::move(what);
    attempt->update = std::move(update);
    attempt->done = std::move(done);
    attempt->maxTries = maxTries;
    attempt->Read();
}

}  // namespace cloud
