#include "engine/logging/alarm_log.h"

#include <atomic>
#include <cstring>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/msg_post.h"
#include "engine/core/project_tables.h"
#include "engine/core/sys_area.h"
#include "log_records.h"
#include "msg_id.h"

namespace {

AlarmLogState gLog;
AlarmNotice gNotice{MSG_NOTIFY_OBJS, 0, 0, 0};

constexpr int kNoticeWaits = 100, kNoticeWaitMs = 50, kNoticePosts = 20;


std::atomic_ref<uint8_t> NoticeBusy() { return std::atomic_ref<uint8_t>(gNotice.busy); }

struct AlarmLogGuard {
  AlarmLogGuard() { LockAlarmLog(); }
  ~AlarmLogGuard() { UnlockAlarmLog(); }
};

// The counts tables are retentive bytes at project offsets: read and written byte-wise.
uint16_t GetCount(const uint16_t* table, uint16_t n) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(table) + 2 * size_t(n), 2);
  return v;
}

void ZeroCounts() {
  if (gLog.bitCounts) std::memset(gLog.bitCounts, 0, 2 * size_t(gLog.bitAlarms));
  if (gLog.wordCounts) std::memset(gLog.wordCounts, 0, 2 * size_t(gLog.wordAlarms));
  if (gLog.bitCounts) MirrorToFram(gLog.bitCounts, 2 * size_t(gLog.bitAlarms));
  if (gLog.wordCounts) MirrorToFram(gLog.wordCounts, 2 * size_t(gLog.wordAlarms));
}

void Append(const AlarmEventSrc& def, uint32_t time, uint8_t kind, uint8_t type) {
  LogRing& r = gLog.ring;
  if (!r.on()) return;
  if (NoticeBusy().load(std::memory_order_acquire)) WaitAlarmNoticeFree();
  AlarmLogGuard guard;
  uint8_t* rec = r.Next();
  LogPut32(rec + logrec::alarm::kTime, time);
  ReadSysBytes(2 * SW_BCD_TIME, rec + logrec::alarm::kBcdTime, 3);
  rec[logrec::alarm::kSubSecond] = static_cast<uint8_t>(ReadSysWord(SW_TENTHS));
  ReadSysBytes(2 * SW_BCD_DATE, rec + logrec::alarm::kBcdDate, 3);
  rec[logrec::alarm::kType] = type;
  rec[logrec::alarm::kKind] = kind;
  rec[logrec::alarm::kAckAsked] = 0;
  rec[logrec::alarm::kGroup] = def.group;
  std::memcpy(rec + logrec::alarm::kNumber, &def.number, 2);
  if (r.Advance()) ++gLog.dropped;
  if (def.wantsData && kind <= 1 && def.dataWords) {
    rec[logrec::alarm::kMask] = def.validMask;
    // The record holds the log's data words; a group with more stays inside it.
    const size_t n = std::min<size_t>(def.dataWordCount, gLog.dataWords);
    std::memcpy(rec + logrec::alarm::kData, def.dataWords, 4 * n);
  } else {
    rec[logrec::alarm::kMask] = 0;
  }
  if (gLog.count < r.capacity) ++gLog.count;
  r.Seal();
  MirrorRingStep(r, rec, r.recSize);
}

void Compact() {
  LogRing& r = gLog.ring;
  const uint32_t n = r.Count();
  auto* bitFlags = static_cast<uint8_t*>(KernelServices.getMem ? KernelServices.getMem(gLog.bitAlarms + 1u) : nullptr);
  auto* wordFlags = static_cast<uint8_t*>(KernelServices.getMem ? KernelServices.getMem(gLog.wordAlarms + 1u) : nullptr);
  auto* buffer = static_cast<uint8_t*>(
      KernelServices.getMem ? KernelServices.getMem(size_t(r.capacity) * r.recSize) : nullptr);
  auto release = [&] {
    if (bitFlags) KernelServices.freeMem(bitFlags);
    if (wordFlags) KernelServices.freeMem(wordFlags);
    if (buffer) KernelServices.freeMem(buffer);
  };
  if (!bitFlags || !wordFlags || !buffer) {
    release();
    return;
  }
  std::memset(bitFlags, 0, gLog.bitAlarms + 1u);
  std::memset(wordFlags, 0, gLog.wordAlarms + 1u);
  {
    AlarmLogGuard guard;
    for (uint32_t i = n; i-- > 0;) {
      uint8_t* rec = r.Nth(i);
      const bool word = rec[logrec::alarm::kType] != 0;
      uint16_t number;
      std::memcpy(&number, rec + logrec::alarm::kNumber, 2);
      // A number outside the project's alarms has no flag: such a record is kept as it is.
      if (number >= (word ? gLog.wordAlarms : gLog.bitAlarms)) continue;
      uint8_t& flag = (word ? wordFlags : bitFlags)[number];
      if (flag) {
        LogPut32(rec + logrec::alarm::kTime, 0);
      } else if (rec[logrec::alarm::kKind] == 0) {
        LogPut32(rec + logrec::alarm::kTime, 0);
        flag = 1;
      }
    }
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* rec = r.Nth(i);
      if (LogGet32(rec + logrec::alarm::kTime) != 0) std::memcpy(buffer + size_t(k++) * r.recSize, rec, r.recSize);
    }
    const bool wrapped = k >= r.capacity;
    r.hdr[logrec::ring::kWrapped] = wrapped ? 1 : 0;
    LogPut32(r.hdr + logrec::ring::kWriteIndex, wrapped ? 0 : k);
    gLog.dropped = 0;
    std::memcpy(r.recs, buffer, size_t(k) * r.recSize);
    r.Seal();
    // One step: an old header over the compacted records would show them twice.
    MirrorRingStep(r, r.recs, size_t(k) * r.recSize);
  }
  PostAlarmNotice(ALARM_EV_LOG_COMPACTED);
  release();
}

}  // namespace

AlarmLogState& AlarmLog() { return gLog; }
AlarmNotice& AlarmNoticeRec() { return gNotice; }

void InitAlarmLogger(int clear) {
  gLog = AlarmLogState{};
  gNotice = AlarmNotice{MSG_NOTIFY_OBJS, 0, 0, 0};
  const auto* blkPtr = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_ALARM_DEFS]);
  ProjectMem& m = CurrentProjectMem();
  const auto* body = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_BODY]);
  if (!blkPtr || !body || blkPtr < body) return;
  // The block's log fields must lie inside the project.
  const kq3::LeView blk = m.Body().Sub(uint64_t(blkPtr - body), logrec::alarmblk::kLogFieldsEnd);
  if (blk.size() < logrec::alarmblk::kLogFieldsEnd) return;
  const uint16_t bits = blk.U16(logrec::alarmblk::kBitAlarms).value_or(0);
  const uint16_t words = blk.U16(logrec::alarmblk::kWordAlarms).value_or(0);
  if (bits == 0 && words == 0) return;
  const uint32_t dataWords = blk.U32(logrec::alarmblk::kDataWords).value_or(0);
  const uint64_t recSize = logrec::alarm::RecSize(dataWords);
  if (recSize > 0xFFFF ||
      !PlaceLogRing(&gLog.ring, blk.U32(logrec::alarmblk::kHeader).value_or(0),
                    blk.U32(logrec::alarmblk::kRecords).value_or(0), blk.U32(logrec::alarmblk::kCapacity).value_or(0),
                    static_cast<uint32_t>(recSize), u"alarm log")) {
    gLog.ring = LogRing{};
    return;
  }
  gLog.bitAlarms = bits;
  gLog.wordAlarms = words;
  gLog.dataWords = dataWords;
  auto counts = [&](size_t field, uint16_t n) -> uint16_t* {
    if (n == 0) return nullptr;
    uint8_t* p = m.FindPlaced(blk.U32(field).value_or(0), 2 * uint64_t(n));
    if (!p) WriteEngineRunLog(u"The alarm counts do not fit in the retentive data; they are not kept for this run.");
    return reinterpret_cast<uint16_t*>(p);
  };
  gLog.bitCounts = counts(logrec::alarmblk::kBitCounts, bits);
  gLog.wordCounts = counts(logrec::alarmblk::kWordCounts, words);
  const bool empty = RingNeedsEmptying(gLog.ring, clear, u"alarm", u"InitAlarmLogger");
  if (empty) {
    AlarmLogGuard guard;
    gLog.ring.Clear();
    ZeroCounts();
    MirrorRingHeader(gLog.ring);
  }
}

void LogAlarmEvent(const AlarmEventSrc& def, uint32_t time, uint8_t kind) { Append(def, time, kind, 0); }

void LogWordAlarmEvent(const AlarmEventSrc& def, uint32_t time, uint8_t kind) {
  Append(def, time, kind, static_cast<uint8_t>(logrec::alarm::kWordAlarmType | def.dataType));
}

void ResetAlarmLog(uint32_t mode) {
  if (!gLog.ring.on()) return;
  if (mode == 0) {
    {
      AlarmLogGuard guard;
      gLog.ring.Clear();
      gLog.exportState = 0;
      gLog.count = 0;
      gLog.dropped = 0;
      MirrorRingHeader(gLog.ring);
    }
    PostAlarmNotice(ALARM_EV_LOG_CLEARED);
  } else if (mode == 1) {
    Compact();
  }
}

void ClearAlarmCounts() {
  if (!gLog.ring.on()) return;
  {
    AlarmLogGuard guard;
    ZeroCounts();
  }
  PostAlarmNotice(ALARM_EV_COUNTS_CLEARED);
}

void CountAlarmActivation(bool wordAlarm, uint16_t number) {
  uint16_t* table = wordAlarm ? gLog.wordCounts : gLog.bitCounts;
  if (!table || number >= (wordAlarm ? gLog.wordAlarms : gLog.bitAlarms)) return;
  uint16_t v = GetCount(table, number);
  if (v == 0xFFFF) return;
  ++v;
  auto* at = reinterpret_cast<uint8_t*>(table) + 2 * size_t(number);
  AlarmLogGuard guard;
  std::memcpy(at, &v, 2);
  MirrorToFram(at, 2);
}

uint16_t AlarmActivationCount(bool wordAlarm, uint16_t number) {
  const uint16_t* table = wordAlarm ? gLog.wordCounts : gLog.bitCounts;
  if (!table || number >= (wordAlarm ? gLog.wordAlarms : gLog.bitAlarms)) return 0;
  return GetCount(table, number);
}

int WaitAlarmNoticeFree() {
  for (int i = 0; i < kNoticeWaits; ++i) {
    if (!NoticeBusy().load(std::memory_order_acquire)) return 1;
    PostSleep(kNoticeWaitMs);
  }
  return NoticeBusy().load(std::memory_order_acquire) ? 0 : 1;
}

int PostAlarmNotice(uint8_t event) {
  if (NoticeBusy().load(std::memory_order_acquire)) WaitAlarmNoticeFree();
  gNotice.msgId = MSG_NOTIFY_OBJS;
  gNotice.event = event;
  gNotice.dropped = gLog.dropped;
  NoticeBusy().store(1, std::memory_order_release);
  int r = KN_POST_NULL;
  for (int i = 0; i < kNoticePosts; ++i) {
    if (i > 0) PostSleep(kNoticeWaitMs);
    r = KernelServices.postMsg && KernelServices.msgQueues
            ? KernelServices.postMsg(KernelServices.msgQueues[PANEL_TASK_ID], &gNotice)
            : KN_POST_NULL;
    if (r == KN_POST_STORED) {
      gLog.dropped = 0;
      return 0;
    }
  }
  NoticeBusy().store(0, std::memory_order_release);
  return r;
}
