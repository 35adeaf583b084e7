// The scheduled log exports: the period boundaries on the panel clock, the due marks of each
// log and the hand-over of one due export every third second as the single panel action.
#include "engine/logging/log_export_sched.h"

#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/plc_ctrl.h"
#include "engine/core/project_tables.h"
#include "engine/core/rcp_memory.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/file_action_rec.h"
#include "engine/logging/op_log.h"
#include "log_records.h"
#include "msg_id.h"

namespace {

// The export settings of the alarm log in the AlarmBlock.
namespace alarmexp {
constexpr size_t kStampKind = 6, kPeriod = 26, kTextFormat = 27, kFileName = 28, kPathSource = 480, kOptions = 528;
}
// System settings: the scheduled file action.
constexpr size_t kSsExportEnable = 226, kSsExportPeriod = 227, kSsExportText = 336;

constexpr uint32_t kNoCode = 255;

// Six scheduled-export option bits from a log's own option bits (0 where a log has none).
struct OptionMap {
  uint16_t bit[6];
};
constexpr OptionMap kDlOptions{{0x0008, 0x0800, 0x1000, 0, 0x2000, 0x8000}};
constexpr OptionMap kAlarmOptions{{0x0010, 0x0020, 0x0040, 0x0080, 0x0200, 0x0400}};
constexpr OptionMap kOpOptions{{0x10, 0x20, 0x40, 0x08, 0x80, 0}};

uint8_t MapOptions(const OptionMap& m, uint16_t own) {
  uint8_t r = 0;
  for (unsigned i = 0; i < 6; ++i)
    if (m.bit[i] && (own & m.bit[i])) r = uint8_t(r | (1u << i));
  return r;
}

uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint8_t gSysExportState = 0;
std::atomic<const uint8_t*> gSysExportFlag{nullptr};

// The name read from panel memory: 128 bytes plus its length.
char gNameBuf[128];
uint8_t gNameLen = 0;

// Each logger's export settings record for the file side's period files: storage, daily-file
// flag, stamp kind, the logger's name text and the file format.
uint8_t gDlExportSet[DL_MAX_LOGGERS][48];
// The record the next post hands over (set just before it, taken by it).
const uint8_t* gNextSettings = nullptr;

const uint8_t* DlExportSettings(uint32_t slot, const uint8_t* def, uint16_t own, uint16_t kind) {
  uint8_t* set = gDlExportSet[slot];
  std::memset(set, 0, 48);
  set[dlrec::exportset::kStorage] = (own & 0x2000) ? dlrec::exportset::kStorageDefaultFolder : 0;
  set[dlrec::exportset::kFlags] = (own & dlrec::def::kOptDailyFile) ? 1 : 0;
  set[dlrec::exportset::kDateFormat] = def[dlrec::def::kStampKind];
  std::memcpy(set + dlrec::exportset::kName, def, 4);  // the logger's name
  set[dlrec::exportset::kFileFormat] = kind == 15 ? 2 : (def[dlrec::def::kExportFormat] ? 1 : 0);
  return set;
}

// Hand-over order: loggers 0..n-1, then the alarm log, the operation log and the system file
// action. The search starts after the slot handed over last, so a log whose export keeps
// failing (and comes due again three seconds later) cannot hold back the others.
enum : uint32_t { kSlotAlarm = DL_MAX_LOGGERS, kSlotOp, kSlotSys, kSlotCount };
uint32_t gLastSlot = kSlotCount - 1;

const uint8_t* AlarmBlock() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_ALARM_DEFS]); }
const uint8_t* SysSettings() { return reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_SYS_SETTINGS]); }

bool AlarmLogExists() { return AlarmLog().ring.on() && AlarmBlock(); }
bool OpLogExists() { return OpLog().ring.on() && OpLog().block; }

uint8_t* RingMarkerByte(uint8_t* hdr) { return hdr ? hdr + logrec::ring::kExportSubSecond : nullptr; }
uint32_t* RingMarker(uint8_t* hdr) {
  return hdr ? reinterpret_cast<uint32_t*>(hdr + logrec::ring::kExportTime) : nullptr;
}

// 0 posted, -1 not posted; slot advances only on success.
int TrySlot(uint32_t slot) {
  if (slot < DL_MAX_LOGGERS) {
    const uint8_t* def = DlDefOf(slot);
    DlRuntime* rt = DlRuntimeOf(slot);
    if (!def || !rt || !rt->state || !DlActive(slot)) return -1;
    if (rt->state[dlrec::state::kExportState] != 1) return -1;
    const uint16_t own = U16(def + dlrec::def::kOptions);
    const uint16_t kind = (own & 0x0040) ? 4 : 15;
    gNextSettings = DlExportSettings(slot, def, own, kind);
    const int r = PostScheduledExport(kind, def[dlrec::def::kId], rt->state + dlrec::state::kExportState,
                                      reinterpret_cast<uint32_t*>(rt->state + dlrec::state::kExportTime),
                                      U32(def + dlrec::def::kExportName), def[dlrec::def::kStampKind],
                                      def[dlrec::def::kExportFormat], def + dlrec::def::kExportPath,
                                      MapOptions(kDlOptions, own), rt->state + dlrec::state::kExportSub);
    if (r == 0) SetDlExportResult(slot, 2, 0, 0);
    return r;
  }
  if (slot == kSlotAlarm) {
    AlarmLogState& a = AlarmLog();
    if (a.exportState != 1 || !AlarmLogExists()) return -1;
    const uint8_t* b = AlarmBlock();
    const int r = PostScheduledExport(5, 0, &a.exportState, RingMarker(a.ring.hdr), U32(b + alarmexp::kFileName),
                                      b[alarmexp::kStampKind], b[alarmexp::kTextFormat], b + alarmexp::kPathSource,
                                      MapOptions(kAlarmOptions, U16(b + alarmexp::kOptions)), RingMarkerByte(a.ring.hdr));
    if (r == 0) a.exportState = 2;
    return r;
  }
  if (slot == kSlotOp) {
    OpLogState& o = OpLog();
    if (o.exportState != 1 || !OpLogExists()) return -1;
    const uint8_t* b = o.block;
    const int r = PostScheduledExport(14, 0, &o.exportState, RingMarker(o.ring.hdr), U32(b + logrec::opblock::kFileName),
                                      b[logrec::opblock::kStampKind], b[logrec::opblock::kExportKind],
                                      b + logrec::opblock::kPathSource,
                                      MapOptions(kOpOptions, b[logrec::opblock::kOptions]), nullptr);
    if (r == 0) o.exportState = 2;
    return r;
  }
  const uint8_t* ss = SysSettings();
  const uint8_t* flag = gSysExportFlag.load(std::memory_order_acquire);
  if (gSysExportState != 1 || !ss || !flag || !*flag) return -1;
  const int r = PostScheduledExport(51, 0, &gSysExportState, nullptr, U32(ss + kSsExportText), 0, 0, nullptr, 0x02,
                                    nullptr);
  if (r == 0) gSysExportState = 2;
  return r;
}

bool SlotDue(uint32_t slot) {
  if (slot < DL_MAX_LOGGERS) {
    DlRuntime* rt = DlRuntimeOf(slot);
    return rt && rt->state && DlActive(slot) && rt->state[dlrec::state::kExportState] == 1;
  }
  if (slot == kSlotAlarm) return AlarmLog().exportState == 1 && AlarmLogExists();
  if (slot == kSlotOp) return OpLog().exportState == 1 && OpLogExists();
  const uint8_t* flag = gSysExportFlag.load(std::memory_order_acquire);
  return gSysExportState == 1 && SysSettings() && flag && *flag;
}

}  // namespace

uint8_t& SysExportState() { return gSysExportState; }
void SetSysExportFlag(const uint8_t* flag) { gSysExportFlag.store(flag, std::memory_order_release); }

void ResetLogExportStates() {
  AlarmLog().exportState = 0;
  OpLogExportState() = 0;
  gSysExportState = 0;
  gLastSlot = kSlotCount - 1;
}

int IsExportPeriodBoundary(uint32_t code, uint32_t stampKind, int dailyFile) {
  uint8_t bcd[3] = {};
  ReadSysBytes(2 * SW_BCD_TIME, bcd, 3);
  const uint8_t second = bcd[0], minute = bcd[1], hour = bcd[2];
  const bool daily = stampKind == 3 && dailyFile;
  if (second == 0x59) {
    // The 23:59:59 call: daily files close their sub-daily periods before midnight.
    const bool subDaily = code <= 2 || (code >= 9 && code <= 13);
    return daily && subDaily ? 1 : 0;
  }
  if (minute != 0) {
    const uint16_t m = ReadSysWord(SW_MINUTE);
    switch (code) {
      case 9: return 1;
      case 10: return m % 5 == 0;
      case 11: return m % 10 == 0;
      case 12: return m % 15 == 0;
      case 13: return minute == 0x30;
      default: return 0;
    }
  }
  if (hour == 0 && daily) return code == 3;
  switch (code) {
    case 0: case 9: case 10: case 11: case 12: case 13: return 1;
    case 1: return hour == 0x00 || hour == 0x08 || hour == 0x16;
    case 2: return hour == 0x00 || hour == 0x12;
    case 3: return hour == 0x00;
    case 4: return hour == 0x08;
    case 5: return hour == 0x12;
    default: return 0;
  }
}

void MarkDlExportsDue() {
  for (uint32_t i = 0; i < DlCount(); ++i) {
    const uint8_t* def = DlDefOf(i);
    DlRuntime* rt = DlRuntimeOf(i);
    if (!def || !rt || !rt->state || !DlActive(i)) continue;
    const uint32_t code = def[dlrec::def::kExportPeriod];
    if (code >= kNoCode) continue;
    const bool daily = U16(def + dlrec::def::kOptions) & dlrec::def::kOptDailyFile;
    if (!IsExportPeriodBoundary(code, def[dlrec::def::kStampKind], daily)) continue;
    if (GetDlNewestStamp(i) > U32(rt->state + dlrec::state::kExportTime)) SetDlExportResult(i, 1, 0, 0);
  }
  if (AlarmLogExists()) {
    const uint8_t* b = AlarmBlock();
    const bool daily = U16(b + alarmexp::kOptions) & 0x0010;
    if (b[alarmexp::kPeriod] < kNoCode && IsExportPeriodBoundary(b[alarmexp::kPeriod], b[alarmexp::kStampKind], daily))
      AlarmLog().exportState = 1;
  }
  if (OpLogExists()) {
    const uint8_t* b = OpLog().block;
    const bool daily = b[logrec::opblock::kOptions] & 0x10;
    if (b[logrec::opblock::kExportPeriod] < kNoCode &&
        IsExportPeriodBoundary(b[logrec::opblock::kExportPeriod], b[logrec::opblock::kStampKind], daily))
      OpLogExportState() = 1;
  }
  if (const uint8_t* ss = SysSettings(); ss && ss[kSsExportEnable] && IsExportPeriodBoundary(ss[kSsExportPeriod], 0, 0))
    gSysExportState = 1;
}

void RunDueLogExport() {
  bool anyDue = false;
  for (uint32_t step = 1; step <= kSlotCount; ++step) {
    const uint32_t slot = (gLastSlot + step) % kSlotCount;
    if (slot < DL_MAX_LOGGERS && slot >= DlCount()) continue;
    if (!SlotDue(slot)) continue;
    anyDue = true;
    if (TrySlot(slot) == 0) gLastSlot = slot;
    return;  // at most one hand-over; a refused one stays due for the next call
  }
  if (!anyDue) PostRcpFileReqsToDll();
}

int PostScheduledExport(uint16_t kind, uint32_t number, uint8_t* state, uint32_t* marker, uint32_t textOffset,
                        uint8_t stampKind, uint8_t textFormat, const uint8_t* pathSource, uint8_t options,
                        uint8_t* markerByte) {
  const uint8_t* settings = gNextSettings;
  gNextSettings = nullptr;
  PanelActionRec& a = PanelAction();
  std::atomic_ref<uint8_t> pending(a.pending);
  if (pending.load(std::memory_order_acquire)) return -1;
  const bool fromMemory = options & 0x04;
  if (fromMemory) {
    std::memset(gNameBuf, 0, sizeof gNameBuf);
    LocalReq q{pathSource, reinterpret_cast<uint8_t*>(gNameBuf), sizeof gNameBuf, nullptr, 0};
    if (!pathSource || !ReadLocalDevice(q)) {
      std::memcpy(gNameBuf, "?", 2);
      gNameLen = 1;
    } else {
      gNameBuf[sizeof gNameBuf - 1] = 0;  // a full buffer ends in its last byte
      gNameLen = uint8_t(std::strlen(gNameBuf));
    }
  }
  a = PanelActionRec{};
  a.id = MSG_PANEL_ACTION;
  a.nameSource = (options & 0x10) ? 2 : 1;
  a.kind = kind;
  a.number = number;
  a.requester = 1;
  a.sinceFlag = options & 0x01;
  a.stampKind = stampKind;
  a.retry = 0;
  a.path = fromMemory ? gNameBuf : nullptr;
  a.exportState = state;
  a.marker = marker;
  a.textOffset = textOffset;
  a.textFormat = textFormat;
  a.options = uint8_t(((options >> 1) & 1) | (((options >> 2) & 1) << 1) | (((options >> 3) & 1) << 2) |
                      (((options >> 5) & 1) << 4));
  a.markerByte = markerByte;
  a.copyArg1 = reinterpret_cast<uintptr_t>(settings);  // a logger's export settings record
  pending.store(1, std::memory_order_release);
  // The kernel's post without a box: a full queue is tried again three seconds later.
  MsgQueueBlk* q = KernelServices.msgQueues ? KernelServices.msgQueues[PANEL_TASK_ID] : nullptr;
  if (q && KernelServices.postMsg && KernelServices.postMsg(q, &a) == KN_POST_STORED) return 0;
  pending.store(0, std::memory_order_release);
  return -1;
}
