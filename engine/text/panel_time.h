#pragma once
// Panel time: unsigned 32-bit seconds of local panel time since the epoch of the calendar in
// force (Gregorian 2000-01-01 00:00:00, solar Hijri 1 Farvardin 1378). The calendar flag
// switches every conversion; counts made under one calendar read back under the same one.
// Pure table arithmetic, callable from any task.
#include <array>
#include <cstdint>

// Days before month m (index m - 1): Gregorian common and leap year, solar Hijri.
inline constexpr std::array<uint16_t, 12> GregMonthStartCommon = {0,   31,  59,  90,  120, 151,
                                                                  181, 212, 243, 273, 304, 334};
inline constexpr std::array<uint16_t, 12> GregMonthStartLeap = {0,   31,  60,  91,  121, 152,
                                                                182, 213, 244, 274, 305, 335};
inline constexpr std::array<uint16_t, 12> HijriMonthStart = {0,   31,  62,  93,  124, 155,
                                                             186, 216, 246, 276, 306, 336};

// Leap years of the solar Hijri calendar by year index (Hijri year - 1378): the panel's own
// table, on which every stored Hijri count depends.
inline constexpr std::array<uint8_t, 100> HijriLeapYears = [] {
  std::array<uint8_t, 100> t{};
  for (int y :
       {1, 5, 9, 13, 17, 21, 26, 30, 34, 38, 42, 46, 50, 54, 59, 63, 67, 71, 75, 79, 83, 87, 92})
    t[y] = 1;
  return t;
}();

// H(y): the number of leap years among the year indexes 0 .. y - 1.
inline constexpr std::array<uint8_t, 100> HijriLeapDays = [] {
  std::array<uint8_t, 100> t{};
  for (int y = 1; y < 100; ++y) t[y] = static_cast<uint8_t>(t[y - 1] + HijriLeapYears[y - 1]);
  return t;
}();
static_assert(HijriLeapDays[2] == 1 && HijriLeapDays[26] == 6 && HijriLeapDays[99] == 23);

// Month lengths: Gregorian (February 29 when the year field is a multiple of 4) and solar
// Hijri (the last month 30 days in a leap year). month is 1..12.
inline constexpr std::array<uint8_t, 12> GregMonthDays = {31, 28, 31, 30, 31, 30,
                                                          31, 31, 30, 31, 30, 31};
constexpr uint32_t GregMonthLength(uint32_t month, uint32_t year) {
  return GregMonthDays[month - 1] + (month == 2 && year % 4 == 0 ? 1 : 0);
}
constexpr uint32_t HijriMonthLength(uint32_t month, uint32_t yearIndex) {
  if (month <= 6) return 31;
  if (month <= 11) return 30;
  return yearIndex < 100 && HijriLeapYears[yearIndex] ? 30 : 29;
}

// 1 Farvardin 1378 (solar Hijri day 0) fell on 21 March 1999, this many days before
// 2000-01-01 (Gregorian day 0).
inline constexpr uint32_t HIJRI_EPOCH_DAYS_BEFORE_GREG = 286;

// Date fields: year field (years since 2000, or the Hijri year index), month 1..12, day 1..31.
struct DateFields {
  uint16_t year = 0, month = 1, day = 1;
};

// The from/to filter that history objects read from devices: fifteen 16-bit words.
struct TimeRangeQuery {
  uint16_t fromSecond, fromMinute, fromHour, unused3;
  uint16_t fromDay, fromMonth, fromYear, unused7;
  uint16_t toSecond, toMinute, toHour, unused11;
  uint16_t toDay, toMonth, toYear;  // toDay 65535: no filter
};
static_assert(sizeof(TimeRangeQuery) == 30);
inline constexpr uint16_t TIME_RANGE_NO_FILTER = 65535;

uint32_t GetRtcSeconds();
uint32_t GetRtcSecondsGreg();
uint32_t GetRtcDaysGreg();

uint32_t DateTime2Secs(uint32_t second, uint32_t minute, uint32_t hour, uint32_t day,
                       uint32_t month, uint32_t year);
uint32_t DateTime2SecsGreg(uint32_t fullYear, uint32_t month, uint32_t day, uint32_t hour,
                           uint32_t minute, uint32_t second);
// rec: 16-bit full year (little-endian), then month, day, hour, minute, second as bytes.
uint32_t DateRec2SecsGreg(const uint8_t rec[7]);
uint32_t BcdDateTime2Secs(const uint8_t bcdDate[3], const uint8_t bcdTime[3]);

void Secs2DateTime(uint32_t secs, DateFields* out);
// out: hour, minute, second of the day.
void Secs2TimeOfDay(uint32_t secs, uint16_t out[3]);

void GetTimeRangeSecs(const TimeRangeQuery& query, uint32_t* from, uint32_t* to);

// 0 valid; -1 year outside 2000..2135, -2 month outside 1..12, -3 day outside the month.
// Always 0 under the solar Hijri calendar.
int CheckDate(uint32_t day, uint32_t month, uint32_t fullYear);
// 1 when second < 60, minute < 60 and hour < 24 (always under the solar Hijri calendar).
int IsValidTime(uint32_t second, uint32_t minute, uint32_t hour);
