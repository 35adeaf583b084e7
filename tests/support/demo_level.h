#pragma once
// The parts of the demo's overview that move on their own: the alarm banner and every object
// of screen 1 that reads the level (the cell controller's word 100, ramped by the screen's
// cycle macro from the panel clock's second).
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/display.h"

namespace tsupport {

using DemoRect = std::array<int32_t, 4>;  // left, top, right, bottom (inclusive)

inline std::vector<DemoRect> DemoMovingRects(const std::string& demoJson) {
  std::ifstream in(demoJson);
  const nlohmann::json demo = nlohmann::json::parse(in);
  std::vector<DemoRect> moving = {demo.at("engineParts").at("alarms").at("banner").at("rect").get<DemoRect>()};
  for (const nlohmann::json& s : demo.at("engineParts").at("screens")) {
    if (s.at("number") != 1) continue;
    for (const nlohmann::json& o : s.at("objects"))
      for (const auto& [key, x] : o.items()) {
        if (!x.is_object() || !x.contains("rect")) continue;
        const nlohmann::json& read = o.contains("valueRead") ? o.at("valueRead") : x.value("value", nlohmann::json());
        if (read.is_object() && read.value("link", 0) == 2 && read.value("address", 0) == 100)
          moving.push_back(x.at("rect").get<DemoRect>());
      }
  }
  return moving;
}

// `f` with the rectangles painted black, so a picture of the live overview compares whatever
// second the clock shows.
inline plat::Frame Masked(plat::Frame f, const std::vector<DemoRect>& rects) {
  for (const DemoRect& r : rects)
    for (int32_t y = std::max(r[1], 0); y <= r[3] && y < int32_t(f.height); ++y)
      for (int32_t x = std::max(r[0], 0); x <= r[2] && x < int32_t(f.width); ++x) f.pixels[size_t(y) * f.width + x] = 0;
  return f;
}

}  // namespace tsupport
