/*
 * Supplies the current date and time in the calendar in force and holds the atomic flag that
 * selects that calendar. A reading comes from the system area or else from the platform clock. The
 * platform date is Gregorian, so under the flag it is converted through the panel-time day count.
 */
#include "engine/text/panel_time_clock.h"

#include <atomic>

#include "engine/core/sys_area.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_bcd.h"
#include "platform/clock.h"

namespace {

std::atomic<uint8_t> calendarFlag{0};

}  // namespace

// The clock words MainTask keeps in SysArea; before MainTask has placed the area (or when
// the project's area is too small for them), the platform's panel clock in the same form.
namespace {
bool ClockFromSysArea(PanelClock* c) {
  // The weekday word is the last one read, so this one bound covers every read below.
  if (SysAreaWords() <= SW_WEEKDAY) return false;
  ReadSysBytes(2 * SW_BCD_TIME, c->bcdTime, 4);
  ReadSysBytes(2 * SW_BCD_DATE, c->bcdDate, 4);
  c->second = ReadSysWord(SW_SECOND);
  c->minute = ReadSysWord(SW_MINUTE);
  c->hour = ReadSysWord(SW_HOUR);
  c->day0 = ReadSysWord(SW_DAY0);
  c->month0 = ReadSysWord(SW_MONTH0);
  c->year = ReadSysWord(SW_YEAR);
  c->weekday = ReadSysWord(SW_WEEKDAY);
  return true;
}
}  // namespace

PanelClock ReadPanelClock() {
  if (PanelClock c; ClockFromSysArea(&c)) return c;
  plat::PanelTime t = plat::GetPanelTime();
  unsigned year = t.year >= 2000 ? t.year - 2000u : 0u;
  PanelClock c;
  c.bcdTime[0] = BinToBcdByte(t.second);
  c.bcdTime[1] = BinToBcdByte(t.minute);
  c.bcdTime[2] = BinToBcdByte(t.hour);
  c.bcdTime[3] = 0;
  c.bcdDate[0] = BinToBcdByte(t.day);
  c.bcdDate[1] = BinToBcdByte(t.month);
  c.bcdDate[2] = BinToBcdByte(year);
  c.bcdDate[3] = t.dayOfWeek;
  c.second = t.second;
  c.minute = t.minute;
  c.hour = t.hour;
  c.day0 = t.day > 0 ? t.day - 1 : 0;
  c.month0 = t.month > 0 ? t.month - 1 : 0;
  c.year = static_cast<uint16_t>(year);
  c.weekday = t.dayOfWeek;
  // Shifting the day count moves it to the Hijri epoch: 2000-01-01 is day 0, becomes 286 and reads
  // back as year index 0, month 10, day 11. Time of day and weekday are the same in both calendars
  // and stay as set.
  if (GetCalendarFlag()) {
    DateFields f;
    Secs2DateTime((DateTime2SecsGreg(t.year, t.month, t.day, 0, 0, 0) / 86400 +
                   HIJRI_EPOCH_DAYS_BEFORE_GREG) *
                      86400,
                  &f);
    c.bcdDate[0] = BinToBcdByte(f.day);
    c.bcdDate[1] = BinToBcdByte(f.month);
    c.bcdDate[2] = BinToBcdByte(f.year);
    c.day0 = f.day - 1;
    c.month0 = f.month - 1;
    c.year = f.year;
  }
  return c;
}

// Relaxed order suffices for the byte itself but orders no other memory, so the flag cannot
// publish other data.
uint8_t GetCalendarFlag() { return calendarFlag.load(std::memory_order_relaxed); }

void SetCalendarFlag(uint8_t flag) { calendarFlag.store(flag, std::memory_order_relaxed); }
