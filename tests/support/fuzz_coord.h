#pragma once
// Coordinates for shape fuzzing: mostly near a screen `width` wide, some far off it, some any
// 32-bit value, so clipping meets overflow-sized input.
#include <cstdint>
#include <random>

namespace tsupport {

inline int32_t FuzzCoord(std::mt19937& rng, int width) {
  switch (rng() % 4) {
    case 0: return int32_t(rng() % 400) - 120;
    case 1: return int32_t(rng() % 40000) - 20000;
    case 2: return int32_t(rng());
    default: return int32_t(rng() % (width + 20)) - 10;
  }
}

}  // namespace tsupport
