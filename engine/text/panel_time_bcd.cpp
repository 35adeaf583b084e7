#include "engine/text/panel_time_bcd.h"

#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"

namespace {

using MonthLengthFn = uint32_t (*)(uint32_t month, uint32_t year);

void AddDays(uint8_t date[3], uint32_t days, MonthLengthFn monthLength) {
  uint32_t month = BcdByteToBin(date[1]);
  if (month < 1 || month > 12) return;  // no month length to count by
  uint64_t day = BcdByteToBin(date[0]) + uint64_t{days};
  // A year carried past 99 wraps as the BCD year of the century does.
  uint32_t year = BcdByteToBin(date[2]) % 100;
  while (day > monthLength(month, year)) {
    day -= monthLength(month, year);
    if (++month > 12) {
      month = 1;
      year = (year + 1) % 100;
    }
  }
  date[0] = BinToBcdByte(static_cast<uint32_t>(day));
  date[1] = BinToBcdByte(month);
  date[2] = BinToBcdByte(year);
}

}  // namespace

uint32_t SecondsToBcdTime(uint32_t secs) {
  return BinToBcdByte(secs % 60) | BinToBcdByte(secs / 60 % 60) << 8 |
         BinToBcdByte(secs / 3600 % 24) << 16;
}

// One conversion for both calendars: the date of Secs2DateTime written as BCD.
uint32_t SecondsToDate(uint32_t secs) {
  DateFields f;
  Secs2DateTime(secs, &f);
  return BinToBcdByte(f.day) | BinToBcdByte(f.month) << 8 |
         static_cast<uint32_t>(BinToBcdByte(f.year)) << 16;
}

// Decimal addition field by field; each carry is exact for any two valid BCD times.
void AddBcdTime(uint8_t a[4], const uint8_t b[3]) {
  uint32_t second = BcdByteToBin(a[0]) + BcdByteToBin(b[0]);
  uint32_t minute = BcdByteToBin(a[1]) + BcdByteToBin(b[1]) + second / 60;
  uint32_t hour = BcdByteToBin(a[2]) + BcdByteToBin(b[2]) + minute / 60;
  a[0] = BinToBcdByte(second % 60);
  a[1] = BinToBcdByte(minute % 60);
  a[2] = BinToBcdByte(hour % 24);
  a[3] = static_cast<uint8_t>(a[3] + hour / 24);
}

void AddBcdDays(uint8_t date[3], uint32_t days) {
  if (GetCalendarFlag()) {
    AddBcdDaysHijri(date, days);
    return;
  }
  AddDays(date, days, GregMonthLength);
}

void AddBcdDaysHijri(uint8_t date[3], uint32_t days) { AddDays(date, days, HijriMonthLength); }
