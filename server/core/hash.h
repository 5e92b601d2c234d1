#pragma once
// Digests and encodings the protocol asks for: SHA-1 for ETags, MD5 for storage md5Hash, both
// rendered in base64. Small local implementations keep the server free of a crypto dependency.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

std::array<std::uint8_t, 20> Sha1(std::string_view data);

class Md5 {
  public:
    Md5();
    void Update(const void* data, std::size_t size);
    std::array<std::uint8_t, 16> Finish();

  private:
    void Block(const std::uint8_t* block);
    std::uint32_t state[4];
    std::uint64_t length = 0;
    std::uint8_t buffer[64];
    std::size_t buffered = 0;
};

std::string Base64(const std::uint8_t* data, std::size_t size);
template <std::size_t N>
std::string Base64(const std::array<std::uint8_t, N>& digest) {
    return Base64(digest.data(), N);
}

}  // namespace server
