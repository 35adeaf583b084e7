// Copies of logged records (after a time, inside a window, one export period), the deletion
// of a logger record and the newest values of a logger.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/neighbours.h"
#include "engine/history/access/record_view.h"
#include "engine/text/date_time_text.h"
#include "file_req.h"
#include "platform/file.h"

using namespace lda;

namespace {

// A run of slots [first, first + count) of one ring.
struct Piece {
  uint32_t first = 0, count = 0;
};

struct Out {
  uint8_t* buf;
  uint32_t recSize;
  uint32_t copied = 0;
  void Take(const RecView& v, uint32_t firstSlot, uint32_t count) {
    if (buf && count) std::memcpy(buf + size_t(copied) * recSize, v.Slot(firstSlot), size_t(count) * recSize);
    copied += count;
  }
};

// Records after (t, c): the tie rule takes records stamped t whose tenth count is above c when
// they lie just before the first later record.
uint32_t CopySince(const RecView& v, uint8_t* buf, uint32_t t, uint32_t c, bool twoPieces, bool tieRule) {
  Out out{buf, v.recSize};
  if (v.n == 0) return 0;
  if (t == 0) {
    if (v.wrapped && v.w != 0) {
      out.Take(v, v.w, v.cap - v.w);
      out.Take(v, 0, v.w);
    } else {
      out.Take(v, 0, v.n);
    }
    return out.copied;
  }
  const bool tie = tieRule && v.tenths.on && c != NO_TENTH_RULE;
  auto ties = [&](uint32_t slot) {
    const uint8_t* r = v.Slot(slot);
    return tie && Get32(r) == t && v.TenthsOf(r) > c;
  };
  Piece older, newer;
  if (twoPieces) {
    older = {v.w, v.cap - v.w};
    newer = {0, v.w};
  } else {
    older = {0, v.n};
  }
  int32_t k = older.count ? FindStampAfter(v.Slot(older.first), v.recSize, older.count, t) : -1;
  if (k >= 0) {
    uint32_t from = uint32_t(k);
    while (from > 0 && ties(older.first + from - 1)) --from;
    out.Take(v, older.first + from, older.count - from);
    out.Take(v, newer.first, newer.count);
    return out.copied;
  }
  k = newer.count ? FindStampAfter(v.Slot(newer.first), v.recSize, newer.count, t) : -1;
  if (k < 0) return 0;
  uint32_t from = uint32_t(k);
  while (from > 0 && ties(newer.first + from - 1)) --from;
  if (from == 0) {
    uint32_t back = older.count;
    while (back > 0 && ties(older.first + back - 1)) --back;
    out.Take(v, older.first + back, older.count - back);
  }
  out.Take(v, newer.first + from, newer.count - from);
  return out.copied;
}

// The logger's ring lies in two pieces unless it has not wrapped, starts at slot 0 or stops
// when full.
bool LoggerTwoPieces(const RecView& v) { return v.wrapped && v.w != 0 && !v.onePiece; }

int32_t AtOrAfterIn(const RecView& v, Piece p, uint32_t t) {
  return p.count ? FindStampAtOrAfter(v.Slot(p.first), v.recSize, p.count, t) : -1;
}
int32_t AtOrBeforeIn(const RecView& v, Piece p, uint32_t t) {
  return p.count ? FindStampAtOrBefore(v.Slot(p.first), v.recSize, p.count, t) : -1;
}

uint32_t Window(const RecView& v, uint32_t most, uint32_t from, uint32_t to, uint8_t* buf) {
  Out out{buf, v.recSize};
  if (v.n == 0 || most == 0) return 0;
  if (!LoggerTwoPieces(v)) {
    const Piece all{0, v.n};
    const int32_t k = from == 0 ? 0 : AtOrAfterIn(v, all, from);
    if (k < 0) return 0;
    const int32_t e = AtOrBeforeIn(v, {uint32_t(k), v.n - uint32_t(k)}, to);
    if (e < 0) return 0;
    out.Take(v, uint32_t(k), std::min<uint32_t>(uint32_t(e) + 1, most));
    return out.copied;
  }
  const Piece older{v.w, v.cap - v.w}, newer{0, v.w};
  const uint32_t L = older.count;
  int32_t k = from == 0 ? 0 : AtOrAfterIn(v, older, from);
  if (k < 0) {
    k = AtOrAfterIn(v, newer, from);
    if (k < 0) return 0;
    const int32_t e = AtOrBeforeIn(v, {uint32_t(k), newer.count - uint32_t(k)}, to);
    if (e < 0) return 0;
    out.Take(v, uint32_t(k), std::min<uint32_t>(uint32_t(e) + 1, most));
    return out.copied;
  }
  if (uint32_t(k) == L - 1) {
    if (Get32(v.Slot(older.first + L - 1)) > to) return 0;
    out.Take(v, older.first + L - 1, 1);
    const int32_t e = AtOrBeforeIn(v, newer, to);
    if (e < 0) return 1;
    out.Take(v, 0, std::min<uint32_t>(uint32_t(e) + 1, most - 1));
    return out.copied;
  }
  const int32_t e = AtOrBeforeIn(v, {older.first + uint32_t(k), L - uint32_t(k)}, to);
  if (e < 0) return 0;
  const uint32_t c = std::min<uint32_t>(uint32_t(e) + 1, most);
  out.Take(v, older.first + uint32_t(k), c);
  if (uint32_t(k) + uint32_t(e) + 1 != L) return c;
  const int32_t e2 = AtOrBeforeIn(v, newer, to);
  if (e2 < 0) return c;
  out.Take(v, 0, std::min<uint32_t>(uint32_t(e2) + 1, most - c));
  return out.copied;
}

// The oldest-first index of the first record after t (t = 0: the oldest); -1 when none.
int64_t FirstAfter(const RecView& v, uint32_t t) {
  if (v.n == 0) return -1;
  if (t == 0) return 0;
  if (LoggerTwoPieces(v)) {
    const uint32_t L = v.cap - v.w;
    const int32_t k = FindStampAfter(v.Slot(v.w), v.recSize, L, t);
    if (k >= 0) return k;
    const int32_t j = FindStampAfter(v.Slot(0), v.recSize, v.w, t);
    return j < 0 ? -1 : int64_t(L) + j;
  }
  // One piece: oldest-first order is slot order.
  return FindStampAfter(v.Slot(0), v.recSize, v.n, t);
}

const char16_t* ExportExtension(uint8_t format) {
  switch (format) {
    case 0: return u".csv";
    case 1: return u".txt";
    case 2: return u".ldf";
    default: return nullptr;
  }
}

// The export file's date-stamped path for the period ending at `end`; false when it cannot be
// built (no settings, a name that is not a plain file name, an unknown format, too long).
bool ExportPath(const FileOpReq* req, uint32_t end) {
  const auto* set = req ? reinterpret_cast<const uint8_t*>(req->argHeight) : nullptr;
  if (!set || !req->path) return false;
  const LoggedDataSrc& src = LoggedDataSources();
  const uint32_t nameAt = Get32(set + dlrec::exportset::kName);
  if (!src.dataArea || uint64_t(nameAt) + 2 > src.dataAreaSize) return false;
  const uint16_t units = Get16(src.dataArea + nameAt);
  if (uint64_t(nameAt) + 2 + 2ull * units > src.dataAreaSize) return false;
  std::u16string name(units, u'\0');
  std::memcpy(name.data(), src.dataArea + nameAt + 2, 2ull * units);
  // The name goes into a path: it must stay a plain file name.
  if (!plat::IsPlainFileName(name)) return false;
  const char16_t* ext = ExportExtension(set[dlrec::exportset::kFileFormat]);
  if (!ext) return false;
  std::u16string path;
  if (set[dlrec::exportset::kStorage] == dlrec::exportset::kStorageDefaultFolder) {
    char16_t folder[FILE_REQ_PATH_CHARS] = {};
    if (auto copy = MainTaskCfg.words.copyDefaultFolder) copy(folder, int(FILE_REQ_PATH_CHARS));
    path = folder;
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  }
  const uint8_t dateFormat = set[dlrec::exportset::kDateFormat];
  const uint32_t stampAt = dateFormat == 3 && set[dlrec::exportset::kDateFormat - 1] != 0 ? end : end + 1;
  char16_t stamp[16] = {};
  const char16_t* stampEnd = DateStampText_bySecs(stampAt, stamp, dateFormat);
  path += name;
  path.append(stamp, size_t(stampEnd - stamp));
  path += ext;
  if (path.size() + 1 > FILE_REQ_PATH_CHARS) return false;
  std::memcpy(req->path, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return true;
}

// Zeros handed out where a logger has no word to give. Each thread has its own, cleared at
// every call, so a caller that writes through it changes nothing anyone else reads.
uint16_t* ZeroWords() {
  thread_local uint16_t zero[4];
  std::memset(zero, 0, sizeof zero);
  return zero;
}

uint32_t DataWords(const uint8_t* def, uint32_t recSize) {
  const uint32_t words = Get16(def + dlrec::def::kDataWords);
  // Never past the record, whatever the definition says.
  return std::min<uint32_t>(words, (recSize - dlrec::sample::kData) / 2);
}

}  // namespace

uint32_t CopyDlRecsSince(uint32_t logger, uint8_t* buf, uint32_t t, uint32_t c) {
  SourceLock lock(SourceLock::LOGGER, logger);
  const RecView v = LoggerView(logger);
  return CopySince(v, buf, t, c, LoggerTwoPieces(v), true);
}

uint32_t CopyAlarmRecsSince(uint8_t* buf, uint32_t t, uint32_t c) {
  SourceLock lock(SourceLock::ALARM);
  const RecView v = AlarmView();
  return CopySince(v, buf, t, c, v.wrapped, true);
}

uint32_t CopyOpLogRecsSince(uint8_t* buf, uint32_t t) {
  SourceLock lock(SourceLock::OP);
  const RecView v = OpView();
  return CopySince(v, buf, t, NO_TENTH_RULE, v.wrapped && v.w != 0, false);
}

uint32_t GetDlRecs(uint32_t logger, uint32_t most, uint32_t from, uint32_t to, uint8_t* buf) {
  return Window(LoggerView(logger), most, from, to, buf);
}

int32_t GetDlRecsByTime(uint32_t logger, uint8_t* buf, uint32_t* t, FileOpReq* req, uint32_t* next) {
  SourceLock lock(SourceLock::LOGGER, logger);
  const RecView v = LoggerView(logger);
  const uint8_t* def = DefAt(logger);
  const int64_t first = def ? FirstAfter(v, *t) : -1;
  uint32_t copied = 0, end = *t;
  *next = 0;
  if (first >= 0) {
    end = GetExportPeriodEnd(def[dlrec::def::kExportPeriod], v.Stamp(uint32_t(first)));
    uint32_t i = uint32_t(first);
    for (; i < v.n && v.Stamp(i) <= end; ++i, ++copied)
      if (buf) std::memcpy(buf + size_t(copied) * v.recSize, v.At(i), v.recSize);
    if (i < v.n) *next = v.Stamp(i);
  }
  if (!ExportPath(req, end)) return -1;
  *t = end;
  return int32_t(copied);
}

int DeleteDlRec(uint32_t logger, uint32_t index) {
  const RecView v = LoggerView(logger);
  const uint8_t* def = DefAt(logger);
  if (!def || v.n == 0 || index >= v.n) return 0;
  uint8_t* st = LoggedDataSources().dlStates[logger];
  if (!v.wrapped) {
    std::memmove(v.Slot(index), v.Slot(index + 1), size_t(v.n - index - 1) * v.recSize);
    StoreRelaxed32(st + dlrec::state::kWritePos, v.w - 1);
    return 1;
  }
  const size_t bytes = size_t(v.cap) * v.recSize;
  auto* tmp = KernelServices.getMem ? static_cast<uint8_t*>(KernelServices.getMem(bytes)) : nullptr;
  if (!tmp) return 0;
  std::memcpy(tmp, v.base, bytes);
  uint32_t out = 0;
  for (uint32_t i = 0; i < v.cap; ++i) {
    if (i == index) continue;
    const uint32_t slot = v.SlotOf(i);
    std::memcpy(v.Slot(out++), tmp + size_t(slot) * v.recSize, v.recSize);
  }
  if (KernelServices.freeMem) KernelServices.freeMem(tmp);
  StoreRelaxed8(st + dlrec::state::kWrapped, 0);
  StoreRelaxed32(st + dlrec::state::kWritePos, v.cap - 1);
  return 1;
}

int GetDlNewestWordPtr(uint8_t loggerId, uint32_t word, uint16_t** out) {
  *out = ZeroWords();
  const uint8_t logger = DlIndexOfId(loggerId);
  const RecView v = logger == 255 ? RecView{} : LoggerView(logger);
  if (v.n == 0 || word >= DataWords(DefAt(logger), v.recSize)) return 0;
  *out = reinterpret_cast<uint16_t*>(v.At(v.n - 1) + dlrec::sample::kData + 2 * size_t(word));
  return 1;
}

uint32_t GetDlNewestStamp(uint32_t logger) {
  const RecView v = LoggerView(logger);
  return v.n ? v.Stamp(v.n - 1) : 0;
}

uint16_t* GetDlWorkBufWordPtr(uint8_t loggerId, uint32_t word) {
  const uint8_t logger = DlIndexOfId(loggerId);
  const uint8_t* def = logger == 255 ? nullptr : DefAt(logger);
  if (!def || !LoggedDataSources().dlRuntime) return ZeroWords();
  uint8_t* work = LoggedDataSources().dlRuntime[logger].workBuf;
  const uint32_t recSize = Get16(def + dlrec::def::kRecSize);
  if (!work || recSize < dlrec::sample::kData || word >= DataWords(def, recSize)) return ZeroWords();
  return reinterpret_cast<uint16_t*>(work + dlrec::sample::kData + 2 * size_t(word));
}

uint16_t GetDlWorkBufState(uint8_t loggerId) {
  const uint8_t logger = DlIndexOfId(loggerId);
  if (logger == 255 || !DefAt(logger) || !LoggedDataSources().dlRuntime) return 0;
  return std::atomic_ref<uint16_t>(LoggedDataSources().dlRuntime[logger].workState).load(std::memory_order_relaxed);
}
