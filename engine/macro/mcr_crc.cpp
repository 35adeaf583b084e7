// The CRC engine of the macro CRC commands and the time and date checks of the system commands.
// Each CRC width computes with the flags and polynomial its own table was built with, so a setup
// of the other width never changes its results.
#include <cstring>

#include "engine/core/sys_area.h"
#include "engine/macro/mcr_timers.h"
#include "engine/text/panel_time.h"

namespace {

// The two tables sit side by side, each with the flags and polynomial it was built from, so
// building one leaves the other usable. The start value and final XOR exist once and are read by
// both widths.
struct CrcEngine {
  uint16_t width = 0, init = 0, finalXor = 0;
  uint16_t kept[3] = {};
  uint8_t table8[256] = {};
  uint16_t table16[256] = {};
  bool built8 = false, built16 = false;
  uint16_t flags8 = 0, poly8 = 0, flags16 = 0, poly16 = 0;
};
CrcEngine gCrc;  // used under the macro lock only

}  // namespace

// An entry is the register after eight top-bit-first steps on its index. With poly 0x07, entry 1
// shifts seven times to 0x80, and the eighth step drops the top bit and leaves 0x07.
void BuildCrc8Table(uint8_t poly) {
  for (int i = 0; i < 256; ++i) {
    uint8_t c = uint8_t(i);
    for (int k = 0; k < 8; ++k) c = uint8_t(c & 0x80 ? (c << 1) ^ poly : c << 1);
    gCrc.table8[i] = c;
  }
}

// The steps run from the low bit, so poly must arrive already bit-reversed: with 0x8C, entry 0x80
// shifts down to 1 and its last step leaves 0x8C.
void BuildCrc8TableReflected(uint8_t poly) {
  for (int i = 0; i < 256; ++i) {
    uint8_t c = uint8_t(i);
    for (int k = 0; k < 8; ++k) c = uint8_t(c & 1 ? (c >> 1) ^ poly : c >> 1);
    gCrc.table8[i] = c;
  }
}

void BuildCrc16Table(uint16_t poly) {
  for (int i = 0; i < 256; ++i) {
    // The index starts in the high byte, where the top-bit test works: with poly 0x1021, entry 1
    // starts as 0x0100 and ends as 0x1021.
    uint16_t c = uint16_t(i << 8);
    for (int k = 0; k < 8; ++k) c = uint16_t(c & 0x8000 ? (c << 1) ^ poly : c << 1);
    gCrc.table16[i] = c;
  }
}

void BuildCrc16TableReflected(uint16_t poly) {
  for (int i = 0; i < 256; ++i) {
    uint16_t c = uint16_t(i);
    for (int k = 0; k < 8; ++k) c = uint16_t(c & 1 ? (c >> 1) ^ poly : c >> 1);
    gCrc.table16[i] = c;
  }
}

void SetupCrc(const uint16_t b[8]) {
  // These are taken before the early returns below, so a setup that reuses a finished table still
  // applies its new start value and final XOR.
  gCrc.width = b[0];
  gCrc.init = b[4];
  gCrc.finalXor = b[6];
  gCrc.kept[0] = b[3];
  gCrc.kept[1] = b[5];
  gCrc.kept[2] = b[7];
  const uint16_t flags = b[1], poly = b[2];
  if (b[0] == 8) {
    // The table depends on flags and polynomial alone, so an unchanged pair saves the rebuild of
    // 256 entries.
    if (gCrc.built8 && gCrc.flags8 == flags && gCrc.poly8 == poly) return;
    gCrc.flags8 = flags;
    gCrc.poly8 = poly;
    if (flags & 1) BuildCrc8TableReflected(uint8_t(poly));
    else BuildCrc8Table(uint8_t(poly));
    gCrc.built8 = true;
  } else if (b[0] == 16) {
    if (gCrc.built16 && gCrc.flags16 == flags && gCrc.poly16 == poly) return;
    gCrc.flags16 = flags;
    gCrc.poly16 = poly;
    if (flags & 1) BuildCrc16TableReflected(poly);
    else BuildCrc16Table(poly);
    gCrc.built16 = true;
  }
}

uint8_t CalcCrc8(const uint16_t* data, size_t n) {
  uint8_t r = uint8_t(gCrc.init);
  // Without a table the bare start value is the answer, with no final XOR. With a table and n of 0
  // the XOR is still applied.
  if (!gCrc.built8) return r;
  for (size_t i = 0; i < n; ++i) {
    uint16_t w;
    std::memcpy(&w, data + i, 2);
    // A cell contributes its low byte only: 0x3101 counts as 0x01.
    r = gCrc.table8[uint8_t(w) ^ r];
  }
  return uint8_t(r ^ uint8_t(gCrc.finalXor));
}

uint16_t CalcCrc16(const uint16_t* data, size_t n) {
  uint16_t r = gCrc.init;
  if (!gCrc.built16) return r;
  // The direction comes from the flags stored with the table, since a reflected table gives a
  // wrong CRC with the other update step.
  const bool reflected = gCrc.flags16 & 1;
  for (size_t i = 0; i < n; ++i) {
    uint16_t w;
    std::memcpy(&w, data + i, 2);
    const uint8_t b = uint8_t(w);
    if (reflected) r = uint16_t(gCrc.table16[(b ^ r) & 0xFF] ^ (r >> 8));
    else r = uint16_t(gCrc.table16[uint8_t(b ^ (r >> 8))] ^ uint16_t(r << 8));
  }
  return uint16_t(r ^ gCrc.finalXor);
}

namespace {

constexpr uint16_t kNo = 65535;
// Hour, minute and second in three successive words: 1, 2, 3 gives 3723. Even three words of 65535
// stay within 32 bits.
uint32_t TimeAt(size_t w) { return (uint32_t(ReadSysWord(w)) * 60 + ReadSysWord(w + 1)) * 60 + ReadSysWord(w + 2); }
// Days of a month 1-12 in a common year; 0 for a month outside, which no day fits.
uint32_t MonthDays(uint16_t month) { return month >= 1 && month <= 12 ? GregMonthDays[month - 1] : 0; }
uint16_t Order(uint32_t a, uint32_t b) { return a < b ? kNo : a == b ? 1 : 0; }

}  // namespace

int CompareTimePair() {
  const uint32_t a = TimeAt(94), b = TimeAt(97);
  return a < b ? -1 : a > b ? 1 : 0;
}

void CheckTimePair() {
  const uint32_t a = TimeAt(94), b = TimeAt(97);
  uint16_t code;
  // Bit 0x10 takes precedence over bit 0 of word 93. Its day check comes before the times, so a
  // day past the month's end gives 2 whatever they are.
  if (ReadSysWord(90) & 0x10) {
    code = ReadSysWord(92) > MonthDays(ReadSysWord(91)) ? 2 : Order(a, b);
  } else if (ReadSysWord(93) & 1) {
    code = ReadSysWord(100) != ReadSysWord(101) ? kNo : Order(a, b);
  } else {
    code = Order(a, b);
  }
  WriteSysWord(104, code);
}

void FindTimePairEntry() {
  for (uint16_t e = 0; e < 7; ++e) {
    const size_t at = 106 + 6 * size_t(e);
    const uint32_t a = TimeAt(at), b = TimeAt(at + 3);
    // The search stops at the first entry whose first time is not before its second; word 104 then
    // tells later (0) from equal (1).
    if (a < b) continue;
    WriteSysWord(90, uint16_t(ReadSysWord(90) | 0x20));
    WriteSysWord(102, e);
    WriteSysWord(104, a > b ? 0 : 1);
    return;
  }
  // With no such entry, word 102 keeps its earlier value, so bit 0x20 tells whether the index
  // there is current.
  WriteSysWord(90, uint16_t(ReadSysWord(90) & ~0x20));
  WriteSysWord(104, kNo);
}

void CheckDateReached() {
  if (!ReadSysWord(97) && !ReadSysWord(98) && !ReadSysWord(99) && !ReadSysWord(100)) {
    WriteSysWord(104, 4);
    return;
  }
  const uint32_t year = ReadSysWord(91);
  const uint16_t month = ReadSysWord(92), day = ReadSysWord(93);
  // The four-year rule agrees with the Gregorian calendar from 1901 to 2099.
  const bool leap = year % 4 == 0;
  if (month < 1 || month > 12 || (day > MonthDays(month) && !(leap && month == 2 && day == 29))) {
    WriteSysWord(104, 3);
    return;
  }
  // The clock counts from 2000: earlier years are before it whatever the day.
  const int64_t days = (int64_t(year) - 2000) * 365 + (int64_t(year) - 1997) / 4 + int64_t(day) - 1 +
                       (leap ? GregMonthStartLeap[month - 1] : GregMonthStartCommon[month - 1]);
  const int64_t seconds =
      ReadSysWord(96) + 60 * (int64_t(ReadSysWord(95)) + 60 * (int64_t(ReadSysWord(94)) + 24 * days));
  // A moment equal to the clock counts as reached and gives 5.
  WriteSysWord(104, seconds > int64_t(GetRtcSecondsGreg()) ? kNo : 5);
}
