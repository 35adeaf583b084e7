/*
 * Checks the panel's conversions between second counts, packed BCD dates and times, and text,
 * using three kinds of reference: lines printed by a Python oracle, hand-worked vectors, and the
 * functions' own inverses. Two pieces of global state steer the results. A CalendarScope switches
 * the functions to the solar Hijri calendar for the enclosing block, and SetFixedPanelTime pins
 * the clock that the readers see, so it has to be cleared again before the test ends.
 */
#include "engine/text/panel_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "date_oracle.h"
#include "engine/text/date_time_text.h"
#include "engine/text/panel_time_bcd.h"
#include "engine/text/panel_time_clock.h"
#include "platform/clock.h"

namespace {

struct Ymd {
  unsigned y, m, d;
};

// Reads one "year month day" line per day. Callers use the index as the number of days since
// 2000-01-01, so the oracle's order matters.
std::vector<Ymd> OracleDays() {
  std::vector<Ymd> days;
  for (const std::string& line : RunDateOracle("days")) {
    std::istringstream in(line);
    Ymd d{};
    in >> d.y >> d.m >> d.d;
    days.push_back(d);
  }
  return days;
}

// Packs three BCD bytes with the first one lowest, the same layout BcdDate builds: day, month,
// year. The bytes 01 13 24 give 0x241301.
uint32_t Bytes3(const uint8_t b[3]) { return b[0] | b[1] << 8 | b[2] << 16; }
uint32_t BcdDate(unsigned y, unsigned m, unsigned d) {
  return Bcd(d) | Bcd(m) << 8 | Bcd(y % 100) << 16;
}

// Every conversion of a second count against Python's datetime, Gregorian calendar.
TEST(PanelTime, SecondsAgainstDatetime) {
  for (const std::string& line : RunDateOracle("secs 3000 2026")) {
    std::istringstream in(line);
    uint32_t s;
    unsigned y, mo, d, h, mi, se;
    std::string stamp[4];
    in >> s >> y >> mo >> d >> h >> mi >> se >> stamp[0] >> stamp[1] >> stamp[2] >> stamp[3];
    SCOPED_TRACE(line);

    DateFields f;
    Secs2DateTime(s, &f);
    // The fields hold the year as an offset from 2000, so 2026 is stored as 26. DateTime2Secs
    // takes the same offset, while the Greg variants take the full year.
    EXPECT_EQ(f.year, y - 2000);
    EXPECT_EQ(f.month, mo);
    EXPECT_EQ(f.day, d);
    uint16_t tod[3];
    Secs2TimeOfDay(s, tod);
    EXPECT_EQ(tod[0], h);
    EXPECT_EQ(tod[1], mi);
    EXPECT_EQ(tod[2], se);

    const uint32_t date = SecondsToDate(s), time = SecondsToBcdTime(s);
    EXPECT_EQ(date, BcdDate(y, mo, d));
    EXPECT_EQ(time, Bcd(se) | Bcd(mi) << 8 | Bcd(h) << 16u);

    EXPECT_EQ(DateTime2Secs(se, mi, h, d, mo, y - 2000), s);
    EXPECT_EQ(DateTime2SecsGreg(y, mo, d, h, mi, se), s);
    // The record starts with the full year as two bytes, low byte first: 2024 is 0x07E8, stored as
    // E8 07.
    const uint8_t rec[7] = {uint8_t(y), uint8_t(y >> 8), uint8_t(mo), uint8_t(d),
                            uint8_t(h), uint8_t(mi),     uint8_t(se)};
    EXPECT_EQ(DateRec2SecsGreg(rec), s);
    const uint8_t bd[3] = {uint8_t(date), uint8_t(date >> 8), uint8_t(date >> 16)};
    const uint8_t bt[3] = {uint8_t(time), uint8_t(time >> 8), uint8_t(time >> 16)};
    EXPECT_EQ(BcdDateTime2Secs(bd, bt), s);

    for (uint32_t mode = 0; mode < 4; ++mode) {
      char16_t buf[20];
      char16_t* end = DateStampText_bySecs(s, buf, mode);
      EXPECT_EQ(Narrow({buf, size_t(end - buf)}), stamp[mode]) << "mode " << mode;
    }
    // Mode 4 is past the known stamp modes: the returned end equals the start and the buffer keeps
    // its old content.
    char16_t buf[4] = {u'x'};
    EXPECT_EQ(DateStampText_bySecs(s, buf, 4), buf);
    EXPECT_EQ(buf[0], u'x');
  }
}

// Year fields above 99 follow the same formula; the count still fits 32 bits in 2135, the
// last year CheckDate accepts, and 2100 is a leap year as every fourth year is.
TEST(PanelTime, YearsAfter2099) {
  EXPECT_EQ(DateTime2SecsGreg(2100, 3, 1, 0, 0, 0) - DateTime2SecsGreg(2100, 2, 28, 0, 0, 0),
            2u * 86400);
  const uint32_t first = DateTime2SecsGreg(2135, 1, 1, 0, 0, 0);
  const uint32_t last = DateTime2SecsGreg(2135, 12, 31, 23, 59, 59);
  // 2135 is a common year. The 136 years from 2000 hold 34 leap days, 49674 days or 4291833600
  // seconds in all, just below 2^32.
  EXPECT_EQ(last - first, 365u * 86400 - 1);
  // A count that had wrapped around 32 bits would come out smaller than the one for 2099.
  EXPECT_GT(last, DateTime2SecsGreg(2099, 12, 31, 23, 59, 59));
  for (uint32_t s : {DateTime2SecsGreg(2100, 2, 29, 12, 0, 0), first, last}) {
    DateFields f;
    Secs2DateTime(s, &f);
    uint16_t t[3];
    Secs2TimeOfDay(s, t);
    // Secs2TimeOfDay fills hour, minute, second, but DateTime2Secs takes the second first, hence
    // the reversed indices.
    EXPECT_EQ(DateTime2Secs(t[2], t[1], t[0], f.day, f.month, f.year), s);
  }
  DateFields f;
  Secs2DateTime(last, &f);
  EXPECT_EQ(f.year, 135);
  EXPECT_EQ(f.month, 12);
  EXPECT_EQ(f.day, 31);
}

// Day by day through the century, and in larger steps from 2000-01-01.
TEST(PanelTime, AddBcdDaysAgainstDatetime) {
  const std::vector<Ymd> days = OracleDays();
  // 100 years of 365 days plus 25 leap days. The size must hold before going on, because the steps
  // below index up to day 36524.
  ASSERT_EQ(days.size(), 36525u);
  uint8_t date[3] = {0x01, 0x01, 0x00};
  for (size_t i = 1; i < days.size(); ++i) {
    AddBcdDays(date, 1);
    // Each step builds on the previous date, so one wrong day would spoil all later ones; the test
    // stops at the first.
    ASSERT_EQ(Bytes3(date), BcdDate(days[i].y, days[i].m, days[i].d)) << i;
  }
  // The steps sit on calendar edges: 59 is 29 February 2000, 60 is 1 March, 366 is 1 January 2001,
  // and 36524 is the last day of 2099.
  for (uint32_t k : {0u, 1u, 59u, 60u, 365u, 366u, 1000u, 1461u, 20000u, 36524u}) {
    uint8_t d[3] = {0x01, 0x01, 0x00};
    AddBcdDays(d, k);
    EXPECT_EQ(Bytes3(d), BcdDate(days[k].y, days[k].m, days[k].d)) << k;
  }
  // A month the tables do not know is left alone.
  uint8_t bad[3] = {0x01, 0x13, 0x24};
  AddBcdDays(bad, 40);
  EXPECT_EQ(Bytes3(bad), 0x241301u);
}

// Every day of 2000-2135 against datetime.date; 29 February 2100 is the one difference
// (panel time takes every fourth year as a leap year).
TEST(PanelTime, CheckDateAgainstDatetime) {
  int differences = 0, checked = 0;
  for (const std::string& line : RunDateOracle("monthlen")) {
    std::istringstream in(line);
    unsigned y, m, len;
    in >> y >> m >> len;
    // Runs from one below the first day to one above the longest month, so both ends of the range
    // are crossed.
    for (unsigned d = 0; d <= 32; ++d) {
      const bool valid = d >= 1 && d <= len;
      const int r = CheckDate(d, m, y);
      if ((r == 0) != valid) {
        ++differences;
        EXPECT_TRUE(y == 2100 && m == 2 && d == 29) << y << "-" << m << "-" << d;
      }
      if (r != 0) {
        EXPECT_EQ(r, -3);
      }
      ++checked;
    }
  }
  // Guards against an oracle that printed too few months, which would otherwise let the loop pass
  // unnoticed.
  EXPECT_EQ(checked, 136 * 12 * 33);
  EXPECT_EQ(differences, 1);
  EXPECT_EQ(CheckDate(1, 1, 1999), -1);
  EXPECT_EQ(CheckDate(1, 1, 2136), -1);
  // With several fields wrong, the year is reported before the month, and the month before the
  // day.
  EXPECT_EQ(CheckDate(0, 13, 1999), -1);
  EXPECT_EQ(CheckDate(1, 0, 2024), -2);
  EXPECT_EQ(CheckDate(0, 13, 2024), -2);
  EXPECT_EQ(CheckDate(31, 4, 2024), -3);
  {
    // Under the Hijri flag even these out-of-range values are accepted. Mind the opposite
    // conventions: CheckDate returns 0 for a good date, IsValidTime returns 1 for a good time.
    CalendarScope hijri(1);
    EXPECT_EQ(CheckDate(0, 13, 1999), 0);
    EXPECT_EQ(IsValidTime(60, 60, 24), 1);
  }
  struct {
    uint32_t s, m, h;
    int valid;
  } const times[] = {{0, 0, 0, 1}, {59, 59, 23, 1}, {60, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 24, 0}};
  for (const auto& t : times) EXPECT_EQ(IsValidTime(t.s, t.m, t.h), t.valid);
}

TEST(PanelTime, HijriVectors) {
  CalendarScope hijri(1);
  struct {
    uint32_t day;
    // Year index 0 has 365 days, so day 365 opens year 1. That year is a leap year, and its 366th
    // day is day 730. Day 9496 is 26 * 365 plus 6 leap days.
    uint16_t y, m, d;
  } const cases[] = {{0, 0, 1, 1},     {730, 1, 12, 30}, {731, 2, 1, 1},
                     {9496, 26, 1, 1}, {364, 0, 12, 29}, {365, 1, 1, 1}};
  for (const auto& c : cases) {
    DateFields f;
    Secs2DateTime(c.day * 86400u, &f);
    EXPECT_EQ(f.year, c.y) << c.day;
    EXPECT_EQ(f.month, c.m) << c.day;
    EXPECT_EQ(f.day, c.d) << c.day;
    EXPECT_EQ(DateTime2Secs(0, 0, 0, c.d, c.m, c.y), c.day * 86400u);
  }
  // File-name stamps take the last two digits of the Hijri year (1404 here).
  char16_t buf[20];
  char16_t* end = DateStampText_bySecs(9496u * 86400 + 3661, buf, 0);
  EXPECT_EQ(Narrow({buf, size_t(end - buf)}), "_040101_010101");
  // Year index 99 is common and later years are never looked up past the table.
  DateFields f;
  // The largest count is day 49710, well past the 36523 days of the table, so only a month in
  // range is asked for.
  Secs2DateTime(0xFFFFFFFFu, &f);
  EXPECT_GE(f.month, 1);
  EXPECT_LE(f.month, 12);
}

// The BCD day stepper and the seconds conversion of the solar Hijri calendar agree on every
// day of the 100 years the tables cover, and dates convert back to the same count.
TEST(PanelTime, HijriStepperMeetsSecondsConversion) {
  CalendarScope hijri(1);
  uint8_t date[3] = {0x01, 0x01, 0x00};
  const uint32_t total = 365 * 100 + 23;
  for (uint32_t day = 0; day < total; ++day) {
    // Gives each day a different time, such as 02:11:59 on day 1, to show that the date does not
    // depend on it.
    const uint32_t s = day * 86400u + (day * 7919u) % 86400u;
    DateFields f;
    Secs2DateTime(s, &f);
    ASSERT_EQ(Bytes3(date), BcdDate(f.year, f.month, f.day)) << "day " << day;
    ASSERT_EQ(SecondsToDate(s), Bytes3(date)) << "day " << day;
    ASSERT_EQ(DateTime2Secs(0, 0, 0, f.day, f.month, f.year), day * 86400u);
    AddBcdDays(date, 1);  // hands over to the Hijri stepper under the flag
  }
  EXPECT_EQ(Bytes3(date), 0x000101u);  // after 1477 comes year 00 again
  // Month 7 ends on day 30, so one more day opens month 8.
  uint8_t d[3] = {0x30, 0x07, 0x00};
  AddBcdDaysHijri(d, 1);
  EXPECT_EQ(Bytes3(d), 0x000801u);
  uint8_t big[3] = {0x01, 0x01, 0x00};
  // Crosses 26 years in a single call and must land on the same date as day 9496 in HijriVectors.
  AddBcdDaysHijri(big, 9496);
  EXPECT_EQ(Bytes3(big), 0x260101u);
}

// BCD time addition against plain second arithmetic.
TEST(PanelTime, AddBcdTimeCarries) {
  auto bytesOf = [](uint32_t secs, uint8_t out[3]) {
    out[0] = Bcd(secs % 60);
    out[1] = Bcd(secs / 60 % 60);
    out[2] = Bcd(secs / 3600 % 24);
  };
  struct {
    // The last pair is 12:34:56 plus 13:05:00, which makes 25:39:56: the time becomes 01:39:56 and
    // one day is carried.
    uint32_t a, b;
  } const edges[] = {{86399, 1},     {59, 59},       {3599, 1}, {3599, 3599},
                     {86399, 86399}, {43200, 43200}, {0, 0},    {45296, 47100}};
  std::mt19937 rng(15);
  std::vector<std::pair<uint32_t, uint32_t>> cases;
  for (const auto& e : edges) cases.emplace_back(e.a, e.b);
  for (int i = 0; i < 5000; ++i) cases.emplace_back(rng() % 86400, rng() % 86400);
  for (auto [a, b] : cases) {
    uint8_t ta[4], tb[3], want[3];
    bytesOf(a, ta);
    // The fourth byte collects the day carry. Starting at 5 shows that the carry is added to it
    // and does not overwrite it.
    ta[3] = 5;
    bytesOf(b, tb);
    bytesOf((a + b) % 86400, want);
    AddBcdTime(ta, tb);
    ASSERT_EQ(Bytes3(ta), Bytes3(want)) << a << " + " << b;
    ASSERT_EQ(ta[3], 5 + (a + b) / 86400) << a << " + " << b;
  }
}

TEST(PanelTime, TimeRangeQuery) {
  TimeRangeQuery q{};
  // Without a filter the start becomes 0 and the caller's end value is left as it was.
  q.toDay = TIME_RANGE_NO_FILTER;
  uint32_t from = 7, to = 9;
  GetTimeRangeSecs(q, &from, &to);
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 9u);

  q = TimeRangeQuery{};
  // A day and month of 0 count as 1, so this range starts on 1 January.
  q.fromSecond = 5, q.fromMinute = 4, q.fromHour = 3, q.fromDay = 0, q.fromMonth = 0;
  q.fromYear = 24;
  q.toSecond = 59, q.toMinute = 59, q.toHour = 23, q.toDay = 31, q.toMonth = 12, q.toYear = 24;
  GetTimeRangeSecs(q, &from, &to);
  EXPECT_EQ(from, DateTime2SecsGreg(2024, 1, 1, 3, 4, 5));
  EXPECT_EQ(to, DateTime2SecsGreg(2024, 12, 31, 23, 59, 59));
  {
    CalendarScope hijri(1);
    q.fromYear = 26, q.toYear = 26;
    GetTimeRangeSecs(q, &from, &to);
    EXPECT_EQ(from, 9496u * 86400 + 3 * 3600 + 4 * 60 + 5);
    EXPECT_EQ(to, DateTime2Secs(59, 59, 23, 31, 12, 26));  // not validated here
  }
  // Pins the size and the field position at compile time, so a layout change fails the build.
  static_assert(sizeof(TimeRangeQuery) == 30);
  static_assert(offsetof(TimeRangeQuery, toDay) == 24);
}

// The clock readers follow the panel clock of the platform.
TEST(PanelTime, RtcSecondsFollowPanelClock) {
  plat::PanelTime t;
  t.year = 2024, t.month = 5, t.day = 10, t.hour = 8, t.minute = 15, t.second = 30;
  plat::SetFixedPanelTime(&t);
  const uint32_t want = DateTime2SecsGreg(2024, 5, 10, 8, 15, 30);
  EXPECT_EQ(GetRtcSeconds(), want);
  EXPECT_EQ(GetRtcSecondsGreg(), want);
  EXPECT_EQ(GetRtcDaysGreg(), want / 86400);

  char16_t buf[20];
  char16_t* end = DateStampText_Cur(buf, 0);
  EXPECT_EQ(Narrow({buf, size_t(end - buf)}), "_240510_081530");
  end = DateStampText_Cur(buf, 2);
  EXPECT_EQ(Narrow({buf, size_t(end - buf)}), "_240510_08");
  EXPECT_EQ(TimeText_Cur(TF_HH_MM_SS, buf), 8u);
  EXPECT_EQ(Narrow(buf), "08:15:30");
  // An unknown format number yields length 0, here and for the date below.
  EXPECT_EQ(TimeText_Cur(9, buf), 0u);
  EXPECT_EQ(DateText_Cur(DF_YYYY_MM_DD_DASH, buf), 10u);
  EXPECT_EQ(Narrow(buf), "2024-05-10");
  EXPECT_EQ(DateText_Cur(16, buf), 0u);
  {
    // 10 May 2024 is 21 Ordibehesht 1403 (year index 25).
    CalendarScope hijri(1);
    EXPECT_EQ(GetRtcSeconds(), DateTime2Secs(30, 15, 8, 21, 2, 25));
    // The same instant counted from the earlier Hijri epoch: the difference is whole days, so the
    // time of day is unchanged.
    EXPECT_EQ(GetRtcSeconds(), want + HIJRI_EPOCH_DAYS_BEFORE_GREG * 86400);
    EXPECT_EQ(GetRtcSecondsGreg(), want);
    EXPECT_EQ(DateText_Cur(DF_YYYY_MM_DD_SLASH, buf), 10u);
    EXPECT_EQ(Narrow(buf), "1403/02/21");
    end = DateStampText_Cur(buf, 3);
    EXPECT_EQ(Narrow({buf, size_t(end - buf)}), "_030221");
  }
  // Failed EXPECT checks do not leave the test, so this reset is still reached; an ASSERT added
  // above could skip it and leave the clock fixed for later tests.
  plat::SetFixedPanelTime(nullptr);
}

}  // namespace
