// A small deterministic generator for the pictures drawn by code: the same seed gives the same
// speckles, cracks and stars on every run and every machine.
#pragma once

#include <cstdint>

namespace content {

struct Dice {
    std::uint32_t state;
    // The next number, uniform in [0, 1) with 24 bits.
    float Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * Next(); }
};

}  // namespace content
