#pragma once
// Sessions of the operator's console. Signing in with the admin token makes a session: a random
// secret that travels only in an HttpOnly cookie and is stored as its SHA-256 alone, so a copy
// of the database signs nobody in. Each session has a CSRF token derived from its secret, which
// the page reads once after signing in and sends back in a header with every write: a page of
// another site can make the browser send the cookie, never read the token.
//
// Thread safety: every member may be called from any number of threads.

#include <cstdint>
#include <string>
#include <string_view>

namespace server {

class TreeStore;

struct AdminSession {
    std::string secret;  // only in the answer to the sign-in, never stored
    std::string csrfToken;
    std::string name;  // who signed in, as they called themselves ("" when they did not)
    std::int64_t expiresMs = 0;
};

class AdminSessions {
  public:
    AdminSessions(TreeStore& store, std::int64_t lifetimeSeconds)
        : store(store), lifetimeSeconds(lifetimeSeconds) {}

    // A new session for `name` (the caller has checked the admin token); sessions past their
    // time are swept at the same time. False with *error when it could not be stored.
    bool Create(std::string_view name, std::int64_t nowMs, AdminSession* out, std::string* error);
    // The live session whose secret is `secret`; false when there is none (unknown, expired,
    // signed out) or it could not be read.
    bool Find(std::string_view secret, std::int64_t nowMs, AdminSession* out);
    // Ends the session; ending one that is gone already is no fault.
    bool Remove(std::string_view secret, std::string* error);

    std::int64_t LifetimeSeconds() const { return lifetimeSeconds; }

    // The CSRF token bound to a session secret.
    static std::string CsrfFor(std::string_view secret);

  private:
    TreeStore& store;
    std::int64_t lifetimeSeconds;
};

inline constexpr const char* kAdminCookie = "smashwick_admin";
inline constexpr const char* kCsrfHeader = "X-CSRF-Token";

// The Set-Cookie value that carries a session (or, with an empty secret, removes it): HttpOnly,
// SameSite=Strict, Path=/admin, Max-Age, and Secure when the console is served over TLS.
std::string SessionCookie(std::string_view secret, std::int64_t maxAgeSeconds, bool secure);
// The value of cookie `name` in a Cookie header ("a=1; b=2"); "" when absent.
std::string CookieValue(std::string_view header, std::string_view name);

}  // namespace server
