// The player's credential from one identity endpoint of the hosted protocol: an anonymous
// sign-up, an ID token renewed with the refresh token before it runs out, and a new sign-up
// when the server no longer knows the refresh token. Database, storage and analytics clients
// given one consult it for every request: the request waits until a credential exists, carries
// the token, and after a 401 the credential is renewed and the request tried once more.
//
//   auto auth = cloud::Auth::Create("http://127.0.0.1:8787").Value();
//   auth->OnIdentityChanged([](const cloud::AuthIdentity& id) { /* keep id for the next run */ });
//   auth->Start(saved);  // renews `saved.refreshToken`, or signs up when there is none
//   cloud::DatabaseOptions o;
//   o.auth = auth;
//
// An endpoint that answers the sign-up with 404, 405 or 501 has no accounts: the holder settles
// on "no credential" and requests go out as they would without one. Tokens never reach the log
// (the uid may). Thread-safe; callbacks run on worker threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cloud/timers.h"
#include "cloud/transport.h"
#include "engine/platform/result.h"

namespace cloud {

struct AuthOptions {
    std::shared_ptr<Transport> transport;  // null: DefaultTransport()
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds requestTimeout{10000};
    // A token is renewed this long before it expires, or at half its life when that is later.
    std::chrono::seconds renewAhead{300};
    // Pauses between failed sign-in attempts: the first, doubling up to the last, each drawn at
    // random from its upper half. A longer Retry-After of the server wins (up to an hour).
    std::chrono::milliseconds retryFirst{1000};
    std::chrono::milliseconds retryMax{60000};
    // A 401 for a token younger than this is taken as a refusal of the request, not as a stale
    // credential: renewing it would not help, and every refused request would renew it again.
    std::chrono::milliseconds freshFor{30000};
    // Requests waiting for a credential, at most. Beyond it the oldest write nobody waits for
    // is dropped first, then the oldest request of any kind.
    std::size_t maxWaiting = 256;
};

// What the game keeps between runs to come back as the same player.
struct AuthIdentity {
    std::string uid;
    std::string refreshToken;
};

class Auth : public std::enable_shared_from_this<Auth> {
  public:
    enum class State {
        IDLE,         // not started
        SIGNING_IN,   // no usable credential: an attempt is on its way or waits for its retry
        SIGNED_IN,    // a token is at hand
        NO_ACCOUNTS,  // the endpoint has no accounts: requests go out without a credential
        STOPPED,
    };

    // What a request may go out with.
    struct Grant {
        bool ok = false;
        std::string token;  // "" with ok: no credential is needed (the endpoint has no accounts)
        std::string error;  // why not, without ok
    };
    using GrantCallback = std::function<void(const Grant&)>;

    enum class Need {
        READ,             // waits up to its own time limit, fails while the sign-in fails
        WRITE,            // waits until signed in, however long the sign-in takes
        UNWATCHED_WRITE,  // a WRITE whose outcome nobody waits for: dropped first on overflow
        STREAM,           // waits until signed in; never dropped, never failed before Stop
    };

    // `authUrl` is the endpoint's base, "http://127.0.0.1:8787"; the paths below it are fixed.
    static engine::Result<std::shared_ptr<Auth>> Create(const std::string& authUrl,
                                                        AuthOptions options = {});
    ~Auth();
    Auth(const Auth&) = delete;
    Auth& operator=(const Auth&) = delete;

    // Hears every change of the uid or the refresh token (so the game can keep them), on a
    // worker thread, before the requests that waited for the credential go out. Set it before
    // Start.
    void OnIdentityChanged(std::function<void(const AuthIdentity&)> fn);
    // Starts signing in: renews `saved.refreshToken` when there is one, else signs up. Once.
    void Start(const AuthIdentity& saved = {});
    // Ends the sign-in for good: the timers stop and every waiting request is failed (a write
    // is dropped, and the log says how many). Later requests fail at once.
    void Stop();

    State GetState() const;
    // The token while one is usable, else "".
    std::string CurrentToken() const;
    // The token to send now: "" when none is needed; nullopt while there is none yet.
    std::optional<std::string> TokenNow() const;
    std::string Uid() const;
    // Why the latest attempt failed; "" after a success.
    std::string LastError() const;
    // Writes waiting for a credential (the quit's grace waits for them too).
    std::size_t WaitingWrites() const { return waitingWrites_.load(); }

    // Runs `then` with the credential: at once, on this thread, when one is at hand (or none
    // is needed); else later on a worker thread as `need` says. A refusal may come at once too
    // (a READ while the sign-in fails, anything after Stop), and a READ that waited `wait` (zero:
    // no limit) in vain hears it on the timer thread: `then` must be short.
    void Obtain(Need need, std::chrono::milliseconds wait, GrantCallback then);
    // A request sent with `token` was refused with 401 (`revoked`: a stream was told the
    // credential expired). Starts a renewal unless the token was renewed since, or is too
    // fresh to be the reason. True when the request is worth one more try.
    bool Rejected(const std::string& token, bool revoked = false);

  private:
    struct Waiter {
        std::uint64_t id = 0;
        Need need = Need::READ;
        GrantCallback then;
        Timers::Id timer = 0;
    };
    using Clock = Timers::Clock;

    Auth(std::string base, AuthOptions options);
    bool UsableLocked() const;
    void AttemptLocked();
    void OnAnswer(bool signUp, const HttpResponse& response);
    void Succeeded(const std::string& uid, const std::string& token,
                   const std::string& refreshToken, std::chrono::seconds life);
    void Failed(const std::string& why, std::chrono::milliseconds retryAfter);
    void SettleWithoutAccounts(const std::string& why);
    void ExpireWaiter(std::uint64_t id);
    std::deque<Waiter> TakeLocked(bool readsOnly);
    static void Run(std::deque<Waiter>& waiters, const Grant& grant,
                    std::atomic<std::size_t>& writes);
    std::string Scrub(std::string text) const;  // lock held

    const std::string base_;
    AuthOptions options_;
    mutable std::mutex mutex_;
    State state_ = State::IDLE;
    std::string uid_, idToken_, refreshToken_;
    Clock::time_point issued_{}, expires_{};
    bool inFlight_ = false;
    bool lastFailed_ = false;  // the latest attempt failed and no other is on its way
    int failures_ = 0;
    std::string lastError_;
    Timers::Id renewTimer_ = 0, retryTimer_ = 0;
    std::deque<Waiter> waiting_;
    std::uint64_t nextWaiter_ = 1;
    std::size_t dropped_ = 0;
    std::function<void(const AuthIdentity&)> onIdentity_;
    std::atomic<std::size_t> waitingWrites_{0};
};

// Where a request carries the credential.
enum class AuthPlacement {
    QUERY,   // "auth=<token>" in the query (database requests)
    BEARER,  // "Authorization: Bearer <token>" (storage, analytics)
};

// `url` with "auth=<token>" (percent-encoded) added to its query.
std::string WithAuthParameter(const std::string& url, const std::string& token);

// Sends `request` through `transport` with the credential of `auth`, or as it is when `auth`
// is null: waits for the credential (a GET as a READ, within its own timeout; any other method
// as a WRITE, an UNWATCHED_WRITE when `watched` is false), places the token, and after a 401
// for a stale credential sends once more with the renewed one.
void SendWithAuth(const std::shared_ptr<Auth>& auth, const std::shared_ptr<Transport>& transport,
                  HttpRequest request, AuthPlacement placement, bool watched,
                  std::function<void(HttpResponse)> done);

}  // namespace cloud
