// MainTask's tick.
#include "engine/core/main_task_tick.h"

#include <atomic>
#include <cstring>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/msg_post.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/mail_queue.h"
#include "engine/text/panel_time.h"
#include "msg_id.h"
#include "platform/time.h"

namespace {

// Turns each timer tick into MainTask's periodic work. A tick reads the clock, and a changed
// seconds value runs the per-second work, which leads on to the per-minute work when the second is
// 0; the timer's period then decides whether the tick is also a beat or a PLC poll. Results go out
// as system words, as messages to PanelTask and MacroTask, and through a table of replaceable
// functions. Counters and macro records persist between ticks in one shared state, which
// SetUpPeriodicMacros must fill before a macro can run.
MainTickState gTick{};
// Written by PanelTask (reports) and MainTask (replies, retries).
std::atomic<bool> gScrReportRetry{false};
std::atomic<uint16_t> gLastReportedScr{65535};
MainSeamFn gMainSeams[MS_COUNT] = {};

uintptr_t gSecondTickMsg[2] = {MSG_SECOND_TICK, 0};
uintptr_t gRedrawAllMsg[2] = {MSG_REDRAW_ALL, 0};

constexpr size_t SW_OP_TIME_BASE = 830, SW_OP_TIME = 832;
constexpr uint32_t LINK_POLL_FIRST_SECOND = 10;

// Test waves: 1000 sin(18 k), 1000 cos(18 k) and a triangle, one step per second.
constexpr int16_t kSine[20] = {0, 309, 588, 809, 951, 1000, 951, 809, 588, 309,
                               0, -309, -588, -809, -951, -1000, -951, -809, -588, -309};
constexpr int16_t kCosine[20] = {1000, 951, 809, 588, 309, 0, -309, -588, -809, -951,
                                 -1000, -951, -809, -588, -309, 0, 309, 588, 809, 951};
constexpr int16_t kTriangle[20] = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900,
                                   1000, 900, 800, 700, 600, 500, 400, 300, 200, 100};


// Gives 0 when there is no project body. The memcpy avoids assuming that the address is aligned
// for a 32-bit read.
uint32_t RetentiveSize() {
  auto* body = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_BODY]);
  uint32_t v = 0;
  if (body) std::memcpy(&v, body + 3056, 4);
  return v;
}


// Posts entry k when its previous run is no longer in flight; true when posted.
bool RunPeriodic(int k) {
  PeriodicMcrMsg& m = gTick.mcr[k];
  if (m.macro == 0) return false;
  std::atomic_ref<uint8_t> inFlight(m.inFlight);
  if (inFlight.load(std::memory_order_acquire) != 0) return false;
  // Set before the post because MacroTask may run the macro and clear the byte before PostMsg
  // returns; setting it afterwards could block the entry for good.
  inFlight.store(1, std::memory_order_release);
  if (PostMsg(MACRO_TASK_ID, &m)) return true;
  inFlight.store(0, std::memory_order_release);
  return false;
}

// Subtracts the interval instead of zeroing the count, and only after a successful post, so a late
// run does not shift the schedule. With every = 5 and the macro busy until count 7, the post
// leaves 2 and the next run is due 3 units later.
void RunCounted(int k) {
  ++gTick.count[k];
  if (gTick.count[k] >= gTick.every[k] && RunPeriodic(k)) gTick.count[k] -= gTick.every[k];
}

void RunPerKind(PeriodicKind kind) {
  for (int k = 0; k < 4; ++k)
    if (gTick.kind[k] == kind) RunPeriodic(k);
}

void OnNewMinute() {
  ReadRtcDate();
  CallMainSeam(MS_PERIODIC_LOG_WORK);
  // The minute counter advances only while the enable byte is set, because && stops before the
  // increment.
  if (Sys8(1538) && ++gTick.clockWriteMinutes >= Sys8(1539)) {
    CallMainSeam(MS_SEND_CLOCK_WRITE);
    gTick.clockWriteMinutes = 0;
  }
  if (Sys8(1598) && ++gTick.clockReadMinutes >= Sys8(1599)) {
    CallMainSeam(MS_SEND_CLOCK_READ);
    gTick.clockReadMinutes = 0;
  }
  uint16_t minute = ReadSysWord(SW_MINUTE), hour = ReadSysWord(SW_HOUR);
  if (gTick.kind[2] == PERIODIC_COUNTED && minute != gTick.lastMinute) {
    gTick.lastMinute = minute;
    RunCounted(2);
  }
  if (gTick.kind[3] == PERIODIC_COUNTED && hour != gTick.lastHour) {
    gTick.lastHour = hour;
    RunCounted(3);
  }
  uint32_t base = ReadSysWord32(SW_OP_TIME_BASE);
  // Replaces the value that OnNewSecond counts up by one with the real clock difference, so missed
  // seconds are made good once a minute.
  if (CallMainSeam(MS_OP_TIME_ENABLED) && base != 0) WriteSysWord32(SW_OP_TIME, GetRtcSeconds() - base);
  uint16_t folderMode = Sys16(220);
  // Both modes act at 00:00; mode 3 also needs SW_DAY0 to be 0.
  if (minute == 0 && hour == 0 && (folderMode == 2 || (folderMode == 3 && ReadSysWord(SW_DAY0) == 0)))
    CallMainSeam(MS_REQUEST_STORAGE_FOLDER);
  if (auto save = MainTaskCfg.words.saveNvData) {
    // Never a half-done log append in the copy: appends hold these locks.
    LockAlarmLog();
    LockOpLog();
    LockAllDataLoggers();
    save(0, RetentiveSize());
    UnlockAllDataLoggers();
    UnlockOpLog();
    UnlockAlarmLog();
  }
}

void LinkStatusPoll() {
  auto entries = static_cast<uint32_t>(CallMainSeam(MS_LINK_POLL_COUNT));
  if (entries == 0) return;
  // The counter returns to 0 only after a successful send, so once it reaches 10 a busy record or
  // failed send is tried again every second.
  if (++gTick.linkPollSeconds < LINK_POLL_FIRST_SECOND) return;
  ReqSlot& m = LinkPollRecord();
  std::atomic_ref<uint8_t> out(m.st.dataType);
  if (out.load(std::memory_order_acquire)) return;
  // The modulo keeps the entry in range even if the number of entries has shrunk since the cursor
  // was set.
  auto offset = static_cast<uintptr_t>(CallMainSeam(MS_LINK_POLL_OFFSET, nullptr, gTick.linkPollCursor % entries));
  m.desc = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE] + offset);
  m.data = m.inlineData;
  m.fl.dataSize = REQ_INLINE_DATA;
  m.st.status = 0;
  out.store(1, std::memory_order_release);
  if (CallMainSeam(MS_SEND_LINK_REQUEST, &m, REQ_INLINE_DATA))
    gTick.linkPollSeconds = 0;
  else
    out.store(0, std::memory_order_release);  // not out: the next second tries again
}

void OnNewSecond() {
  // Must come first: the second, minute and hour words read further down come from this
  // conversion.
  ClockBcdToWords();
  PostMsg(PANEL_TASK_ID, gSecondTickMsg);
  WriteSysWord32(SW_SECONDS, ReadSysWord32(SW_SECONDS) + 1);
  uint16_t wave = static_cast<uint16_t>((ReadSysWord(SW_WAVE_INDEX) + 1) % 20);
  WriteSysWord(SW_WAVE_INDEX, wave);
  // Negative samples are stored as two's complement, so -309 becomes 65227.
  WriteSysWord(SW_WAVES, static_cast<uint16_t>(kSine[wave]));
  WriteSysWord(SW_WAVES + 1, static_cast<uint16_t>(kCosine[wave]));
  WriteSysWord(SW_WAVES + 2, static_cast<uint16_t>(kTriangle[wave]));
  WriteSysWord32(SW_OP_TIME, ReadSysWord32(SW_OP_TIME) + 1);
  RunPerKind(PERIODIC_SECOND);
  if (gTick.kind[1] == PERIODIC_COUNTED) RunCounted(1);
  // Either branch does the periodic log work once per second; on a new minute it runs after the
  // date has been read again.
  if (ReadSysWord(SW_SECOND) == 0)
    OnNewMinute();
  else
    CallMainSeam(MS_PERIODIC_LOG_WORK);
  LinkStatusPoll();
  if (gScrReportRetry.load()) ReportScreenNumber(gLastReportedScr.load());
  if (MailSettingsMark() == mailset::kMarkConfigured) ServiceMailQueue();
}

}  // namespace

MainTickState& MainTick() { return gTick; }

ReqSlot& LinkPollRecord() {
  static ReqSlot poll{MSG_OBJ_EVENT};
  return poll;
}

void SetMainSeam(MainSeam which, MainSeamFn fn) {
  if (which >= 0 && which < MS_COUNT) gMainSeams[which] = fn;
}

void SetMainSeam(MainSeamFn fn) {
  for (MainSeamFn& f : gMainSeams) f = fn;
}

intptr_t CallMainSeam(MainSeam which, void* rec, intptr_t a, intptr_t b) {
  const MainSeamFn f = which >= 0 && which < MS_COUNT ? gMainSeams[which] : nullptr;
  return f ? f(which, rec, a, b) : 0;
}

void SetUpPeriodicMacros() {
  constexpr size_t kKindByte[4] = {158, 174, 190, 206};
  auto image = static_cast<uintptr_t>(PtrTable.slot[PPT_IMAGE_BASE]);
  for (int k = 0; k < 4; ++k) {
    PeriodicMcrMsg& m = gTick.mcr[k];
    // Resets the whole record, in-flight byte included, so this must not run while MacroTask still
    // holds it.
    m = PeriodicMcrMsg{MSG_PERIODIC_MCR, static_cast<uint8_t>(k), 0, 0, 0};
    uint32_t offset = Sys32(kKindByte[k] + 2);
    m.macro = offset ? image + offset : 0;
    uint8_t kind = Sys8(kKindByte[k]);
    gTick.count[k] = 0;
    gTick.every[k] = kind <= 1 ? 1 : kind;
    // The same byte means different things per entry. A value of 10 gives every 10 seconds in
    // entry 1, 10 minute changes in entry 2 and 10 hour changes in entry 3, but plain once per
    // second in entry 0.
    switch (k) {
      case 0: gTick.kind[k] = kind == 5 ? PERIODIC_BEAT : PERIODIC_SECOND; break;
      case 1: gTick.kind[k] = kind == 255 ? PERIODIC_BEAT : kind <= 1 ? PERIODIC_SECOND : PERIODIC_COUNTED; break;
      default:
        gTick.kind[k] = kind == 255 ? PERIODIC_BEAT : kind == 254 ? PERIODIC_SECOND : PERIODIC_COUNTED;
        if (kind == 0) gTick.every[k] = 1;
        break;
    }
    if (m.macro == 0) gTick.kind[k] = PERIODIC_NONE;
  }
  // Starting from the current minute and hour keeps the first tick from counting a change that did
  // not happen.
  gTick.lastMinute = ReadSysWord(SW_MINUTE);
  gTick.lastHour = ReadSysWord(SW_HOUR);
}

void RereadPanelClock() {
  ReadRtcTime();
  ReadRtcDate();
  WriteSysWord32(SW_OP_TIME_BASE, GetRtcSeconds());
  WriteSysWord32(SW_OP_TIME, 0);
}

int ReportScreenNumber(uint16_t scr) {
  // Stored before anything can fail, so a retry from the tick sends the newest screen number.
  gLastReportedScr.store(scr);
  uint8_t layout = Sys8(385);
  int reg = layout == 0 ? 3 : 0;
  // A disabled register counts as success, as there is nothing to send.
  if (!SysRegEnabled(reg)) return 1;
  uint16_t value = scr;
  if (layout >= 2) {
    value = 0;
    // Packs the last four decimal digits as BCD, lowest digit first: 12345 is cut to 2345 and
    // becomes 0x2345.
    for (int shift = 0, n = scr % 10000; shift < 16; shift += 4, n /= 10) value |= static_cast<uint16_t>((n % 10) << shift);
  }
  int r = static_cast<int>(CallMainSeam(MS_SET_SYS_REG, nullptr, reg, value));
  gScrReportRetry.store(r == 0);
  return r;
}

void SetScrReportRetry() { gScrReportRetry.store(true); }
bool ScrReportRetry() { return gScrReportRetry.load(); }

void ProcTickMsg_MainTsk(TimeCtrlBlk* timer) {
  ReadRtcTime();
  uint8_t sec = ReadSysByte(2 * SW_BCD_TIME);
  // Tests for a difference, not an increase, so a clock set backwards still starts a new second.
  // The first tick always counts as one.
  bool newSecond = !gTick.haveSecond || sec != gTick.lastSecondBcd;
  gTick.haveSecond = true;
  gTick.lastSecondBcd = sec;
  if (newSecond) OnNewSecond();

  TickStartupPicture();

  bool pc = CallMainSeam(MS_PLC_POLL_EXISTS) != 0;
  uint8_t r = Sys8(386);
  bool beat = false, poll = false;
  switch (timer->period) {
    case 500:
      beat = true;
      poll = newSecond || r == 1;
      break;
    case 250:
      poll = true;
      // Every second 250 ms tick is a beat, which gives the half-second rhythm.
      beat = (++gTick.phase & 1) != 0;
      break;
    case 100:
      if (newSecond) {
        WriteSysWord(SW_TENTHS, 0);
        gTick.tenths = 1;
        beat = poll = true;
      } else {
        WriteSysWord(SW_TENTHS, static_cast<uint16_t>(gTick.tenths));
        ++gTick.tenths;
        // The counter has already moved on, so 5 is the fourth tick after the new second, about
        // 400 ms in. With r == 2 the polls fall at about 0, 200, 400 and 700 ms.
        beat = gTick.tenths == 5;
        poll = (r == 1 && gTick.tenths == 5) || (r == 2 && (gTick.tenths == 3 || gTick.tenths == 5 || gTick.tenths == 8));
      }
      // Limits this work to ten ticks per clock second; extra ticks before the seconds value
      // changes skip it.
      if (gTick.tenths <= 10) {
        CallMainSeam(MS_TICK_COND_TRIGGERS);
        CallMainSeam(MS_TICK_DATA_LOGGERS_MODE3);
        CallMainSeam(MS_SCAN_ALARMS_TIMED);
      }
      break;
    default:
      break;
  }
  if (beat) {
    WriteSysWord32(SW_BEATS, ReadSysWord32(SW_BEATS) + 1);
    RunPerKind(PERIODIC_BEAT);
    // On a new second PanelTask has already been sent the second tick, so no redraw message is
    // added.
    if (!newSecond) PostMsg(PANEL_TASK_ID, gRedrawAllMsg);
  }
  if (poll && pc) CallMainSeam(MS_SEND_PLC_POLL);
  // Cleared last, with release order, so a reader that acquires the 0 also sees all the work of
  // this tick.
  std::atomic_ref<uint8_t>(timer->pending).store(0, std::memory_order_release);
}
