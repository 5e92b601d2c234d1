/*
 * Turns bytes into digests, keyed signatures, random strings and text, with OpenSSL doing the
 * cryptography and plain loops doing base64url and hex. The digest and signing calls return raw
 * bytes, which need an encoder before they can travel as text. An HMAC step that OpenSSL refuses
 * ends the process, while the random source and the decoder return false and leave the choice to
 * the caller. The only state kept between calls is the keyed context, filled by the constructor
 * and only copied afterwards.
 */
#include "server/core/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>

namespace server {
namespace {

// OpenSSL fails these calls only when it runs out of memory or is broken; a token signed with
// a half-computed digest would be worse than stopping.
[[noreturn]] void CryptoFailed(const char* what) {
    std::fprintf(stderr, "smashwick-server: OpenSSL failed in %s\n", what);
    std::abort();
}

// A character's position here is its 6-bit value. Sextet spells out the inverse by ranges, so the
// two must change together or decoding no longer undoes encoding.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

}  // namespace

Digest256 Sha256(std::string_view data) {
    Digest256 out;
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data());
    return out;
}

struct HmacSha256::Impl {
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* keyed = nullptr;  // never updated itself: each signature works on a copy
};

HmacSha256::HmacSha256(std::string_view key) : impl(new Impl) {
    impl->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!impl->mac) CryptoFailed("EVP_MAC_fetch");
    impl->keyed = EVP_MAC_CTX_new(impl->mac);
    if (!impl->keyed) CryptoFailed("EVP_MAC_CTX_new");
    char digest[] = "SHA256";
    // The parameter points at the digest array instead of copying it, so the array must live until
    // EVP_MAC_init returns. Length 0 makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (!EVP_MAC_init(impl->keyed, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                      params))
        CryptoFailed("EVP_MAC_init");
}

HmacSha256::~HmacSha256() {
    EVP_MAC_CTX_free(impl->keyed);
    EVP_MAC_free(impl->mac);
    delete impl;
}

Digest256 HmacSha256::Sign(std::string_view data) const {
    // The copy already holds the absorbed key, so concurrent signatures share no running state.
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(impl->keyed);
    if (!ctx) CryptoFailed("EVP_MAC_CTX_dup");
    Digest256 out;
    std::size_t length = 0;
    bool ok =
        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) &&
        EVP_MAC_final(ctx, out.data(), &length, out.size()) && length == out.size();
    EVP_MAC_CTX_free(ctx);
    if (!ok) CryptoFailed("EVP_MAC_final");
    return out;
}

bool RandomBytes(std::size_t size, std::string* out) {
    out->assign(size, '\0');
    if (size == 0) return true;
    // RAND_bytes may also return -1, which would pass as true without the comparison to 1.
    return RAND_bytes(reinterpret_cast<unsigned char*>(out->data()), static_cast<int>(size)) == 1;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Base64UrlEncode(std::string_view bytes) {
    std::string out;
    // Rounds up to the unpadded length: 1 byte needs 2 characters, 2 need 3, 3 need 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
    };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (bytes.size() - i == 1) {
        // The 8 bits left over are padded with zeros to 12: byte 0xFF gives values 63 and 48,
        // written "_w".
        std::uint32_t v = byte(i) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
    } else if (bytes.size() - i == 2) {
        std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// On false, the output may hold the bytes decoded so far. "_w" decodes to 0xFF, but "_x" fails
// because its last four bits are 0001.
bool Base64UrlDecode(std::string_view text, std::string* out) {
    out->clear();
    if (text.size() % 4 == 1) return false;
    out->reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = Sextet(c);
        if (v < 0) return false;
        // Old bits simply fall off the top; only the low `count` bits still matter, and at most 6
        // remain after each round.
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out->push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // What is left over are the padding bits of the last character; an encoder writes zeros.
    return (bits & ((1u << count) - 1)) == 0;
}

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        // Without the cast, a byte from 0x80 up could be negative and index before the digits.
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace server
