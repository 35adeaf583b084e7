// The record table: load, the window test, the special day, operator and PLC settings, and
// the completion of its device requests.
#include "engine/objects/rec_tab.h"

#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/objects/rec_tab_table.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_clock.h"
#include "kernel_services.h"
#include "msg_id.h"
#include "project_records.h"

namespace rectab {

namespace {
// The one schedule table, reached from outside through T(). Entries hold the buffers and command
// records that outstanding device requests point into, so they must not move while a request is
// open.
Table gTable;
// Recursive because calls nest on one thread: a request on panel memory completes inside
// SendPlain, which enters ProcRecTabCmd and locks again, and LoadRecTab locks again through
// CheckRecTabSpecialDay.
std::recursive_mutex gLock;
// Static, so the address given to postMsg stays good after PostChanged returns.
uintptr_t gChangedMsg[1] = {MSG_RECTAB_CHANGED};

// Data capacity of each request's buffer.
constexpr size_t kCapacity[7] = {4, 4, 2, 20, 4, 4, 2};

// Where a request's device descriptor sits in the definition and which flags it depends on.
// LoadRecTab leaves desc null when a needed flag is missing, and SendPlain then refuses the
// request.
struct ReqPlan {
  size_t descAt;
  uint16_t needs;  // definition flags that build it (all of them); 0: always
};
// Indexed by the request's sub number, in the same order as kCapacity. The end value needs two
// flags together: with RTF_VALUE_DEV (0x40) but no RTF_END (0x10), 0x40 & 0x50 is 0x40, not 0x50,
// so that request is not built.
constexpr ReqPlan kPlan[7] = {{rtdef::kOutput, 0},           {rtdef::kEnable, RTF_ENABLE},
                              {rtdef::kControl, RTF_PLC},    {rtdef::kSettings, RTF_PLC},
                              {rtdef::kStartValue, RTF_VALUE_DEV}, {rtdef::kEndValue, RTF_VALUE_DEV | RTF_END},
                              {rtdef::kStatus, RTF_PLC}};

// The buffer must hold the kCapacity bytes of the same sub: the settings take 20 bytes, the ten
// words CheckRecTabSettings reads.
uint8_t* DataOf(Entry& x, unsigned sub) {
  switch (sub) {
    case RTC_OUTPUT: return reinterpret_cast<uint8_t*>(&x.output);
    case RTC_ENABLE: return &x.enable;
    case RTC_CONTROL: return reinterpret_cast<uint8_t*>(&x.control);
    case RTC_SETTINGS: return reinterpret_cast<uint8_t*>(x.settings);
    case RTC_START_VALUE: return reinterpret_cast<uint8_t*>(&x.startValue);
    case RTC_END_VALUE: return reinterpret_cast<uint8_t*>(&x.endValue);
    default: return reinterpret_cast<uint8_t*>(&x.status);
  }
}

// The panel clock in Gregorian seconds since 2000 from the clock words MainTask keeps.
uint32_t ClockSecs() {
  const uint32_t s = ReadSysWord(SW_SECOND), m = ReadSysWord(SW_MINUTE), h = ReadSysWord(SW_HOUR);
  // The day and month words count from 0, the date functions from 1.
  const uint32_t day = ReadSysWord(SW_DAY0) + 1u, month = ReadSysWord(SW_MONTH0) + 1u, year = ReadSysWord(SW_YEAR);
  if (GetCalendarFlag() == 0) return DateTime2SecsGreg(2000 + year, month, day, h, m, s);
  const uint32_t hijri = DateTime2Secs(s, m, h, day, month, year);
  constexpr uint32_t kShift = HIJRI_EPOCH_DAYS_BEFORE_GREG * 86400u;
  // The shift moves the result to the Gregorian epoch. An earlier date gives 0, since the unsigned
  // difference would wrap to a huge time.
  return hijri >= kShift ? hijri - kShift : 0;
}

uint32_t NowOfDay() {
  // Seconds since midnight: 07:30:15 gives 27015.
  return uint32_t(ReadSysWord(SW_HOUR)) * 3600 + uint32_t(ReadSysWord(SW_MINUTE)) * 60 + ReadSysWord(SW_SECOND);
}

// The end is exclusive: a window of 28800 to 61200 is open at 61199 and closed at 61200. With
// start at or after end nothing matches, so a window across midnight needs the span form.
bool InWindow(const uint8_t* rec, size_t startAt, size_t endAt, uint32_t now) {
  return Get32(rec, startAt) <= now && now < Get32(rec, endAt);
}

// Must follow a change of the hour, minute and second bytes, because IsRecTabActive compares these
// derived seconds and not the bytes.
void ComputeDaySecs(uint8_t* rec) {
  Put32(rec, rtrec::kStartSec, DaySecs(rec + rtrec::kStartH));
  Put32(rec, rtrec::kEndSec, DaySecs(rec + rtrec::kEndH));
}

// The weekday number of a mask: 0x14 gives 2. An empty mask gives 0, the same as bit 0.
uint8_t LowestBit(uint8_t mask) {
  for (uint8_t b = 0; b < 8; ++b)
    if (mask & (1u << b)) return b;
  return 0;
}

// Weekday 3 gives 0x08. A number of 8 or more gives an empty mask, which matches no day.
uint8_t DayMask(uint16_t weekday) { return weekday < 8 ? static_cast<uint8_t>(1u << weekday) : 0; }

// In a date schedule kMask holds the day of the month, not weekday bits.
bool IsToday(const uint8_t* rec) {
  return rec[rtrec::kMask] == ReadSysWord(SW_DAY0) + 1u && rec[rtrec::kMonth] == ReadSysWord(SW_MONTH0) + 1u;
}

// dataType is raised before sending because a request on panel memory completes inside SendPlain,
// and OnRecTabStatus clears it there. Raised afterwards, it would stay set. Result 4 marks a
// status write that was refused or failed.
void WriteRecTabStatus(int i, uint16_t status) {
  Entry& x = T().e[i];
  x.status = status;
  RecTabCmd& c = x.cmd[RTC_STATUS];
  c.st.dataType = 1;
  if (!SendPlain(c)) {
    c.st.dataType = 0;
    SetResult(i, 4);
  }
}

// Same order as in WriteRecTabStatus: raise dataType, then send. Result 2 marks a settings read
// that was refused or failed.
void ReadRecTabSettings(int i) {
  RecTabCmd& c = T().e[i].cmd[RTC_SETTINGS];
  c.st.dataType = 1;
  if (!SendPlain(c)) {
    c.st.dataType = 0;
    SetResult(i, 2);
  }
}

bool Failed(const RecTabCmd* c) { return c->st.status >= REQ_STATUS_FAILED; }

}  // namespace

Table& T() { return gTable; }

void PostChanged() {
  MsgQueueBlk* const* queues = KernelServices.msgQueues;
  if (queues && queues[PANEL_TASK_ID] && KernelServices.postMsg) KernelServices.postMsg(queues[PANEL_TASK_ID], gChangedMsg);
}

// The message goes out only on a real change, so a repeated call with the same state does not fill
// PanelTask's queue.
void SetState(int i, uint8_t state) {
  uint8_t* rec = T().e[i].rec;
  if (rec[rtrec::kState] == state) return;
  rec[rtrec::kState] = state;
  PostChanged();
}
void SetResult(int i, uint8_t result) {
  uint8_t* rec = T().e[i].rec;
  if (rec[rtrec::kResult] == result) return;
  rec[rtrec::kResult] = result;
  PostChanged();
}
void SetStateResult(int i, uint8_t state, uint8_t result) {
  SetState(i, state);
  SetResult(i, result);
}

// A sub outside the seven falls back to the enable capacity: CheckRecTabSpecialDay sends the
// enable command under RTC_DAY_ENABLE, which still fills the one enable buffer.
size_t Room(const RecTabCmd& c) { return c.sub < 7 ? kCapacity[c.sub] : kCapacity[RTC_ENABLE]; }

int ExecLocal(RecTabCmd& c) {
  const int ok = ExecLocalDeviceRequestIn(&c, Room(c));
  c.st.status = ok ? REQ_STATUS_OK : REQ_STATUS_FAILED;
  return ok;
}

// Returns 0 when there is no descriptor or the router refuses, and then the caller must undo its
// mark. For link 0 the request runs at once and its completion handler has finished before the
// return. That path returns 1 even if the access failed, as the handler has already seen the
// failed status.
int SendPlain(RecTabCmd& c) {
  if (!c.desc) return 0;
  if (c.desc[dad::kLink] == 0) {
    ExecLocal(c);
    ProcRecTabCmd(&c);
    return 1;
  }
  return RouteRequest(&c, Room(c));
}

}  // namespace rectab

using namespace rectab;

std::recursive_mutex& RecTabLock() { return gLock; }
uint32_t RecTabCount() { return T().count; }
uint8_t* RecTabRecord(uint32_t i) { return i < T().count ? T().e[i].rec : nullptr; }
const uint8_t* RecTabDefinition(uint32_t i) { return i < T().count ? T().e[i].def : nullptr; }
RecTabCmd* RecTabRequest(uint32_t i, unsigned sub) { return i < T().count && sub < 7 ? &T().e[i].cmd[sub] : nullptr; }
uint32_t RecTabOutputValue(uint32_t i) { return i < T().count ? T().e[i].output : 0; }
int RecTabSpecialDay() { return T().special; }
int RecTabEditAllowed() { return T().editAllowed; }
void SetRecTabEditAllowed(int allowed) {
  std::lock_guard<std::recursive_mutex> l(gLock);
  T().editAllowed = allowed;
}

void LoadRecTab(int reset) {
  std::lock_guard<std::recursive_mutex> l(gLock);
  Table& t = T();
  // Emptied first, so an early return leaves a table without schedules and the accessors answer
  // null or 0.
  t.count = 0;
  t.plcCount = t.plcNext = 0;
  uint32_t count = RecordU16(kRecRecTabCount);
  if (count == 0) {
    t.special = 0;
    return;
  }
  // The tables hold 80 schedules; a larger count would run past them.
  if (count > REC_TAB_MAX) count = REC_TAB_MAX;
  ProjectMem& m = CurrentProjectMem();
  const auto* defs = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_REC_TABLE]);
  const kq3::LeView body = m.Body();
  // The definitions must lie whole inside the project body, from the first to the last of count.
  const bool defsFit = defs && defs >= body.data() &&
                       size_t(defs - body.data()) + size_t(count) * REC_TAB_DEF_SIZE <= body.size();
  uint8_t* recs = m.FindPlaced(RecordU32(kRecRecTabRecords), uint64_t(count) * REC_TAB_REC_SIZE);
  if (!defsFit || !recs) {
    t.special = 0;
    WriteEngineRunLog(u"The record table's definitions or records lie outside the project: no schedule runs.");
    return;
  }
  t.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    Entry& x = t.e[i];
    // Clears old descriptors, macro pointers and the remembered control bit, so nothing of the
    // previous project stays behind.
    x = Entry{};
    x.def = defs + size_t(i) * REC_TAB_DEF_SIZE;
    x.rec = recs + size_t(i) * REC_TAB_REC_SIZE;
    uint8_t* rec = x.rec;
    const uint16_t flags = DefFlags(x);
    rec[rtrec::kResult] = 0;
    // Without reset the record keeps its times and its valid bit, and only result and state start
    // anew.
    if (reset) {
      rec[rtrec::kBits] = 0;
      Put16(rec, rtrec::kFlags, flags);
      // Bytes 8 to 27 serve both forms of a record: start and end times, or the periodic year,
      // start, period and last activation. kLast at 24 falls inside the copy and is therefore
      // cleared after it.
      std::memcpy(rec + 8, x.def + rtdef::kInitTimes, 20);
      if (flags & RTF_PERIODIC) Put32(rec, rtrec::kLast, 0);
      if (flags & RTF_WEEKLY) std::memcpy(rec + rtrec::kWeek, x.def + rtdef::kInitWeek, 112);
      // A PLC-controlled schedule gets its times from the device, so it starts valid only if its
      // definition vouches for the initial ones.
      if (!(flags & RTF_PLC) || (flags & RTF_INIT_VALID)) rec[rtrec::kBits] |= rtrec::BIT_VALID;
    }
    rec[rtrec::kState] = 0;
    for (unsigned sub = 0; sub < 7; ++sub) {
      RecTabCmd& c = x.cmd[sub];
      c.index = static_cast<uint8_t>(i);
      c.sub = static_cast<uint8_t>(sub);
      c.data = DataOf(x, sub);
      if ((flags & kPlan[sub].needs) == kPlan[sub].needs) c.desc = x.def + kPlan[sub].descAt;
    }
    if (flags & RTF_PLC) t.plcList[t.plcCount++] = static_cast<uint8_t>(i);
    if (flags & RTF_MASTER) x.output = 255;
    if (x.def[rtdef::kAction] == RTA_MACRO) {
      const uintptr_t base = PtrTable.slot[PPT_IMAGE_BASE];
      for (int k = 0; k < ((flags & RTF_END) ? 2 : 1); ++k) {
        McrBkgReq& q = x.macro[k];
        q.code = MCR_REQ_RECTAB;
        q.number = static_cast<uint8_t>(i);
        // A zero offset means no macro. It must not be added to the image base, which would give a
        // pointer to the image's start.
        const uint32_t off = Get32(x.def, k == 0 ? rtdef::kStartMacro : rtdef::kEndMacro);
        q.macro = off && base ? reinterpret_cast<const uint8_t*>(base + off) : nullptr;
      }
    }
  }
  // A member acts through its master's output; one whose master index names no schedule keeps
  // its own.
  for (uint32_t i = 0; i < count; ++i) {
    Entry& x = t.e[i];
    const uint8_t master = x.def[rtdef::kMaster];
    if ((DefFlags(x) & RTF_MEMBER) && master < count) x.cmd[RTC_OUTPUT].desc = t.e[master].def + rtdef::kOutput;
  }
  // Comes last because it may send enable reads, which need the count and the descriptors set
  // above.
  CheckRecTabSpecialDay();
}

// For a periodic schedule a 1 is an event: the call stores the activation in kLast, so an
// immediate second call answers 0. The other forms just tell whether the present moment lies in
// their window and leave the record alone.
int IsRecTabActive(uint8_t* rec) {
  if (!rec) return 0;
  const uint16_t flags = Get16(rec, rtrec::kFlags);
  if (flags & RTF_PERIODIC) {
    const uint32_t period = Get32(rec, rtrec::kPeriod), start = Get32(rec, rtrec::kPStart);
    // Also keeps the division below from dividing by zero.
    if (period == 0) return 0;
    const uint32_t t = ClockSecs();
    if (t < start) return 0;
    const uint32_t last = Get32(rec, rtrec::kLast);
    // A zero kLast means not yet activated. The first activation is booked at the start time, not
    // at the present time, so later ones stay on the grid.
    if (last == 0) {
      Put32(rec, rtrec::kLast, start);
      return 1;
    }
    // A clock set back before the last activation is below the period too.
    if (t < last || t - last < period) return 0;
    // Rounds down to the grid. With start 1000, period 60 and t 1130, kLast becomes 1000 + 2 * 60
    // = 1120 and the next activation is due at 1180. Periods missed in between give one activation
    // together.
    Put32(rec, rtrec::kLast, start + (t - start) / period * period);
    return 1;
  }
  const uint32_t now = NowOfDay();
  if (flags & RTF_DATE) return T().special && IsToday(rec) && InWindow(rec, rtrec::kStartSec, rtrec::kEndSec, now);
  // A special day silences the weekday schedules. Periodic ones were answered above and go on.
  if (T().special) return 0;
  const uint16_t d = ReadSysWord(SW_WEEKDAY);
  if (flags & RTF_WEEKLY) {
    if (d >= 7) return 0;
    // A day's entry has start and end as three bytes each, then their seconds at 8 and 12. Day 2
    // begins at 28 + 2 * 16 = 60, with its start seconds at 68.
    const size_t at = rtrec::kWeek + size_t(d) * rtrec::kWeekEntry;
    return InWindow(rec, at + 8, at + 12, now);
  }
  // A span runs from a time on one weekday to a time on another. The first and last day test the
  // clock, and the days between are active throughout.
  if (flags & RTF_SPAN) {
    const uint8_t s = rec[rtrec::kSpanStart], e = rec[rtrec::kSpanEnd];
    const bool beforeEnd = now < Get32(rec, rtrec::kEndSec);
    if (d == s) {
      if (now < Get32(rec, rtrec::kStartSec)) return 0;
      // On the start day the span lasts to midnight, unless it also ends that day.
      return d != e ? 1 : beforeEnd;
    }
    if (d == e) return beforeEnd;
    // The span wraps round the week's end: from 5 to 1, days 6 and 0 are active in full.
    if (e < s) return d > s || d < e;
    if (e > s) return d < s ? 0 : d < e;
    return 0;
  }
  return (DayMask(d) & rec[rtrec::kMask]) && InWindow(rec, rtrec::kStartSec, rtrec::kEndSec, now);
}

// Decides whether a date schedule falls on today. One without an enable bit settles it at once.
// Otherwise the enable bits are read and OnRecTabDayEnable sets the flag when a reply allows it.
void CheckRecTabSpecialDay() {
  std::lock_guard<std::recursive_mutex> l(gLock);
  Table& t = T();
  int pending[16];
  int n = 0;
  for (uint32_t i = 0; i < t.count; ++i) {
    Entry& x = t.e[i];
    if (!(RecFlags(x) & RTF_DATE) || !IsToday(x.rec)) continue;
    if (!(DefFlags(x) & RTF_ENABLE)) {
      t.special = 1;
      return;
    }
    if (n < 16) pending[n++] = int(i);
  }
  // Cleared before the reads go out, since a reply from panel memory arrives inside SendPlain and
  // may already set it.
  t.special = 0;
  for (int k = 0; k < n; ++k) {
    RecTabCmd& c = t.e[pending[k]].cmd[RTC_ENABLE];
    // The changed sub steers the reply to OnRecTabDayEnable, which puts it back. If the request is
    // refused no reply comes, so it is put back here.
    c.sub = RTC_DAY_ENABLE;
    if (!SendPlain(c)) c.sub = RTC_ENABLE;
  }
}

// The sub is restored before the status is looked at, so that a failed read also frees the command
// for ordinary enable reads. A value of 0 makes today special.
void OnRecTabDayEnable(RecTabCmd* c) {
  c->sub = RTC_ENABLE;
  if (!Failed(c) && T().e[c->index].enable == 0) T().special = 1;
}

// Takes the operator's entries from the system words that FillSettings laid out for the window.
// Returns 1 when a record was changed. Editing is allowed again first, so leaving with word 89 at
// 0 does not lock the table.
int ApplyRecTabSettings() {
  std::lock_guard<std::recursive_mutex> l(gLock);
  Table& t = T();
  t.editAllowed = 1;
  if (ReadSysWord(89) == 0) return 0;
  // Word 88 is writable by the PLC and macros: an index past the table changes nothing.
  const uint16_t i = ReadSysWord(88);
  if (i >= t.count) return 0;
  Entry& x = t.e[i];
  uint8_t* rec = x.rec;
  const uint16_t flags = DefFlags(x);
  auto w = [](size_t n) { return ReadSysWord(n); };
  auto b = [](size_t n) { return static_cast<uint8_t>(ReadSysWord(n)); };
  if (flags & RTF_WEEKLY) {
    for (size_t d = 0; d < 7; ++d) {
      uint8_t* e = rec + rtrec::kWeek + d * rtrec::kWeekEntry;
      // Six words per day starting at 106, so day 2 begins at word 118.
      for (size_t k = 0; k < 6; ++k) e[k] = b(106 + 6 * d + k);
      Put32(e, 8, DaySecs(e));
      Put32(e, 12, DaySecs(e + 3));
    }
  } else if (flags & RTF_PERIODIC) {
    Put16(rec, rtrec::kYear, w(91));
    for (size_t k = 0; k < 5; ++k) rec[10 + k] = b(92 + k);
    // Days, hours, minutes and seconds: 1, 2, 3 and 4 give 93784 seconds.
    const uint32_t period = ((uint32_t(w(97)) * 24 + w(98)) * 60 + w(99)) * 60 + w(100);
    Put32(rec, rtrec::kPeriod, period);
    Put32(rec, rtrec::kPStart, DateTime2SecsGreg(w(91), w(92), w(93), w(94), w(95), w(96)));
    // Forgets the old activations, so the next check at or after the new start fires and counts
    // from there.
    Put32(rec, rtrec::kLast, 0);
  } else {
    for (size_t k = 0; k < 3; ++k) {
      rec[rtrec::kStartH + k] = b(94 + k);
      rec[rtrec::kEndH + k] = b(97 + k);
    }
    ComputeDaySecs(rec);
    uint16_t rf = Get16(rec, rtrec::kFlags);
    if (flags & RTF_DATE) {
      rec[rtrec::kMonth] = b(91);
      rec[rtrec::kMask] = b(92);
      CheckRecTabSpecialDay();
    } else if (w(93) & 1) {
      rf |= RTF_SPAN;
      rec[rtrec::kSpanStart] = b(100);
      rec[rtrec::kSpanEnd] = b(101);
      // The masks are kept beside the day numbers because the display derives the day names from
      // them, while IsRecTabActive uses the numbers.
      rec[rtrec::kMask] = DayMask(w(100));
      rec[rtrec::kEndMask] = DayMask(w(101));
    } else {
      rf &= ~RTF_SPAN;
      rec[rtrec::kMask] = b(102);
    }
    Put16(rec, rtrec::kFlags, rf);
  }
  rec[rtrec::kBits] |= rtrec::BIT_VALID;
  return 1;
}

void ReadRecTabControl(int i) {
  std::lock_guard<std::recursive_mutex> l(gLock);
  RecTabCmd& c = T().e[i].cmd[RTC_CONTROL];
  c.st.dataType = 1;
  if (!SendPlain(c)) {
    c.st.dataType = 0;
    SetResult(i, 1);
  }
  PostChanged();
}

// One step of the handshake with the PLC, driven by changes of control bit 0. A rise reads the
// settings, whose handler answers with status 1 or 3. A fall writes status 0. An unchanged bit
// does nothing, so a bit held on does not read the settings again.
void OnRecTabControl(RecTabCmd* c) {
  const int i = c->index;
  Entry& x = T().e[i];
  c->st.dataType = 0;
  if (Failed(c)) {
    SetResult(i, 1);
  } else if (const uint16_t bit = x.control & 1; bit != x.lastBit) {
    // The control read itself succeeded; what the settings read or status write then finds
    // (done at once on panel memory) stays in the result.
    x.lastBit = bit;
    SetResult(i, 0);
    if (bit)
      ReadRecTabSettings(i);
    else
      WriteRecTabStatus(i, 0);
  }
  PostChanged();
}

// Word 1 is the month in the high byte and the day in the low byte for a date, otherwise the start
// day's mask. Words 2 to 4 are the start time and 6 to 8 the end time.
int CheckRecTabSettings(int i, const uint16_t w[10]) {
  const uint16_t flags = RecFlags(T().e[i]);
  const uint32_t start = uint32_t(w[2]) * 3600 + uint32_t(w[3]) * 60 + w[4];
  const uint32_t end = uint32_t(w[6]) * 3600 + uint32_t(w[7]) * 60 + w[8];
  if (flags & RTF_DATE) {
    // February gets 29 days because no year comes with the date: 0x021D passes and 0x021E is
    // rejected.
    static constexpr uint8_t kGreg[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned month = w[1] >> 8, day = w[1] & 0xFF;
    if (month < 1 || month > 12) return 0;
    const unsigned len = GetCalendarFlag() ? (month <= 6 ? 31u : 30u) : kGreg[month - 1];
    if (day < 1 || day > len) return 0;
    return start < end;
  }
  // Between different days the end may be earlier in the day than the start. Within one day it
  // must be later.
  if ((flags & RTF_SPAN) && w[1] != w[5]) return 1;
  return start < end;
}

void OnRecTabSettings(RecTabCmd* c) {
  const int i = c->index;
  Entry& x = T().e[i];
  uint8_t* rec = x.rec;
  c->st.dataType = 0;
  // Status 3 goes back for a failed read, for rejected settings and for a periodic schedule. Only
  // settings taken into the record change it to 1.
  uint16_t status = 3;
  if (Failed(c)) {
    SetResult(i, 2);
  } else if (!CheckRecTabSettings(i, x.settings)) {
    SetResult(i, 3);
  } else if (!(RecFlags(x) & RTF_PERIODIC)) {
    const uint16_t* w = x.settings;
    rec[rtrec::kLastW0] = static_cast<uint8_t>(w[0]);
    for (size_t k = 0; k < 3; ++k) {
      rec[rtrec::kStartH + k] = static_cast<uint8_t>(w[2 + k]);
      rec[rtrec::kEndH + k] = static_cast<uint8_t>(w[6 + k]);
    }
    ComputeDaySecs(rec);
    rec[rtrec::kBits] |= rtrec::BIT_VALID;
    uint16_t rf = RecFlags(x);
    if (rf & RTF_DATE) {
      rec[rtrec::kMask] = static_cast<uint8_t>(w[1]);
      rec[rtrec::kMonth] = static_cast<uint8_t>(w[1] >> 8);
      CheckRecTabSpecialDay();
    } else if (w[0] & 1) {
      rf |= RTF_SPAN;
      rec[rtrec::kMask] = static_cast<uint8_t>(w[1]);
      rec[rtrec::kEndMask] = static_cast<uint8_t>(w[5]);
      // The device sends days as masks. The numbers IsRecTabActive compares are derived here and
      // must change together with them.
      rec[rtrec::kSpanStart] = LowestBit(rec[rtrec::kMask]);
      rec[rtrec::kSpanEnd] = LowestBit(rec[rtrec::kEndMask]);
    } else {
      rf &= ~RTF_SPAN;
      rec[rtrec::kMask] = static_cast<uint8_t>(w[1]);
    }
    Put16(rec, rtrec::kFlags, rf);
    SetResult(i, 0);
    status = 1;
  }
  // Sent after the record is complete, so the PLC sees status 1 only once the new times are in
  // force.
  WriteRecTabStatus(i, status);
  PostChanged();
}

// A status write that went through keeps what the settings step found (3 for rejected
// settings stays shown).
void OnRecTabStatus(RecTabCmd* c) {
  c->st.dataType = 0;
  if (Failed(c)) SetResult(c->index, 4);
  PostChanged();
}

// Entry point for completed requests, called by SendPlain for panel memory. It takes the lock
// itself, so the handlers below run with it held.
void ProcRecTabCmd(void* rec) {
  if (!rec) return;
  std::lock_guard<std::recursive_mutex> l(gLock);
  auto* c = static_cast<RecTabCmd*>(rec);
  Table& t = T();
  // Only our own records: the index picks the schedule, the record must be one of its own.
  const uint32_t i = c->index;
  // The address is checked against the schedule's own seven commands before the sub is used,
  // because the handlers index the table without further checks.
  if (i >= t.count || c < t.e[i].cmd || c >= t.e[i].cmd + 7) return;
  switch (c->sub) {
    case RTC_OUTPUT: OnRecTabOutput(c); break;
    case RTC_ENABLE: OnRecTabEnable(c); break;
    case RTC_CONTROL: OnRecTabControl(c); break;
    case RTC_SETTINGS: OnRecTabSettings(c); break;
    case RTC_START_VALUE: OnRecTabStartValue(c); break;
    case RTC_END_VALUE: OnRecTabEndValue(c); break;
    case RTC_STATUS: OnRecTabStatus(c); break;
    case RTC_DAY_ENABLE: OnRecTabDayEnable(c); break;
    default: break;
  }
}
