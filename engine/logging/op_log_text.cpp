// Operation-log text: one line per record with the definition's text, the value and an R-Code
// that lets the loader find the value again. Lines are built in a line buffer, so none can
// run past the text buffer.
#include "engine/logging/op_log_text.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/project_tables.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/common/oplog_fields.h"
#include "engine/logging/alarm_text.h"
#include "engine/logging/data_sets.h"
#include "engine/logging/data_src.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/logging/file_op.h"
#include "engine/logging/log_text_line.h"
#include "engine/logging/op_log.h"
#include "engine/text/date_time_text.h"
#include "engine/text/panel_time.h"
#include "engine/text/string_table.h"
#include "engine_tables.h"
#include "log_records.h"

using namespace logtext;
namespace op = logrec::oplog;

namespace {

constexpr uint32_t kMarker = 0xFFFFFFFFu, kTitleWord = 431, kTitleMax = 512, kMargin = 120;
constexpr uint32_t kLoadValueMax = 23;
uint8_t gDateFormat = 0, gTimeFormat = 0;

uint16_t G16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t G32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The definition's text k up to its zero (empty past the count or outside the area).
void PutText(Line& l, const OpLogLayout& d, uint32_t k) {
  if (k >= d.textCount) return;
  const uint32_t off = G32(d.textOffsets + 4 * size_t(k));
  for (uint32_t at = off; at + 1 < d.textAreaSize; at += 2) {
    const uint16_t c = G16(d.texts + at);
    if (!c) return;
    l.Put(char16_t(c));
  }
}

void PutValue(Line& l, const uint8_t* rec) {
  const uint32_t len = std::min<uint32_t>(rec[op::kLength], op::kDataMax);
  if (!len) return;
  const uint8_t* d = rec + op::kData;
  switch (rec[op::kKind]) {
    case 0: {
      // The count comes from stored bytes: at most the characters the data bytes hold.
      const uint32_t n = std::min<uint32_t>(G16(d), (op::kDataMax - 2) / 2);
      for (uint32_t i = 0; i < n; ++i) l.Put(char16_t(G16(d + 2 + 2 * i)));
      break;
    }
    case 1:
      l.Put(u'(');
      for (uint32_t i = 0; i < len; ++i) l.Put(char16_t(d[i]));
      l.Put(u')');
      break;
    case 2:
    case 5:
    case 6:
      l.Put(u'(');
      for (uint32_t i = 0; i < len / 2; ++i) l.Put(char16_t(G16(d + 2 * i)));
      l.Put(u')');
      break;
    default: break;
  }
}

void PutTitle(Line& l) {
  const uint32_t w = kTitleWord + GetCurrentLanguage();
  const uint8_t* base = dsrc::ImageBase();
  if (w >= PROJECT_RECORD_WORDS || !base) return;
  for (uint32_t i = 0; i < kTitleMax; ++i) {
    const uint8_t* c = dsrc::RangeAt(base, uint64_t(ProjectRecord[w]) + 2 * i, 2);
    if (!c || !G16(c)) return;
    l.Put(char16_t(G16(c)));
  }
}

}  // namespace

int ParseOpLogDef(const uint8_t* def, uint32_t size, OpLogLayout* out) {
  if (!def || size < 24 || G32(def) != size) return -1;
  OpLogLayout d{};
  d.version = G32(def + 4);
  d.dateFormat = def[8];
  d.timeFormat = def[9];
  d.textCount = G16(def + 10);
  const size_t table = 12, after = table + 4 * size_t(d.textCount);
  if (after + 8 > size || G32(def + after) != kMarker) return -1;
  d.textOffsets = def + table;
  d.textAreaSize = G32(def + after + 4);
  const size_t texts = after + 8;
  if (d.textAreaSize > size - texts || size - texts - d.textAreaSize < 4 || G32(def + texts + d.textAreaSize) != kMarker)
    return -1;
  d.texts = def + texts;
  *out = d;
  gDateFormat = d.dateFormat;
  gTimeFormat = d.timeFormat;
  return 0;
}

char16_t* FormatOpLogValue(char16_t* out, const uint8_t* rec) {
  Line l;
  PutValue(l, rec);
  return std::copy(l.s.begin(), l.s.end(), out);
}

char16_t* FormatOpLogLine(const OpLogLayout& d, const uint8_t* rec, char16_t* out, char16_t* end, int full) {
  if (G16(rec + op::kScreen) == 0xFFFF) return out;
  Line l;
  char16_t b[DATE_TIME_TEXT_CAP + 4] = {};
  const uint32_t dn = FormatDateText(gDateFormat, rec + op::kBcdDate, b);
  l.Put(std::u16string_view(b, std::min<uint32_t>(dn, DATE_TIME_TEXT_CAP)));
  l.Sep();
  if (gTimeFormat <= 8) {
    uint8_t t[4] = {rec[op::kBcdTime], rec[op::kBcdTime + 1], rec[op::kBcdTime + 2], 0};
    const uint32_t tn = DateTimeText_byFormat(t, b, gTimeFormat);
    l.Put(std::u16string_view(b, std::min<uint32_t>(tn, gTimeFormat == 0 ? 5 : 8)));
  }
  l.Sep();
  const size_t textStart = l.s.size();
  PutText(l, d, G16(rec + op::kObject));
  l.Put(u' ');
  const size_t textPart = l.s.size() - textStart;
  PutValue(l, rec);
  const size_t valuePart = l.s.size() - textStart - textPart;
  if (full) {
    l.Sep();
    l.Put(u'r');
    l.Hex(G16(rec + op::kObject), 4);
    l.Hex(rec[op::kKind], 1);
    l.Hex(uint32_t(textPart) & 0xFF, 2);
    l.Hex(uint32_t(valuePart) & 0xFF, 2);
  }
  l.Eol();
  return l.To(out, end);
}

int ParseOpLogLines(const char16_t* text, uint32_t budget, uint32_t lines, uint8_t* first, uint32_t df, uint32_t tf,
                    uint32_t* used) {
  const char16_t* p = text;
  for (uint32_t n = 0; n < lines; ++n) {
    const char16_t* end = LineEnd(p, budget);
    if (!end) return FILE_ST_MISMATCH;
    uint8_t* rec = first + size_t(n) * op::kSize;
    std::memset(rec, 0, op::kSize);
    const char16_t* q = p;
    if (!ParseDateTime(q, end, df, tf, rec + op::kBcdDate, rec + op::kBcdTime)) return FILE_ST_MISMATCH;
    // The stamp from the parsed date and time, so time searches work over the loaded set.
    const uint32_t stamp = BcdDateTime2Secs(rec + op::kBcdDate, rec + op::kBcdTime);
    std::memcpy(rec + op::kTime, &stamp, 4);
    const char16_t* textStart = q;
    const char16_t* s = FindSep(q, std::min(end, q + 1024));
    if (!s || s + 1 >= end || s[1] != u'r') return FILE_ST_MISMATCH;
    q = s + 2;
    uint32_t number, kind, l1, l2;
    if (!Hex(q, end, 4, &number) || !Hex(q, end, 1, &kind) || !Hex(q, end, 2, &l1) || !Hex(q, end, 2, &l2))
      return FILE_ST_MISMATCH;
    const uint16_t num16 = uint16_t(number);
    std::memcpy(rec + op::kObject, &num16, 2);
    rec[op::kKind] = uint8_t(kind);
    if (l2) {
      const char16_t* v = textStart + l1;
      uint32_t len = l2;
      if (kind != 0) {
        if (len < 2) return FILE_ST_MISMATCH;
        len -= 2;
        ++v;
      }
      len = std::min(len, kLoadValueMax);
      if (v + len > s) return FILE_ST_MISMATCH;
      rec[op::kLength] = uint8_t(len);
      const uint16_t count = uint16_t(len);
      std::memcpy(rec + op::kData, &count, 2);
      for (uint32_t i = 0; i < len; ++i) {
        const uint16_t c = v[i];
        std::memcpy(rec + op::kData + 2 + 2 * i, &c, 2);
      }
    }
    const uint32_t len = uint32_t(end - p) + 2;
    budget = budget > len ? budget - len : 0;
    p = end + 2;
  }
  if (used) *used = uint32_t(p - text);
  return 0;
}

namespace {

intptr_t ExportOpLog(FileOpReq* req, uint32_t* keptTime, uint32_t* copied) {
  const DataSrcServiceTable& s = FileTaskServices();
  const auto size = reinterpret_cast<GetDataSrcDefSizeFn>(s.getDataSrcDefSize);
  const auto fill = reinterpret_cast<GetDataSrcDefFn>(s.getDataSrcDef);
  SizeInfo si{};
  if (!size || !fill || size(DSC_OP_DEF_SIZE, &si) < 0) return FILE_ST_DEF_SIZE;
  Buf def, recs, text;
  if (!def.Get(si.size)) return FILE_ST_NO_MEMORY;
  if (fill(DSC_OP_DEF, 0, intptr_t(si.size), def.p.get()) < 0) return FILE_ST_DEF;
  OpLogLayout layout{};
  if (G32(def.p.get()) != si.size || ParseOpLogDef(def.p.get(), si.size, &layout) != 0) return FILE_ST_DEF_BAD;
  PanelActionRec* a = ActionOf(req);
  const bool scheduled = a && a->requester == 1 && a->nameSource == 1;
  const int full = scheduled ? ((a->options & 0x04) ? 1 : 0) : 1;
  const uint32_t sinceTime = scheduled || (a && a->sinceFlag) ? ReadMarker(a) : 0;
  const uint32_t capacity = OpLog().ring.capacity;
  if (!recs.Get(size_t(capacity) * op::kSize)) return FILE_ST_NO_MEMORY;
  const uint32_t count = capacity ? CopyOpLogRecsSince(recs.p.get(), sinceTime) : 0;
  *copied = count;
  if (!text.Get(kTextBufBytes)) return FILE_ST_NO_MEMORY;
  const bool appendable = a && a->sinceFlag;
  if (appendable && !count) return FILE_ST_OK;
  bool append = false;
  FileHandle h = 0;
  if (const intptr_t st = OpenExportFile(req, appendable, &h, &append)) return st;
  SetSysWord(kSysFileBusy, 1);
  auto* start = reinterpret_cast<char16_t*>(text.p.get());
  char16_t* const end = start + kTextBufBytes / 2;
  char16_t* at = start;
  if (!append) {
    Line l;
    l.Put(char16_t(0xFEFF));
    if (full) {
      l.Put(u"OPERATION LOG FILE\r\nV1.0\r\nTYPE: ");
      l.Put(kDigits[Sys8(11) % 36]);
      l.Put(kDigits[Sys8(12) % 36]);
      l.Put(u"0000\r\n\r\n");
    }
    PutTitle(l);
    at = l.To(start, end);
    if (at && full) at = AppendRCodeTitle(at, end);
    if (!at || end - at < 2) return FILE_ST_WRITE;
    *at++ = u'\r';
    *at++ = u'\n';
  }
  const size_t avail = CurrentProjectMem().Body().size();
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* rec = recs.p.get() + size_t(i) * op::kSize;
    const uint8_t* cfg = GetOpRecSourcePtr(rec);
    uint16_t type = 0, number = 0;
    const uint8_t* body = CurrentProjectMem().Body().data();
    const size_t left = cfg && dsrc::BodyRange(cfg, 0) ? avail - size_t(cfg - body) : 0;
    if (!cfg || !GetOpLogTextNumber(cfg, left, &type, &number) || type >= 88) continue;
    std::memcpy(rec + op::kScreen, &type, 2);
    std::memcpy(rec + op::kObject, &number, 2);
    char16_t* q = FormatOpLogLine(layout, rec, at, end, full);
    if (!q) {
      if (!Flush(h, start, at)) return FILE_ST_WRITE;
      q = FormatOpLogLine(layout, rec, at, end, full);
      if (!q) continue;
    }
    at = q;
    if (2 * size_t(at - start) + kMargin > kTextBufBytes) {
      if (!Flush(h, start, at)) return FILE_ST_WRITE;
      SetSysWord(kSysProgress, uint16_t(100u * (i + 1) / count));
    }
  }
  if (count) std::memcpy(keptTime, recs.p.get() + size_t(count - 1) * op::kSize, 4);
  if (!Flush(h, start, at)) return FILE_ST_WRITE;
  SetSysWord(kSysProgress, 100);
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

}  // namespace

int ExportOpLog_FileTsk(FileOpReq* req) {
  uint32_t kept = 0, copied = 0;
  const intptr_t st = ExportOpLog(req, &kept, &copied);
  PanelActionRec* a = ActionOf(req);
  const bool scheduled = a && a->requester == 1 && a->nameSource == 1;
  if (scheduled && a->exportState) *a->exportState = st ? 1 : 0;
  if (st == 0 && copied && a && (scheduled || a->sinceFlag) && a->marker) std::memcpy(a->marker, &kept, 4);
  return Finish(req, st);
}

int LoadOpLog_FileTsk(FileOpReq* req) {
  const uint32_t n = uint8_t(req->argWidth);
  if (n >= DATA_SET_COUNT || DataSetTable[n].kind != DS_KIND_OP_LOG) return Finish(req, FILE_ST_NO_LOGGER);
  DataSet& ds = DataSetTable[n];
  if (ds.recSize && ds.recSize != op::kSize) return Finish(req, FILE_ST_MISMATCH);
  if (!TakeDataSetBuffer(ds, op::kSize)) return Finish(req, FILE_ST_NO_MEMORY);
  std::u16string text;
  if (const intptr_t st = ReadWholeFile(req->path, &text)) return Finish(req, st);
  const uint32_t room = DataSetRoom(ds, op::kSize);
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  uint32_t f[3] = {};
  if (const int r = HeaderLines(p, end, u"OPERATION LOG FILE", 2, f)) return Finish(req, r);
  std::atomic_ref<uint32_t>(ds.count).store(0);
  uint32_t count = 0;
  intptr_t st = FILE_ST_OK;
  while (count < room && p + 1 < end) {
    uint32_t used = 0;
    const uint32_t budget = uint32_t(std::min<ptrdiff_t>(32768, end - p + 1));
    if (const int r = ParseOpLogLines(p, budget, 1, ds.buffer + size_t(count) * op::kSize, f[0], f[1], &used)) {
      st = r;
      break;
    }
    p += used;
    std::atomic_ref<uint32_t>(ds.count).store(++count);
  }
  SetSysWord(kSysProgress, 100);
  return Finish(req, st);
}

void InstallOpLogTextHandlers() {
  SetFileReqHandler(FILE_REQ_EXPORT_OP_LOG, ExportOpLog_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_OP_LOG, LoadOpLog_FileTsk);
}
