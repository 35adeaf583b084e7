#pragma once
// The time display (type 37), the date display (type 38) and the day-of-week display (type 39)
// as objects of a screen: their configurations and their place in the timer list.
#include <array>
#include <cstdint>
#include <optional>

#include "kq3_engine.h"

namespace kq3w {

struct ClockDisplayDesc {
  bool date = false;  // type 38, else 37
  std::array<int32_t, 4> rect{0, 0, 119, 29};
  std::array<uint32_t, 3> frame{};
  uint16_t background = 0xFFFF, colour = 0, textWidth = 0;  // width 0: the rectangle's
  uint8_t format = 0, font = 0, align = 0, flags = 0;
  uint8_t source = 0, logger = 0;  // source 0: the panel clock
  std::optional<std::array<int32_t, 4>> textRect;  // empty: the rectangle
};

struct DayOfWeekDesc {
  std::array<int32_t, 4> rect{0, 0, 119, 29};
  std::array<uint32_t, 3> frame{};
  uint8_t flags = 0;
  std::array<uint32_t, 7> shapes{};  // Sunday first
};

EngineObject ClockDisplayObject(const ClockDisplayDesc& d);
EngineObject DayOfWeekObject(const DayOfWeekDesc& d);

}  // namespace kq3w
