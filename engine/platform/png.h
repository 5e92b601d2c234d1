// PNG encode and decode with libpng. Decoding takes outside input: dimensions are capped and
// anything that is not a well-formed PNG fails with a clear error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/platform/image.h"
#include "engine/platform/result.h"

namespace engine {

inline constexpr int kMaxPngDimension = 4096;

Result<Image> DecodePng(const std::vector<std::uint8_t>& bytes);
Result<std::vector<std::uint8_t>> EncodePng(const Image& image);
Result<Image> LoadPngFile(const std::filesystem::path& file);
Status SavePngFile(const Image& image, const std::filesystem::path& file);  // atomic replace

}  // namespace engine
