// The data-source services: the code dispatch, the step machine and the chunks. A selection
// fixes its ring's slots, and every chunk read holds the source's lock while it copies, so
// records appended between chunks are neither repeated nor skipped.
#include "engine/logging/data_src.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/engine_locks.h"
#include "engine/core/project_tables.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/oplog_fields.h"
#include "engine/logging/alarm_log.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/logging/op_log.h"
#include "engine/text/panel_time.h"
#include "log_records.h"

namespace {

DataSrcState gState;
int32_t gCurDl = -1, gCurRcp = -1;
AlarmTextWriters gText{WriteAlarmFileHeader, ExportAlarmRecs, WriteAlarmCountsHeader, FormatAlarmCountLine};

enum Src { S_DL, S_ALARM, S_COUNTS, S_RCP, S_OP };
enum Svc { V_SIZE, V_DEF, V_SELECT, V_READ, V_WRITE };
enum Target { T_NONE, T_ALL, T_INDEX, T_CURRENT, T_ID_IN_CODE, T_ID_ARG };
enum Range { R_NONE, R_QUERY, R_PAIR };

struct CodeRow {
  uint8_t code;
  Src src;
  Svc svc;
  Target target;
  Range range;
};
constexpr CodeRow kCodes[] = {
    {0, S_DL, V_SIZE, T_ALL, R_NONE},          {1, S_DL, V_DEF, T_ALL, R_NONE},
    {2, S_DL, V_SELECT, T_INDEX, R_QUERY},     {3, S_DL, V_READ, T_INDEX, R_NONE},
    {4, S_ALARM, V_SIZE, T_NONE, R_NONE},      {5, S_ALARM, V_DEF, T_NONE, R_NONE},
    {6, S_ALARM, V_SELECT, T_NONE, R_QUERY},   {7, S_ALARM, V_READ, T_NONE, R_NONE},
    {8, S_COUNTS, V_SELECT, T_NONE, R_NONE},   {9, S_COUNTS, V_READ, T_NONE, R_NONE},
    {10, S_RCP, V_SIZE, T_ALL, R_NONE},        {11, S_RCP, V_DEF, T_ALL, R_NONE},
    {12, S_RCP, V_SELECT, T_INDEX, R_NONE},    {13, S_RCP, V_READ, T_INDEX, R_NONE},
    {14, S_RCP, V_WRITE, T_INDEX, R_NONE},     {15, S_OP, V_SIZE, T_NONE, R_NONE},
    {16, S_OP, V_DEF, T_NONE, R_NONE},         {17, S_OP, V_SELECT, T_NONE, R_QUERY},
    {18, S_OP, V_READ, T_NONE, R_NONE},        {116, S_DL, V_SIZE, T_CURRENT, R_NONE},
    {117, S_DL, V_DEF, T_CURRENT, R_NONE},     {118, S_DL, V_SELECT, T_CURRENT, R_PAIR},
    {119, S_DL, V_READ, T_CURRENT, R_NONE},    {120, S_RCP, V_SIZE, T_CURRENT, R_NONE},
    {121, S_RCP, V_DEF, T_CURRENT, R_NONE},    {122, S_RCP, V_SELECT, T_CURRENT, R_NONE},
    {123, S_RCP, V_READ, T_CURRENT, R_NONE},   {124, S_RCP, V_WRITE, T_CURRENT, R_NONE},
    {125, S_ALARM, V_SELECT, T_NONE, R_PAIR},  {126, S_OP, V_SELECT, T_NONE, R_PAIR},
    {127, S_DL, V_SIZE, T_ID_IN_CODE, R_NONE}, {128, S_DL, V_DEF, T_ID_IN_CODE, R_NONE},
    {129, S_DL, V_SELECT, T_ID_ARG, R_QUERY},  {130, S_DL, V_READ, T_ID_ARG, R_NONE},
    {131, S_RCP, V_SIZE, T_ID_IN_CODE, R_NONE}, {132, S_RCP, V_DEF, T_ID_IN_CODE, R_NONE},
    {133, S_RCP, V_SELECT, T_ID_ARG, R_NONE},  {134, S_RCP, V_READ, T_ID_ARG, R_NONE},
    {135, S_RCP, V_WRITE, T_ID_ARG, R_NONE},
};

const CodeRow* Row(intptr_t code, Svc svc) {
  if (code < 0 || code > 0xFFFF) return nullptr;
  for (const CodeRow& r : kCodes)
    if (r.code == (code & 0xFF)) return r.svc == svc ? &r : nullptr;
  return nullptr;
}

int32_t DlById(intptr_t id) {
  if (id < 0 || id > 255) return -1;
  for (uint32_t i = 0; i < DlCount(); ++i)
    if (const uint8_t* d = DlDefOf(i); d && d[dlrec::def::kId] == id) return int32_t(i);
  return -1;
}
int32_t RcpById(intptr_t id) {
  if (id < 0 || id > 255) return -1;
  for (uint32_t i = 0; i < dsrc::RcpCount(); ++i)
    if (const uint8_t* c = dsrc::RcpConfig(i); c && c[8] == id) return int32_t(i);
  return -1;
}

// The logger or recipe the row names: -1 all, -2 none (refused).
constexpr int32_t kAll = -1, kBad = -2;
int32_t Resolve(const CodeRow& r, intptr_t code, intptr_t arg) {
  const bool dl = r.src == S_DL;
  const uint32_t count = dl ? DlCount() : dsrc::RcpCount();
  switch (r.target) {
    case T_NONE: return kAll;
    case T_ALL: return kAll;
    case T_INDEX: return arg >= 0 && arg < intptr_t(count) ? int32_t(arg) : kBad;
    case T_CURRENT: {
      const int32_t c = dl ? gCurDl : gCurRcp;
      return c >= 0 && uint32_t(c) < count ? c : kBad;
    }
    case T_ID_IN_CODE: {
      const int32_t i = dl ? DlById((code >> 8) & 0xFF) : RcpById((code >> 8) & 0xFF);
      return i >= 0 ? i : kBad;
    }
    case T_ID_ARG: {
      const int32_t i = dl ? DlById(arg) : RcpById(arg);
      return i >= 0 ? i : kBad;
    }
  }
  return kBad;
}

DataSrcStep SizedStep(Src s) {
  switch (s) {
    case S_DL: return DSS_DL_SIZED;
    case S_ALARM: return DSS_ALARM_SIZED;
    case S_RCP: return DSS_RCP_SIZED;
    case S_OP: return DSS_OP_SIZED;
    default: return DSS_NONE;
  }
}
DataSrcStep SelectedStep(Src s) {
  switch (s) {
    case S_DL: return DSS_DL_SELECTED;
    case S_ALARM: return DSS_ALARM_SELECTED;
    case S_COUNTS: return DSS_COUNTS_SELECTED;
    case S_RCP: return DSS_RCP_SELECTED;
    case S_OP: return DSS_OP_SELECTED;
  }
  return DSS_NONE;
}

constexpr uint32_t kAlarmDefWords = 3;

bool BuildDef(Src s, int32_t index, std::vector<uint8_t>* b) {
  switch (s) {
    case S_DL: return dsrc::BuildDlDefBlock(index, b);
    case S_RCP: return dsrc::BuildRcpDefBlock(index, b);
    case S_OP: return dsrc::BuildOpLogDefBlock(b);
    case S_ALARM: b->assign(4 * kAlarmDefWords, 0); return true;
    default: return false;
  }
}

// ---- Selections --------------------------------------------------------------------------------
void FixRing(const lda::RecView& v) {
  gState.base = v.base;
  gState.cap = v.cap;
  gState.writePos = v.w;
  gState.wrapped = v.wrapped;
  gState.recSize = v.recSize;
}
uint8_t* RecAt(int32_t i) {
  const uint32_t slot = gState.wrapped ? uint32_t((uint64_t(gState.writePos) + uint32_t(i)) % gState.cap) : uint32_t(i);
  return gState.base + size_t(slot) * gState.recSize;
}

void FromTo(const CodeRow& r, const void* range, uint32_t* from, uint32_t* to) {
  *from = 0;
  *to = 0xFFFFFFFFu;
  if (!range) return;
  if (r.range == R_QUERY) {
    GetTimeRangeSecs(*static_cast<const TimeRangeQuery*>(range), from, to);
  } else if (r.range == R_PAIR) {
    const auto* p = static_cast<const uint32_t*>(range);
    *from = p[0];
    *to = p[1];
  }
}

// The records [first, last] of n; both -1 when nothing is selected.
template <typename ByTime, typename UpTo>
void Pick(uint32_t n, uint32_t from, uint32_t to, ByTime byTime, UpTo upTo) {
  gState.first = gState.current = -1;
  gState.count = 0;
  if (n == 0) return;
  int32_t first = 0, last = int32_t(n - 1);
  if (from != 0) {
    first = byTime(last, from);
    last = first < 0 ? -1 : upTo(first, last, to);
    if (first < 0 || last < first) return;
  }
  gState.first = first;
  gState.current = last;
  gState.count = uint32_t(last - first + 1);
}

// Raw chunks of count records of the selection (or the recipe's bytes).
bool Chunk(uint64_t total, uint32_t chunkSize, ChunkInfo* a) {
  if (chunkSize == 0) return false;
  const uint64_t chunks = (total + chunkSize - 1) / chunkSize;
  if (chunks > DATA_SRC_MAX_CHUNKS) return false;
  gState.chunkSize = chunkSize;
  gState.chunks = uint32_t(chunks);
  a->total = uint32_t(total);
  a->chunks = uint32_t(chunks);
  for (uint32_t k = 0; k < chunks; ++k) {
    const uint64_t left = total - uint64_t(k) * chunkSize;
    gState.chunkBytes[k] = a->chunkBytes[k] = uint32_t(std::min<uint64_t>(left, chunkSize));
  }
  return true;
}

bool SelectDl(const CodeRow& r, int32_t index, const void* range, ChunkInfo* a) {
  uint32_t from, to;
  FromTo(r, range, &from, &to);
  lda::SourceLock lock(lda::SourceLock::LOGGER, uint32_t(index));
  const lda::RecView v = lda::LoggerView(uint32_t(index));
  FixRing(v);
  Pick(v.n, from, to, [&](int32_t last, uint32_t t) { return FindDlRecIndxByTime(uint32_t(index), 0, last, t); },
       [&](int32_t a0, int32_t b0, uint32_t t) { return FindDlRecIndxByTimeInRange(uint32_t(index), a0, b0, t); });
  if (gState.count == 0) return Chunk(0, 1, a);
  return Chunk(uint64_t(gState.count) * v.recSize, DATA_SRC_CHUNK_BYTES / v.recSize * v.recSize, a);
}

bool SelectOp(const CodeRow& r, const void* range, ChunkInfo* a) {
  uint32_t from, to;
  FromTo(r, range, &from, &to);
  lda::SourceLock lock(lda::SourceLock::OP);
  const lda::RecView v = lda::RingView(&OpLog().ring, lda::TenthRule{});
  FixRing(v);
  const uint32_t n = RecordU8(logrec::kRecOpLogEnable) ? v.n : 0;
  Pick(n, from, to, [](int32_t last, uint32_t t) { return FindOpLogRecIndxByTime(nullptr, last, t); },
       [](int32_t a0, int32_t b0, uint32_t t) { return FindOpLogRecIndxAtOrBefore(nullptr, a0, b0, t); });
  gState.recSize = logrec::oplog::kSize;
  return Chunk(uint64_t(gState.count) * logrec::oplog::kSize, DATA_SRC_OP_CHUNK_BYTES, a);
}

bool SelectRcp(int32_t index, ChunkInfo* a) {
  const uint8_t* c = dsrc::RcpConfig(uint32_t(index));
  uint64_t bytes = 0;
  if (!c || !dsrc::RcpWords(c, &bytes)) return false;
  uint16_t w;
  std::memcpy(&w, c + 4, 2);
  const uint32_t recBytes = 2u * w;
  if (recBytes == 0 || recBytes > DATA_SRC_CHUNK_BYTES) return false;
  gState.recSize = recBytes;
  return Chunk(bytes, DATA_SRC_CHUNK_BYTES / recBytes * recBytes, a);
}

uint32_t AlarmCount() { return uint32_t(AlarmLog().bitAlarms) + AlarmLog().wordAlarms; }

bool SelectAlarm(const CodeRow& r, const void* range, ChunkInfo* a) {
  uint32_t from, to;
  FromTo(r, range, &from, &to);
  lda::SourceLock lock(lda::SourceLock::ALARM);
  const lda::RecView v = lda::AlarmView();
  FixRing(v);
  Pick(v.n, from, to, [](int32_t last, uint32_t t) { return FindAlarmRecIndxByTime(0, last, t); },
       [](int32_t a0, int32_t b0, uint32_t t) { return FindAlarmRecIndxByTimeInRange(a0, b0, t); });
  gState.lastStamp = gState.count ? lda::Get32(RecAt(gState.current)) : 0;
  gState.current = gState.first;  // text goes oldest first
  a->total = gState.count;
  a->chunks = gState.count ? DATA_SRC_MAX_CHUNKS : 0;
  return true;
}

// ---- Chunks ------------------------------------------------------------------------------------
// Newest first from the current record, the selection's slots, under the source's lock.
void CopyBack(Src s, uint32_t logger, uint8_t* out, uint32_t bytes) {
  const uint32_t n = bytes / gState.recSize;
  lda::SourceLock lock(s == S_DL ? lda::SourceLock::LOGGER : lda::SourceLock::OP, logger);
  for (uint32_t k = 0; k < n && gState.current >= gState.first; ++k, --gState.current) {
    const uint8_t* rec = RecAt(gState.current);
    uint8_t* slot = out + size_t(k) * gState.recSize;
    if (s == S_DL) {
      std::memcpy(slot, rec, gState.recSize);
      continue;
    }
    // An operation-log slot: the head and the value bytes, then the source's object type and
    // text number in place of its screen and object (65535 without an entry).
    namespace op = logrec::oplog;
    std::memset(slot, 0, op::kSize);
    const size_t keep = std::max<size_t>(20, op::kData + std::min<size_t>(rec[op::kLength], op::kDataMax));
    std::memcpy(slot, rec, keep);
    const uint8_t* cfg = GetOpRecSourcePtr(rec);
    uint16_t type = 0, number = 0;
    size_t avail = 0;
    if (cfg && dsrc::BodyRange(cfg, 0)) avail = CurrentProjectMem().Body().size() - size_t(cfg - CurrentProjectMem().Body().data());
    if (GetOpLogTextNumber(cfg, avail, &type, &number)) {
      std::memcpy(slot + op::kScreen, &type, 2);
      std::memcpy(slot + op::kObject, &number, 2);
    } else {
      const uint16_t none = 0xFFFF;
      std::memcpy(slot + op::kScreen, &none, 2);
    }
  }
}

// One text chunk: its head, then lines until past the fill mark or the last one; a line that
// would pass the buffer's end starts the next even chunk.
intptr_t TextChunk(Src s, uint32_t chunk, uint8_t* out) {
  if (chunk & 1) return 0;
  if (gState.lastSent) return -1;
  const size_t head = s == S_ALARM ? 16 : 12;
  auto* begin = reinterpret_cast<char16_t*>(out);
  char16_t* end = begin + DATA_SRC_CHUNK_BYTES / 2;
  char16_t* p = begin + head / 2;
  if (chunk == 0) {
    p = s == S_ALARM ? gText.header(p, end, 0) : gText.countsHeader(p, end);
    if (!p) return -1;
  }
  const int32_t last = s == S_ALARM ? gState.first + int32_t(gState.count) - 1 : int32_t(gState.count) - 1;
  uint32_t lines = 0;
  std::unique_ptr<lda::SourceLock> lock;
  if (s == S_ALARM) lock = std::make_unique<lda::SourceLock>(lda::SourceLock::ALARM);
  while (gState.current <= last && size_t(p - begin) * 2 <= DATA_SRC_TEXT_FILL) {
    char16_t* q = s == S_ALARM ? gText.line(uint32_t(gState.current) + 1, RecAt(gState.current), p, end, 0, nullptr)
                               : gText.countLine(uint32_t(gState.current), p, end);
    if (!q) {
      // A line that does not fit even an empty chunk can never be delivered.
      if (lines == 0 && chunk != 0) return -1;
      break;
    }
    p = q;
    ++lines;
    ++gState.current;
  }
  const uint32_t bytes = uint32_t(size_t(p - begin) * 2);
  const uint32_t lastFlag = gState.current > last ? 1 : 0;
  std::memcpy(out, &bytes, 4);
  std::memcpy(out + 4, &lines, 4);
  std::memcpy(out + 8, &lastFlag, 4);
  if (s == S_ALARM) std::memcpy(out + 12, &gState.lastStamp, 4);
  gState.lastSent = lastFlag != 0;
  return 0;
}

void StartOver() {
  gState.step = DSS_NONE;
  gState.index = -1;
  gState.nextChunk = gState.chunks = 0;
  gState.first = gState.current = -1;
  gState.count = 0;
  gState.currentRec = nullptr;
  gState.lastSent = false;
}

// The checks every chunk call makes: the step, the source and the next chunk in order.
bool ChunkInOrder(const CodeRow& r, int32_t index, intptr_t chunk) {
  if (gState.step != SelectedStep(r.src) || chunk < 0 || uint64_t(chunk) != gState.nextChunk) return false;
  if ((r.src == S_DL || r.src == S_RCP) && index != gState.index) return false;
  return true;
}

}  // namespace

DataSrcState& DataSrc() { return gState; }

void SetAlarmTextWriters(const AlarmTextWriters* w) {
  gText = w ? *w : AlarmTextWriters{WriteAlarmFileHeader, ExportAlarmRecs, WriteAlarmCountsHeader, FormatAlarmCountLine};
}

void ResetDataSrc() {
  StartOver();
  gCurDl = gCurRcp = -1;
}

intptr_t GetDataSrcDefSize(intptr_t code, SizeInfo* size) {
  StartOver();
  const CodeRow* r = Row(code, V_SIZE);
  if (!r || !size) return -1;
  const int32_t index = Resolve(*r, code, 0);
  if (index == kBad) return -1;
  std::vector<uint8_t> b;
  if (!BuildDef(r->src, index, &b)) return -1;
  *size = {uint32_t(b.size()), 1, uint32_t(b.size())};
  gState.step = SizedStep(r->src);
  gState.index = index;
  return 0;
}

intptr_t GetDataSrcDef(intptr_t code, intptr_t chunk, intptr_t size, void* out) {
  const CodeRow* r = Row(code, V_DEF);
  if (!r || !out || chunk != 0 || size < 0 || gState.step != SizedStep(r->src)) return -1;
  const int32_t index = Resolve(*r, code, 0);
  if (index == kBad || index != gState.index) return -1;
  if (r->src == S_ALARM) {
    if (size > intptr_t(ALARM_DEF_BLOCK_LIMIT) || size < intptr_t(4 * kAlarmDefWords)) return -1;
    const uint32_t w[kAlarmDefWords] = {uint32_t(size), 2, ALARM_DEF_BLOCK_LIMIT};
    std::memcpy(out, w, sizeof w);
    return 0;
  }
  std::vector<uint8_t> b;
  // The block goes only into a buffer that holds it.
  if (!BuildDef(r->src, index, &b) || uint64_t(size) < b.size()) return -1;
  std::memcpy(out, b.data(), b.size());
  return 0;
}

intptr_t SelectDataSrcRecs(intptr_t code, intptr_t arg, const void* range, ChunkInfo* answer) {
  StartOver();
  const CodeRow* r = Row(code, V_SELECT);
  if (!r || !answer) return -1;
  const int32_t index = Resolve(*r, code, arg);
  if (index == kBad) return -1;
  bool ok = false;
  switch (r->src) {
    case S_DL: ok = SelectDl(*r, index, range, answer); break;
    case S_OP: ok = SelectOp(*r, range, answer); break;
    case S_RCP: ok = SelectRcp(index, answer); break;
    case S_ALARM: ok = SelectAlarm(*r, range, answer); break;
    case S_COUNTS:
      gState.first = gState.current = 0;
      gState.count = AlarmCount();
      answer->total = gState.count;
      answer->chunks = DATA_SRC_MAX_CHUNKS;
      ok = true;
      break;
  }
  if (!ok) {
    StartOver();
    return -1;
  }
  gState.step = SelectedStep(r->src);
  gState.index = index;
  return 0;
}

intptr_t ReadDataSrcRecs(intptr_t code, intptr_t arg, intptr_t chunk, const ChunkInfo*, void* out) {
  const CodeRow* r = Row(code, V_READ);
  if (!r || !out) return -1;
  const int32_t index = Resolve(*r, code, arg);
  if (index == kBad || !ChunkInOrder(*r, index, chunk)) return -1;
  auto* o = static_cast<uint8_t*>(out);
  if (r->src == S_ALARM || r->src == S_COUNTS) {
    const intptr_t res = TextChunk(r->src, uint32_t(chunk), o);
    if (res == 0) ++gState.nextChunk;
    return res;
  }
  if (uint32_t(chunk) >= gState.chunks) return -1;
  const uint32_t bytes = gState.chunkBytes[chunk];
  if (r->src == S_RCP) {
    uint64_t have = 0;
    const uint8_t* c = dsrc::RcpConfig(uint32_t(index));
    const uint16_t* words = c ? dsrc::RcpWords(c, &have) : nullptr;
    const uint64_t at = uint64_t(chunk) * gState.chunkSize;
    if (!words || at + bytes > have) return -1;
    std::memcpy(o, reinterpret_cast<const uint8_t*>(words) + at, bytes);
  } else {
    CopyBack(r->src, uint32_t(index), o, bytes);
  }
  ++gState.nextChunk;
  return 0;
}

intptr_t WriteDataSrcRecs(intptr_t code, intptr_t arg, intptr_t chunk, const ChunkInfo*, const void* in) {
  const CodeRow* r = Row(code, V_WRITE);
  if (!r || !in) return -1;
  const int32_t index = Resolve(*r, code, arg);
  if (index == kBad || !ChunkInOrder(*r, index, chunk) || uint32_t(chunk) >= gState.chunks) return -1;
  uint64_t have = 0;
  const uint8_t* c = dsrc::RcpConfig(uint32_t(index));
  uint16_t* words = c ? dsrc::RcpWords(c, &have) : nullptr;
  const uint32_t bytes = gState.chunkBytes[chunk];
  const uint64_t at = uint64_t(chunk) * gState.chunkSize;
  // Only inside the block's word buffer.
  if (!words || at + bytes > have) return -1;
  std::memcpy(reinterpret_cast<uint8_t*>(words) + at, in, bytes);
  ++gState.nextChunk;
  return 0;
}

intptr_t FindDlIndxById(intptr_t id) {
  const int32_t i = DlById(id);
  if (i >= 0) gCurDl = i;
  return i;
}

intptr_t FindRcpIndxById(intptr_t id) {
  const int32_t i = RcpById(id);
  if (i >= 0) gCurRcp = i;
  return i;
}
