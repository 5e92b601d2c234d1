/*
 * Checks PNG encoding and decoding, in memory and through files. Pictures from Gradient are
 * encoded, decoded and compared byte for byte, while damaged or oversized input must fail with a
 * set message. AppendChunk and Crc32 build small PNGs by hand, so a header can claim a huge size
 * without a picture of that size being made.
 */
#include "engine/platform/png.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/platform/files.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

// Each channel follows its own rule of x and y, so swapped rows, columns or channels change the
// bytes. Products wrap at 256: at x = 37 the first channel is 259, stored as 3.
Image Gradient(int w, int h) {
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 13);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = static_cast<std::uint8_t>(255 - y);
        }
    }
    return image;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void AppendChunk(std::vector<std::uint8_t>& png, const char* type,
                 const std::vector<std::uint8_t>& data) {
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so its start is taken after the length
    // is written. IHDR has 13 data bytes, and its checksum runs over 17.
    std::size_t crcStart = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(Crc32(png.data() + crcStart, png.size() - crcStart));
}

// A well-formed header claiming the given size, followed by a token of image data.
std::vector<std::uint8_t> HeaderOnlyPng(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(static_cast<std::uint8_t>(v >> shift));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    AppendChunk(png, "IHDR", ihdr);
    // Far too little data for the sizes claimed below; those cases expect the size message, so the
    // header has to be judged before the pixels.
    AppendChunk(png, "IDAT", {0x78, 0x9c, 0x03, 0x00});
    AppendChunk(png, "IEND", {});
    return png;
}

TEST(Png, RoundTripKeepsEveryPixelAndRowOrder) {
    Image image = Gradient(37, 19);
    auto bytes = EncodePng(image);
    ASSERT_TRUE(bytes) << bytes.ErrorMessage();
    auto decoded = DecodePng(bytes.Value());
    ASSERT_TRUE(decoded) << decoded.ErrorMessage();
    EXPECT_EQ(decoded.Value().width, 37);
    EXPECT_EQ(decoded.Value().height, 19);
    EXPECT_EQ(decoded.Value().rgba, image.rgba);

    testsupport::TempFolder folder;
    ASSERT_TRUE(SavePngFile(image, folder / "Icon.png"));
    auto loaded = LoadPngFile(folder / "Icon.png");
    ASSERT_TRUE(loaded) << loaded.ErrorMessage();
    EXPECT_EQ(loaded.Value().rgba, image.rgba);
}

TEST(Png, BadInputFailsWithAClearMessage) {
    std::vector<std::uint8_t> good = EncodePng(Gradient(64, 64)).Value();
    std::vector<std::uint8_t> random(4096);
    std::mt19937 bits(99);
    for (auto& b : random) b = static_cast<std::uint8_t>(bits());
    std::vector<std::uint8_t> garbageAfterSignature(good.begin(), good.begin() + 8);
    garbageAfterSignature.insert(garbageAfterSignature.end(), random.begin(), random.end());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    // The signature is 8 bytes long. A cut at 20 leaves the header chunk's length, type and width,
    // but no height. 100000x3 is only 300,000 pixels, so it tries the width rather than the area.
    const Case cases[] = {
        {"empty", {}, "not a PNG image"},
        {"random bytes", random, "not a PNG image"},
        {"signature only", {good.begin(), good.begin() + 8}, "broken PNG image"},
        {"truncated in the header", {good.begin(), good.begin() + 20}, "broken PNG image"},
        {"truncated in the data", {good.begin(), good.begin() + good.size() / 2}, "broken PNG"},
        {"garbage after the signature", garbageAfterSignature, "broken PNG image"},
        {"too wide", HeaderOnlyPng(100000, 3), "PNG too large: 100000x3"},
        {"too large", HeaderOnlyPng(4097, 4097), "PNG too large: 4097x4097"},
    };
    for (const Case& c : cases) {
        auto result = DecodePng(c.bytes);
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(result.ErrorMessage().find(c.message), std::string::npos)
            << c.name << ": " << result.ErrorMessage();
    }
}

TEST(Png, EncodeRefusesInconsistentImages) {
    Image wrongBuffer(4, 4);
    // A 4x4 picture needs 64 bytes at 4 per pixel; with 10, an encoder going by width and height
    // would read past the end of the buffer.
    wrongBuffer.rgba.resize(10);
    EXPECT_FALSE(EncodePng(Image()));
    EXPECT_FALSE(EncodePng(wrongBuffer));
}

TEST(Png, LoadErrorsNameTheFile) {
    testsupport::TempFolder folder;
    ASSERT_TRUE(WriteFileAtomic(folder / "thumb.png", std::string("not an image")));
    auto result = LoadPngFile(folder / "thumb.png");
    ASSERT_FALSE(result);
    // The file name has to stand in front of the same message that DecodePng gives for such bytes.
    EXPECT_NE(result.ErrorMessage().find("thumb.png: not a PNG image"), std::string::npos);
    EXPECT_FALSE(LoadPngFile(folder / "missing.png"));
}

}  // namespace
}  // namespace engine
