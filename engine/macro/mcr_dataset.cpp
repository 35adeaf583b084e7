// Data-set commands: a logger's records (all, or those of a date and time window) copied into
// a data set, and a statistic of one channel of a data set. Both write a status code into
// their first operand (0 done, 8001-8018 refused) and never stop the macro.
#include <cstring>

#include "dl_records.h"
#include "engine/history/access/data_set_stats.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/logging/data_sets.h"
#include "engine/macro/mcr.h"
#include "engine/macro/mcr_syscmd.h"
#include "engine/text/panel_time.h"

namespace {

// Four kind bytes from byte 2 and four 8-byte operand pairs from byte 8 fill the record exactly.
constexpr size_t kCmdLen = 40;
enum : uint16_t {
  DS_DONE = 0, DS_BAD_LOGGER_ID = 8001, DS_BAD_SET = 8002, DS_NO_BUFFER_MEM = 8003, DS_NO_LOGGER = 8004,
  DS_BAD_CHANNEL = 8005, DS_OTHER_LOGGER = 8007, DS_OTHER_KIND = 8008, DS_NO_RECORDS = 8009, DS_SET_FREE = 8010,
  DS_BAD_FROM_TIME = 8011, DS_BAD_FROM_DATE = 8012, DS_BAD_TO_TIME = 8013, DS_BAD_TO_DATE = 8014,
  DS_START_AFTER_END = 8015, DS_BAD_STATISTIC = 8016, DS_BAD_TYPE = 8017, DS_NO_RESULT = 8018,
};
// The order matters: Statistic refuses codes above ST_SUM and lets its switch default stand for
// the sum.
enum : uint16_t { ST_COUNT = 0, ST_MAX = 1, ST_MIN = 2, ST_AVG = 3, ST_MEDIAN = 4, ST_SUM = 5 };

struct Opnd {
  uint8_t kind;
  uint32_t mod, addr;
};
Opnd Operand(size_t i) { return {CmdU8(2 + i), CmdU32(8 + 8 * i), CmdU32(12 + 8 * i)}; }
uint16_t W(const Opnd& o) { return GetMcrOperandW(o.kind, o.mod, o.addr); }

// Logger definitions are read as raw bytes, and copying the value out avoids any demand on
// alignment.
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The position of the logger with that id: -1 when the id is not below the logger count,
// -2 when no logger has it.
int LoggerOfId(uint16_t id, const uint8_t** def) {
  const LoggedDataSrc& src = LoggedDataSources();
  // The id is held against the count although the search goes by the stored id. With three
  // loggers, id 3 gives -1, while id 2 that no definition carries gives -2. In both cases def is
  // left unset.
  if (id >= src.dlCount) return -1;
  for (uint32_t i = 0; src.dlDefs && i < src.dlCount; ++i)
    if (src.dlDefs[i] && src.dlDefs[i][dlrec::def::kId] == id) {
      *def = src.dlDefs[i];
      return int(i);
    }
  return -2;
}

DataSet* SetAt(uint16_t n) {
  return n < DATA_SET_COUNT ? &DataSetTable[n] : nullptr;
}

// The window's bounds in seconds since 2000, or its status code.
uint16_t Window(const Opnd& o, uint32_t* from, uint32_t* to) {
  const McrSpan s = GetMcrOperandSpan(o.kind, o.mod, o.addr);
  *from = 0;
  *to = 0xFFFFFFFFu;
  // No block, or a first cell of 0, keeps the full range set above, so all records qualify.
  if (!s.cell || s.left < 1 || s.cell[0] == 0) return DS_DONE;
  // A first cell of 1 adds times of day to the dates. Any other nonzero value means dates alone.
  const bool timed = s.cell[0] == 1;
  // The selector and two dates take 7 cells, and two times bring it to 13; the length is checked
  // before any of them is read.
  if (s.left < (timed ? 13u : 7u)) return DS_BAD_FROM_DATE;
  const uint16_t* w = s.cell;
  if (CheckDate(w[3], w[2], w[1]) != 0) return DS_BAD_FROM_DATE;
  if (CheckDate(w[6], w[5], w[4]) != 0) return DS_BAD_TO_DATE;
  // Without times both bounds fall on 00:00:00, so a window from the 1st to the 3rd ends as the
  // 3rd begins.
  uint16_t fromTime[3] = {0, 0, 0}, toTime[3] = {0, 0, 0};  // hour, minute, second
  if (timed) {
    std::memcpy(fromTime, w + 7, sizeof fromTime);
    std::memcpy(toTime, w + 10, sizeof toTime);
    if (!IsValidTime(fromTime[2], fromTime[1], fromTime[0])) return DS_BAD_FROM_TIME;
    if (!IsValidTime(toTime[2], toTime[1], toTime[0])) return DS_BAD_TO_TIME;
  }
  // Full years for the date check, years since 2000 for the seconds.
  *from = DateTime2Secs(fromTime[2], fromTime[1], fromTime[0], w[3], w[2], uint32_t(w[1]) - 2000);
  *to = DateTime2Secs(toTime[2], toTime[1], toTime[0], w[6], w[5], uint32_t(w[4]) - 2000);
  // Equal bounds are accepted as a window of one second.
  return *from > *to ? DS_START_AFTER_END : DS_DONE;
}

// Logger, set and window are all checked before the set is touched, so a refusal up to that point
// leaves its old records in place.
uint16_t CopyLogger() {
  const uint16_t id = W(Operand(1)), n = W(Operand(2));
  const uint8_t* def = nullptr;
  const int pos = LoggerOfId(id, &def);
  if (pos == -1) return DS_BAD_LOGGER_ID;
  if (pos < 0) return DS_NO_LOGGER;
  DataSet* e = SetAt(n);
  if (!e) return DS_BAD_SET;
  if (e->kind != DS_KIND_FREE && e->kind != DS_KIND_DL) return DS_OTHER_KIND;
  // A filled set stays tied to its logger: it can be copied again from the same one, but not from
  // another.
  if (e->kind == DS_KIND_DL && e->srcLoggerId != id) return DS_OTHER_LOGGER;
  uint32_t from, to;
  if (const uint16_t st = Window(Operand(3), &from, &to); st != DS_DONE) return st;
  // The screens drop what they showed of the old records at once.
  if (e->kind == DS_KIND_DL && e->buffer) {
    // The count drops to 0 before the notice goes out, so a screen that reacts at once finds no
    // records. If the copy is then refused, the set stays empty.
    SetDataSetCount(n, 0);
    PostNotifyEvent104(n);
  }
  const uint16_t recSize = Get16(def + dlrec::def::kRecSize);
  uint32_t most = 0;
  // The cast loses nothing, because the id has matched a one-byte id in the definition.
  const int begun = BeginDataSetCopy(n, uint8_t(id), recSize, Get32(def + dlrec::def::kCapacity), &most);
  if (begun == DS_NO_MEMORY) return DS_NO_BUFFER_MEM;
  if (begun != DS_OK) return DS_OTHER_LOGGER;
  uint32_t copied = 0;
  {
    // The logger is locked by its position, not its id, and only while the records are copied; the
    // block ends before the set is completed.
    lda::SourceLock lock(lda::SourceLock::LOGGER, uint32_t(pos));
    // The copy is limited to the number of records BeginDataSetCopy allowed. With room for none,
    // no write slot is asked for.
    copied = GetDlRecs(uint32_t(pos), most, from, to, most ? DataSetWriteSlot(n, 0) : nullptr);
  }
  EndDataSetCopy(n, uint8_t(id), recSize, copied);
  return DS_DONE;
}

bool TypeHasStatistics(uint8_t t) { return t <= 3 || t == 6 || t == 14 || t == 15; }

uint16_t Statistic(uint32_t* out) {
  const uint16_t n = W(Operand(1));
  DataSet* e = SetAt(n);
  if (!e) return DS_BAD_SET;
  if (e->kind == DS_KIND_FREE) return DS_SET_FREE;
  if (e->kind != DS_KIND_DL) return DS_OTHER_KIND;
  const uint8_t* def = nullptr;
  const int pos = LoggerOfId(e->srcLoggerId, &def);
  if (pos == -1) return DS_BAD_LOGGER_ID;
  if (pos < 0) return DS_NO_LOGGER;
  // This comes before the statistic is read, so even a count is refused for a set without a
  // buffer.
  if (!e->buffer) return DS_NO_RECORDS;
  const Opnd blk = Operand(2);
  const McrSpan s = GetMcrOperandSpan(blk.kind, blk.mod, blk.addr);
  if (!s.cell || s.left < 2) return DS_BAD_STATISTIC;
  const uint16_t stat = s.cell[0], channel = s.cell[1];
  // The count concerns the whole set, so it is answered before the channel is checked, and any
  // channel number will do.
  if (stat == ST_COUNT) {
    *out = GetDataSetCount(n);
    return DS_DONE;
  }
  if (stat > ST_SUM) return DS_BAD_STATISTIC;
  const LoggedDataSrc& src = LoggedDataSources();
  if (channel == 0 || channel > Get16(def + dlrec::def::kChannels)) return DS_BAD_CHANNEL;
  // Channels count from 1. The 64-bit sum cannot wrap, so a bad table offset fails the bounds
  // check below instead of passing it.
  const uint64_t at = uint64_t(Get32(def + dlrec::def::kChannelTable)) + uint64_t(channel - 1) * dlrec::channel::kSize;
  if (!src.dataArea || at + dlrec::channel::kSize > src.dataAreaSize) return DS_BAD_CHANNEL;
  const uint8_t* chan = src.dataArea + at;
  if (!TypeHasStatistics(chan[dlrec::channel::kType])) return DS_BAD_TYPE;
  int ok = 0;
  switch (stat) {
    case ST_MAX: ok = DataSetColMax_bySet(chan, *e, out); break;
    case ST_MIN: ok = DataSetColMin_bySet(chan, *e, out); break;
    case ST_AVG: ok = DataSetColAvg_bySet(chan, *e, out); break;
    case ST_MEDIAN: ok = DataSetColMedian_bySet(chan, *e, out); break;
    default: ok = DataSetColSum(chan, *e, out); break;
  }
  // A helper that returns 0 found no value; the caller then leaves the result operand alone.
  return ok ? DS_DONE : DS_NO_RESULT;
}

void SetStatus(uint16_t v) {
  const Opnd o = Operand(0);
  SetMcrOperandW(o.kind, o.mod, o.addr, v);
}

const uint8_t* mCopyDlToDataSet() {
  SetStatus(CopyLogger());
  return CmdNext(kCmdLen);
}

const uint8_t* mDataSetStatistic() {
  uint32_t v = 0;
  const uint16_t st = Statistic(&v);
  // The result is written only on success, and the status last, so the status prevails if both
  // operands name the same cell.
  if (st == DS_DONE) {
    const Opnd o = Operand(3);
    SetMcrOperandDW(o.kind, o.mod, o.addr, v);
  }
  SetStatus(st);
  return CmdNext(kCmdLen);
}

// A fixed answer: status 65535 and a zero in the third operand, whatever the other operands hold.
const uint8_t* mDataSetReserved() {
  SetStatus(65535);
  const Opnd o = Operand(2);
  SetMcrOperandW(o.kind, o.mod, o.addr, 0);
  return CmdNext(kCmdLen);
}

}  // namespace

void InstallDataSetCommands() {
  McrOpcodeTable[252] = mCopyDlToDataSet;
  McrOpcodeTable[253] = mDataSetStatistic;
  McrOpcodeTable[254] = mDataSetReserved;
}
