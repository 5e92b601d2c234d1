/*
 * Issues, renews, checks and revokes the tokens of user accounts. SignUp stores an account with
 * the hash of its refresh token, Refresh exchanges that refresh token for a new id token, and
 * Verify judges an id token by signature, claims and the revocations held in memory, without
 * touching the store. RevokeUser updates the tables and that memory and announces the revocation,
 * which the listener set up in the constructor records on receipt. The revocation map is guarded
 * by revokedMutex, with a bit filter in front that spares Verify the lock when a uid's bit is
 * unset. Open loads stored revocations before it hands out an object.
 */
#include "server/core/accounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "server/core/crypto.h"
#include "server/core/tree_store.h"

namespace server {
namespace {

// Verify compares this text exactly, so changing it refuses the id tokens already issued. Refresh
// tokens do not carry it and can still be exchanged.
constexpr char kIssuer[] = "smashwick-server";
// base64url of {"alg":"HS256","typ":"JWT"}, the one header this server writes.
constexpr std::string_view kHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
// Clocks of the machines that issue and check tokens may differ by this much.
constexpr std::int64_t kLeewaySeconds = 5;
// An id token is a few hundred bytes; anything much longer is not one of ours.
constexpr std::size_t kMaxIdTokenBytes = 2048;
// Counted before encoding. Refresh turns away a token that does not decode to exactly this many
// bytes, so a new value would shut out the refresh tokens already handed out.
constexpr std::size_t kRefreshTokenBytes = 32;
// Serves twice: as the least length of a secret's text, and as the number of random bytes for a
// new secret, which fill 64 hex digits in the file.
constexpr std::size_t kMinSecretBytes = 32;
// The change feed's note of a revocation: {"uid", "after": second}.
const char* const kRevokedNote = "revoked";
// The error texts of LoadOrCreateSecret and Open spell out 4096 and 32 in words of their own, so
// they must change along with these limits.
constexpr std::size_t kMaxSecretBytes = 4096;

// Needs at least 16 bytes. Two of them give up some bits to fixed marks: a byte 6 of 0xAB becomes
// 0x4B, and a byte 8 of 0xFF becomes 0xBF. In the finished text those marks are the characters at
// 14 and 19, the two that IsUid checks.
std::string FormatUid(std::string_view random16) {
    std::string bytes(random16);
    bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string hex = Hex(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

// The refresh_tokens table holds this digest and not the token, so SignUp and Refresh must both
// hash the encoded text, not the decoded bytes.
std::string RefreshTokenHash(std::string_view token) {
    return Hex(Bytes(Sha256(token)));
}

std::string TrimEnd(std::string text) {
    // strchr also finds the terminating NUL of its string, so without the test for '\0' a secret
    // ending in NUL bytes would lose them.
    while (!text.empty() && text.back() != '\0' && std::strchr(" \t\r\n", text.back()))
        text.pop_back();
    return text;
}

// Reads until the end or just past the limit. Stopping early still returns true; the excess length
// tells the caller that the file is too long, without loading all of it.
bool ReadSmallFile(int fd, std::string* out) {
    out->clear();
    char buffer[1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buffer, static_cast<std::size_t>(n));
        if (out->size() > kMaxSecretBytes) return true;
    }
}

// write may take only part of the data, so the loop goes on with what is left and repeats a call
// that a signal interrupted.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Flushing the folder makes the new directory entry itself last through a crash. A bare file name
// has an empty parent, which stands for the current folder. Failure is ignored, as the secret file
// is already in place.
void SyncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes a new secret under a temporary name and links it into place, so a crash never leaves a
// half-written secret file behind and two servers starting at once agree on one secret.
// *raced is set when another process created the file first.
bool CreateSecret(const std::filesystem::path& file, bool* raced, std::string* error) {
    *raced = false;
    std::string random, suffix;
    if (!RandomBytes(kMinSecretBytes, &random) || !RandomBytes(6, &suffix)) {
        *error = "no random bytes for a new secret";
        return false;
    }
    std::filesystem::path temporary = file;
    // Appended to the name without a separator, so the temporary file lies in the same folder; a
    // hard link cannot cross file systems.
    temporary += ".new-" + Hex(suffix);
    // O_EXCL refuses a name that already exists, and mode 0600 gives only the owner access from
    // the first moment on.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    // The content is flushed before the link below gives it the final name, so that name cannot
    // appear ahead of its bytes. The newline is taken off again by TrimEnd when the file is read.
    bool written = WriteAll(fd, Hex(random) + "\n") && ::fsync(fd) == 0;
    // Kept now because close and unlink may overwrite errno before the message is built.
    int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        *error = "cannot write " + temporary.string() + ": " + std::strerror(writeErrno);
        return false;
    }
    // link fails with EEXIST when the name is taken, whereas rename would replace the other
    // process's secret and leave two servers signing with different keys.
    int linked = ::link(temporary.c_str(), file.c_str());
    int linkErrno = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) {
        if (linkErrno == EEXIST) {
            *raced = true;
            return false;
        }
        *error = "cannot create " + file.string() + ": " + std::strerror(linkErrno);
        return false;
    }
    SyncFolder(file.parent_path());
    return true;
}

}  // namespace

// Accepts one spelling only, lowercase and with hyphens at 8, 13, 18 and 23, so a user cannot
// appear under two keys in the revocation map or the tables.
bool IsUid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // The loop has shown text[19] to be a hex digit, so strchr cannot match its terminating NUL
    // here.
    return text[14] == '4' && std::strchr("89ab", text[19]) != nullptr;
}

// Creating never hands the secret back directly: the file is opened again on the next turn, so the
// winner and the loser of a race both use what is on disk. Three attempts cover a missing file, a
// lost race and the read after it. *secret is set only on success.
bool LoadOrCreateSecret(const std::filesystem::path& file, std::string* secret,
                        std::string* error) {
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::string text;
            bool read = ReadSmallFile(fd, &text);
            int readErrno = errno;
            ::close(fd);
            if (!read) {
                why = "cannot read the secret file " + file.string() + ": " +
                      std::strerror(readErrno);
                break;
            }
            text = TrimEnd(std::move(text));
            if (text.size() > kMaxSecretBytes) {
                why = "the secret file " + file.string() + " is longer than 4096 bytes";
                break;
            }
            if (text.size() < kMinSecretBytes) {
                why = "the secret file " + file.string() + " holds " + std::to_string(text.size()) +
                      " bytes; a secret needs at least 32 (delete the file to have a new one made)";
                break;
            }
            *secret = std::move(text);
            return true;
        }
        // Only a missing file leads to a new secret. After another failure, such as denied
        // permission, a replacement would invalidate the tokens signed with the existing one.
        if (errno != ENOENT) {
            why = "cannot open the secret file " + file.string() + ": " + std::strerror(errno);
            break;
        }
        bool raced = false;
        if (CreateSecret(file, &raced, &why)) continue;  // read back what was written
        // A lost race sets no error text and goes round again to read the other process's file; a
        // real failure ends the loop with its reason in why.
        if (!raced) break;
    }
    if (why.empty()) why = "cannot create the secret file " + file.string();
    if (error) *error = why;
    return false;
}

Accounts::Accounts(TreeStore& store, std::string_view secret, const AccountOptions& options)
    : store(store),
      options(options),
      signer(std::make_unique<HmacSha256>(secret)),
      revokedFilter(std::make_unique<std::atomic<std::uint64_t>[]>(kFilterBits / 64)) {
    // Registered before Open loads the stored revocations, so one announced in between is not
    // lost. Notes and loaded rows may arrive in either order or twice, because RecordRevocation
    // keeps the later second. A note of the wrong shape is ignored.
    store.AddNoteListener([this](const std::string& kind, const Json& body) {
        if (kind != kRevokedNote || !body.is_object()) return;
        const auto uid = body.find("uid");
        const auto after = body.find("after");
        if (uid == body.end() || !uid->is_string() || after == body.end() ||
            !after->is_number_integer())
            return;
        std::unique_lock lock(revokedMutex);
        RecordRevocation(uid->get<std::string>(), after->get<std::int64_t>());
    });
}

Accounts::~Accounts() = default;

std::unique_ptr<Accounts> Accounts::Open(TreeStore& store, std::string_view secret,
                                         const AccountOptions& options, std::string* error) {
    if (secret.size() < kMinSecretBytes) {
        if (error) *error = "the signing secret is shorter than 32 bytes";
        return nullptr;
    }
    if (options.idTokenSeconds < 1) {
        if (error) *error = "an id token must live at least a second";
        return nullptr;
    }
    std::unique_ptr<Accounts> accounts(new Accounts(store, secret, options));
    // A failed load yields no object at all, since one with an incomplete map would accept tokens
    // that were revoked.
    if (!accounts->LoadRevocations(error)) return nullptr;
    return accounts;
}

bool Accounts::LoadRevocations(std::string* error) {
    // Rows are gathered first and recorded after the read has ended. RevokeUser takes revokedMutex
    // inside a store write, so holding it here while calling into the store would reverse that
    // order and risk a deadlock.
    std::unordered_map<std::string, std::int64_t> loaded;
    bool ok = store.Read(
        [&](TreeReader& r) {
            StatementScope s(r.Sql().Prepare(
                "SELECT uid, revoked_after_s FROM accounts WHERE revoked_after_s IS NOT NULL"));
            int rc;
            while ((rc = s->Step()) == kSqlRow) loaded.emplace(s->Text(0), s->Int(1));
            return rc == kSqlDone;
        },
        error);
    if (!ok) return false;
    std::unique_lock lock(revokedMutex);
    for (const auto& [uid, second] : loaded) RecordRevocation(uid, second);
    return true;
}

// The caller must hold revokedMutex exclusively. The second only moves forward: recording 100
// after 120 leaves 120, so a late note cannot make refused tokens valid again.
void Accounts::RecordRevocation(const std::string& uid, std::int64_t second) {
    std::int64_t& after = revokedAfter[uid];
    after = std::max(after, second);
    // Bit 130, for example, is bit 2 of word 2. Bits are never cleared, and uids may share one; a
    // shared bit costs Verify a lock and a lookup but does not change its answer.
    std::size_t bit = std::hash<std::string_view>{}(uid) % kFilterBits;
    // Release: a Verify that sees the bit finds the map entry once it takes the lock.
    revokedFilter[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_release);
}

// Reads without writing anything shared, so threads verifying at once never contend here. A
// Verify that misses a bit being set runs as if before that revocation, which is still going on.
bool Accounts::MaybeRevoked(std::string_view uid) const {
    std::size_t bit = std::hash<std::string_view>{}(uid) % kFilterBits;
    return (revokedFilter[bit / 64].load(std::memory_order_acquire) >> (bit % 64)) & 1;
}

// The signature covers the encoded text "header.payload", the same characters that Verify takes up
// to the second dot. A lifetime of 3600 with iat 1000 gives exp 4600.
std::string Accounts::IssueIdToken(std::string_view uid, std::int64_t iatSeconds) const {
    Json claims = {{"iss", kIssuer},
                   {"sub", uid},
                   {"user_id", uid},
                   {"iat", iatSeconds},
                   {"exp", iatSeconds + options.idTokenSeconds}};
    std::string token(kHeader);
    token += '.';
    token += Base64UrlEncode(claims.dump());
    Digest256 signature = signer->Sign(token);
    token += '.';
    token += Base64UrlEncode(Bytes(signature));
    return token;
}

// The account and its first refresh token are inserted in one transaction, and *out is filled only
// after it succeeds. A chosenUid must have the form IsUid accepts, because Verify refuses tokens
// for other uids; its form is not tested here.
bool Accounts::SignUp(std::int64_t nowMs, IssuedTokens* out, std::string* error,
                      std::string_view chosenUid, bool* duplicate) {
    std::string random, refreshBytes;
    if (!RandomBytes(16, &random) || !RandomBytes(kRefreshTokenBytes, &refreshBytes)) {
        if (error) *error = "no random bytes for a new account";
        return false;
    }
    std::string uid = chosenUid.empty() ? FormatUid(random) : std::string(chosenUid);
    if (duplicate) *duplicate = false;
    std::string refreshToken = Base64UrlEncode(refreshBytes);
    std::string hash = RefreshTokenHash(refreshToken);
    bool stored = false;
    std::string why;
    bool committed = store.Write(
        [&](Txn& txn) {
            // Only a chosen uid is looked up, so that a taken one is reported through *duplicate
            // rather than as a plain insert error.
            if (!chosenUid.empty()) {
                StatementScope exists(txn.Sql().Prepare("SELECT 1 FROM accounts WHERE uid=?1"));
                exists->Bind(1, uid);
                if (exists->Step() == kSqlRow) {
                    why = "the uid is taken";
                    if (duplicate) *duplicate = true;
                    return false;
                }
            }
            StatementScope account(
                txn.Sql().Prepare("INSERT INTO accounts(uid, created_ms) VALUES(?1, ?2)"));
            account->Bind(1, uid).Bind(2, nowMs);
            if (account->Step() != kSqlDone) {
                why = txn.Sql().LastError();
                return false;
            }
            StatementScope token(txn.Sql().Prepare(
                "INSERT INTO refresh_tokens(hash, uid, created_ms) VALUES(?1, ?2, ?3)"));
            token->Bind(1, hash).Bind(2, uid).Bind(3, nowMs);
            if (token->Step() != kSqlDone) {
                why = txn.Sql().LastError();
                return false;
            }
            // Set as the last step, so that stored tells a finished callback from one that gave up
            // with its reason in why.
            return stored = true;
        },
        error);
    if (!committed) return false;
    if (!stored) {
        if (error) *error = "cannot store the new account: " + why;
        return false;
    }
    out->uid = uid;
    // Token times are whole seconds, rounded down: 1999 ms gives an iat of 1.
    out->idToken = IssueIdToken(uid, nowMs / 1000);
    out->refreshToken = std::move(refreshToken);
    out->expiresIn = options.idTokenSeconds;
    return true;
}

// The refresh token stays the same and is handed back in *out; only the id token is new. The
// stored flag is checked first, then the map in memory, which may already hold a revocation that
// the read came too early to see.
RefreshOutcome Accounts::Refresh(std::string_view refreshToken, std::int64_t nowMs,
                                 IssuedTokens* out, std::string* error) {
    std::string bytes;
    // The shape is checked before the store is asked, so malformed text costs no query.
    if (!Base64UrlDecode(refreshToken, &bytes) || bytes.size() != kRefreshTokenBytes)
        return RefreshOutcome::INVALID_REFRESH_TOKEN;
    const std::string hash = RefreshTokenHash(refreshToken);
    bool found = false, revoked = false;
    std::string uid;
    bool ok = store.Read(
        [&](TreeReader& r) {
            StatementScope s(
                r.Sql().Prepare("SELECT uid, revoked FROM refresh_tokens WHERE hash = ?1"));
            s->Bind(1, hash);
            int rc = s->Step();
            if (rc == kSqlRow) {
                found = true;
                uid = s->Text(0);
                revoked = s->Int(1) != 0;
                return true;
            }
            // Done without a row means the read worked and the hash is unknown, which becomes
            // INVALID_REFRESH_TOKEN. Other codes report a failed read and become FAILED, so a
            // database error is not mistaken for a bad token.
            return rc == kSqlDone;
        },
        error);
    if (!ok) return RefreshOutcome::FAILED;
    if (!found) return RefreshOutcome::INVALID_REFRESH_TOKEN;
    if (revoked) return RefreshOutcome::TOKEN_EXPIRED;
    {
        // A revocation may have begun after the read above. It takes this lock exclusively
        // while it records itself, so the token below is either refused here or issued no
        // later than the revocation's second, which Verify refuses.
        std::shared_lock lock(revokedMutex);
        if (revokedAfter.count(uid)) return RefreshOutcome::TOKEN_EXPIRED;
        out->idToken = IssueIdToken(uid, nowMs / 1000);
    }
    out->uid = std::move(uid);
    out->refreshToken = std::string(refreshToken);
    out->expiresIn = options.idTokenSeconds;
    return RefreshOutcome::OK;
}

// Returns the uid, or an empty string for a refusal of whatever kind. The cheap tests of length
// and shape come first, then the signature, and only then is the payload decoded and parsed, so
// the parser sees nothing but text signed with this key.
std::string Accounts::Verify(std::string_view idToken, std::int64_t nowSeconds) const {
    if (idToken.size() > kMaxIdTokenBytes) return {};
    const std::size_t dot1 = idToken.find('.');
    if (dot1 == std::string_view::npos) return {};
    const std::size_t dot2 = idToken.find('.', dot1 + 1);
    // Exactly two dots are allowed: a third would otherwise become part of the signature text.
    if (dot2 == std::string_view::npos || idToken.find('.', dot2 + 1) != std::string_view::npos)
        return {};
    std::string signature;
    if (!Base64UrlDecode(idToken.substr(dot2 + 1), &signature) ||
        !ConstantTimeEquals(signature, Bytes(signer->Sign(idToken.substr(0, dot2)))))
        return {};
    // Only tokens signed with the server's own key get this far, and the server writes one
    // header only: any other (another "alg" among them) did not come from it.
    if (idToken.substr(0, dot1) != kHeader) return {};
    std::string payload;
    if (!Base64UrlDecode(idToken.substr(dot1 + 1, dot2 - dot1 - 1), &payload)) return {};
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // is refused on the next line.
    Json claims = Json::parse(payload, nullptr, false);
    if (!claims.is_object()) return {};
    auto text = [&](const char* name) -> std::string {
        auto it = claims.find(name);
        return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto integer = [&](const char* name, std::int64_t* value) {
        auto it = claims.find(name);
        if (it == claims.end() || !it->is_number_integer()) return false;
        *value = it->get<std::int64_t>();
        return true;
    };
    std::string uid = text("sub");
    std::int64_t iat = 0, exp = 0;
    // A missing claim or one of the wrong type reads as empty text or false, so it fails here
    // along with a wrong value.
    if (!IsUid(uid) || text("user_id") != uid || text("iss") != kIssuer || !integer("iat", &iat) ||
        !integer("exp", &exp))
        return {};
    // With iat 1000 and exp 4600 the token is accepted from second 995 through 4604 and refused at
    // 4605.
    if (nowSeconds >= exp + kLeewaySeconds || iat > nowSeconds + kLeewaySeconds) return {};
    // An unset bit proves that no recorded revocation has this uid, so the usual path ends without
    // a lock. A set bit may belong to another uid, hence the exact lookup below.
    if (!MaybeRevoked(uid)) return uid;
    std::shared_lock lock(revokedMutex);
    auto revoked = revokedAfter.find(uid);
    // A token from the second of the revocation cannot be told from one issued just before it.
    if (revoked != revokedAfter.end() && iat <= revoked->second) return {};
    return uid;
}

RevokeOutcome Accounts::RevokeUser(std::string_view uid, std::int64_t nowMs, std::string* error) {
    if (!IsUid(uid)) return RevokeOutcome::NOT_FOUND;
    const std::string key(uid);
    bool exists = false, done = false;
    std::string why;
    bool committed = store.Write(
        [&](Txn& txn) {
            // The clock is read under the lock that Refresh checks under, so every refresh
            // that misses this revocation read its own clock before it (see Refresh). Verify
            // waits for the few statements below, which only a revocation costs.
            std::unique_lock lock(revokedMutex);
            using namespace std::chrono;
            std::int64_t clockMs =
                duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
            // The later of the two clocks counts, so a nowMs taken before a wait for the write
            // cannot set the limit too early: 10500 and 12300 give second 12, and tokens with an
            // iat up to 12 are refused.
            std::int64_t second = std::max(nowMs, clockMs) / 1000;
            StatementScope account(txn.Sql().Prepare(
                "UPDATE accounts SET revoked_after_s = CASE WHEN revoked_after_s IS NULL OR "
                "revoked_after_s < ?2 THEN ?2 ELSE revoked_after_s END WHERE uid = ?1"));
            account->Bind(1, key).Bind(2, second);
            if (account->Step() != kSqlDone) {
                why = txn.Sql().LastError();
                return false;
            }
            // No such account: the callback still ends as done, and exists staying false turns the
            // outcome into NOT_FOUND. An account revoked earlier matches the WHERE, so repeating a
            // revocation gives REVOKED again.
            if (txn.Sql().Changes() == 0) return done = true;
            exists = true;
            StatementScope tokens(txn.Sql().Prepare(
                "UPDATE refresh_tokens SET revoked = 1 WHERE uid = ?1 AND revoked = 0"));
            tokens->Bind(1, key);
            if (tokens->Step() != kSqlDone) {
                why = txn.Sql().LastError();
                return false;
            }
            // Recorded before the commit: should the commit fail, the account stays refused in
            // memory, which errs on the safe side.
            RecordRevocation(key, second);
            // The other instances on the same database refuse the tokens too once they hear.
            txn.Announce(kRevokedNote, Json{{"uid", key}, {"after", second}});
            return done = true;
        },
        error);
    // A failed write and a callback that gave up are kept apart, because only the second has its
    // reason in why. Both end as FAILED.
    if (!committed) return RevokeOutcome::FAILED;
    if (!done) {
        if (error) *error = "cannot revoke the account: " + why;
        return RevokeOutcome::FAILED;
    }
    return exists ? RevokeOutcome::REVOKED : RevokeOutcome::NOT_FOUND;
}

}  // namespace server
