// ACCOUNT: the player's account on the game's server. Once the privacy policy is accepted the
// game signs in anonymously at the identity endpoint (Endpoints' authURL) and, in later runs,
// comes back as the same player with the refresh token kept in the settings store. The signed-in
// uid becomes USER::userID: a player whose local id differs (every player at the first sign-in,
// and one whose account the server forgot) goes on under the new uid with the local statistics
// as they are. What the server holds under an old id stays there: the server cannot tell that
// the old id was this player's, so nothing is moved.
//
// The database, storage and analytics clients take their credential from Auth(). Writes under
// the player's id (the leaderboard entry, the statistics record, a vote) wait for WhenSettled,
// so none goes out under an id the sign-in is about to replace. While the server cannot be
// reached the game plays on as without a network.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "cloud/auth.h"
#include "engine/core/event.h"

class ACCOUNT {
  public:
    // Settings keys (upper-cased by USEFUL): "AUTHREFRESHTOKEN" and "AUTHUID".
    static constexpr const char* kRefreshTokenKey = "authRefreshToken";
    static constexpr const char* kUidKey = "authUID";
    // Operations waiting for the sign-in, at most; the oldest go first beyond it.
    static constexpr std::size_t kMaxDeferred = 64;

    using PLAYERCHANGED = engine::Event<>;
    // Raised on the main thread each time USER::userID became a new uid.
    static inline PLAYERCHANGED PlayerChanged;

    // Starts signing in with the kept refresh token, if the privacy policy is accepted and an
    // identity endpoint is configured; without one the player's id is settled at once. Before
    // the consent it does nothing (a later call starts). Call before SERVER::Init: the clients
    // made there take the credential holder.
    static void Init();
    // Ends the sign-in: the writes still waiting for it are dropped (and counted in the log).
    // Call after SERVER::Finish gave the writes their grace.
    static void Finish();

    // The credential holder; null before Init and without an identity endpoint.
    static std::shared_ptr<cloud::Auth> Auth();
    // True once the player's id is final for this run: the sign-in settled it, or there is no
    // sign-in (no identity endpoint, the server has no accounts, or Init has not started one).
    static bool Settled();
    // Runs `fn` at once when settled, else on the main thread as soon as it is.
    static void WhenSettled(std::function<void()> fn);

    // Keeps the identity for the next run and adopts its uid as USER::userID (raising
    // PlayerChanged when it is new). Called on the main thread with what the sign-in brought.
    static void Adopt(const cloud::AuthIdentity& identity);
    static bool initDone() { return initDone_; }

  private:
    static void Settle();

    static inline bool initDone_ = false;
    static inline bool settled_ = false;
};
