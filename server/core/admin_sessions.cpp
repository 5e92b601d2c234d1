/*
 * Keeps console sign-ins as rows keyed by a hash, and builds and parses the cookie that carries
 * the secret. Create hands the raw secret to its caller; Find and Remove hash the secret they are
 * given and look for the row under that hash. The CSRF token has no column, because it can be
 * worked out again from the secret. Time comes from the caller as nowMs, so expiry follows the
 * caller's clock.
 */
#include "server/core/admin_sessions.h"

#include "server/core/crypto.h"
#include "server/core/tree_store.h"

namespace server {
namespace {

std::string StoredHash(std::string_view secret) {
    return Hex(Bytes(Sha256(secret)));
}

}  // namespace

std::string AdminSessions::CsrfFor(std::string_view secret) {
    // A different hash input from the stored one: the token never reveals the stored hash.
    return Base64UrlEncode(Bytes(Sha256("csrf\n" + std::string(secret))));
}

bool AdminSessions::Create(std::string_view name, std::int64_t nowMs, AdminSession* out,
                           std::string* error) {
    std::string bytes;
    if (!RandomBytes(32, &bytes)) {
        *error = "no random bytes for a session";
        return false;
    }
    AdminSession session;
    session.secret = Base64UrlEncode(bytes);
    session.csrfToken = CsrfFor(session.secret);
    session.name = std::string(name);
    // The lifetime is in seconds and the clock in milliseconds: 3600 s adds 3,600,000.
    session.expiresMs = nowMs + lifetimeSeconds * 1000;
    bool stored = false;
    const bool committed = store.Write(
        [&](Txn& txn) {
            // Deletes exactly what Find would no longer accept: a row with expires 5000 is dead at
            // nowMs 5000 in both, by <= here and > there.
            StatementScope sweep(txn.Sql().Prepare("DELETE FROM admin_sessions WHERE expires<=?1"));
            sweep->Bind(1, nowMs);
            if (sweep->Step() != kSqlDone) return false;
            StatementScope s(txn.Sql().Prepare(
                "INSERT INTO admin_sessions(hash, name, created, expires) VALUES(?1,?2,?3,?4)"));
            s->Bind(1, StoredHash(session.secret)).Bind(2, session.name).Bind(3, nowMs);
            s->Bind(4, session.expiresMs);
            stored = s->Step() == kSqlDone;
            if (!stored) *error = txn.Sql().LastError();
            return stored;
        },
        error);
    // The insert can succeed and the commit still fail, so *out is filled after both and no caller
    // gets a secret without a row.
    if (!committed || !stored) return false;
    *out = std::move(session);
    return true;
}

bool AdminSessions::Find(std::string_view secret, std::int64_t nowMs, AdminSession* out) {
    // A secret from Create is 43 characters (32 bytes in base64url), so longer values are turned
    // away before any hashing or query.
    if (secret.empty() || secret.size() > 128) return false;
    bool found = false;
    std::string error;
    const bool read = store.Read(
        [&](TreeReader& r) {
            StatementScope s(r.Sql().Prepare(
                "SELECT name, expires FROM admin_sessions WHERE hash=?1 AND expires>?2"));
            s->Bind(1, StoredHash(secret)).Bind(2, nowMs);
            const int rc = s->Step();
            if (rc == kSqlRow) {
                found = true;
                out->name = std::string(s->Text(0));
                out->expiresMs = s->Int(1);
                out->csrfToken = CsrfFor(secret);
            }
            // No matching row is still a good read; `found` tells the two apart.
            return rc == kSqlRow || rc == kSqlDone;
        },
        &error);
    return read && found;
}

bool AdminSessions::Remove(std::string_view secret, std::string* error) {
    return store.Write(
        [&](Txn& txn) {
            StatementScope s(txn.Sql().Prepare("DELETE FROM admin_sessions WHERE hash=?1"));
            s->Bind(1, StoredHash(secret));
            return s->Step() == kSqlDone;
        },
        error);
}

std::string SessionCookie(std::string_view secret, std::int64_t maxAgeSeconds, bool secure) {
    // An empty secret gives an empty value with Max-Age=0, which makes the browser drop the
    // cookie.
    std::string cookie = std::string(kAdminCookie) + "=" + std::string(secret) +
                         "; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=" +
                         std::to_string(secret.empty() ? 0 : maxAgeSeconds);
    if (secure) cookie += "; Secure";
    return cookie;
}

std::string CookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::string_view pair = header.substr(0, header.find(';'));
        // Skips the pair and its semicolon; the last pair has none, hence the min. "a=1; b=2"
        // loses 4 characters first, then the remaining 4.
        header.remove_prefix(std::min(header.size(), pair.size() + 1));
        while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
        while (!pair.empty() && pair.back() == ' ') pair.remove_suffix(1);
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (pair.substr(0, eq) == name) {
            std::string_view value = pair.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return {};
}

}  // namespace server
