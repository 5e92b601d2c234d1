// The console session's cookie text and the Cookie header it comes back in.

#include "server/core/admin_sessions.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(AdminSessionsTest, CookieValuesAreFoundByExactName) {
    // Spaces after a semicolon are skipped, but one before the equals sign stays part of the name.
    // Quotes around a value are removed. A missing cookie and an empty one both give "", so
    // callers cannot tell them apart.
    struct Case {
        const char* header;
        const char* value;
    } cases[] = {
        {"smashwick_admin=abc", "abc"},
        {"theme=dark; smashwick_admin=abc; lang=de", "abc"},
        {"  smashwick_admin = x;smashwick_admin=abc", "abc"},  // a name with spaces is another
        {"smashwick_admin=\"abc\"", "abc"},
        {"xsmashwick_admin=abc", ""},
        {"smashwick_admin", ""},
        {"", ""},
        {"smashwick_admin=; other=1", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CookieValue(c.header, kAdminCookie), c.value) << c.header;
}

TEST(AdminSessionsTest, TheCookieIsStrictAndAnEmptyOneExpiresAtOnce) {
    EXPECT_EQ(SessionCookie("s3cret", 600, false),
              "smashwick_admin=s3cret; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=600");
    // The empty value overrides the 600 seconds passed in, and the last argument is what adds
    // Secure.
    EXPECT_EQ(SessionCookie("", 600, true),
              "smashwick_admin=; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=0; Secure");
    // The token depends on the argument alone, so it can be computed again instead of stored.
    EXPECT_NE(AdminSessions::CsrfFor("a"), AdminSessions::CsrfFor("b"));
    EXPECT_EQ(AdminSessions::CsrfFor("a"), AdminSessions::CsrfFor("a"));
}

}  // namespace
}  // namespace server
