#include "engine/text/panel_time.h"

#include <algorithm>

#include "engine/text/panel_time_bcd.h"
#include "engine/text/panel_time_clock.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kSecsPerDay = 86400;

// Month tables have 12 rows; a month word outside them is taken as the nearest month so that
// no word from a device or a macro reads past a table.
uint32_t MonthIndex0(uint32_t month0) { return std::min<uint32_t>(month0, 11); }
uint32_t MonthIndex1(uint32_t month) { return month == 0 ? 0 : MonthIndex0(month - 1); }

// The leap-day table ends with year index 99; later years count as common years.
uint32_t HijriLeapDaysBefore(uint32_t y) { return HijriLeapDays[std::min<uint32_t>(y, 99)]; }

// Year fields above 99 follow the same formula: the count fits 32 bits up to 2135.
uint32_t GregDayNumber(uint32_t y, uint32_t month0, uint32_t day0) {
  const auto& table = y % 4 == 0 ? GregMonthStartLeap : GregMonthStartCommon;
  return 365 * y + (y + 3) / 4 + table[MonthIndex0(month0)] + day0;
}

uint32_t HijriDayNumber(uint32_t y, uint32_t month0, uint32_t day0) {
  return 365 * y + HijriLeapDaysBefore(y) + HijriMonthStart[MonthIndex0(month0)] + day0;
}

uint32_t DayNumber(uint32_t y, uint32_t month0, uint32_t day0) {
  return GetCalendarFlag() ? HijriDayNumber(y, month0, day0) : GregDayNumber(y, month0, day0);
}

uint32_t SecsOfDay(uint32_t days, uint32_t hour, uint32_t minute, uint32_t second) {
  return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

// The last month whose start is at most dayOfYear, searched from month `first` (1-based).
uint16_t LastMonthAtMost(const std::array<uint16_t, 12>& table, uint32_t dayOfYear,
                         uint32_t first = 1) {
  uint32_t m = first;
  while (m < 12 && table[m] <= dayOfYear) ++m;
  return static_cast<uint16_t>(m);
}

plat::PanelTime HostPanelTime() { return plat::GetPanelTime(); }

uint32_t GregYearField(const plat::PanelTime& t) { return t.year >= 2000 ? t.year - 2000u : 0u; }

uint32_t GregDaysOf(const plat::PanelTime& t) {
  return GregDayNumber(GregYearField(t), MonthIndex1(t.month), t.day > 0 ? t.day - 1u : 0u);
}

void GregSecs2Date(uint32_t days, DateFields* out) {
  uint32_t c = days / 1461, r = days % 1461;
  if (r >= 366) {
    uint32_t q = (r - 366) / 365, d = (r - 366) % 365;
    out->year = static_cast<uint16_t>(4 * c + q + 1);
    out->month = LastMonthAtMost(GregMonthStartCommon, d);
    out->day = static_cast<uint16_t>(d - GregMonthStartCommon[out->month - 1] + 1);
    return;
  }
  out->year = static_cast<uint16_t>(4 * c);
  if (r < 31) {
    out->month = 1;
    out->day = static_cast<uint16_t>(r + 1);
  } else if (r < 60) {
    out->month = 2;
    out->day = static_cast<uint16_t>(r - 30);
  } else {
    out->month = LastMonthAtMost(GregMonthStartCommon, r - 1, 3);
    out->day = static_cast<uint16_t>(r - GregMonthStartCommon[out->month - 1]);
  }
}

void HijriSecs2Date(uint32_t days, DateFields* out) {
  uint32_t y = days / 365, d = days % 365, dayOfYear;
  if (d >= HijriLeapDaysBefore(y)) {
    dayOfYear = d - HijriLeapDaysBefore(y);
  } else {
    --y;  // y >= 1 here: H(0) is 0
    dayOfYear = d + 365 - HijriLeapDaysBefore(y);
  }
  out->year = static_cast<uint16_t>(y);
  out->month = LastMonthAtMost(HijriMonthStart, dayOfYear);
  out->day = static_cast<uint16_t>(dayOfYear - HijriMonthStart[out->month - 1] + 1);
}

}  // namespace

uint32_t GetRtcSeconds() {
  PanelClock c = ReadPanelClock();
  return SecsOfDay(DayNumber(c.year, c.month0, c.day0), c.hour, c.minute, c.second);
}

// The Gregorian forms read the host panel clock itself: under the Hijri flag the clock words
// hold the Hijri date, which no Gregorian table can read.
uint32_t GetRtcSecondsGreg() {
  plat::PanelTime t = HostPanelTime();
  return SecsOfDay(GregDaysOf(t), t.hour, t.minute, t.second);
}

uint32_t GetRtcDaysGreg() { return GregDaysOf(HostPanelTime()); }

uint32_t DateTime2Secs(uint32_t second, uint32_t minute, uint32_t hour, uint32_t day,
                       uint32_t month, uint32_t year) {
  return SecsOfDay(DayNumber(year, MonthIndex1(month), day - 1), hour, minute, second);
}

uint32_t DateTime2SecsGreg(uint32_t fullYear, uint32_t month, uint32_t day, uint32_t hour,
                           uint32_t minute, uint32_t second) {
  return SecsOfDay(GregDayNumber(fullYear - 2000, MonthIndex1(month), day - 1), hour, minute,
                   second);
}

uint32_t DateRec2SecsGreg(const uint8_t rec[7]) {
  uint32_t fullYear = rec[0] | (rec[1] << 8);
  return DateTime2SecsGreg(fullYear, rec[2], rec[3], rec[4], rec[5], rec[6]);
}

uint32_t BcdDateTime2Secs(const uint8_t bcdDate[3], const uint8_t bcdTime[3]) {
  return DateTime2Secs(BcdByteToBin(bcdTime[0]), BcdByteToBin(bcdTime[1]), BcdByteToBin(bcdTime[2]),
                       BcdByteToBin(bcdDate[0]), BcdByteToBin(bcdDate[1]),
                       BcdByteToBin(bcdDate[2]));
}

void Secs2DateTime(uint32_t secs, DateFields* out) {
  if (GetCalendarFlag())
    HijriSecs2Date(secs / kSecsPerDay, out);
  else
    GregSecs2Date(secs / kSecsPerDay, out);
}

void Secs2TimeOfDay(uint32_t secs, uint16_t out[3]) {
  out[0] = static_cast<uint16_t>(secs / 3600 - 24 * (secs / kSecsPerDay));
  out[1] = static_cast<uint16_t>(secs / 60 % 60);
  out[2] = static_cast<uint16_t>(secs % 60);
}

void GetTimeRangeSecs(const TimeRangeQuery& q, uint32_t* from, uint32_t* to) {
  if (q.toDay == TIME_RANGE_NO_FILTER) {
    *from = 0;
    return;
  }
  auto zeroBased = [](uint16_t w) { return w == 0 ? 0u : w - 1u; };
  *from = SecsOfDay(DayNumber(q.fromYear, zeroBased(q.fromMonth), zeroBased(q.fromDay)), q.fromHour,
                    q.fromMinute, q.fromSecond);
  *to = SecsOfDay(DayNumber(q.toYear, zeroBased(q.toMonth), zeroBased(q.toDay)), q.toHour,
                  q.toMinute, q.toSecond);
}

int CheckDate(uint32_t day, uint32_t month, uint32_t fullYear) {
  if (GetCalendarFlag()) return 0;
  if (fullYear < 2000 || fullYear > 2135) return -1;
  if (month < 1 || month > 12) return -2;
  // Leap years by year mod 4 alone, as everywhere in panel time (2100 included).
  if (day == 0 || day > GregMonthLength(month, fullYear)) return -3;
  return 0;
}

int IsValidTime(uint32_t second, uint32_t minute, uint32_t hour) {
  if (GetCalendarFlag()) return 1;
  return second < 60 && minute < 60 && hour < 24 ? 1 : 0;
}
