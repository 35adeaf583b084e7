#pragma once
// The engine's view of the panel clock and the calendar flag, as the date and time helpers
// read them. Both belong to the engine core: the clock is the copy MainTask keeps in the
// system words, the flag a byte of the engine state.
// ReadPanelClock reads the record from SysArea (bytes 84-91, words 46-53) once MainTask has
// placed the area; MainTask clears the flag at start.
#include <cstdint>

// System bytes 84-91 and words 46-53 of the panel clock.
struct PanelClock {
  uint8_t bcdTime[4] = {0, 0, 0, 0};  // bytes 84-87: second, minute, hour (BCD), then 0
  uint8_t bcdDate[4] = {1, 1, 0, 0};  // bytes 88-91: day, month, year of the century (BCD), weekday
  uint16_t second = 0, minute = 0, hour = 0;  // words 46-48
  uint16_t day0 = 0, month0 = 0;              // words 50-51: day - 1, month - 1
  uint16_t year = 0;     // word 52: years since 2000, or the solar Hijri year index under the flag
  uint16_t weekday = 0;  // word 53
};

PanelClock ReadPanelClock();

// 0 = Gregorian, non-zero = solar Hijri for every date conversion, text and parser.
uint8_t GetCalendarFlag();
void SetCalendarFlag(uint8_t flag);
