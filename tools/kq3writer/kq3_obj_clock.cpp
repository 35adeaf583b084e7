/*
 * Builds the fixed-size configuration bytes of three timer-driven displays. Each builder sets the
 * type and a zeroed buffer, lets a shared helper write the head and request the tick, then fills
 * its own fields at fixed offsets.
 */
#include "kq3_obj_clock.h"

#include <cstring>

namespace kq3w {

namespace {

constexpr uint16_t kTime = 37, kDate = 38, kDayOfWeek = 39;
constexpr size_t kClockSize = 60, kDayOfWeekSize = 80;
constexpr uint32_t kState = 8;  // the date shown last, the weekday shown last

// Needs o.type set and o.config already sized, because it writes offsets 0 to 31 in place.
void PutHead(EngineObject& o, const std::array<int32_t, 4>& rect, const std::array<uint32_t, 3>& frame) {
  PutField(o.config, 0, o.type);
  for (size_t k = 0; k < 4; ++k) PutField(o.config, 4 + 4 * k, rect[k]);
  for (size_t k = 0; k < 3; ++k) PutField(o.config, 20 + 4 * k, frame[k]);
  o.needs.timer = true;  // the one-second tick
  o.needs.stateBytes = kState;
}

}  // namespace

EngineObject ClockDisplayObject(const ClockDisplayDesc& d) {
  EngineObject o;
  o.type = d.date ? kDate : kTime;
  o.config.assign(kClockSize, 0);
  PutHead(o, d.rect, d.frame);
  std::vector<uint8_t>& c = o.config;
  PutField(c, 32, d.background);
  PutField(c, 34, d.colour);
  // Both edges are inclusive, so a width of 0 with the default rectangle gives 119 - 0 + 1 = 120.
  PutField(c, 36, d.textWidth ? d.textWidth : uint16_t(d.rect[2] - d.rect[0] + 1));
  c[38] = d.format, c[39] = d.font, c[40] = d.align, c[41] = d.flags, c[42] = d.source, c[43] = d.logger;
  const std::array<int32_t, 4> text = d.textRect.value_or(d.rect);
  for (size_t k = 0; k < 4; ++k) PutField(c, 44 + 4 * k, text[k]);
  return o;
}

EngineObject DayOfWeekObject(const DayOfWeekDesc& d) {
  EngineObject o;
  o.type = kDayOfWeek;
  o.config.assign(kDayOfWeekSize, 0);
  PutHead(o, d.rect, d.frame);
  o.config[50] = d.flags;
  for (size_t k = 0; k < 7; ++k) PutField(o.config, 52 + 4 * k, d.shapes[k]);
  return o;
}

}  // namespace kq3w
