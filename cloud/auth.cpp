#include "cloud/auth.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>

#include "cloud/json.h"
#include "cloud/url.h"
#include "cloud/worker_pool.h"
#include "engine/platform/log.h"

namespace cloud {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kDefaultLife{3600};
constexpr milliseconds kLongestRetryAfter{3600 * 1000};

// Answers of the token endpoint that mean the refresh token is gone for good: only a new
// sign-up brings the player back. The hosted service may append " : detail" to the code.
bool RefreshTokenGone(const std::string& message) {
    for (const char* code : {"INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_NOT_FOUND"})
        if (message.rfind(code, 0) == 0) return true;
    return false;
}

// A whole number of seconds, or nullopt.
std::optional<std::int64_t> WholeSeconds(const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

seconds Life(const std::string& expiresIn) {
    auto s = WholeSeconds(expiresIn);
    if (!s || *s <= 0) return kDefaultLife;
    return seconds(std::min<std::int64_t>(*s, 365LL * 24 * 3600));
}

// Retry-After in seconds; the HTTP-date form is left to the back-off.
milliseconds RetryAfter(const HttpResponse& r) {
    std::string text = r.Header("Retry-After");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.erase(text.begin());
    auto s = WholeSeconds(text);
    if (!s) return milliseconds(0);
    return std::min<milliseconds>(seconds(std::min<std::int64_t>(*s, 3600)), kLongestRetryAfter);
}

// The upper half of the doubled pause, at random, so that many players who lost the server at
// the same moment do not come back at the same moment.
milliseconds Backoff(const AuthOptions& o, int failures) {
    const int doublings = std::clamp(failures - 1, 0, 20);
    const auto longest = std::min<std::int64_t>(o.retryFirst.count() << doublings,
                                                std::max(o.retryMax, o.retryFirst).count());
    static std::mutex mutex;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lock(mutex);
    return milliseconds(std::uniform_int_distribution<std::int64_t>(
        longest / 2, std::max<std::int64_t>(longest, 1))(rng));
}

std::string Field(const nlohmann::json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return it->dump();
    return "";
}

bool IsWrite(Auth::Need need) {
    return need == Auth::Need::WRITE || need == Auth::Need::UNWATCHED_WRITE;
}

}  // namespace

engine::Result<std::shared_ptr<Auth>> Auth::Create(const std::string& authUrl,
                                                   AuthOptions options) {
    auto parsed = ParseUrl(authUrl);
    if (!parsed) return engine::Error{parsed.ErrorMessage()};
    std::string base = parsed.Value().Origin() + parsed.Value().path;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!options.transport) options.transport = DefaultTransport();
    return std::shared_ptr<Auth>(new Auth(std::move(base), std::move(options)));
}

Auth::Auth(std::string base, AuthOptions options)
    : base_(std::move(base)), options_(std::move(options)) {}

Auth::~Auth() {
    std::lock_guard lock(mutex_);
    if (renewTimer_) Timers::Shared().Cancel(renewTimer_);
    if (retryTimer_) Timers::Shared().Cancel(retryTimer_);
    for (const Waiter& w : waiting_)
        if (w.timer) Timers::Shared().Cancel(w.timer);
}

void Auth::OnIdentityChanged(std::function<void(const AuthIdentity&)> fn) {
    std::lock_guard lock(mutex_);
    onIdentity_ = std::move(fn);
}

void Auth::Start(const AuthIdentity& saved) {
    std::lock_guard lock(mutex_);
    if (state_ != State::IDLE) return;
    state_ = State::SIGNING_IN;
    uid_ = saved.uid;
    refreshToken_ = saved.refreshToken;
    AttemptLocked();
}

void Auth::Stop() {
    std::deque<Waiter> run;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::STOPPED) return;
        state_ = State::STOPPED;
        if (renewTimer_) Timers::Shared().Cancel(renewTimer_);
        if (retryTimer_) Timers::Shared().Cancel(retryTimer_);
        renewTimer_ = retryTimer_ = 0;
        run = TakeLocked(false);
    }
    const auto writes =
        std::count_if(run.begin(), run.end(), [](const Waiter& w) { return IsWrite(w.need); });
    if (writes > 0)
        engine::Log::Warning("cloud: " + std::to_string(writes) +
                             " writes still waiting for the sign-in were dropped");
    Run(run, Grant{false, "", "the sign-in has ended"}, waitingWrites_);
}

bool Auth::UsableLocked() const {
    return state_ == State::SIGNED_IN && !idToken_.empty() && Clock::now() < expires_;
}

Auth::State Auth::GetState() const {
    std::lock_guard lock(mutex_);
    if (state_ == State::SIGNED_IN && !UsableLocked()) return State::SIGNING_IN;
    return state_;
}

std::string Auth::CurrentToken() const {
    std::lock_guard lock(mutex_);
    return UsableLocked() ? idToken_ : "";
}

std::optional<std::string> Auth::TokenNow() const {
    std::lock_guard lock(mutex_);
    if (state_ == State::NO_ACCOUNTS) return std::string();
    if (UsableLocked()) return idToken_;
    return std::nullopt;
}

std::string Auth::Uid() const {
    std::lock_guard lock(mutex_);
    return uid_;
}

std::string Auth::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void Auth::AttemptLocked() {
    // A retry already planned comes at its time: the server may have asked for the pause.
    if (inFlight_ || retryTimer_ || state_ == State::STOPPED || state_ == State::NO_ACCOUNTS ||
        state_ == State::IDLE)
        return;
    inFlight_ = true;
    const bool signUp = refreshToken_.empty();
    HttpRequest r;
    r.method = "POST";
    r.connectTimeout = options_.connectTimeout;
    r.timeout = options_.requestTimeout;
    r.maxBodyBytes = 64u << 10;
    if (signUp) {
        r.url = base_ + "/v1/accounts:signUp";
        r.body = R"({"returnSecureToken":true})";
        r.headers.emplace_back("Content-Type", "application/json");
    } else {
        r.url = base_ + "/v1/token";
        r.body = "grant_type=refresh_token&refresh_token=" + PercentEncode(refreshToken_);
        r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    // Sent from a worker so that a transport answering at once never finds the lock taken.
    auto self = shared_from_this();
    WorkerPool::Shared().Post([self, r = std::move(r), signUp]() mutable {
        self->options_.transport->Send(
            std::move(r), [self, signUp](HttpResponse answer) { self->OnAnswer(signUp, answer); });
    });
}

void Auth::OnAnswer(bool signUp, const HttpResponse& r) {
    if (r.Ok()) {
        auto j = ParseJson(r.body);
        if (!j || !j->is_object())
            return Failed("the identity endpoint answered without JSON", milliseconds(0));
        const std::string token = Field(*j, signUp ? "idToken" : "id_token");
        const std::string refresh = Field(*j, signUp ? "refreshToken" : "refresh_token");
        const std::string uid = Field(*j, signUp ? "localId" : "user_id");
        if (token.empty() || uid.empty() || (signUp && refresh.empty()))
            return Failed("the identity endpoint's answer lacks the token or the uid",
                          milliseconds(0));
        return Succeeded(uid, token, refresh, Life(Field(*j, signUp ? "expiresIn" : "expires_in")));
    }
    if (r.error.empty() && (r.status == 404 || r.status == 405 || r.status == 501))
        return SettleWithoutAccounts(r.Describe());
    if (!signUp && r.error.empty() && r.status >= 400 && r.status < 500) {
        const std::string message = ErrorTextFromBody(r.body);
        if (RefreshTokenGone(message)) {
            std::lock_guard lock(mutex_);
            inFlight_ = false;
            if (state_ == State::STOPPED) return;
            // The old token belongs to an account the server has forgotten; nothing waits on it.
            refreshToken_.clear();
            idToken_.clear();
            state_ = State::SIGNING_IN;
            if (renewTimer_) Timers::Shared().Cancel(renewTimer_);
            renewTimer_ = 0;
            engine::Log::Info("cloud: the identity endpoint no longer knows player " + uid_ + " (" +
                              Scrub(message) + "); signing up anew");
            AttemptLocked();
            return;
        }
    }
    Failed(r.Describe(), RetryAfter(r));
}

void Auth::Succeeded(const std::string& uid, const std::string& token,
                     const std::string& refreshToken, seconds life) {
    std::deque<Waiter> run;
    AuthIdentity identity;
    std::function<void(const AuthIdentity&)> tell;
    bool changed = false;
    bool newUid = false;
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        if (state_ == State::STOPPED) return;
        const std::string refresh = refreshToken.empty() ? refreshToken_ : refreshToken;
        newUid = uid != uid_;
        changed = newUid || refresh != refreshToken_;
        const bool first = issued_ == Clock::time_point{};
        uid_ = uid;
        idToken_ = token;
        refreshToken_ = refresh;
        issued_ = Clock::now();
        expires_ = issued_ + life;
        failures_ = 0;
        lastFailed_ = false;
        lastError_.clear();
        state_ = State::SIGNED_IN;
        if (renewTimer_) Timers::Shared().Cancel(renewTimer_);
        const auto renewIn = std::max<Clock::duration>(life - options_.renewAhead, life / 2);
        std::weak_ptr<Auth> weak = weak_from_this();
        renewTimer_ = Timers::Shared().After(renewIn, [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            self->renewTimer_ = 0;
            self->AttemptLocked();
        });
        run = TakeLocked(false);
        identity = {uid_, refreshToken_};
        tell = onIdentity_;
        if (first || newUid) engine::Log::Info("cloud: signed in as " + uid_);
    }
    if (changed && tell) tell(identity);
    Run(run, Grant{true, token, ""}, waitingWrites_);
}

void Auth::Failed(const std::string& why, milliseconds retryAfter) {
    std::deque<Waiter> reads;
    std::string error;
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        if (state_ == State::STOPPED) return;
        lastFailed_ = true;
        ++failures_;
        lastError_ = Scrub(why);
        error = lastError_;
        milliseconds pause = Backoff(options_, failures_);
        if (retryAfter > pause) pause = retryAfter;
        std::weak_ptr<Auth> weak = weak_from_this();
        retryTimer_ = Timers::Shared().After(pause, [weak] {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->mutex_);
            self->retryTimer_ = 0;
            self->AttemptLocked();
        });
        // A token still valid keeps serving while its renewal waits for the server.
        if (!UsableLocked()) {
            if (state_ == State::SIGNED_IN) state_ = State::SIGNING_IN;
            reads = TakeLocked(true);
        }
        engine::Log::Info("cloud: sign-in at " + base_ + " failed (" + error +
                          "); trying again in " + std::to_string(pause.count()) + " ms");
    }
    Run(reads, Grant{false, "", "not signed in: " + error}, waitingWrites_);
}

void Auth::SettleWithoutAccounts(const std::string& why) {
    std::deque<Waiter> run;
    {
        std::lock_guard lock(mutex_);
        inFlight_ = false;
        if (state_ == State::STOPPED) return;
        state_ = State::NO_ACCOUNTS;
        idToken_.clear();
        if (renewTimer_) Timers::Shared().Cancel(renewTimer_);
        if (retryTimer_) Timers::Shared().Cancel(retryTimer_);
        renewTimer_ = retryTimer_ = 0;
        run = TakeLocked(false);
        engine::Log::Info("cloud: " + base_ + " has no accounts (" + Scrub(why) +
                          "); requests go without a credential");
    }
    Run(run, Grant{true, "", ""}, waitingWrites_);
}

void Auth::Obtain(Need need, milliseconds wait, GrantCallback then) {
    std::optional<Grant> now;
    std::deque<Waiter> dropped;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::NO_ACCOUNTS) {
            now = Grant{true, "", ""};
        } else if (state_ == State::STOPPED) {
            now = Grant{false, "", "the sign-in has ended"};
        } else if (UsableLocked()) {
            now = Grant{true, idToken_, ""};
        } else {
            if (state_ == State::SIGNED_IN) {
                // The token ran out before its renewal came back (a machine that slept, a
                // server away): nothing goes out with it any more.
                state_ = State::SIGNING_IN;
                AttemptLocked();
            }
            if (need == Need::READ && lastFailed_ && !inFlight_) {
                now = Grant{false, "", "not signed in: " + lastError_};
            } else {
                Waiter w;
                w.id = nextWaiter_++;
                w.need = need;
                w.then = std::move(then);
                if (need == Need::READ && wait.count() > 0) {
                    std::weak_ptr<Auth> weak = weak_from_this();
                    const std::uint64_t id = w.id;
                    w.timer = Timers::Shared().After(wait, [weak, id] {
                        if (auto self = weak.lock()) self->ExpireWaiter(id);
                    });
                }
                if (IsWrite(need)) waitingWrites_.fetch_add(1);
                waiting_.push_back(std::move(w));
                const auto bounded =
                    std::count_if(waiting_.begin(), waiting_.end(),
                                  [](const Waiter& x) { return x.need != Need::STREAM; });
                if (static_cast<std::size_t>(bounded) > options_.maxWaiting) {
                    auto victim = std::find_if(
                        waiting_.begin(), waiting_.end(),
                        [](const Waiter& x) { return x.need == Need::UNWATCHED_WRITE; });
                    if (victim == waiting_.end())
                        victim =
                            std::find_if(waiting_.begin(), waiting_.end(),
                                         [](const Waiter& x) { return x.need != Need::STREAM; });
                    if (victim->timer) Timers::Shared().Cancel(victim->timer);
                    dropped.push_back(std::move(*victim));
                    waiting_.erase(victim);
                    if (dropped_++ % 100 == 0)
                        engine::Log::Warning(
                            "cloud: too many requests wait for the sign-in; dropping the oldest");
                }
            }
        }
    }
    if (now) {
        if (then) then(*now);
        return;
    }
    Run(dropped, Grant{false, "", "dropped: too many requests waited for the sign-in"},
        waitingWrites_);
}

void Auth::ExpireWaiter(std::uint64_t id) {
    std::deque<Waiter> expired;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(waiting_.begin(), waiting_.end(),
                               [id](const Waiter& w) { return w.id == id; });
        if (it == waiting_.end()) return;
        it->timer = 0;
        expired.push_back(std::move(*it));
        waiting_.erase(it);
    }
    Run(expired, Grant{false, "", "not signed in yet: the request's time ran out"}, waitingWrites_);
}

bool Auth::Rejected(const std::string& token, bool revoked) {
    std::lock_guard lock(mutex_);
    if (token.empty() || state_ == State::NO_ACCOUNTS || state_ == State::STOPPED ||
        state_ == State::IDLE)
        return false;
    if (token != idToken_) return true;  // renewed since: the next try takes the new one
    if (!revoked && Clock::now() - issued_ < options_.freshFor) return false;
    idToken_.clear();
    state_ = State::SIGNING_IN;
    if (renewTimer_) Timers::Shared().Cancel(renewTimer_);
    renewTimer_ = 0;
    engine::Log::Info("cloud: the server refused the credential of " + uid_ + "; renewing it");
    AttemptLocked();
    return true;
}

std::deque<Auth::Waiter> Auth::TakeLocked(bool readsOnly) {
    std::deque<Waiter> out, kept;
    for (Waiter& w : waiting_) {
        if (readsOnly && w.need != Need::READ) {
            kept.push_back(std::move(w));
            continue;
        }
        if (w.timer) Timers::Shared().Cancel(w.timer);
        out.push_back(std::move(w));
    }
    waiting_.swap(kept);
    return out;
}

void Auth::Run(std::deque<Waiter>& waiters, const Grant& grant, std::atomic<std::size_t>& writes) {
    for (Waiter& w : waiters) {
        if (w.then) w.then(grant);
        // Counted down only once the write was handed on, so the quit's wait sees no gap.
        if (IsWrite(w.need)) writes.fetch_sub(1);
    }
}

std::string Auth::Scrub(std::string text) const {
    for (const std::string* secret : {&idToken_, &refreshToken_}) {
        if (secret->size() < 8) continue;
        for (auto at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at))
            text.replace(at, secret->size(), "***");
    }
    return text;
}

// ---- Requests with the credential

std::string WithAuthParameter(const std::string& url, const std::string& token) {
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "auth=" + PercentEncode(token);
}

namespace {

struct AuthorizedSend : std::enable_shared_from_this<AuthorizedSend> {
    std::shared_ptr<Auth> auth;
    std::shared_ptr<Transport> transport;
    HttpRequest request;
    AuthPlacement placement = AuthPlacement::QUERY;
    Auth::Need need = Auth::Need::READ;
    std::function<void(HttpResponse)> done;
    bool retried = false;

    void Finish(HttpResponse r) {
        if (done) done(std::move(r));
    }

    void Go() {
        auto self = shared_from_this();
        const auto asked = Timers::Clock::now();
        const milliseconds wait = need == Auth::Need::READ ? request.timeout : milliseconds(0);
        auth->Obtain(need, wait, [self, asked](const Auth::Grant& grant) {
            if (!grant.ok) {
                // On a worker, like every answer: the refusal may come at once on the caller's
                // thread, or on the timer thread.
                WorkerPool::Shared().Post([self, error = grant.error] {
                    HttpResponse r;
                    r.error = error;
                    self->Finish(std::move(r));
                });
                return;
            }
            // The first try sends a copy: a second one needs the request as it was.
            HttpRequest r = self->retried ? std::move(self->request) : self->request;
            if (r.timeout.count() > 0) {
                // The wait for the credential is part of the request's time, as it is for a
                // slow server.
                const auto waited =
                    std::chrono::duration_cast<milliseconds>(Timers::Clock::now() - asked);
                r.timeout = std::max(milliseconds(1), r.timeout - waited);
            }
            if (!grant.token.empty()) {
                if (self->placement == AuthPlacement::QUERY)
                    r.url = WithAuthParameter(r.url, grant.token);
                else
                    r.headers.emplace_back("Authorization", "Bearer " + grant.token);
            }
            self->transport->Send(std::move(r), [self, token = grant.token](HttpResponse answer) {
                if (answer.error.empty() && answer.status == 401 && !self->retried &&
                    self->auth->Rejected(token)) {
                    self->retried = true;
                    return self->Go();
                }
                self->Finish(std::move(answer));
            });
        });
    }
};

}  // namespace

void SendWithAuth(const std::shared_ptr<Auth>& auth, const std::shared_ptr<Transport>& transport,
                  HttpRequest request, AuthPlacement placement, bool watched,
                  std::function<void(HttpResponse)> done) {
    if (!auth) return transport->Send(std::move(request), std::move(done));
    auto send = std::make_shared<AuthorizedSend>();
    send->auth = auth;
    send->transport = transport;
    send->placement = placement;
    send->need = request.method == "GET"
                     ? Auth::Need::READ
                     : (watched ? Auth::Need::WRITE : Auth::Need::UNWATCHED_WRITE);
    send->request = std::move(request);
    send->done = std::move(done);
    send->Go();
}

}  // namespace cloud
