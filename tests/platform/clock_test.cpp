/*
 * Tests the panel's own clock, which is kept apart from the host's clock. Times are built as
 * calendar fields and turned into plain seconds, so clock readings can be compared by subtraction.
 * Tests that need exact values pin the clock first, while the one that sets it lets it run and
 * allows two seconds of drift. Those that set the clock first create a temporary data root and
 * reload the registry, because the setting has to outlive a reload and stay within its root.
 */
#include "platform/clock.h"

#include <time.h>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/temp_root.h"

namespace {

using namespace plat;

// Does no range checking, so month 13 or second 60 reaches the code under test unchanged. The
// weekday and milliseconds are not filled in.
PanelTime Make(int y, int mo, int d, int h, int mi, int s) {
  PanelTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint8_t>(mo);
  t.day = static_cast<uint8_t>(d);
  t.hour = static_cast<uint8_t>(h);
  t.minute = static_cast<uint8_t>(mi);
  t.second = static_cast<uint8_t>(s);
  return t;
}

// Seconds of a panel time read as a plain calendar time.
int64_t Seconds(const PanelTime& t) {
  // timegm applies no time zone, so two results differ by exactly the seconds between the two
  // calendar times. Milliseconds and weekday are ignored.
  struct tm tm = {};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return timegm(&tm);
}

// Adds the zone offset to UTC so the result compares directly with Seconds(): at +3600, 12:00 UTC
// counts as 13:00.
int64_t HostLocalNow() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return now + tm.tm_gmtoff;
}

struct FixedClock {
  explicit FixedClock(const PanelTime& t) { SetFixedPanelTime(&t); }
  ~FixedClock() { SetFixedPanelTime(nullptr); }
};

TEST(PanelClock, FixedTimeAndBcdReads) {
  struct Case {
    PanelTime t;
    uint8_t time[3], date[4];
  };
  // Expected bytes run second, minute, hour, then day, month, two-digit year and weekday counted
  // from Sunday as 0; 15 December 2026 is a Tuesday, hence 2.
  const Case cases[] = {
      {Make(2026, 12, 15, 8, 30, 45), {0x45, 0x30, 0x08}, {0x15, 0x12, 0x26, 2}},
      {Make(2028, 2, 29, 23, 59, 59), {0x59, 0x59, 0x23}, {0x29, 0x02, 0x28, 2}},
      {Make(2099, 12, 31, 0, 0, 0), {0x00, 0x00, 0x00}, {0x31, 0x12, 0x99, 4}},
      {Make(2000, 1, 1, 12, 7, 9), {0x09, 0x07, 0x12}, {0x01, 0x01, 0x00, 6}},
  };
  for (const Case& c : cases) {
    FixedClock fixed(c.t);
    PanelTime now = GetPanelTime();
    EXPECT_EQ(Seconds(now), Seconds(c.t));
    EXPECT_EQ(now.dayOfWeek, c.date[3]);
    uint8_t time[3], date[4];
    GetPanelBcdTime(time);
    GetPanelBcdDate(date);
    EXPECT_EQ(std::vector<uint8_t>(time, time + 3), std::vector<uint8_t>(c.time, c.time + 3)) << c.t.year;
    EXPECT_EQ(std::vector<uint8_t>(date, date + 4), std::vector<uint8_t>(c.date, c.date + 4)) << c.t.year;
  }
}

TEST(PanelClock, InvalidTimesAreRefused) {
  TempDataRoot root;
  ReloadRegistry();
  struct Case {
    PanelTime t;
    bool ok;
  };
  // 29 February passes in 2028 but not in 2027, and the accepted years end at 2099.
  const Case cases[] = {
      {Make(2028, 2, 29, 0, 0, 0), true},  {Make(2027, 2, 29, 0, 0, 0), false}, {Make(2026, 4, 31, 0, 0, 0), false},
      {Make(2026, 13, 1, 0, 0, 0), false}, {Make(2026, 0, 1, 0, 0, 0), false},  {Make(2026, 1, 0, 0, 0, 0), false},
      {Make(2026, 1, 1, 24, 0, 0), false}, {Make(2026, 1, 1, 0, 60, 0), false}, {Make(2026, 1, 1, 0, 0, 60), false},
      {Make(1999, 12, 31, 0, 0, 0), false}, {Make(2100, 1, 1, 0, 0, 0), false}, {Make(2099, 12, 31, 23, 59, 59), true},
  };
  FixedClock fixed(Make(2026, 6, 1, 10, 0, 0));
  for (const Case& c : cases) {
    SetFixedPanelTime(&c.t);  // start from a known time each case
    PanelTime before = GetPanelTime();
    EXPECT_EQ(SetPanelTime(c.t), c.ok) << c.t.year << "-" << int(c.t.month) << "-" << int(c.t.day);
    if (!c.ok) {
      EXPECT_EQ(Seconds(GetPanelTime()), Seconds(before));
    }
  }
  PanelTime bad = Make(2026, 1, 1, 0, 0, 0);
  // The date is valid, so only the millisecond, one past 999, can cause the refusal.
  bad.millisecond = 1000;
  EXPECT_FALSE(SetPanelTime(bad));
}

TEST(PanelClock, SettingMovesOnlyTheOffsetAndSurvivesARestart) {
  TempDataRoot root;
  ReloadRegistry();
  // Without a set the panel clock is the host's local time.
  EXPECT_LE(std::abs(Seconds(GetPanelTime()) - HostLocalNow()), 2);

  for (PanelTime target : {Make(2030, 1, 1, 0, 0, 0), Make(2099, 12, 31, 23, 0, 0), Make(2000, 1, 1, 0, 0, 0)}) {
    time_t hostBefore = time(nullptr);
    ASSERT_TRUE(SetPanelTime(target));
    EXPECT_LE(std::abs(time(nullptr) - hostBefore), 2);  // the host clock is untouched
    EXPECT_LE(std::abs(Seconds(GetPanelTime()) - Seconds(target)), 2) << target.year;
    ReloadRegistry();  // as after a restart
    EXPECT_LE(std::abs(Seconds(GetPanelTime()) - Seconds(target)), 2) << target.year;
  }
  // File times are shown on the panel clock: a file written now shows the panel's now.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // File times count 100 ns units from 1601, 11644473600 seconds before 1970; the added 5000000
  // units are the 500 ms expected below.
  uint64_t fileNow = (static_cast<uint64_t>(now.tv_sec) + 11644473600ULL) * 10000000ULL + 5000000ULL;
  PanelTime shown = FileTimeToPanelTime(fileNow);
  EXPECT_LE(std::abs(Seconds(shown) - Seconds(GetPanelTime())), 2);
  EXPECT_EQ(shown.millisecond, 500);

  // Another panel (data root) has its own clock.
  TempDataRoot other;
  // There is no registry reload here: changing the root alone must drop the offset set before.
  EXPECT_LE(std::abs(Seconds(GetPanelTime()) - HostLocalNow()), 2);
  // Without an offset a file time is the host's local time of that instant.
  time_t instant = 1797323400;
  // The zone offset is taken at that instant, not now, since daylight saving may differ.
  struct tm local;
  localtime_r(&instant, &local);
  EXPECT_EQ(Seconds(FileTimeToPanelTime((1797323400ULL + 11644473600ULL) * 10000000ULL)), instant + local.tm_gmtoff);
}

}  // namespace
