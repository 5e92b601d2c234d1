#include "cloud/analytics.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cloud/auth.h"
#include "cloud/timers.h"
#include "cloud/url.h"
#include "engine/platform/log.h"

namespace cloud {

namespace {

// A keep file larger than this is not from us (maxQueued events of a few hundred bytes each).
constexpr std::uintmax_t kMaxKeepFileBytes = 4u << 20;

}  // namespace

struct Analytics::State : std::enable_shared_from_this<Analytics::State> {
    std::string url;
    AnalyticsOptions options;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<nlohmann::json> queue;
    nlohmann::json pendingProperties;  // object, or null when nothing changed
    std::string userId, screen, screenClass;
    bool sending = false;
    bool lastFailed = false;
    std::size_t dropped = 0;
    Timers::Id timer = 0;

    ~State() {
        if (timer) Timers::Shared().Cancel(timer);
    }

    // The timer is armed for one firing, and its callback arms the next. It holds only a weak
    // pointer, so a waiting timer doesn't keep State alive.
    void Arm() {
        std::weak_ptr<State> weak = weak_from_this();
        timer = Timers::Shared().After(options.flushInterval, [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex);
            self->SendLocked();
            self->Arm();
        });
    }

    // Queues the events kept by the last run. Every line is checked: one that is not an event
    // as LogEvent makes them is skipped, and a file too large to be ours is dropped whole.
    void RestoreLocked() {
        const std::filesystem::path& file = options.keepFile;
        std::error_code ec;
        if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        std::size_t restored = 0, skipped = 0;
        if (ec || size > kMaxKeepFileBytes) {
            engine::Log::Warning("cloud: the kept analytics events (" + file.filename().string() +
                                 ") are not read: the file is too large");
        } else {
            std::ifstream in(file, std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty()) continue;
                nlohmann::json e = nlohmann::json::parse(line, nullptr, false);
                if (!e.is_object() || !e.contains("name") || !e["name"].is_string() ||
                    !e.contains("time") || !e["time"].is_number_integer()) {
                    ++skipped;
                    continue;
                }
                Enqueue(std::move(e));
                ++restored;
            }
        }
        std::filesystem::remove(file, ec);
        if (restored > 0 || skipped > 0)
            engine::Log::Info("cloud: " + std::to_string(restored) +
                              " analytics events kept by the last run queued again" +
                              (skipped > 0 ? ", " + std::to_string(skipped) + " unreadable skipped"
                                           : std::string()));
    }

    std::size_t KeepLocked() const {
        const std::filesystem::path& file = options.keepFile;
        if (file.empty()) return 0;
        std::error_code ec;
        if (queue.empty()) {
            std::filesystem::remove(file, ec);
            return 0;
        }
        std::ostringstream text;
        for (const nlohmann::json& e : queue) text << e.dump() << '\n';
        // Written aside and renamed over the old file, so a quit cut short leaves the old
        // events or the new ones, never half of either.
        std::filesystem::path part = file;
        part += ".part";
        {
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out << text.str();
            out.flush();
            if (!out) {
                engine::Log::Warning("cloud: cannot write " + part.string() +
                                     "; the queued analytics events are lost");
                std::filesystem::remove(part, ec);
                return 0;
            }
        }
        std::filesystem::rename(part, file, ec);
        if (ec) {
            engine::Log::Warning("cloud: cannot write " + file.string() + " (" + ec.message() +
                                 "); the queued analytics events are lost");
            std::filesystem::remove(part, ec);
            return 0;
        }
        return queue.size();
    }

    void Enqueue(nlohmann::json item) {
        queue.push_back(std::move(item));
        while (queue.size() > options.maxQueued) {
            queue.pop_front();
            // Logs the 1st, 101st, 201st dropped event and so on, to keep a long outage from
            // flooding the log.
            if (dropped++ % 100 == 0)
                engine::Log::Warning("cloud: analytics queue full; dropping the oldest events");
        }
    }

    // Posts the next batch unless one is on its way, or the credential is not there yet (which
    // counts as a failed post: the events wait for the next try).
    void SendLocked() {
        if (sending || (queue.empty() && pendingProperties.is_null())) return;
        std::string token;
        if (options.auth) {
            auto now = options.auth->TokenNow();
            if (!now) {
                lastFailed = true;
                return;
            }
            token = *now;
        }
        nlohmann::json batch = nlohmann::json::object();
        nlohmann::json events = nlohmann::json::array();
        std::size_t count = std::min<std::size_t>(queue.size(), 100);
        for (std::size_t i = 0; i < count; ++i) events.push_back(queue[i]);
        nlohmann::json properties = pendingProperties;
        if (!properties.is_null()) {
            events.push_back({{"userId", userId}, {"userProperties", properties}});
        }
        batch["events"] = events;
        sending = true;
        pendingProperties = nullptr;
        HttpRequest r;
        r.method = "POST";
        r.url = url;
        r.body = batch.dump();
        r.headers.emplace_back("Content-Type", "application/json");
        if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
        r.connectTimeout = options.connectTimeout;
        r.timeout = options.requestTimeout;
        auto self = shared_from_this();
        options.transport->Send(std::move(r), [self, count, properties, token](HttpResponse resp) {
            // A stale credential is renewed for the next try; the batch stays queued.
            if (resp.error.empty() && resp.status == 401 && self->options.auth)
                self->options.auth->Rejected(token);
            std::lock_guard lock(self->mutex);
            self->sending = false;
            bool ok = resp.Ok();
            // A batch the server refuses for what it holds (a 4xx other than a stale
            // credential, a timeout or a rate limit) would be refused again on every try and
            // hold back every event after it: it is dropped.
            const bool refused = resp.error.empty() && resp.status >= 400 && resp.status < 500 &&
                                 resp.status != 401 && resp.status != 408 && resp.status != 429;
            self->lastFailed = !ok && !refused;
            if (refused)
                engine::Log::Warning("cloud: analytics batch of " + std::to_string(count) +
                                     " events refused (" + resp.Describe() + "); dropped");
            if (ok || refused) {
                // Events queued meanwhile came after the batch, so the batch is the front.
                for (std::size_t i = 0; i < count && !self->queue.empty(); ++i)
                    self->queue.pop_front();
            } else {
                engine::Log::Info("cloud: analytics post failed (" + resp.Describe() +
                                  "); keeping the events for the next try");
                if (!properties.is_null()) {
                    // Newer values set since win over the ones that failed to go out.
                    nlohmann::json merged = properties;
                    if (self->pendingProperties.is_object()) merged.update(self->pendingProperties);
                    self->pendingProperties = merged;
                }
            }
            self->changed.notify_all();
            if (ok && self->queue.size() >= self->options.batchSize) self->SendLocked();
        });
    }
};

engine::Result<Analytics> Analytics::FromUrl(const std::string& origin, AnalyticsOptions options) {
    auto parsed = ParseUrl(origin);
    if (!parsed) return engine::Error{parsed.ErrorMessage()};
    Analytics a;
    a.state_ = std::make_shared<State>();
    a.state_->url = parsed.Value().Origin() + "/analytics/v1/events";
    a.state_->options = std::move(options);
    if (!a.state_->options.transport) a.state_->options.transport = DefaultTransport();
    if (a.state_->options.batchSize == 0) a.state_->options.batchSize = 1;
    std::lock_guard lock(a.state_->mutex);
    a.state_->RestoreLocked();
    a.state_->Arm();
    return a;
}

void Analytics::SetUserId(const std::string& userId) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    // The player's id settled (a sign-in adopted the server's uid), or the events are a last
    // run's: they are the same player's, and the server takes them only under the current id.
    if (!userId.empty())
        for (nlohmann::json& e : state_->queue) e["userId"] = userId;
    state_->userId = userId;
}

void Analytics::SetUserProperty(const std::string& name, const std::string& value) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (!state_->pendingProperties.is_object())
        state_->pendingProperties = nlohmann::json::object();
    state_->pendingProperties[name] = value;
}

void Analytics::SetCurrentScreen(const std::string& screenName, const std::string& screenClass) {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->screen = screenName;
    state_->screenClass = screenClass;
}

void Analytics::LogEvent(const std::string& name, const std::string& paramName,
                         const std::string& paramValue) {
    if (!state_) return;
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::lock_guard lock(state_->mutex);
    nlohmann::json e = {{"userId", state_->userId}, {"name", name}, {"time", now}};
    if (!paramName.empty()) e["params"] = {{paramName, paramValue}};
    if (!state_->screen.empty()) e["screen"] = state_->screen;
    state_->Enqueue(std::move(e));
    if (state_->queue.size() >= state_->options.batchSize) state_->SendLocked();
}

bool Analytics::Flush(std::chrono::milliseconds timeout) {
    if (!state_) return true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(state_->mutex);
    for (;;) {
        bool empty = state_->queue.empty() && state_->pendingProperties.is_null();
        // A post that carries only properties leaves both empty while it is still on its way, so
        // `sending` is tested too.
        if (empty && !state_->sending) return true;
        if (!state_->sending) {
            state_->lastFailed = false;
            state_->SendLocked();
        }
        // The answer callback may start the next batch before this thread gets the lock; `sending`
        // is then true again and the wait goes on.
        if (!state_->changed.wait_until(lock, deadline, [&] { return !state_->sending; }))
            return false;
        if (state_->lastFailed) return false;  // the server is not taking them now
    }
}

std::size_t Analytics::KeepQueued() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->KeepLocked();
}

std::size_t Analytics::Queued() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

}  // namespace cloud
