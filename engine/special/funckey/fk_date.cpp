/*
 * Opens the two date windows with a starting value and applies what the user confirms there.
 * Opening records a target for that window, fills the system words and opens the screen.
 * Confirming reads the words back, checks them and follows the stored target: a history object
 * gets a refresh message with the new time in seconds, while a device target has its six words
 * written directly. The windows edit full years, but the checks and the time conversion use years
 * counted from 2000.
 */
#include "engine/special/funckey/fk_date.h"

#include <cstring>

#include "engine/core/msg_post.h"
#include "engine/core/scr_current.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/history/common/hist_common.h"
#include "engine/special/funckey/fk_file.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "kernel_services.h"
#include "msg_id.h"

namespace {

constexpr uint32_t RETRY_MS = 50;
// The year field therefore runs from 0 to 135.
constexpr uint16_t kYearBase = 2000, kYearLast = 2135;
constexpr size_t kDeviceWords = 6;  // second, minute, hour, day, month, year
enum : size_t { DW_SECOND, DW_MINUTE, DW_HOUR, DW_DAY, DW_MONTH, DW_YEAR };

// One target per window, date first and date with time second, so opening one does not replace
// what the other acts on.
DateDlgTarget gTargets[2];
alignas(uintptr_t) uintptr_t gRefresh[5] = {MSG_REFRESH_HISTORY, 0, 0, 0, 0};

DateDlgTarget& Target(bool withTime) { return gTargets[withTime ? 1 : 0]; }

uint16_t* DeviceWords(const DateDlgTarget& t) {
  // The screen may have closed since the window opened: its descriptors are gone with it.
  if (!t.scr || t.scr->number != t.scrNumber) return nullptr;
  // The descriptor must give at least six words; a shorter range is refused, because both the
  // reading and the writing copy all six.
  size_t n = 0;
  uint16_t* w = FkPanelWords(t.scr, t.desc, &n);
  return w && n >= kDeviceWords ? w : nullptr;
}

int OpenWindow(bool withTime, const uint16_t date[3], const uint16_t* time) {
  // Source 1 makes ReadDateDlgResult take the date from words 89-91 filled here. The date order is
  // year, month, day.
  WriteSysWord(SW_DATE_SOURCE, 1);
  WriteSysWord(SW_DATE_YEAR, date[0]);
  WriteSysWord(SW_DATE_MONTH, date[1]);
  WriteSysWord(SW_DATE_DAY, date[2]);
  // The time pointer is read only for the window with a time.
  if (withTime) {
    WriteSysWord(SW_TIME_HOUR, time[0]);
    WriteSysWord(SW_TIME_MINUTE, time[1]);
    WriteSysWord(SW_TIME_SECOND, time[2]);
  }
  WriteSysWord(withTime ? SW_DATE_TIME_STATUS : SW_DATE_STATUS, DATE_DLG_REOPEN);
  return DoScrOperation(2, withTime ? SCR_DATE_TIME_DLG : SCR_DATE_DLG, 0, nullptr, -1, -1, 0);
}

int OpenHist(bool withTime, uint16_t objIndex, uint32_t param1) {
  ScrRec* r = GetCurrentScr();
  DateDlgTarget& t = Target(withTime);
  t = DateDlgTarget{r, r ? r->number : uint16_t(0), objIndex, 0, param1};
  // Starts as zeros, so fields the history object does not fill remain 0. The order is year from
  // 2000, month, day, then the time; a year field of 24 opens as 2024.
  uint16_t f[6] = {};
  if (withTime)
    GetHistCursorDateTime(r, objIndex, f);
  else
    GetHistCursorDate(r, objIndex, f);
  const uint16_t date[3] = {uint16_t(f[0] + kYearBase), f[1], f[2]};
  return OpenWindow(withTime, date, f + 3);
}

int OpenDevice(bool withTime, uint32_t descIndex) {
  ScrRec* r = GetCurrentScr();
  const DateDlgTarget t{r, r ? r->number : uint16_t(0), DATE_DLG_DEVICE_TARGET, uint16_t(descIndex), 0};
  // Checked before use because the target keeps only 16 bits: index 65537 would otherwise be taken
  // for 1.
  const uint16_t* w = descIndex <= 0xFFFF ? DeviceWords(t) : nullptr;
  if (!w) return -1;
  // Stored only once the words are known to be reachable, so a refused opening leaves the window's
  // previous target in place.
  Target(withTime) = t;
  uint16_t v[kDeviceWords];
  std::memcpy(v, w, sizeof v);
  // The device keeps seconds first and the year last; the window wants the year first, so the
  // fields are reordered here.
  const uint16_t date[3] = {v[DW_YEAR], v[DW_MONTH], v[DW_DAY]};
  const uint16_t time[3] = {v[DW_HOUR], v[DW_MINUTE], v[DW_SECOND]};
  return OpenWindow(withTime, date, time);
}

// Month lengths depend on the calendar in use, so the same day can be valid in one calendar and
// past the month's end in the other.
uint32_t MonthLength(uint32_t month, uint32_t yearField) {
  return GetCalendarFlag() ? HijriMonthLength(month, yearField) : GregMonthLength(month, yearField);
}

int Apply(bool withTime) {
  const size_t status = withTime ? SW_DATE_TIME_STATUS : SW_DATE_STATUS;
  uint16_t day = 0, month = 0, year = 0;
  // Stays 0 for the date-only window: a history object then goes to 00:00:00 of that day, and a
  // device target gets 0 in its three time words.
  uint16_t hms[3] = {};  // hour, minute, second
  if (withTime) {
    hms[0] = ReadSysWord(SW_TIME_HOUR);
    hms[1] = ReadSysWord(SW_TIME_MINUTE);
    hms[2] = ReadSysWord(SW_TIME_SECOND);
  }
  // A time past the day would move to another day: refused like a bad date.
  if (!ReadDateDlgResult(&day, &month, &year) || (withTime && !IsValidTime(hms[2], hms[1], hms[0]))) {
    WriteSysWord(status, DATE_DLG_REOPEN);
    return 0;
  }
  const DateDlgTarget& t = Target(withTime);
  if (t.obj == DATE_DLG_DEVICE_TARGET) {
    uint16_t* w = DeviceWords(t);
    // The screen may have closed or changed since opening. Nothing is written then, and the status
    // word is left as it is.
    if (!w) return 0;
    // Must follow the DW_ order, second first. The year goes back to its full form, 24 to 2024.
    const uint16_t v[kDeviceWords] = {hms[2], hms[1], hms[0], day, month, uint16_t(year + kYearBase)};
    std::memcpy(w, v, sizeof v);
    return 1;
  }
  gRefresh[0] = MSG_REFRESH_HISTORY;
  gRefresh[1] = reinterpret_cast<uintptr_t>(t.scr);
  gRefresh[2] = t.obj;
  gRefresh[3] = DateTime2Secs(hms[2], hms[1], hms[0], day, month, year);
  gRefresh[4] = t.param1;
  PostMsgRetry(PANEL_TASK_ID, gRefresh, RETRY_MS);
  return 1;
}

}  // namespace

// Every number other than 8040 gives the date-only window's target.
DateDlgTarget& DateDlgTargetOf(uint16_t window) { return Target(window == SCR_DATE_TIME_DLG); }
uintptr_t* RefreshHistoryRecord() { return gRefresh; }

int OpenHistDateDlg(uint32_t, uint16_t objIndex, uint32_t param1) { return OpenHist(false, objIndex, param1); }
int OpenHistDateTimeDlg(uint32_t, uint16_t objIndex, uint32_t param1) { return OpenHist(true, objIndex, param1); }
int OpenDeviceDateDlg(uint32_t descIndex) { return OpenDevice(false, descIndex); }
int OpenDeviceDateTimeDlg(uint32_t descIndex) { return OpenDevice(true, descIndex); }

// The results are written only when 1 is returned; a refusal leaves the caller's variables
// untouched.
int ReadDateDlgResult(uint16_t* day, uint16_t* month, uint16_t* yearField) {
  uint32_t d, m, y;
  if (ReadSysWord(SW_DATE_SOURCE) == 1) {
    const uint16_t full = ReadSysWord(SW_DATE_YEAR);
    // Tested before the subtraction, since 1999 - 2000 would wrap to a huge unsigned year.
    if (full < kYearBase || full > kYearLast) return 0;
    y = full - kYearBase;
    m = ReadSysWord(SW_DATE_MONTH);
    d = ReadSysWord(SW_DATE_DAY);
  } else {
    // 16-bit words: 65535 + 1 is day or month 0, refused below.
    d = uint16_t(ReadSysWord(SW_DAY0) + 1u);
    m = uint16_t(ReadSysWord(SW_MONTH0) + 1u);
    y = ReadSysWord(SW_YEAR);
    if (y > kYearLast - kYearBase) return 0;
  }
  // PLCs and macros write these words: the month indexes the month-length table.
  if (m < 1 || m > 12 || d < 1) return 0;
  if (ReadSysWord(SW_DATE_SOURCE) == 1 && d > MonthLength(m, y)) {
    // April 31 is refused but leaves 30 in the day word, so the window shows a valid day and
    // confirming again succeeds.
    WriteSysWord(SW_DATE_DAY, uint16_t(MonthLength(m, y)));
    return 0;
  }
  *day = uint16_t(d);
  *month = uint16_t(m);
  *yearField = uint16_t(y);
  return 1;
}

int ApplyDateDlgResult() { return Apply(false); }
int ApplyDateTimeDlgResult() { return Apply(true); }
