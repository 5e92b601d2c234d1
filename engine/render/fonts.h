// The UI font, embedded at build time from the DejaVu TTF files (regular and bold).
#pragma once

#include <cstddef>

namespace engine::fonts {

extern const unsigned char kDejaVuSans[];
extern const std::size_t kDejaVuSans_size;
extern const unsigned char kDejaVuSansBold[];
extern const std::size_t kDejaVuSansBold_size;

}  // namespace engine::fonts
