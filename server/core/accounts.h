#pragma once
// Anonymous player accounts: a random uid per sign-up, a short-lived signed id token that every
// request can check without touching the database, and a long-lived refresh token that trades
// for new id tokens until the account is revoked.
//
// Id tokens are JWTs signed with HMAC-SHA-256 under the server's secret:
//   header {"alg":"HS256","typ":"JWT"}, claims {"sub": uid, "user_id": uid, "iat", "exp",
//   "iss": "smashwick-server"}, each part base64url without padding.
// Refresh tokens are 32 random bytes in base64url; only their SHA-256 is stored.
//
// The tables live in the tree store's database (accounts, refresh_tokens); writes go through its
// committer, reads through its reader pool. Revoking an account marks its refresh tokens and
// records the second of the revocation: id tokens issued up to that second are refused. Every
// revocation is also kept in memory, so Verify never reads the database; the other instances on a
// shared database hear of it with the store's change feed (a note) and keep it as well. A bit per
// uid hash in front of that map lets Verify pass the accounts that were never revoked without
// taking a lock.
//
// Thread safety: every member may be called from any number of threads.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class HmacSha256;
class TreeStore;

struct AccountOptions {
    std::int64_t idTokenSeconds = 3600;  // lifetime of an id token
};

// What a sign-up or a refresh hands the player.
struct IssuedTokens {
    std::string uid;
    std::string idToken;
    std::string refreshToken;
    std::int64_t expiresIn = 0;  // seconds the id token is valid for
};

enum class RefreshOutcome {
    OK,
    INVALID_REFRESH_TOKEN,  // not a refresh token this server issued
    TOKEN_EXPIRED,          // issued here, but the account was revoked since
    FAILED,                 // storage error
};

enum class RevokeOutcome { REVOKED, NOT_FOUND, FAILED };

// The 36-character lower-case form of a version-4 UUID ("8-4-4-4-12" hex digits).
bool IsUid(std::string_view text);

// Reads the signing secret from `file` (trailing white space dropped), or, when the file does not
// exist, creates it with 32 random bytes in hex, readable by the owner only. A file that cannot
// be read or holds fewer than 32 bytes is an error: the server must not run with a weak key.
// The secret is never part of *error.
bool LoadOrCreateSecret(const std::filesystem::path& file, std::string* secret, std::string* error);

class Accounts {
  public:
    // Creates the tables when missing and loads the revocations. `secret` signs the id tokens.
    static std::unique_ptr<Accounts> Open(TreeStore& store, std::string_view secret,
                                          const AccountOptions& options, std::string* error);
    ~Accounts();
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    // A new account with fresh tokens. False with *error when it could not be stored.
    // `chosenUid` (a uid the admin picked) replaces the random one; *duplicate then tells
    // whether the refusal was because an account holds it already.
    bool SignUp(std::int64_t nowMs, IssuedTokens* out, std::string* error,
                std::string_view chosenUid = {}, bool* duplicate = nullptr);

    // A new id token for a refresh token; the refresh token itself stays the same.
    RefreshOutcome Refresh(std::string_view refreshToken, std::int64_t nowMs, IssuedTokens* out,
                           std::string* error);

    // The uid an id token speaks for, or empty when the token is malformed, signed with another
    // key, expired at `nowSeconds` or issued before its account was revoked.
    std::string Verify(std::string_view idToken, std::int64_t nowSeconds) const;

    // Revokes every refresh token of `uid` and every id token issued so far.
    RevokeOutcome RevokeUser(std::string_view uid, std::int64_t nowMs, std::string* error);

    // A signed id token for `uid` issued at `iatSeconds`; SignUp and Refresh hand out these.
    std::string IssueIdToken(std::string_view uid, std::int64_t iatSeconds) const;

    std::int64_t IdTokenSeconds() const { return options.idTokenSeconds; }

  private:
    Accounts(TreeStore& store, std::string_view secret, const AccountOptions& options);
    bool LoadRevocations(std::string* error);
    // Called with revokedMutex held exclusively.
    void RecordRevocation(const std::string& uid, std::int64_t second);
    bool MaybeRevoked(std::string_view uid) const;

    TreeStore& store;
    AccountOptions options;
    std::unique_ptr<HmacSha256> signer;
    mutable std::shared_mutex revokedMutex;
    std::unordered_map<std::string, std::int64_t> revokedAfter;  // uid → second of revocation
    static constexpr std::size_t kFilterBits = 1u << 16;
    std::unique_ptr<std::atomic<std::uint64_t>[]> revokedFilter;  // set once a uid is revoked
};

}  // namespace server
