#pragma once
// The cryptography of player accounts on top of OpenSSL's libcrypto: HMAC-SHA-256 for id tokens,
// SHA-256 for stored refresh tokens, the system's random source, comparisons that take the same
// time whatever the bytes, and the base64url text tokens travel in. Only this file pair includes
// OpenSSL.
//
// Every function here may be called from any number of threads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

using Digest256 = std::array<std::uint8_t, 32>;

Digest256 Sha256(std::string_view data);

// HMAC-SHA-256 with a key set once: signing then costs no key set-up.
class HmacSha256 {
  public:
    explicit HmacSha256(std::string_view key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    Digest256 Sign(std::string_view data) const;

  private:
    struct Impl;
    Impl* impl;
};

// `size` bytes from the operating system's random source; false when it cannot deliver.
bool RandomBytes(std::size_t size, std::string* out);

// Equal bytes, compared in time that depends on the lengths only.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// base64url (RFC 4648 §5) without padding, as JWTs carry it.
std::string Base64UrlEncode(std::string_view bytes);
// Strict: only the URL alphabet, no padding, no length that cannot come from an encoding, no
// stray bits in the last character (so each byte string has exactly one accepted text).
bool Base64UrlDecode(std::string_view text, std::string* out);

std::string Hex(std::string_view bytes);

template <std::size_t N>
std::string_view Bytes(const std::array<std::uint8_t, N>& digest) {
    return {reinterpret_cast<const char*>(digest.data()), N};
}

}  // namespace server
