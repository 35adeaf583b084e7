/*
 * Runs the project's data loggers, each of which samples device words into a ring of time-stamped
 * records. InitDataLogger must run first: it checks every definition against the project memory
 * and leaves a faulty logger off. A tick or a trigger sends a read request, its answer reaches
 * OnDlRead, which may run a macro, and StoreDlSample puts the record into the ring. Once running,
 * records and ring state change under the logger's lock and are mirrored to FRAM before it is
 * released. Separate atomic flags keep a logger's read, full notice and sample notice from being
 * sent while the previous one is still out.
 */
#include "engine/logging/data_logger.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/core/engine_locks.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device_waiting.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/sys_area.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/logging/alarm_notify.h"
#include "engine/logging/log_ring.h"
#include "engine/text/panel_time.h"
#include "platform/msgbox.h"
#include "engine_tables.h"
#include "kernel_services.h"
#include "msg_id.h"

// Waiting for the synchronous macro runs (weak stand-in in engine/core/neighbours.cpp).
intptr_t RunMacroSync(uint32_t offset);

namespace {

using namespace dlrec;

// Project record fields of the loggers.
constexpr size_t kRecDlCount = 46, kRecDlMap = 92, kRecDlStates = 180;
constexpr uint32_t kMapNumbers = 64;  // bytes 92-155; the recipe map follows

// A time a macro has set for a coming record. Only the first three bytes of each array go into the
// record.
struct MacroStamp {
  bool pending = false;
  uint8_t time[4] = {}, date[4] = {};
};

// Posted to the panel task by address, so the objects must outlive the post; that is why they are
// globals.
struct NumberMsg {
  uintptr_t msgId;
  uintptr_t number;
};

// Index i means the same logger in every array. The history sources get pointers to defs, states
// and rt, so these arrays must stay where they are.
struct DlSet {
  uint32_t count = 0;  // loggers of the project, at most DL_MAX_LOGGERS
  std::array<const uint8_t*, DL_MAX_LOGGERS> defs{};
  std::array<uint8_t*, DL_MAX_LOGGERS> states{};
  std::array<DlRuntime, DL_MAX_LOGGERS> rt{};
  // The full notice is out (sent, its answer not yet handled): never sent a second time.
  std::array<std::atomic<uint8_t>, DL_MAX_LOGGERS> fullOut{};
  // Set when at least one running logger keeps a sub-second count.
  bool fastTick = false;
};
DlSet gDl;

// Guards gStamps only; the rings have their own lock for each logger.
std::mutex gStampLock;
MacroStamp gStamps[DL_MAX_LOGGERS];
// Used as the control word when nothing else has been entered in its table slot.
uint16_t gCtrlWord = 0;

alignas(uintptr_t) NumberMsg gClearedMsg{MSG_NOTIFY_SCR_102, 0};
// One message for each logger, so that loads of different loggers do not overwrite each other's
// number.
alignas(uintptr_t) NumberMsg gLoadedMsg[DL_MAX_LOGGERS];

uint16_t G16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void P16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The flag is a plain byte in the runtime. While the loggers run it must be reached through this
// helper, because sending and answering may happen at the same time.
std::atomic_ref<uint8_t> Busy(DlRuntime& rt) { return std::atomic_ref<uint8_t>(rt.busy); }
std::atomic_ref<uint8_t> FullState(DlRuntime& rt) { return std::atomic_ref<uint8_t>(rt.state[state::kFullState]); }

// The write index and the wrapped flag are read without the lock by the history displays'
// counts: they are stored as relaxed atomics.
void SetWritePos(uint8_t* st, uint32_t w) { lda::StoreRelaxed32(st + state::kWritePos, w); }
void SetWrapped(uint8_t* st, uint8_t v) { lda::StoreRelaxed8(st + state::kWrapped, v); }
uint32_t WritePos(const uint8_t* st) { return lda::Relaxed32(st + state::kWritePos); }
bool IsWrapped(const uint8_t* st) { return lda::Relaxed8(st + state::kWrapped) != 0; }

uint32_t Capacity(const uint8_t* def) { return LogGet32(def + def::kCapacity); }
uint16_t RecSize(const uint8_t* def) { return G16(def + def::kRecSize); }
uint16_t Options(const uint8_t* def) { return G16(def + def::kOptions); }
uint8_t Mode(const uint8_t* def) { return def[def::kTrigger]; }
bool HasSub(const uint8_t* def) { return def::HasTenths(Mode(def)); }

// Returns nothing, so SetUp joins it to its result with a comma: `return Fault(...), false`.
void Fault(uint32_t i, const char* what) {
  std::u16string line = u"Data logger ";
  for (char c : std::to_string(i)) line += char16_t(c);
  line += u": ";
  for (const char* p = what; *p; ++p) line += char16_t(*p);
  line += u"; it stays off for this run.";
  WriteEngineRunLog(line.c_str());
}

// Definition i of the table at project word 8, whole inside the body.
const uint8_t* DefAt(uint32_t i) {
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_DL_DEFS]);
  const kq3::LeView body = CurrentProjectMem().Body();
  if (!base || !body.data() || base < body.data() || base > body.data() + body.size()) return nullptr;
  const kq3::LeView v = body.Sub(size_t(base - body.data()) + size_t(i) * def::kSize, def::kSize);
  return v.size() == def::kSize ? v.data() : nullptr;
}

// A length of 0 gives null, so callers treat an empty area as a fault.
uint8_t* DataAt(uint64_t off, uint64_t n) { return n ? CurrentProjectMem().Peek(false, off, n) : nullptr; }

// Accepts a request only if it is the named member of a runtime in use. The answer to a read is
// therefore not taken for that of a full notice, and a stale or foreign request gives null.
DlRuntime* RtOfReq(void* req, DlReq DlRuntime::*which) {
  auto* q = static_cast<DlReq*>(req);
  if (!q || !q->rt) return nullptr;
  for (uint32_t i = 0; i < gDl.count; ++i)
    if (&gDl.rt[i] == q->rt && &(gDl.rt[i].*which) == q) return q->rt;
  return nullptr;
}

// Retentive places go to FRAM as they change: the records with the state (its index and the
// index copy) as one step, so that a cut never leaves a state over records it does not name.
void MirrorRecords(const DlRuntime& rt, const uint8_t* rec, size_t n) {
  const bool retentive = Options(gDl.defs[rt.index]) & def::kOptRetentive;
  // For a logger that is not retentive the record part has length 0, and only the state is
  // mirrored.
  MirrorStepToFram({{rec, retentive ? n : 0}, {rt.state, state::kSize}});
}
void MirrorState(const DlRuntime& rt) { MirrorToFram(rt.state, state::kSize); }

void ResetState(uint8_t* st) {
  SetWritePos(st, 0);
  SetWrapped(st, 0);
  LogPut32(st + state::kExportTime, 0);
  LogPut32(st + state::kMacroExportTime, 0);
  st[state::kMacroExportSub] = 0;
  st[state::kExportSub] = 0;
  st[state::kExportState] = 0;
  LogPut32(st + state::kIndexCopy, 0);
}

// The clear of ClearDl and of a load: index, wrapped, full notice, export times and states.
void ClearState(DlRuntime& rt) {
  uint8_t* st = rt.state;
  SetWritePos(st, 0);
  SetWrapped(st, 0);
  FullState(rt).store(state::kFullIdle);
  st[state::kMacroExportSub] = 0;
  // Clears everything from the export sub-second byte to the end of the macro export time in one
  // go. This relies on the order of the fields, so a field placed between them is cleared too.
  std::memset(st + state::kExportSub, 0, state::kMacroExportTime + 4 - state::kExportSub);
  LogPut32(st + state::kIndexCopy, 0);
  rt.samples = 0;
}

uint32_t Stamp(const uint8_t* rec) { return LogGet32(rec + sample::kTime); }

// The ends of a kept ring: its oldest record and its newest (null when empty).
void Ends(const DlRuntime& rt, const uint8_t** oldest, const uint8_t** newest) {
  const uint8_t* def = gDl.defs[rt.index];
  const uint32_t cap = Capacity(def), size = RecSize(def);
  const uint32_t w = LogGet32(rt.state + state::kWritePos);
  const bool wrapped = rt.state[state::kWrapped] != 0;
  // With capacity 5, a wrapped ring and write index 2, the oldest record is 2 and the newest (2 +
  // 4) % 5 = 1. Not wrapped with index 3, they are 0 and 2. The index must be below the capacity,
  // which SetUp checks before calling.
  const uint32_t n = wrapped ? cap : w;
  *oldest = *newest = nullptr;
  if (n == 0) return;
  *oldest = rt.records + size_t(wrapped ? w : 0) * size;
  *newest = rt.records + size_t((wrapped ? w + cap - 1 : w - 1) % cap) * size;
}

// A kept state's scheduled export that came due while the panel was off.
void CatchUpExport(DlRuntime& rt) {
  uint8_t* st = rt.state;
  const uint8_t period = gDl.defs[rt.index][def::kExportPeriod];
  // State 2 left over from the last run becomes 1, so that export is due again.
  if (st[state::kExportState] == 2) st[state::kExportState] = 1;
  // An export already due needs no date check, and period 255 has no schedule.
  if (st[state::kExportState] != 0 || period == 255) return;
  const uint8_t *oldest, *newest;
  Ends(rt, &oldest, &newest);
  if (!oldest) return;
  const uint32_t marker = LogGet32(st + state::kExportTime);
  uint32_t first;
  // A marker of 0 means that nothing has been exported yet, so the period counts from the oldest
  // record. Otherwise it counts from the second after the marker: marker 1000 and newest record
  // 1500 give 1001, while a newest record at 1000 leaves nothing to export.
  if (marker == 0) {
    first = Stamp(oldest);
  } else {
    if (Stamp(newest) <= marker) return;
    first = marker + 1;
  }
  const uint32_t end = GetExportPeriodEnd(period, first);
  if (end != 0 && GetRtcSeconds() >= end) st[state::kExportState] = 1;
}

// Makes every check before it fills in a pointer, and sets `active` last. On false the logger
// stays inactive, and the functions that go through ActiveRt pass over it.
bool SetUp(uint32_t i, int clear) {
  DlRuntime& rt = gDl.rt[i];
  rt = DlRuntime{};
  rt.index = static_cast<uint8_t>(i);
  const uint8_t* def = DefAt(i);
  if (!def) return Fault(i, "its definition lies outside the project"), false;
  gDl.defs[i] = def;
  rt.number = def[def::kId];
  const uint32_t cap = Capacity(def), size = RecSize(def);
  const uint16_t opts = Options(def);
  if (size < sample::kData) return Fault(i, "its record size is below 10"), false;
  if (cap == 0) return Fault(i, "its capacity is 0"), false;
  // The count takes two bytes: in a 20-byte record it may start at 18 at the latest.
  if (HasSub(def) && uint32_t(G16(def + def::kTenthsAt)) + 2 > size)
    return Fault(i, "its sub-second count lies outside the record"), false;
  const uint8_t* readDesc = def + def::kReadDesc;
  const size_t dataBytes = size - sample::kData;
  // The descriptor counts words and the buffer bytes: an 18-byte record has 8 data bytes and takes
  // a read of at most 4 words.
  if (2 * size_t(dad::U16(readDesc, dad::kCount)) > dataBytes)
    return Fault(i, "its read is longer than its buffer"), false;
  // The notice is sent from fullValue, which holds a single word.
  if ((opts & def::kOptFullNotice) && dad::U16(def + def::kFullDesc, dad::kCount) > 1)
    return Fault(i, "its full-notice address is longer than one word"), false;
  uint8_t* st = CurrentProjectMem().FindPlaced(uint64_t(RecordU32(kRecDlStates)) + uint64_t(i) * state::kSize,
                                               state::kSize);
  if (!st) return Fault(i, "its ring state lies outside the retentive data"), false;
  // Multiplied in 64 bits, so a large ring cannot wrap round to a small size that passes the
  // check.
  const uint64_t areaOff = LogGet32(def + def::kRecArea), areaBytes = uint64_t(cap) * size;
  uint8_t* recs = (opts & def::kOptRetentive) ? CurrentProjectMem().FindPlaced(areaOff, areaBytes)
                                              : DataAt(areaOff, areaBytes);
  if (!recs) return Fault(i, "its records lie outside their area"), false;
  // Without a read buffer offset of its own the logger uses the data offset in its read
  // descriptor.
  const uint32_t bufOff = LogGet32(def + def::kReadBuf) ? LogGet32(def + def::kReadBuf)
                                                       : dad::U32(readDesc, dad::kDataOffset);
  // At least 2 bytes, because DataAt refuses a length of 0 and a record may consist of the stamp
  // alone.
  uint8_t* buf = DataAt(bufOff, std::max<size_t>(dataBytes, 2));
  if (!buf) return Fault(i, "its read buffer lies outside the data area"), false;

  rt.state = st;
  rt.records = recs;
  rt.readBuf = buf;
  rt.readBufSize = std::max<size_t>(dataBytes, 2);
  rt.read.r.msgId = MSG_LOGGER_READ;
  rt.read.r.desc = readDesc;
  rt.read.r.data = buf;
  rt.full.r.msgId = MSG_LOGGER_FULL_NOTICE;
  rt.full.r.desc = def + def::kFullDesc;
  rt.full.r.data = reinterpret_cast<uint8_t*>(&rt.fullValue);
  rt.copy.r.msgId = MSG_WRITE;
  rt.copy.r.desc = def + def::kCopyDesc;
  rt.copy.r.data = buf;
  // The way back from an answered request to its logger; RtOfReq turns away requests without it.
  rt.read.rt = rt.full.rt = rt.copy.rt = &rt;
  rt.notice.msgId = MSG_LOGGER_READ;
  rt.notice.number = rt.number;
  rt.fullValue = 1;
  gDl.fullOut[i].store(0);

  if ((opts & (def::kOptRetentive | def::kOptKeepState)) && !clear) {
    const uint32_t w = LogGet32(st + state::kWritePos);
    // Every store writes the index and its copy together. If they differ, or the index lies
    // outside the ring, the state cannot be relied on and the ring starts empty.
    if (w != LogGet32(st + state::kIndexCopy) || w >= cap) {
      std::u16string text = u"The logged data of Data Logger #";
      for (char c : std::to_string(rt.number)) text += char16_t(c);
      text += u" are corrupted.\n\nThe program will clear the logged data to avoid system crash.";
      plat::MessageBox(nullptr, text, u"InitDataLogger", plat::MB_ICONEXCLAMATION);
      ResetState(st);
    } else {
      CatchUpExport(rt);
    }
  } else {
    ResetState(st);
  }
  // Set for kept rings too: one that is already past its threshold sends its notice again after
  // the next stored sample.
  st[state::kFullState] = state::kFullIdle;
  MirrorState(rt);

  // The engine's per-number word count (slots 63 + number, below the slots that follow).
  if (63 + size_t(rt.number) < PPT_TICK100_FLAG)
    PtrTable.slot[63 + rt.number] = uintptr_t(dad::U16(readDesc, dad::kCount)) - 1;
  if (HasSub(def)) gDl.fastTick = true;
  if (KernelServices.getMem) {
    // The copy of the newest record is optional. Without this memory the logger still samples, so
    // users of workBuf must test it for null.
    rt.workBuf = static_cast<uint8_t*>(KernelServices.getMem(size));
    if (rt.workBuf) std::memset(rt.workBuf, 0, size);
  }
  rt.active = 1;
  return true;
}

bool CtrlAllows(const uint8_t* def) {
  return !(Options(def) & def::kOptCtrlBit) || TestDlCtrlBit(def[def::kCtrlBit]);
}
bool StoppedFull(DlRuntime& rt) {
  // Once wrapped, such a logger takes no more reads until a clear or a load resets the flag.
  return (Options(gDl.defs[rt.index]) & def::kOptStopWhenFull) && IsWrapped(rt.state);
}

// Sends the full notice unless it is out: -1 it was out, 1 sent, 0 it could not be sent.
int RouteFullNotice(DlRuntime& rt) {
  std::atomic<uint8_t>& out = gDl.fullOut[rt.index];
  // The exchange claims the notice in one step, so of two callers only one sends it. The claim is
  // given back below when sending fails, and otherwise by OnDlFullNoticeDone.
  if (out.exchange(1) != 0) return -1;
  rt.full.r.st.status = 0;
  if (RouteRequest(&rt.full, sizeof rt.fullValue)) return 1;
  out.store(0);
  return 0;
}

// A pending full notice goes out again.
void SendFullNotice(DlRuntime& rt) {
  if (FullState(rt).load(std::memory_order_acquire) == state::kFullDue) RouteFullNotice(rt);
}

// Sends the sample read; false when it could not go out (busy cleared again).
bool SendRead(DlRuntime& rt) {
  // Set before sending, because the answer may arrive before RouteRequest returns; set afterwards,
  // it could undo the clear in OnDlRead and block the logger.
  Busy(rt).store(1, std::memory_order_release);
  rt.read.r.st.status = 0;
  if (RouteRequest(&rt.read, rt.readBufSize)) return true;
  Busy(rt).store(0, std::memory_order_release);
  return false;
}

// One moment in both forms a record keeps: seconds, and BCD time and date.
struct StampIn {
  uint32_t secs;
  uint8_t time[3], date[3];
};
StampIn ClockStamp() {
  StampIn s{GetRtcSeconds(), {}, {}};
  ReadSysBytes(2 * SW_BCD_TIME, s.time, 3);
  ReadSysBytes(2 * SW_BCD_DATE, s.date, 3);
  return s;
}
// The pending macro stamp of a logger, taken; false when none is pending.
bool TakeMacroStamp(uint32_t index, StampIn* out) {
  std::lock_guard<std::mutex> g(gStampLock);
  MacroStamp& m = gStamps[index];
  if (!m.pending) return false;
  // A stamp serves one record only; the next one needs a new stamp or gets the clock time.
  m.pending = false;
  std::memcpy(out->time, m.time, 3);
  std::memcpy(out->date, m.date, 3);
  // The macro gives only BCD, so the seconds are worked out from it to keep both forms in step.
  out->secs = BcdDateTime2Secs(out->date, out->time);
  return true;
}

// Under the logger's lock: the full notice comes due once the ring has wrapped or reached the
// threshold; true when it is to be sent now.
bool FullNoticeDue(DlRuntime& rt) {
  const uint8_t* def = gDl.defs[rt.index];
  if (!(Options(def) & def::kOptFullNotice)) return false;
  const bool reached = rt.state[state::kWrapped] || LogGet32(rt.state + state::kWritePos) >= G16(def + def::kThreshold);
  uint8_t expected = state::kFullIdle;
  // The step from idle to due succeeds once until the state is reset. With threshold 100 the
  // sample that brings the index to 100 returns true and the one after it false.
  return reached && FullState(rt).compare_exchange_strong(expected, state::kFullDue);
}

// Out of the lock: sends the notice that came due; not sent, it stays for the next sample.
void SendDueFullNotice(DlRuntime& rt) {
  if (RouteFullNotice(rt) != 0) return;
  TryLockDataLogger(rt.index);
  uint8_t expected = state::kFullDue;
  // Goes back to idle only if the notice is still due, so a state that changed in the meantime is
  // not overwritten. From idle the next sample can raise the notice again.
  if (FullState(rt).compare_exchange_strong(expected, state::kFullIdle)) MirrorState(rt);
  UnlockDataLogger(rt.index);
}

void StoreDlSample(DlRuntime& rt, const uint8_t* data, size_t n, const StampIn& s) {
  const uint8_t* def = gDl.defs[rt.index];
  const uint32_t cap = Capacity(def), size = RecSize(def);
  // The result only says whether the lock was contended: the record is stored and the lock
  // released in either case.
  const bool contended = TryLockDataLogger(rt.index) != 0;
  uint8_t* st = rt.state;
  uint32_t w = WritePos(st);
  if (w >= cap) w = 0;  // never past the ring, whatever the state says
  uint8_t* rec = rt.records + size_t(w) * size;
  const size_t at = PackDlStamp(rec, s.secs, s.time, s.date);
  // Data that is too long is cut and data that is too short is filled up with zeros: 4 bytes in an
  // 18-byte record leave 4 zero bytes behind them. Nothing of the overwritten record shows
  // through.
  n = std::min<size_t>(n, size - at);
  std::memcpy(rec + at, data, n);
  std::memset(rec + at + n, 0, size - at - n);
  // Must follow the data copy, as the count lies inside the record and would be overwritten.
  if (HasSub(def)) P16(rec + G16(def + def::kTenthsAt), ReadSysWord(SW_TENTHS));
  ++w;
  ++rt.samples;
  // With capacity 5, the record at index 4 raises the index to 5, which becomes 0 and marks the
  // ring as wrapped. From then on each store replaces the oldest record.
  if (w >= cap) {
    w = 0;
    SetWrapped(st, 1);
  }
  SetWritePos(st, w);
  // Must equal the write index whenever the lock is released; SetUp clears a kept ring where the
  // two differ.
  LogPut32(st + state::kIndexCopy, w);
  if (rt.workBuf) std::memcpy(rt.workBuf, rec, size);
  // Decided before the mirroring, so that the state saved in FRAM already includes a notice that
  // came due.
  const bool full = FullNoticeDue(rt);
  MirrorRecords(rt, rec, size);
  UnlockDataLogger(rt.index);
  // Sent after the unlock, since SendDueFullNotice takes the same lock itself when sending fails.
  if (full) SendDueFullNotice(rt);
  // A contended store skips its notice: the reader is slow, notices must not pile up.
  if (contended) return;
  std::atomic_ref<uint8_t> inFlight(rt.notice.inFlight);
  // While the last notice is still out, this sample adds none.
  if (inFlight.exchange(1, std::memory_order_acq_rel) != 0) return;
  // If the post fails the flag must be cleared, or this logger would never send a sample notice
  // again.
  if (!TryPostQueue(PANEL_TASK_ID, &rt.notice)) inFlight.store(0, std::memory_order_release);
}

// Also catches the 255 that DlIndexOfNumber gives for an unknown number, as there are at most 64
// loggers.
DlRuntime* ActiveRt(uint32_t index) {
  return index < gDl.count && gDl.rt[index].active ? &gDl.rt[index] : nullptr;
}

void PostNumber(NumberMsg* m, uint32_t number) {
  m->number = number;
  TryPostQueue(PANEL_TASK_ID, m);
}

void ClearLocked(DlRuntime& rt) {
  TryLockDataLogger(rt.index);
  // Only the state is reset. The old records stay in memory but no longer count, because the index
  // is 0 and the ring is not wrapped.
  ClearState(rt);
  if (rt.workBuf) std::memset(rt.workBuf, 0, RecSize(gDl.defs[rt.index]));
  MirrorState(rt);
  UnlockDataLogger(rt.index);
}

}  // namespace

// ---- Start ----------------------------------------------------------------------------------------------
void InitDataLogger(int clear) {
  // With a count of 0 the index checks find no logger while the tables are being rebuilt.
  gDl.count = 0;
  gDl.defs.fill(nullptr);
  gDl.states.fill(nullptr);
  gDl.fastTick = false;
  if (!PtrTable.slot[PPT_DL_CTRL_WORD]) PtrTable.slot[PPT_DL_CTRL_WORD] = reinterpret_cast<uintptr_t>(&gCtrlWord);
  const uint32_t configured = RecordU8(kRecDlCount);
  gDl.count = std::min(configured, DL_MAX_LOGGERS);
  for (uint32_t i = 0; i < gDl.count; ++i) gDl.defs[i] = DefAt(i);
  if (configured > DL_MAX_LOGGERS)
    WriteEngineRunLog(u"More than 64 data loggers: those from the 65th stay off for this run.");
  for (uint32_t i = 0; i < gDl.count; ++i) {
    gDl.rt[i].active = 0;
    // A logger that fails keeps a null state and null records, while its definition stays
    // available if it lies inside the project.
    if (SetUp(i, clear)) gDl.states[i] = gDl.rt[i].state;
    else gDl.rt[i].records = nullptr;
  }
  if (gDl.fastTick) PtrTable.slot[PPT_TICK100_FLAG] |= 1;
  // The history displays, exports and statistics read the rings from here on.
  LoggedDataSrc& src = LoggedDataSources();
  src.dlDefs = gDl.defs.data();
  src.dlStates = gDl.states.data();
  src.dlRuntime = gDl.rt.data();
  src.dlCount = gDl.count;
  // Channel tables and export names are counted from the project data block.
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  const kq3::LeView body = CurrentProjectMem().Body();
  const bool inBody = base && body.data() && base >= body.data() && base <= body.data() + body.size();
  // If the image base lies outside the project body, the readers get no data area at all rather
  // than a wrong one.
  src.dataArea = inBody ? base : nullptr;
  src.dataAreaSize = inBody ? body.size() - size_t(base - body.data()) : 0;
  std::lock_guard<std::mutex> g(gStampLock);
  // Stamps left from an earlier start must not end up in the first records of this one.
  for (MacroStamp& m : gStamps) m.pending = false;
  for (NumberMsg& m : gLoadedMsg) m = NumberMsg{MSG_NOTIFY_103, 0};
}

// ---- Sampling -------------------------------------------------------------------------------------------
void TickDataLoggers(int mode) {
  for (uint32_t i = 0; i < gDl.count; ++i) {
    DlRuntime* rt = ActiveRt(i);
    if (!rt || Mode(gDl.defs[i]) != mode) continue;
    const uint8_t* def = gDl.defs[i];
    const uint16_t period = G16(def + def::kPeriod);
    SendFullNotice(*rt);
    bool due = false;
    if (mode == def::kModePeriod) {
      if (++rt->tick >= period) {
        // Takes off one period rather than resetting, which together with the repair below keeps
        // the rhythm.
        rt->tick -= period;
        due = true;
      }
    } else if (mode == def::kModeClock) {
      // Period 0 samples every minute.
      due = period == 0 || ReadSysWord(SW_MINUTE) % period == 0;
    }
    // A sample that is due while one of these holds is dropped, not put off: its period has
    // already been taken off the tick.
    if (!due || Busy(*rt).load(std::memory_order_acquire) || StoppedFull(*rt) || !CtrlAllows(def)) continue;
    // A read that could not go out is due again at once. With period 10 the tick returns from 0 to
    // 10, the next call makes it 11 and sends, and the 1 left over keeps the original rhythm.
    if (!SendRead(*rt)) rt->tick += period;
  }
}

void TickDataLoggersMode3() {
  for (uint32_t i = 0; i < gDl.count; ++i) {
    DlRuntime* rt = ActiveRt(i);
    if (!rt || Mode(gDl.defs[i]) != def::kModeFast) continue;
    SendFullNotice(*rt);
    if (++rt->tick < G16(gDl.defs[i] + def::kPeriod)) continue;
    // Unlike the slower modes, a read that fails here waits a whole period for its next try.
    rt->tick = 0;
    if (Busy(*rt).load(std::memory_order_acquire) || StoppedFull(*rt) || !CtrlAllows(gDl.defs[i])) continue;
    SendRead(*rt);
  }
}

// Does not look at the control bit, which holds back only the timed loggers.
void TriggerDlRead(uint32_t number) {
  DlRuntime* rt = ActiveRt(DlIndexOfNumber(number));
  if (!rt) return;
  SendFullNotice(*rt);
  // A read still out covers this trigger: the record is never in two queues.
  if (StoppedFull(*rt) || Busy(*rt).load(std::memory_order_acquire)) return;
  SendRead(*rt);
}

void OnDlRead(void* req) {
  DlRuntime* rt = RtOfReq(req, &DlRuntime::read);
  if (!rt || !rt->active) return;
  // Cleared before the first early return that follows, so a failed read does not stop the logger
  // from reading again.
  Busy(*rt).store(0, std::memory_order_release);
  if (!ExecObjAction(req, 2)) return;
  const uint8_t* def = gDl.defs[rt->index];
  const uint16_t opts = Options(def);
  const size_t n = RecSize(def) - sample::kData;
  // The values are copied out before the macro runs. After a good run a macro that stores for
  // itself ends the matter here; otherwise the record gets the macro's stamp, or the clock time if
  // none is pending. After a failed run there is a record only if the macro had neither to store
  // nor to stamp it.
  if (opts & def::kOptMacro) {
    ExecLocalDeviceRequestIn(&rt->copy, rt->readBufSize);
    const int r = int(RunMacroSync(LogGet32(def + def::kMacro)));
    if (r == 0) {
      if (opts & def::kOptMacroStores) return;
      StampIn s;
      if ((opts & def::kOptMacroStamp) && TakeMacroStamp(rt->index, &s)) return StoreDlSample(*rt, rt->readBuf, n, s);
    } else if (opts & (def::kOptMacroStores | def::kOptMacroStamp)) {
      return;
    }
  }
  StoreDlSample(*rt, rt->readBuf, n, ClockStamp());
}

// Returns 1 when a record was stored. Data over the macro limit is refused, not cut.
int SampleDlNow(uint32_t index, const uint8_t* data, uint32_t size) {
  DlRuntime* rt = ActiveRt(index);
  if (!rt || !data) return 0;
  const uint8_t* def = gDl.defs[index];
  if (size > G16(def + def::kMacroDataMax)) return 0;
  StampIn s;
  // The stamp is taken only after the checks, so a refused call leaves it pending for the next
  // one.
  if (!(Options(def) & def::kOptMacroStamp) || !TakeMacroStamp(index, &s)) s = ClockStamp();
  // The macro's data and no more: the rest of the record is zeroed.
  StoreDlSample(*rt, data, size, s);
  return 1;
}

void OnDlFullNoticeDone(void* req) {
  DlRuntime* rt = RtOfReq(req, &DlRuntime::full);
  if (!rt || !rt->active) return;
  const bool ok = ExecObjAction(req, 2) != 0;
  uint8_t expected = state::kFullDue;
  TryLockDataLogger(rt->index);
  // Only a notice still due becomes written. If a clear has set the state to idle in the meantime,
  // it stays idle and a newly filled ring can raise its notice again.
  if (ok && FullState(*rt).compare_exchange_strong(expected, state::kFullWritten)) MirrorState(*rt);
  UnlockDataLogger(rt->index);
  // A failure stays due: the next tick of its mode sends it again.
  gDl.fullOut[rt->index].store(0);
}

void SetDlMacroStamp(uint32_t index, const uint8_t time[4], const uint8_t date[4]) {
  StoreDlMacroStamp(index, time, date, true);
}

// Looks at the stamp without using it up. The bytes come back even when the result is false; an
// index out of range gives zeros.
bool GetDlMacroStamp(uint32_t index, uint8_t time[4], uint8_t date[4]) {
  std::memset(time, 0, 4);
  std::memset(date, 0, 4);
  if (index >= DL_MAX_LOGGERS) return false;
  std::lock_guard<std::mutex> g(gStampLock);
  std::memcpy(time, gStamps[index].time, 4);
  std::memcpy(date, gStamps[index].date, 4);
  return gStamps[index].pending;
}

void StoreDlMacroStamp(uint32_t index, const uint8_t time[4], const uint8_t date[4], bool pending) {
  if (index >= DL_MAX_LOGGERS) return;
  std::lock_guard<std::mutex> g(gStampLock);
  std::memcpy(gStamps[index].time, time, 4);
  std::memcpy(gStamps[index].date, date, 4);
  gStamps[index].pending = pending;
}

bool DlMacroStampPending(uint32_t index) {
  std::lock_guard<std::mutex> g(gStampLock);
  return index < DL_MAX_LOGGERS && gStamps[index].pending;
}

// ---- Clear and load ------------------------------------------------------------------------------------
void ClearDl(uint32_t number) {
  DlRuntime* rt = ActiveRt(DlIndexOfNumber(number));
  if (!rt) return;
  ClearLocked(*rt);
  PostNumber(&gClearedMsg, number);
}

void ClearAllDl() {
  bool any = false;
  for (uint32_t i = 0; i < gDl.count; ++i)
    if (DlRuntime* rt = ActiveRt(i)) {
      ClearLocked(*rt);
      any = true;
    }
  // One notice stands for all loggers, with 65535 in place of a number.
  if (any) PostNumber(&gClearedMsg, 65535);
}

void LoadDlRecords(void* msg) {
  auto* m = static_cast<DlLoadMsg*>(msg);
  if (!m) return;
  const uint32_t number = static_cast<uint32_t>(m->number);
  DlRuntime* rt = ActiveRt(DlIndexOfNumber(number));
  bool full = false;
  if (rt && m->records) {
    // Comes before the lock below because it takes and releases that lock itself. It also sets the
    // full notice to idle, so the loaded records can raise it.
    ClearDl(number);
    const uint8_t* def = gDl.defs[rt->index];
    const uint32_t cap = Capacity(def), size = RecSize(def);
    const uint64_t count = m->count;
    TryLockDataLogger(rt->index);
    uint8_t* st = rt->state;
    const uint64_t keep = std::min<uint64_t>(count, cap);
    // Keeps the last records when there are more than the ring holds: of 12 for capacity 10, the
    // first 2 are skipped.
    std::memcpy(rt->records, m->records + size_t(count - keep) * size, size_t(keep) * size);
    // A load that fills the ring exactly counts as wrapped with index 0, just as if its records
    // had been stored one by one.
    const uint32_t w = count < cap ? uint32_t(count) : 0;
    SetWrapped(st, count < cap ? 0 : 1);
    SetWritePos(st, w);
    LogPut32(st + state::kIndexCopy, w);
    if (rt->workBuf && keep) std::memcpy(rt->workBuf, rt->records + size_t(keep - 1) * size, size);
    full = FullNoticeDue(*rt);
    MirrorRecords(*rt, rt->records, size_t(keep) * size);
    UnlockDataLogger(rt->index);
  }
  // Set in every case, even for an unknown logger, so the sender is not left waiting. The message
  // is not touched after this line, because the sender may then reuse it.
  std::atomic_ref<uint8_t>(m->done).store(1, std::memory_order_release);
  if (!rt) return;
  if (full) SendDueFullNotice(*rt);
  PostDlLoadedNotice(rt->index);
}

void SetDlExportResult(uint32_t index, uint8_t exportState, uint32_t markerTime, uint8_t markerSub) {
  DlRuntime* rt = ActiveRt(index);
  if (!rt) return;
  TryLockDataLogger(index);
  // A marker time of 0 leaves the stored marker alone, so a failed export can change the state
  // without losing its place.
  if (markerTime) {
    LogPut32(rt->state + state::kExportTime, markerTime);
    rt->state[state::kExportSub] = markerSub;
  }
  rt->state[state::kExportState] = exportState;
  MirrorState(*rt);
  UnlockDataLogger(index);
}

// ---- Queries and small operations ----------------------------------------------------------------------
uint32_t DlCount() { return gDl.count; }
const uint8_t* DlDefOf(uint32_t index) { return index < gDl.count ? gDl.defs[index] : nullptr; }
DlRuntime* DlRuntimeOf(uint32_t index) { return index < gDl.count ? &gDl.rt[index] : nullptr; }
bool DlActive(uint32_t index) { return ActiveRt(index) != nullptr; }
bool DlFastTick() { return gDl.fastTick; }

uint8_t DlIndexOfNumber(uint32_t number) {
  if (number >= kMapNumbers) return 255;
  const uint8_t i = RecordU8(kRecDlMap + number);
  // A map entry beyond the loggers in use counts as no logger, so the result is a valid index or
  // 255.
  return i < gDl.count ? i : 255;
}

uint32_t GetLoggerRecCount(uint32_t index) {
  const DlRuntime* rt = ActiveRt(index);
  if (!rt) return 0;
  const uint32_t cap = Capacity(gDl.defs[index]);
  // Read without the lock, so the index is held to the capacity here instead of being relied on.
  return IsWrapped(rt->state) ? cap : std::min(WritePos(rt->state), cap);
}

// Takes the locks in ascending order, and the release runs backwards. Other code that holds
// several of them must keep this order, or two tasks can block each other.
void LockAllDataLoggers() {
  for (uint32_t i = 0; i < gDl.count; ++i) TryLockDataLogger(i);
}
void UnlockAllDataLoggers() {
  for (uint32_t i = gDl.count; i-- > 0;) UnlockDataLogger(i);
}

uint16_t& DlCtrlWord() { return gCtrlWord; }

bool TestDlCtrlBit(uint8_t bit) {
  const auto* w = reinterpret_cast<const uint16_t*>(PtrTable.slot[PPT_DL_CTRL_WORD]);
  // A bit number above 15 or a missing word reads as off, so a logger tied to it takes no timed
  // samples.
  return bit < 16 && w && ((std::atomic_ref<const uint16_t>(*w).load(std::memory_order_relaxed) >> bit) & 1);
}

size_t PackDlStamp(uint8_t* rec, uint32_t secs, const uint8_t bcdTime[3], const uint8_t bcdDate[3]) {
  LogPut32(rec + sample::kTime, secs);
  std::memcpy(rec + sample::kBcdTime, bcdTime, 3);
  std::memcpy(rec + sample::kBcdDate, bcdDate, 3);
  return sample::kData;
}

// Takes 11 bytes, one more than the sample stamp: seconds at 0, time at 4, sub-second byte at 7
// and date at 8.
size_t PackDlAlarmStamp(uint8_t* rec, uint32_t secs, const uint8_t bcdTime[3], uint8_t sub, const uint8_t bcdDate[3]) {
  LogPut32(rec, secs);
  std::memcpy(rec + 4, bcdTime, 3);
  rec[7] = sub;
  std::memcpy(rec + 8, bcdDate, 3);
  return 11;
}

void ClearDlReqBusy(void* msg) {
  if (!msg) return;
  // The second word of the message is the address of the request. RtOfReq makes sure it is a
  // logger's own read before the flag is cleared.
  if (DlRuntime* rt = RtOfReq(reinterpret_cast<void*>(static_cast<uintptr_t*>(msg)[1]), &DlRuntime::read))
    Busy(*rt).store(0, std::memory_order_release);
}

const uint8_t* DlChannelTable(uint32_t index, uint32_t channels) {
  const uint8_t* def = DlDefOf(index);
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  const kq3::LeView body = CurrentProjectMem().Body();
  if (!def || channels == 0 || !base || !body.data() || base < body.data() || base > body.data() + body.size())
    return nullptr;
  // The table lies in the project data block (the image base), counted from its start.
  const kq3::LeView v = body.From(size_t(base - body.data()))
                            .Sub(LogGet32(def + def::kChannelTable), size_t(channels) * channel::kSize);
  return v.size() ? v.data() : nullptr;
}

int DlSourceViewOf(uint16_t loggerId, DlSourceView* out) {
  if (loggerId >= DL_MAX_LOGGERS) return 0;
  const uint8_t index = DlIndexOfId(uint8_t(loggerId));
  const uint8_t* d = index == 255 ? nullptr : DlDefOf(index);
  DlRuntime* rt = d ? DlRuntimeOf(index) : nullptr;
  if (!rt) return 0;
  *out = DlSourceView{};
  out->def = d;
  out->defBytes = def::kSize;
  const uint32_t channels = G16(d + def::kChannels);
  if (const uint8_t* table = DlChannelTable(index, channels)) {
    const uint32_t off = LogGet32(d + def::kChannelTable);
    // The pointer is moved back by the table's offset, so that offset can be applied to it
    // unchanged. The size counts from the same place: offset 4000 with 3 channels gives 4000 + 3 *
    // channel::kSize.
    out->channels = table - off;
    out->channelBytes = size_t(off) + size_t(channels) * channel::kSize;
  }
  // The copy of the newest record that the local device type 22 reads too.
  out->newest = rt->workBuf;
  out->newestBytes = rt->workBuf ? RecSize(d) : 0;
  out->status = std::atomic_ref<uint16_t>(rt->workState).load(std::memory_order_relaxed);
  return 1;
}

void PostDlLoadedNotice(uint32_t index) {
  if (index < gDl.count) PostNumber(&gLoadedMsg[index], gDl.rt[index].number);
}

void ResetDlState(uint32_t index) {
  if (DlRuntime* rt = ActiveRt(index)) ClearLocked(*rt);
}

void FreeDataLoggerBuffers() {
  for (uint32_t i = 0; i < gDl.count; ++i) {
    FreeDlBlock(gDl.rt[i].workBuf);
    // The runtime stays active, so the pointer must become null: the store, the clear and the
    // readers test it before use.
    gDl.rt[i].workBuf = nullptr;
  }
}

void FreeDlBlock(void* p) {
  if (p && KernelServices.freeMem) KernelServices.freeMem(p);
}

// ---- What the core and the local device types read ----------------------------------------------------
uint32_t DlConfiguredCount() { return gDl.count; }
uint8_t DlDefId(uint32_t logger) {
  const uint8_t* def = DlDefOf(logger);
  return def ? def[def::kId] : 255;
}

uint16_t* DlSampleWords(uint8_t loggerIndex, size_t* words) {
  *words = 0;
  // On failure the word count stays 0 along with the null result. Otherwise it leaves out the
  // 10-byte stamp: an 18-byte record has 4 words.
  DlRuntime* rt = ActiveRt(loggerIndex);
  if (!rt || !rt->workBuf) return nullptr;
  *words = (RecSize(gDl.defs[loggerIndex]) - sample::kData) / 2;
  return reinterpret_cast<uint16_t*>(rt->workBuf + sample::kData);
}

uint16_t* DlRunCounter(uint8_t loggerIndex) {
  DlRuntime* rt = ActiveRt(loggerIndex);
  return rt ? &rt->workState : nullptr;
}
