#pragma once
// The radar chart's sine and cosine tables: 2881 signed 32-bit values each, entry a =
// 10000 x sin (cos) of a/8 degrees, rounded; body words 3096 and 3100 point at them.
#include <cstdint>
#include <vector>

#include "kq3_writer.h"

namespace kq3w {

inline constexpr char kRadarSinArea[] = "radar_sin", kRadarCosArea[] = "radar_cos";
inline constexpr uint32_t kRadarSinWord = 3096, kRadarCosWord = 3100;

std::vector<int32_t> RadarTable(bool cosine);
void AddRadarTables(Project& p);

}  // namespace kq3w
