/*
 * Checks how URLs, paths and keys are taken apart and put back together. The first tests call the
 * free functions for parsing, percent encoding, path splitting and key checks; the later ones look
 * at the same rules through Database and Storage references. No test starts a read, write or
 * transfer, so nothing has to listen at the addresses used.
 */
#include "cloud/url.h"

#include <gtest/gtest.h>

#include "cloud/database.h"
#include "cloud/storage.h"

namespace cloud {
namespace {

TEST(Url, ParsesEndpoints) {
    auto u = ParseUrl("http://127.0.0.1:8787/?ns=game&auth=a%2Bb");
    ASSERT_TRUE(u) << u.ErrorMessage();
    EXPECT_EQ(u.Value().Origin(), "http://127.0.0.1:8787");
    EXPECT_EQ(u.Value().path, "/");
    EXPECT_EQ(u.Value().QueryValue("ns"), "game");
    // Query values come back decoded, so %2B is a plus sign here.
    EXPECT_EQ(u.Value().QueryValue("auth"), "a+b");
    auto v6 = ParseUrl("HTTPS://[::1]/x");
    ASSERT_TRUE(v6);
    // The scheme is lowered, the brackets of the IPv6 host stay, and no default port is added.
    EXPECT_EQ(v6.Value().Origin(), "https://[::1]");
}

TEST(Url, RejectsMalformed) {
    // Covers a missing or unsupported scheme, an empty host, port 0, a port above 65535, a letter
    // in the port, user info and raw spaces.
    for (const char* bad : {"", "127.0.0.1:8787", "ftp://host/", "http://", "http://:80/",
                            "http://host:0/", "http://host:99999/", "http://host:8a/",
                            "http://user@host/", "http://ho st/", "http://host/a b"}) {
        auto u = ParseUrl(bad);
        EXPECT_FALSE(u) << bad;
        if (!u) {
            EXPECT_NE(u.ErrorMessage().find("malformed URL"), std::string::npos) << bad;
        }
    }
}

TEST(Url, PercentEncodingRoundTrips) {
    // The slash is escaped too, so the result fits into a single path segment. The ü is two bytes
    // in UTF-8, and each gets its own escape, %C3 and %BC.
    EXPECT_EQ(PercentEncode("a b/c%ü~-._"), "a%20b%2Fc%25%C3%BC~-._");
    EXPECT_EQ(PercentDecode("a%20b%2Fc%25%C3%BC"), "a b/c%ü");
    EXPECT_EQ(PercentDecode("100%"), "100%");  // a broken escape stays as written
    EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
}

TEST(Url, SplitPathDropsEmptyPieces) {
    EXPECT_EQ(SplitPath("/scenes//x/Icon/"), (std::vector<std::string>{"scenes", "x", "Icon"}));
    EXPECT_TRUE(SplitPath("///").empty());
}

TEST(Url, KeysWithForbiddenCharacters) {
    for (const char* bad : {"a.b", "$x", "a#", "[", "]", "tab\t", "\x7f"})
        EXPECT_NE(KeyError(bad), "") << bad;
    EXPECT_EQ(KeyError("ZOR 2"), "");
    // The limit is inclusive: 768 characters pass and 769 do not.
    EXPECT_EQ(KeyError(std::string(768, 'k')), "");
    EXPECT_NE(KeyError(std::string(769, 'k')), "");
}

TEST(DatabaseUrls, ReferencesAndTheirText) {
    auto db = Database::FromUrl("http://127.0.0.1:8787/?ns=game");
    ASSERT_TRUE(db);
    // Child takes a whole path as well as a single key. In the text form each key is escaped by
    // itself, so the space becomes %20 while the slashes between keys stay.
    Reference r = db.Value().Root().Child("StorageDirectory/scenes").Child("my scene/Data");
    EXPECT_TRUE(r.Valid());
    EXPECT_EQ(r.Key(), "Data");
    EXPECT_EQ(r.Path(), "/StorageDirectory/scenes/my scene/Data");
    EXPECT_EQ(r.ToString(), "http://127.0.0.1:8787/StorageDirectory/scenes/my%20scene/Data");
    EXPECT_EQ(r.Parent().Parent().Key(), "scenes");
    // The root is its own parent, so climbing stops there.
    EXPECT_EQ(db.Value().Root().Parent().Path(), "/");
    EXPECT_EQ(db.Value().Root().ToString(), "http://127.0.0.1:8787/");
    EXPECT_EQ(r.Root(), db.Value().Root());
}

TEST(DatabaseUrls, InvalidKeysMakeInvalidReferences) {
    auto db = Database::FromUrl("http://127.0.0.1:8787/?ns=game");
    ASSERT_TRUE(db);
    // The bad key spoils the whole chain: adding the valid "c" neither repairs the reference nor
    // replaces the error, so one check at the end is enough.
    Reference r = db.Value().Root().Child("a.b").Child("c");
    EXPECT_FALSE(r.Valid());
    EXPECT_NE(r.Error().find("a.b"), std::string::npos);
    EXPECT_FALSE(Reference().Valid());
    EXPECT_FALSE(Database::FromUrl("not a url"));
    EXPECT_FALSE(Database::FromUrl("http://host/a.b"));
}

TEST(DatabaseUrls, QueryParametersAreJson) {
    auto db = Database::FromUrl("http://h/?ns=game");
    ASSERT_TRUE(db);
    // The second argument of StartAt is a key that follows the value after a comma. Each part is
    // written as JSON, so 33 stays bare and the strings keep their quotes.
    auto q = db.Value().Root().OrderByChild("Likes").StartAt(33, "-Mn7x").EndAt("z").LimitToLast(7);
    auto params = QueryToParameters(q.Params());
    std::vector<std::pair<std::string, std::string>> expected = {{"orderBy", "\"Likes\""},
                                                                 {"startAt", "33,\"-Mn7x\""},
                                                                 {"endAt", "\"z\""},
                                                                 {"limitToLast", "7"}};
    EXPECT_EQ(params, expected);
    EXPECT_EQ(BuildQuery({{"orderBy", "\"$priority\""}}), "orderBy=%22%24priority%22");
    EXPECT_EQ(QueryToParameters(db.Value().Root().OrderByKey().EqualTo(true).Params())[1].second,
              "true");
    // A query takes one ordering; a second makes it invalid.
    EXPECT_FALSE(db.Value().Root().OrderByKey().OrderByValue().Valid());
}

TEST(StorageUrls, PathsAndObjectAddresses) {
    auto s = Storage::FromUrl("http://127.0.0.1:9/v0/b/smashwick");
    ASSERT_TRUE(s) << s.ErrorMessage();
    auto icon = s.Value().Root().Child("scenes/").Child("/a b//Icon");
    EXPECT_EQ(icon.FullPath(), "/scenes/a b/Icon");
    EXPECT_EQ(icon.Name(), "Icon");
    EXPECT_EQ(icon.Bucket(), "smashwick");
    // The object's path is one segment of the address, so its inner slashes become %2F, unlike
    // those of a database reference.
    EXPECT_EQ(icon.ToString(), "http://127.0.0.1:9/v0/b/smashwick/o/scenes%2Fa%20b%2FIcon");
    EXPECT_EQ(icon.Parent().Parent().Parent(), s.Value().Root());
    // In turn: an empty bucket, no /v0/b/ prefix, another scheme, and something left over after
    // the bucket.
    for (const char* bad :
         {"http://h/v0/b/", "http://h/bucket", "gs://bucket", "http://h/v0/b/x/o"})
        EXPECT_FALSE(Storage::FromUrl(bad)) << bad;
}

}  // namespace
}  // namespace cloud
