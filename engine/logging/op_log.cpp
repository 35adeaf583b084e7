#include "engine/logging/op_log.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/main_task.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/scr_records.h"
#include "engine/core/sys_area.h"
#include "engine/logging/data_sets.h"
#include "engine/text/panel_time.h"
#include "engine/text/panel_time_bcd.h"
#include "log_records.h"
#include "req_slot.h"

namespace {

OpLogState gOp;

constexpr uint16_t kOpLogSource = 64;
constexpr uint32_t kEvNewRecords = 101, kEvCleared = 102;
constexpr size_t SW_LAST_START = 830, SW_RUN_SECONDS = 832;


struct OpLogGuard {
  OpLogGuard() { LockOpLog(); }
  ~OpLogGuard() { UnlockOpLog(); }
};

// One record at the write index, under the lock; to FRAM with its header as one step.
void Append(uint32_t time, const uint8_t bcdTime[3], const uint8_t bcdDate[3], uint16_t screen, uint16_t object,
            uint32_t length, const void* data, uint8_t kind) {
  LogRing& r = gOp.ring;
  const auto n = static_cast<uint8_t>(std::min<uint32_t>(length, logrec::oplog::kDataMax));
  OpLogGuard guard;
  uint8_t* rec = r.Next();
  LogPut32(rec + logrec::oplog::kTime, time);
  std::memcpy(rec + logrec::oplog::kBcdTime, bcdTime, 3);
  std::memcpy(rec + logrec::oplog::kBcdDate, bcdDate, 3);
  rec[logrec::oplog::kLength] = n;
  rec[logrec::oplog::kKind] = kind;
  std::memcpy(rec + logrec::oplog::kScreen, &screen, 2);
  std::memcpy(rec + logrec::oplog::kObject, &object, 2);
  if (n && data) std::memcpy(rec + logrec::oplog::kData, data, n);
  r.Advance();
  r.Seal();
  MirrorRingStep(r, rec, r.recSize);
}

const uint8_t* ImageAddr(uint64_t off, uint64_t n) {
  const auto* body = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_BODY]);
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!body || !base || base < body) return nullptr;
  const uint64_t at = uint64_t(base - body) + off;
  return CurrentProjectMem().Body().Has(at, n) ? body + at : nullptr;
}

uint32_t RecTime(const uint8_t* src, int32_t i) {
  const uint8_t* rec = GetOpLogRecPtr(src, static_cast<uint32_t>(i));
  return rec ? LogGet32(rec + logrec::oplog::kTime) : 0;
}

}  // namespace

OpLogState& OpLog() { return gOp; }
uint8_t& OpLogExportState() { return gOp.exportState; }

void InitOpLogger(int clear) {
  gOp.ring = LogRing{};
  gOp.block = nullptr;
  const auto* blk = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_OP_LOG_SETTINGS]);
  const auto* body = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_BODY]);
  if (RecordU8(logrec::kRecOpLogEnable) == 0 || !blk || !body || blk < body ||
      !CurrentProjectMem().Body().Has(uint64_t(blk - body), logrec::opblock::kSize))
    return;
  const kq3::LeView b(blk, logrec::opblock::kSize);
  if (!PlaceLogRing(&gOp.ring, b.U32(logrec::opblock::kHeader).value_or(0), b.U32(logrec::opblock::kRecords).value_or(0),
                    b.U16(logrec::opblock::kCapacity).value_or(0), logrec::oplog::kSize, u"operation log"))
    return;
  gOp.block = blk;
  gOp.exportState = 0;
  const bool empty = RingNeedsEmptying(gOp.ring, clear, u"operation", u"InitOpLogger");
  if (empty) {
    OpLogGuard guard;
    gOp.ring.Clear();
    MirrorRingHeader(gOp.ring);
  }
}

void LogOpStartEvents(int clearStart) {
  const uint8_t options = gOp.block ? gOp.block[logrec::opblock::kOptions] : 0;
  if (gOp.ring.on() && (options & logrec::opblock::kOptLogPowerOff) && !clearStart && ReadSysWord32(SW_LAST_START) != 0)
    LogOperationEvent(logrec::oplog::kSrcPowerOff, 0);
  WriteSysWord32(SW_LAST_START, GetRtcSeconds());
  if (gOp.ring.on() && (options & logrec::opblock::kOptLogStart)) LogOperationEvent(logrec::oplog::kSrcStart, 1);
  WriteSysWord32(SW_RUN_SECONDS, 0);
}

void LogOperation(uint16_t screen, uint16_t object, uint32_t length, const void* data, uint8_t kind) {
  if (!gOp.ring.on()) return;
  uint8_t t[3], d[3];
  ReadSysBytes(2 * SW_BCD_TIME, t, 3);
  ReadSysBytes(2 * SW_BCD_DATE, d, 3);
  Append(GetRtcSeconds(), t, d, screen, object, length, data, kind);
  BroadcastObjUpdate(kOpLogSource, kEvNewRecords);
}

void LogOperationEvent(uint16_t object, int now) {
  if (!gOp.ring.on()) return;
  const uint32_t start = ReadSysWord32(SW_LAST_START);
  uint8_t t[3], d[3];
  uint32_t time = start;
  if (now) {
    ReadSysBytes(2 * SW_BCD_TIME, t, 3);
    ReadSysBytes(2 * SW_BCD_DATE, d, 3);
  } else {
    time = start + ReadSysWord32(SW_RUN_SECONDS);
    const uint32_t bt = SecondsToBcdTime(time), bd = SecondsToDate(time);
    std::memcpy(t, &bt, 3);
    std::memcpy(d, &bd, 3);
  }
  Append(time, t, d, logrec::oplog::kBuiltinScreen, object, 0, nullptr, logrec::oplog::kKindCountedText);
}

void LogOperation_Words8(void* req) {
  const auto* r = static_cast<const ReqSlot*>(req);
  if (!r || !(r->fl.flags & 0x01)) return;
  // The counted 16-bit text "(C_ERR)": count 7, then the characters and room for the end.
  uint8_t data[16] = {};
  const char text[] = "(C_ERR)";
  data[0] = 7;
  for (size_t i = 0; i < 7; ++i) data[2 + 2 * i] = static_cast<uint8_t>(text[i]);
  LogOperation(r->obj.screen, r->obj.objIndex, sizeof data, data, logrec::oplog::kKindCountedText);
}

void ClearOpLog() {
  InitOpLogger(1);
  BroadcastObjUpdate(kOpLogSource, kEvCleared);
}

const uint8_t* GetOpRecSourcePtr(const uint8_t* rec) {
  if (!rec || !gOp.block) return nullptr;
  uint16_t screen, object;
  std::memcpy(&screen, rec + logrec::oplog::kScreen, 2);
  std::memcpy(&object, rec + logrec::oplog::kObject, 2);
  if (screen == logrec::oplog::kBuiltinScreen) {
    switch (object) {
      case logrec::oplog::kSrcPowerOff: return gOp.block + logrec::opblock::kSrcPowerOff;
      case logrec::oplog::kSrcStart: return gOp.block + logrec::opblock::kSrcStart;
      case logrec::oplog::kSrcUserChange: return gOp.block + logrec::opblock::kSrcUserChange;
      default: return nullptr;
    }
  }
  if (screen == logrec::oplog::kTableScreen) {
    const auto* table = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_LINK_CONFIGS]);
    const uint32_t r = object >> 8;
    if (!table || r >= EngineLinkCount) return nullptr;
    uint32_t off;
    std::memcpy(&off, table + 136 * size_t(r) + 48, 4);
    return ImageAddr(uint64_t(off) + 4 * (object & 255u), 4);
  }
  const uint8_t* cfg = FindScrConfigForQuery(screen);
  if (!cfg) return nullptr;
  const ScrCfg c(cfg);
  if (object >= c.U16<scfg::kObjCount>()) return nullptr;
  const uint8_t* entry = ImageAddr(uint64_t(c.U32<scfg::kObjList>()) + PROJECT_OBJ_ENTRY_SIZE * size_t(object),
                                   PROJECT_OBJ_ENTRY_SIZE);
  return entry ? ImageAddr(LogGet32(entry + 4), 0) : nullptr;
}

uint32_t GetLiveOpLogRecCount() { return gOp.ring.Count(); }

uint32_t GetOpLogRecCount(const uint8_t* src) {
  if (!src || src[0] == 0) return gOp.ring.Count();
  if (src[0] == 1) return GetDataSetCount(src[2]);
  return 0;
}

const uint8_t* GetOpLogRecPtr(const uint8_t* src, uint32_t n) {
  if (!src || src[0] == 0) return gOp.ring.Nth(n);
  if (src[0] == 1) {
    uint8_t* p = nullptr;
    return GetDataSetRecAddr(src[2], n, &p) ? p : nullptr;
  }
  return nullptr;
}

int32_t FindOpLogRecIndxByTime(const uint8_t* src, int32_t last, uint32_t t) {
  if (last < 0) return -1;
  if (t > RecTime(src, last)) return -1;
  if (t < RecTime(src, 0)) return 0;
  int32_t lo = 0, hi = last, mid = -1;
  for (;;) {
    const int32_t m = (lo + hi) / 2;
    if (m == mid) break;
    mid = m;
    if (RecTime(src, mid) > t)
      hi = mid;
    else
      lo = mid;
  }
  if (RecTime(src, lo) >= t) return lo;
  while (lo < last && RecTime(src, lo) < t) ++lo;
  return lo;
}

int32_t FindOpLogRecIndxAtOrBefore(const uint8_t* src, int32_t first, int32_t last, uint32_t t) {
  if (last < first || first < 0) return -1;
  if (t < RecTime(src, first)) return -1;
  if (t > RecTime(src, last)) return last;
  int32_t lo = first, hi = last, mid = -1;
  for (;;) {
    const int32_t m = (lo + hi) / 2;
    if (m == mid) break;
    mid = m;
    if (RecTime(src, mid) < t)
      lo = mid;
    else
      hi = mid;
  }
  if (RecTime(src, hi) <= t) return hi;
  while (hi > first && RecTime(src, hi) > t) --hi;
  return hi;
}
