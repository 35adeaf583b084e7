// The panel clock in the system words: the kernel's BCD time and date, the date in the solar
// Hijri calendar when the calendar flag is set, and the binary clock words.
#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/core/sys_area.h"
#include "engine/text/panel_time_bcd.h"
#include "engine/text/panel_time_clock.h"

namespace {

constexpr uint16_t kGregCumDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint16_t kHijriCumDays[12] = {0, 31, 62, 93, 124, 155, 186, 216, 246, 276, 306, 336};
// Day of the month Dey on 1 January of 2000 + y.
constexpr uint8_t kDeyOnJan1[100] = {
    11, 12, 11, 11, 11, 12, 11, 11, 11, 12, 11, 11, 11, 12, 11, 11, 11, 12, 11, 11, 11, 12, 11, 11, 11,
    12, 12, 11, 11, 12, 12, 11, 11, 12, 12, 11, 11, 12, 12, 11, 11, 12, 12, 11, 11, 12, 12, 11, 11, 12,
    12, 11, 11, 12, 12, 11, 11, 12, 12, 12, 11, 12, 12, 12, 11, 12, 12, 12, 11, 12, 12, 12, 11, 12, 12,
    12, 11, 12, 12, 12, 11, 12, 12, 12, 11, 12, 12, 12, 11, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
// Years 2000 + y whose Esfand has 30 days.
constexpr uint8_t kLongEsfand[] = {1, 5, 9, 13, 17, 21, 26, 30, 34, 38, 42, 46, 50, 54, 59, 63, 67, 71, 75, 79, 83, 87, 92};

uint32_t EsfandLength(uint32_t y) {
  for (uint8_t v : kLongEsfand)
    if (v == y) return 30;
  return 29;
}

// Gregorian day, month (1-based) and year of the century to the solar Hijri day, month and
// year index (solar Hijri year - 1378).
void GregToHijri(uint32_t day, uint32_t month, uint32_t y, uint32_t* hd, uint32_t* hm, uint32_t* hy) {
  y %= 100;
  month = month >= 1 && month <= 12 ? month : 1;
  uint32_t doy = kGregCumDays[month - 1] + (day ? day - 1 : 0);
  if (month >= 3 && y % 4 == 0) ++doy;
  const uint32_t d = kDeyOnJan1[y], L = EsfandLength(y);
  *hy = y;
  if (doy > L - d + 60) {
    uint32_t r = doy - (L - d + 60);
    uint32_t m = 11;
    while (m > 0 && kHijriCumDays[m] > r) --m;
    // r counts from 1 at the first day of Farvardin.
    if (kHijriCumDays[m] == r && m > 0) --m;
    *hm = m + 1;
    *hd = r - kHijriCumDays[m];
    *hy = y + 1;
  } else if (doy <= 30 - d) {
    *hm = 10, *hd = doy + d;
  } else if (doy <= 60 - d) {
    *hm = 11, *hd = doy + d - 30;
  } else {
    *hm = 12, *hd = doy + d - 60;
  }
}

}  // namespace

void ReadRtcTime() {
  uint8_t t[4] = {0, 0, 0, 0};
  if (KernelServices.getBcdTime) KernelServices.getBcdTime(t);
  WriteSysBytes(2 * SW_BCD_TIME, t, 4);
}

void ReadRtcDate() {
  uint8_t d[4] = {1, 1, 0, 0};
  if (KernelServices.getBcdDate) KernelServices.getBcdDate(d);
  if (GetCalendarFlag()) {
    uint32_t hd, hm, hy;
    GregToHijri(BcdByteToBin(d[0]), BcdByteToBin(d[1]), BcdByteToBin(d[2]), &hd, &hm, &hy);
    d[0] = BinToBcdByte(hd);
    d[1] = BinToBcdByte(hm);
    d[2] = BinToBcdByte(hy % 100);
  }
  WriteSysBytes(2 * SW_BCD_DATE, d, 4);
  ClockBcdToWords();
}

void ClockBcdToWords() {
  uint8_t b[8];
  ReadSysBytes(2 * SW_BCD_TIME, b, 8);
  WriteSysWord(SW_SECOND, static_cast<uint16_t>(BcdByteToBin(b[0])));
  WriteSysWord(SW_MINUTE, static_cast<uint16_t>(BcdByteToBin(b[1])));
  WriteSysWord(SW_HOUR, static_cast<uint16_t>(BcdByteToBin(b[2])));
  const uint32_t day = BcdByteToBin(b[4]), month = BcdByteToBin(b[5]);
  WriteSysWord(SW_DAY0, static_cast<uint16_t>(day ? day - 1 : 0));
  WriteSysWord(SW_MONTH0, static_cast<uint16_t>(month ? month - 1 : 0));
  WriteSysWord(SW_YEAR, static_cast<uint16_t>(BcdByteToBin(b[6])));
  WriteSysWord(SW_WEEKDAY, b[7]);
}
