// The ustar headers backups are written with.

#include "server/core/tar.h"

#include <gtest/gtest.h>

#include <cstring>

namespace server {
namespace {

// Sends headers through EncodeTarHeader and back through DecodeTarHeader, then damages one. The
// first test steps the size over the point where eleven octal digits run out. The second covers a
// name too long to store, a single flipped bit and the all-zero block that ends an archive. The
// blocks live in memory only, with no file behind them.
TEST(TarTest, HeadersRoundTripAcrossTheOctalLimit) {
    const struct {
        std::uint64_t size;
        bool base256;  // past eleven octal digits
    } cases[] = {{0, false},
                 {1, false},
                 {(8ull << 30) - 1, false},
                 {8ull << 30, true},
                 {(1ull << 40) + 12345, true},
                 {(1ull << 63) - 1, true}};
    for (const auto& c : cases) {
        unsigned char block[kTarBlock];
        std::string error;
        ASSERT_TRUE(EncodeTarHeader({"blobs/00ff", c.size, 0600, 1700000000, '0'}, block, &error));
        // The size field starts at byte 124, and its top bit marks a base-256 number. Eleven octal
        // digits hold up to 8^11 - 1 = 2^33 - 1, so 8 GiB is the first size that needs it.
        EXPECT_EQ((block[124] & 0x80) != 0, c.base256) << c.size;
        TarEntry back;
        // Starts true, so the check below proves that the decoder clears it.
        bool end = true;
        ASSERT_TRUE(DecodeTarHeader(block, &back, &end, &error)) << c.size << " " << error;
        EXPECT_FALSE(end);
        EXPECT_EQ(back.size, c.size);
        EXPECT_EQ(back.name, "blobs/00ff");
        EXPECT_EQ(back.mode, 0600u);
        EXPECT_EQ(back.mtime, 1700000000);
    }
}

TEST(TarTest, DamagedHeadersAndLongNamesAreRefused) {
    unsigned char block[kTarBlock];
    std::string error;
    // The ustar name field holds 100 bytes, and a name without a slash cannot be split into the
    // prefix field.
    EXPECT_FALSE(EncodeTarHeader({std::string(101, 'a'), 1}, block, &error));
    ASSERT_TRUE(EncodeTarHeader({"secret", 40}, block, &error));
    TarEntry entry;
    bool end = false;
    unsigned char flipped[kTarBlock];
    std::memcpy(flipped, block, kTarBlock);
    flipped[3] ^= 1;  // a name byte: the checksum no longer matches
    EXPECT_FALSE(DecodeTarHeader(flipped, &entry, &end, &error));
    EXPECT_NE(error.find("checksum"), std::string::npos) << error;

    const unsigned char zeros[kTarBlock] = {};
    ASSERT_TRUE(DecodeTarHeader(zeros, &entry, &end, &error));
    EXPECT_TRUE(end);
}

}  // namespace
}  // namespace server
