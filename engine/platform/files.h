// File helpers for everything the game stores. Writes are atomic: a temporary file in the same
// folder is written, flushed to disk and renamed over the target, so a crash leaves the old file
// or the new one, never a torn one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/result.h"

namespace engine {

Result<std::string> ReadTextFile(const std::filesystem::path& file);
Result<std::vector<std::uint8_t>> ReadBinaryFile(const std::filesystem::path& file);
Status WriteFileAtomic(const std::filesystem::path& file, const std::string& bytes);
Status WriteFileAtomic(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace engine
