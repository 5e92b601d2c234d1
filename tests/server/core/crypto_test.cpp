// The primitives under the account tokens, against published vectors.

#include "server/core/crypto.h"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(CryptoTest, DigestsMatchPublishedVectors) {
    // RFC 4231, test case 2, and the SHA-256 of "abc" from FIPS 180-2.
    EXPECT_EQ(Hex(Bytes(HmacSha256("Jefe").Sign("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(Hex(Bytes(Sha256("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // One signer serves many messages: no state carries over from one to the next.
    HmacSha256 signer("Jefe");
    signer.Sign("something else");
    EXPECT_EQ(signer.Sign("what do ya want for nothing?"),
              HmacSha256("Jefe").Sign("what do ya want for nothing?"));
}

TEST(CryptoTest, Base64UrlAcceptsExactlyWhatItWrites) {
    struct Case {
        std::string bytes;
        const char* text;
    } round[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}};
    for (const auto& c : round) {
        EXPECT_EQ(Base64UrlEncode(c.bytes), c.text);
        std::string decoded;
        EXPECT_TRUE(Base64UrlDecode(c.text, &decoded)) << c.text;
        EXPECT_EQ(decoded, c.bytes);
    }
    const char* refused[] = {
        "Zg==",  // padding
        "Zm+v",  // the standard alphabet
        "Z",     // no encoding ends with one character
        "Zh",    // stray bits in the last character
        "Zm 9v",
    };
    for (const char* text : refused) {
        std::string decoded;
        EXPECT_FALSE(Base64UrlDecode(text, &decoded)) << text;
    }
}

TEST(CryptoTest, ComparisonAndRandomness) {
    EXPECT_TRUE(ConstantTimeEquals("token", "token"));
    EXPECT_FALSE(ConstantTimeEquals("token", "tokem"));
    EXPECT_FALSE(ConstantTimeEquals("token", "token2"));
    std::string a, b;
    ASSERT_TRUE(RandomBytes(32, &a));
    ASSERT_TRUE(RandomBytes(32, &b));
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace server
