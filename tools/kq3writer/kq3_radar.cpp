#include "kq3_radar.h"

#include <cmath>
#include <cstring>

namespace kq3w {

std::vector<int32_t> RadarTable(bool cosine) {
  std::vector<int32_t> t(2881);
  for (size_t a = 0; a < t.size(); ++a) {
    const double r = double(a) / 8.0 * M_PI / 180.0;
    t[a] = int32_t(std::lround(10000.0 * (cosine ? std::cos(r) : std::sin(r))));
  }
  return t;
}

void AddRadarTables(Project& p) {
  for (const bool cosine : {false, true}) {
    const std::vector<int32_t> t = RadarTable(cosine);
    std::vector<uint8_t> bytes(t.size() * 4);
    std::memcpy(bytes.data(), t.data(), bytes.size());
    p.areas.push_back({cosine ? kRadarCosArea : kRadarSinArea, std::move(bytes)});
    p.bodyAreaWords[cosine ? kRadarCosWord : kRadarSinWord] = cosine ? kRadarCosArea : kRadarSinArea;
  }
}

}  // namespace kq3w
