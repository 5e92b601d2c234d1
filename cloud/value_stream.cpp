/*
 * Keeps a local copy of one database node's JSON current from a server-sent event stream and hands
 * changes to the registered listeners on the main thread. Chunks pass through the parser to
 * Handle, which edits tree_; a tree that differs from delivered_ replaces it and is posted. Stream
 * callbacks, timers and credential grants come in on other threads, so they take mutex_ and carry
 * the generation_ they were started under; an outdated number makes them return. Lost connections,
 * silence and refused credentials lead to Reconnect, whose timer calls Connect, while a lasting
 * refusal ends the stream until Start is called again.
 */
#include "cloud/value_stream.h"

#include "cloud/auth.h"
#include "cloud/json.h"
#include "cloud/json_tree.h"
#include "cloud/main_thread.h"
#include "cloud/worker_pool.h"
#include "engine/platform/log.h"

namespace cloud {

using std::chrono::milliseconds;

// Opens nothing yet. The object must be owned by a shared_ptr before Start: the callbacks hold
// weak_from_this, which for an unowned object can never be locked.
ValueStream::ValueStream(Settings settings)
    : settings_(std::move(settings)), retryDelay_(settings_.retryFirst) {}

ValueStream::~ValueStream() {
    Stop();
}

// An id already present gets its callbacks replaced. A listener that joins after the first
// delivery is sent the stored tree on its own; one that joins earlier waits for DeliverChange.
void ValueStream::Add(ListenerId id, ValueListener onValue, ListenerErrorHandler onError) {
    std::lock_guard lock(mutex_);
    listeners_[id] = {std::move(onValue), std::move(onError)};
    if (delivered_) PostSnapshot(id);
}

// Returns true when no listener is left; stopping the stream is up to the caller.
bool ValueStream::Remove(ListenerId id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
    return listeners_.empty();
}

bool ValueStream::Empty() const {
    std::lock_guard lock(mutex_);
    return listeners_.empty();
}

// Does nothing while running. After a permanent failure the cancelled handle still sits in
// handle_; it moves to `old`, which is declared before the lock and so destroyed after its
// release.
void ValueStream::Start() {
    std::unique_ptr<StreamHandle> old;
    {
        std::lock_guard lock(mutex_);
        if (running_) return;
        running_ = true;
        retryDelay_ = settings_.retryFirst;
        old = std::move(handle_);
        Connect();
    }
}

void ValueStream::Stop() {
    std::unique_ptr<StreamHandle> old;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        // A timer or stream callback already under way can no longer be cancelled; the raised
        // number makes it return once it gets the lock.
        ++generation_;
        if (retryTimer_) Timers::Shared().Cancel(retryTimer_);
        if (watchdogTimer_) Timers::Shared().Cancel(watchdogTimer_);
        retryTimer_ = watchdogTimer_ = 0;
        old = std::move(handle_);
    }
    // Destroyed outside the lock: it waits for the stream thread, which may be waiting for it.
}

// Lock held. The previous handle must already have been moved out by the caller, so that it
// is destroyed (and its thread joined) without the lock.
void ValueStream::Connect() {
    // Parser and tree start afresh, so that half an event or old data cannot mix with the new
    // stream. delivered_ is kept for comparison.
    std::uint64_t generation = ++generation_;
    parser_ = SseParser();
    tree_ = nullptr;
    haveTree_ = false;
    token_.clear();
    if (!settings_.auth) return Open(generation, "");
    if (auto token = settings_.auth->TokenNow()) return Open(generation, *token);
    WaitForCredential(generation);
}

void ValueStream::WaitForCredential(std::uint64_t generation) {
    // No watchdog meanwhile: the silence is the sign-in's, not the server's.
    if (watchdogTimer_) Timers::Shared().Cancel(watchdogTimer_);
    watchdogTimer_ = 0;
    std::weak_ptr<ValueStream> weak = weak_from_this();
    settings_.auth->Obtain(Auth::Need::STREAM, std::chrono::milliseconds(0),
                           [weak, generation](const Auth::Grant& grant) {
                               if (!grant.ok) return;  // the sign-in ended with the program
                               // Posted: the grant may come at once, with this lock held.
                               WorkerPool::Shared().Post([weak, generation, token = grant.token] {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   // Declared between `self` and the lock on purpose: the mutex is
                                   // released first, then the handle is destroyed, and the object
                                   // owning the mutex goes last.
                                   std::unique_ptr<StreamHandle> old;
                                   std::lock_guard lock(self->mutex_);
                                   // The stream may have been stopped or restarted while the
                                   // sign-in ran; a grant for that older round must not open a
                                   // second connection.
                                   if (generation != self->generation_ || !self->running_) return;
                                   old = std::move(self->handle_);
                                   self->Open(generation, token);
                               });
                           });
}

// Lock held by each caller, so OnData and OnClose, even if they come at once, wait until handle_
// is set and the watchdog is armed.
void ValueStream::Open(std::uint64_t generation, const std::string& token) {
    // Remembered so that a refusal is reported for the very credential this connection used.
    token_ = token;
    // Counts as heard, which gives a new connection the full keepAliveTimeout before the watchdog
    // gives up on it.
    lastHeard_ = Timers::Clock::now();
    connections_.fetch_add(1);
    std::weak_ptr<ValueStream> weak = weak_from_this();
    StreamCallbacks callbacks;
    // Only a 200 of the wrong content type is treated here, as a failure worth retrying; answers
    // with another status are left to onClose.
    callbacks.onOpen = [weak, generation](int status, const Headers& headers) {
        auto self = weak.lock();
        if (!self) return;
        std::string type = HeaderValue(headers, "Content-Type");
        if (status == 200 && type.find("text/event-stream") == std::string::npos) {
            std::lock_guard lock(self->mutex_);
            if (generation != self->generation_ || !self->running_) return;
            self->Fail("the server answered without an event stream (" + type + ")", false);
        }
    };
    callbacks.onData = [weak, generation](std::string_view chunk) {
        if (auto self = weak.lock()) self->OnData(generation, chunk);
    };
    callbacks.onClose = [weak, generation](const std::string& error) {
        if (auto self = weak.lock()) self->OnClose(generation, error);
    };
    // A copy, so the token is added to the plain URL each time and old tokens do not pile up in
    // it.
    HttpRequest request = settings_.request;
    if (!token.empty()) request.url = WithAuthParameter(request.url, token);
    handle_ = settings_.transport->Open(std::move(request), std::move(callbacks));
    ArmWatchdog(settings_.keepAliveTimeout);
}

// Any chunk is a sign of life, whether or not it completes an event. Only the time is noted;
// Watchdog works out the remaining wait, so no timer has to be reset per chunk.
void ValueStream::OnData(std::uint64_t generation, std::string_view chunk) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !running_) return;
    lastHeard_ = Timers::Clock::now();
    for (const auto& event : parser_.Feed(chunk)) {
        if (generation != generation_ || !running_) return;  // a cancel event ended it
        Handle(event);
    }
}

// Lock held. Events with other names are ignored. Cancel and auth_revoked end or replace the
// connection, after which OnData drops the rest of the chunk's events.
void ValueStream::Handle(const SseEvent& event) {
    if (event.event == "put" || event.event == "patch") {
        std::string error;
        auto body = ParseJson(event.data, &error);
        if (!body || !body->is_object() || !body->contains("path") ||
            !(*body)["path"].is_string()) {
            engine::Log::Warning("cloud: skipped a malformed " + event.event + " event on " +
                                 settings_.logName);
            return;
        }
        std::string path = (*body)["path"].get<std::string>();
        // A missing "data" counts as null. The conditional yields a temporary, which the const
        // reference keeps alive to the end of the block.
        const nlohmann::json& data = body->contains("data") ? (*body)["data"] : nlohmann::json();
        if (event.event == "put") {
            ApplyPut(tree_, path, data);
        } else if (!ApplyPatch(tree_, path, data)) {
            engine::Log::Warning("cloud: skipped a patch without an object on " +
                                 settings_.logName);
            return;
        }
        // The first data of a connection, not its mere opening, resets the back-off and permits
        // another renewal. A server that accepts and then closes at once thus still meets growing
        // pauses.
        if (!haveTree_) {
            haveTree_ = true;
            renewed_ = false;
            retryDelay_ = settings_.retryFirst;
        }
        DeliverChange();
    } else if (event.event == "keep-alive") {
        // Only proves the connection lives; lastHeard_ is already updated.
    } else if (event.event == "cancel") {
        auto text = ParseJson(event.data);
        std::string why = text && text->is_string() ? text->get<std::string>() : event.data;
        // A cancel for a stale credential goes away with a fresh one; a second one does not.
        if (RenewAndReconnect("cancelled (" + why + ")")) return;
        Fail("listening cancelled by the server: " + why, true);
    } else if (event.event == "auth_revoked") {
        if (settings_.auth && !token_.empty()) {
            // Read before it is set below: true means the credential was already renewed and no
            // connection has brought data since.
            const bool again = renewed_;
            settings_.auth->Rejected(token_, true);
            renewed_ = true;
            engine::Log::Info("cloud: credential revoked on " + settings_.logName +
                              "; renewing it and reconnecting");
            // A server that revokes every new credential at once is asked again only slowly.
            milliseconds delay = again ? retryDelay_ : milliseconds(0);
            if (again) retryDelay_ = std::min(retryDelay_ * 2, settings_.retryMax);
            Reconnect(delay);
            return;
        }
        engine::Log::Info("cloud: credential revoked on " + settings_.logName + "; reconnecting");
        Reconnect(milliseconds(0));
    }
}

void ValueStream::OnClose(std::uint64_t generation, const std::string& error) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !running_) return;
    // A refusal for a reason that waiting cannot fix (bad path, no permission, unknown
    // namespace) ends the stream; anything else is retried.
    bool permanent = error.find("HTTP 4") != std::string::npos &&
                     error.find("HTTP 408") == std::string::npos &&
                     error.find("HTTP 429") == std::string::npos;
    std::string why = error.empty() ? "the server closed the stream" : error;
    // Must come before the permanent check, since a 401 also matches "HTTP 4"; if no renewal is
    // possible it falls through to Fail. "HTTP 403" fails at once, while "HTTP 429" and "HTTP 503"
    // wait and retry.
    if (error.find("HTTP 401") != std::string::npos && RenewAndReconnect(why)) return;
    if (permanent) {
        Fail(why, true);
        return;
    }
    engine::Log::Info("cloud: listener stream on " + settings_.logName + " ended (" + why +
                      "); retrying in " + std::to_string(retryDelay_.count()) + " ms");
    // The current delay is used, then doubled: with retryFirst 500 ms and retryMax 3000 ms,
    // failures in a row wait 500, 1000, 2000, 3000 and again 3000 ms.
    milliseconds delay = retryDelay_;
    retryDelay_ = std::min(retryDelay_ * 2, settings_.retryMax);
    Reconnect(delay);
}

// Lock held. True means the reconnect is under way and the caller must do nothing more. False
// means no credential was used, one was already renewed since the last data, or Rejected returned
// false; the caller then handles the failure itself.
bool ValueStream::RenewAndReconnect(const std::string& why) {
    if (!settings_.auth || token_.empty() || renewed_) return false;
    if (!settings_.auth->Rejected(token_)) return false;
    renewed_ = true;
    engine::Log::Info("cloud: listener stream on " + settings_.logName + " " + why +
                      "; renewing the credential and reconnecting");
    Reconnect(milliseconds(0));
    return true;
}

// Lock held. A permanent failure clears running_ but leaves the listeners registered, so a later
// Start serves them again.
void ValueStream::Fail(const std::string& error, bool permanent) {
    if (!permanent) {
        engine::Log::Info("cloud: listener stream on " + settings_.logName + ": " + error);
        milliseconds delay = retryDelay_;
        retryDelay_ = std::min(retryDelay_ * 2, settings_.retryMax);
        Reconnect(delay);
        return;
    }
    engine::Log::Warning("cloud: listener stream on " + settings_.logName + " ended: " + error);
    running_ = false;
    ++generation_;
    // Only cancelled, not destroyed: this can run inside a callback of that very stream, and the
    // destructor would wait for the callback to end.
    if (handle_) handle_->Cancel();
    if (retryTimer_) Timers::Shared().Cancel(retryTimer_);
    if (watchdogTimer_) Timers::Shared().Cancel(watchdogTimer_);
    retryTimer_ = watchdogTimer_ = 0;
    PostError(error);
}

// Lock held. Even a zero delay goes through the timer thread: the old handle stays in handle_
// until the timer moves it out, since it must not be destroyed from its own callback.
void ValueStream::Reconnect(milliseconds delay) {
    ++generation_;  // whatever the old connection still says is ignored from now on
    if (handle_) handle_->Cancel();
    if (watchdogTimer_) Timers::Shared().Cancel(watchdogTimer_);
    if (retryTimer_) Timers::Shared().Cancel(retryTimer_);
    watchdogTimer_ = 0;
    std::weak_ptr<ValueStream> weak = weak_from_this();
    // Taken after the raise above, so the timer matches the new number and a later Stop or
    // Reconnect voids it.
    std::uint64_t generation = generation_;
    retryTimer_ = Timers::Shared().After(delay, [weak, generation] {
        auto self = weak.lock();
        if (!self) return;
        std::unique_ptr<StreamHandle> old;
        std::lock_guard lock(self->mutex_);
        if (generation != self->generation_ || !self->running_) return;
        self->retryTimer_ = 0;
        old = std::move(self->handle_);
        self->Connect();
        // `old` is declared before the lock and so is destroyed after it is released.
    });
}

void ValueStream::ArmWatchdog(milliseconds delay) {
    if (watchdogTimer_) Timers::Shared().Cancel(watchdogTimer_);
    std::weak_ptr<ValueStream> weak = weak_from_this();
    std::uint64_t generation = generation_;
    watchdogTimer_ = Timers::Shared().After(delay, [weak, generation] {
        if (auto self = weak.lock()) self->Watchdog(generation);
    });
}

void ValueStream::Watchdog(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || !running_) return;
    watchdogTimer_ = 0;
    auto silent = Timers::Clock::now() - lastHeard_;
    if (silent >= settings_.keepAliveTimeout) {
        engine::Log::Info("cloud: nothing heard on " + settings_.logName + " for " +
                          std::to_string(settings_.keepAliveTimeout.count()) + " ms; reconnecting");
        Reconnect(milliseconds(0));
    } else {
        // Waits only for what is left of the timeout. The cast cuts off fractions, so 1 ms is
        // added to avoid waking early: with a timeout of 60000 ms and 45000.4 ms of silence,
        // 14999.6 becomes 14999 and then 15000.
        ArmWatchdog(std::chrono::duration_cast<milliseconds>(settings_.keepAliveTimeout - silent) +
                    milliseconds(1));
    }
}

void ValueStream::DeliverChange() {
    if (delivered_ && *delivered_ == tree_) return;  // a reconnect with unchanged data
    delivered_ = tree_;
    PostSnapshot(std::nullopt);
}

// Lock held, and delivered_ must be set. The snapshot is taken now, so later events do not alter
// what this post delivers.
void ValueStream::PostSnapshot(std::optional<ListenerId> only) {
    Snapshot snapshot = Snapshot::FromJson(settings_.key, *delivered_);
    std::vector<ListenerId> ids;
    if (only) {
        ids.push_back(*only);
    } else {
        for (const auto& [id, l] : listeners_) ids.push_back(id);
    }
    std::weak_ptr<ValueStream> weak = weak_from_this();
    MainThread::Post([weak, ids = std::move(ids), snapshot = std::move(snapshot)] {
        auto self = weak.lock();
        if (!self) return;
        for (ListenerId id : ids) {
            ValueListener fn;
            {
                std::lock_guard lock(self->mutex_);
                auto it = self->listeners_.find(id);
                if (it == self->listeners_.end()) continue;  // removed since
                // Copied so that the call below runs without the lock; a listener may then call
                // Add, Remove or Stop on this stream without deadlock.
                fn = it->second.onValue;
            }
            if (fn) fn(snapshot);
        }
    });
}

// Lock held. Addresses the listeners registered at this moment; one removed before the main thread
// gets here is skipped.
void ValueStream::PostError(const std::string& error) {
    std::vector<ListenerId> ids;
    for (const auto& [id, l] : listeners_) ids.push_back(id);
    std::weak_ptr<ValueStream> weak = weak_from_this();
    MainThread::Post([weak, ids = std::move(ids), error] {
        auto self = weak.lock();
        if (!self) return;
        for (ListenerId id : ids) {
            ListenerErrorHandler fn;
            {
                std::lock_guard lock(self->mutex_);
                auto it = self->listeners_.find(id);
                if (it == self->listeners_.end()) continue;
                fn = it->second.onError;
            }
            // Called without the lock, so a handler may call Start to try again.
            if (fn) fn(error);
        }
    });
}

}  // namespace cloud
