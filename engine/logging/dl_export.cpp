// Data-log tables: the field texts of logger and recipe records and the file task's exports
// of a logger, of a history table's listed records and of its held record. Every read of a
// record stays inside its record size and every write inside the caller's buffer.
#include "engine/logging/dl_export.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dl_records.h"
#include "engine/core/local_device.h"
#include "engine/core/project_tables.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/logging/data_logger.h"
#include "engine/logging/data_src.h"
#include "engine/logging/file_op.h"
#include "engine/logging/log_text_line.h"
#include "engine/logging/text_fields.h"
#include "engine/text/counted_text.h"
#include "engine/text/data_types.h"
#include "engine/text/date_time_text.h"
#include "engine/text/num_text.h"
#include "engine/text/panel_time.h"
#include "engine/text/scaling.h"
#include "engine/text/str_util.h"
#include "engine_tables.h"
#include "kernel_services.h"

using namespace logtext;
namespace dv = dlview;
// Data type 13: 16-bit text.
constexpr uint8_t kType16Text = 13;

namespace {

constexpr uint32_t kMarker = 0xFFFFFFFFu;
constexpr size_t kSsSepIndex = 280, kSsDateCol = 283, kSsTimeCol = 366;
constexpr uint32_t kNameChars = 22;
constexpr size_t kCfgDataLogId = 60, kCfgOptions = 102;
constexpr uint16_t kOptSourceCount = 0x0100 | 0x0010;

// The formats of the last parsed block.
uint8_t gDateFormat = 1, gTimeFormat = 1;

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
// Bytes past the record read as 0.
uint8_t RecByte(const uint8_t* rec, uint32_t recSize, uint64_t at) { return at < recSize ? rec[at] : 0; }
uint16_t RecWord(const uint8_t* rec, uint32_t recSize, uint64_t at) {
  return uint16_t(RecByte(rec, recSize, at) | RecByte(rec, recSize, at + 1) << 8);
}

char16_t Sep() { return char16_t(CsvSeparator ? CsvSeparator : ','); }
// The header words' separator by system settings byte 280.
char16_t HeaderSep() {
  switch (Sys8(kSsSepIndex)) {
    case 1: return u';';
    case 2: return u',';
    default: return u'\t';
  }
}

// A bounded writer; `ok` falls on the first character that does not fit.
struct W {
  char16_t* p;
  char16_t* end;
  bool ok = true;
  void C(char16_t c) {
    if (p < end)
      *p++ = c;
    else
      ok = false;
  }
  void S(std::u16string_view s) {
    if (size_t(end - p) < s.size()) {
      ok = false;
      return;
    }
    p = std::copy(s.begin(), s.end(), p);
  }
  // The separator after the last field becomes CR LF.
  char16_t* EndLine(char16_t* start) {
    if (!ok || p == start) return nullptr;
    p[-1] = u'\r';
    C(u'\n');
    return ok ? p : nullptr;
  }
};

void PutDate(W& w, const uint8_t* rec) {
  char16_t b[DATE_TIME_TEXT_CAP + 4] = {};
  const uint32_t n = FormatDateText(gDateFormat, rec + dlrec::sample::kBcdDate, b);
  w.S(std::u16string_view(b, std::min<uint32_t>(n, DATE_TIME_TEXT_CAP)));
}
void PutTime(W& w, const uint8_t* rec, uint32_t fmt) {
  // A format past 8 has no time text.
  if (fmt > 8) return;
  char16_t b[DATE_TIME_TEXT_CAP + 4] = {};
  const uint8_t t[4] = {rec[4], rec[5], rec[6], 0};
  const uint32_t n = DateTimeText_byFormat(t, b, fmt);
  w.S(std::u16string_view(b, std::min<uint32_t>(n, DATE_TIME_TEXT_CAP)));
}
void PutSub(W& w, const uint8_t* rec, uint32_t recSize, uint32_t subOffset) {
  w.S(u"0.");
  w.C(char16_t(u'0' + RecByte(rec, recSize, subOffset)));
}
void PutName(W& w, const uint8_t* nameField) {
  for (uint32_t i = 0; i < kNameChars; ++i) {
    const uint16_t c = G16(nameField + 2 * i);
    if (!c) break;
    w.C(char16_t(c));
  }
}

enum TextRule { ROW_PER_COLUMN, ROW_PER_RECORD, RECIPE };

// A channel's field; `at` is the value's byte in the record.
void PutChannel(W& w, const uint8_t* ch, const uint8_t* rec, uint32_t recSize, uint64_t at, TextRule rule) {
  const uint8_t type = ch[dv::kType], kind = ch[dv::kKind], most = ch[dv::kMostChars];
  if (kind == 13 || (rule != ROW_PER_COLUMN && type == kType16Text)) {
    for (uint32_t i = 0; i < most; ++i) {
      const uint16_t c = RecWord(rec, recSize, at + 2ull * i);
      if (!c) break;
      w.C(char16_t(c));
    }
    return;
  }
  if (type == DT_STRING) {
    const char16_t* table = (kind == 23 || kind == 24 || kind == 29 || kind == 33) ? GetFontCharTable(kind) : nullptr;
    for (uint32_t i = 0; i < most; ++i) {
      const uint8_t b = RecByte(rec, recSize, at + i);
      if (!b) break;
      if (rule == RECIPE && b < 0x20)
        w.C(u'?');
      else
        w.C(table ? table[b] : char16_t(b));
    }
    return;
  }
  uint32_t raw = uint32_t(RecWord(rec, recSize, at)) | uint32_t(RecWord(rec, recSize, at + 2)) << 16;
  if (ch[dv::kScaled]) {
    float gain, offset;
    std::memcpy(&gain, ch + dv::kGain, 4);
    std::memcpy(&offset, ch + dv::kOffset, 4);
    uint32_t scaled = 0;
    ScaleValue_byDataType(&scaled, raw, type, gain, offset);
    raw = scaled;
  }
  const NumFormat f = NumFormat::FromBytes(ch + dv::kFormat);
  char16_t cells[72] = {};
  if (Num2Text(raw, &f, CountedText{cells, 70}) > 0) w.S(CountedText{cells, 70}.view());
}

uint64_t ValueAt(const uint8_t* ch) { return (uint64_t(G16(ch + dv::kPos)) + 5) * 2; }

}  // namespace

// ---- Definition blocks ----------------------------------------------------------------------------------
int ParseDlDef(const uint8_t* block, uint32_t size, DefView* view) {
  if (!block || size < 12) return -1;
  DefView v{};
  v.version = G32(block + 4);
  v.loggers = G32(block + 8);
  size_t at = 12;
  if (v.version != 0) {
    if (size < 16) return -1;
    v.dateFormat = block[12];
    v.timeFormat = block[13];
    v.reserved = G16(block + 14);
    at = 16;
  }
  for (uint32_t i = 0; i < v.loggers; ++i) {
    if (size - at < dv::kLoggerBytes || G32(block + at + dv::kMarker) != kMarker) return -1;
    const uint32_t c = G16(block + at + dv::kChannels);
    const size_t chans = at + dv::kLoggerBytes, after = chans + dv::kChannelBytes * size_t(c);
    if (after > size || size - after < 4 || G32(block + after) != kMarker) return -1;
    if (i == 0) {
      v.logger = block + at;
      v.channels = block + chans;
    }
    at = after + 4;
  }
  *view = v;
  gDateFormat = v.dateFormat;
  gTimeFormat = v.timeFormat;
  return 0;
}

int ParseRcpDef(const uint8_t* block, uint32_t size, RcpDefView* view) {
  if (!block || size < 12) return -1;
  RcpDefView v{};
  v.channelBytes = G32(block + 4) != 0 ? 76 : 68;
  v.recipes = G32(block + 8);
  size_t at = 12;
  for (uint32_t i = 0; i < v.recipes; ++i) {
    if (size - at < 60 || G32(block + at + 56) != kMarker) return -1;
    const uint32_t c = G16(block + at + 54);
    const size_t chans = at + 60, after = chans + size_t(v.channelBytes) * c;
    if (after > size || size - after < 4 || G32(block + after) != kMarker) return -1;
    if (i == 0) {
      v.head = block + at;
      v.channels = block + chans;
      v.channelCount = c;
    }
    at = after + 4;
  }
  *view = v;
  return 0;
}

// ---- Columns and widths ---------------------------------------------------------------------------------
void GetDlDateTimeCols(uint32_t c, uint32_t* d, uint32_t* t) {
  const uint32_t wd = Sys8(kSsDateCol), wt = Sys8(kSsTimeCol);
  if (wd < c && wt > c) {
    *d = wd, *t = c + 1;
  } else if (wd < c) {
    *d = wd, *t = wt == wd ? wt + 1 : wt;
  } else if (wt < c) {
    *d = c + 1, *t = wt;
  } else if (wd <= wt) {
    *d = c, *t = c + 1;
  } else {
    *d = c + 1, *t = c;
  }
}

uint32_t DlChannelWidth(const uint8_t* ch) {
  const uint8_t kind = ch[dv::kKind];
  if (ch[dv::kType] == DT_STRING || kind == 13) return ch[dv::kMostChars];
  return ch[dv::kWidth] + ((kind == 2 || kind == 3 || kind == 6 || kind == 30) ? 1u : 0u);
}

namespace {
uint32_t NameLength(const uint8_t* ch) {
  uint32_t n = 0;
  while (n < kNameChars && G16(ch + 2 * n)) ++n;
  return n;
}
}  // namespace

DlLineLens EstimateDlLineLens(const uint8_t* logger, const uint8_t* chans) {
  const uint32_t c = G16(logger + dv::kChannels);
  const bool sub = dlrec::def::HasTenths(logger[dv::kMode]);
  DlLineLens l{sub ? 11u : 8u, sub ? 22u : 18u};
  for (uint32_t k = 0; k < c; ++k) {
    l.header += NameLength(chans + dv::kChannelBytes * k);
    l.line += DlChannelWidth(chans + dv::kChannelBytes * k);
  }
  l.header += c + 3;
  l.line += c + 3;
  return l;
}

uint32_t GetDlMaxFieldWidth(const uint8_t* logger, const uint8_t* chans) {
  const uint32_t c = G16(logger + dv::kChannels);
  uint32_t w = 0;
  for (uint32_t k = 0; k < c; ++k) w = std::max(w, DlChannelWidth(chans + dv::kChannelBytes * k));
  return w;
}

DlLineLens EstimateRcpLineLens(const RcpDefView& v) {
  DlLineLens l{0, 0};
  for (uint32_t k = 0; k < v.channelCount; ++k) {
    l.header += NameLength(v.channels + size_t(v.channelBytes) * k);
    l.line += DlChannelWidth(v.channels + size_t(v.channelBytes) * k);
  }
  l.header += v.channelCount + 1;
  l.line += v.channelCount + 1;
  return l;
}

// ---- Lines and rows -------------------------------------------------------------------------------------
char16_t* FormatDlRecLine(uint32_t c, const uint8_t* chans, const uint8_t* rec, uint32_t recSize, char16_t* out,
                          char16_t* end, bool subSec, uint32_t subOffset, uint32_t d, uint32_t t) {
  W w{out, end};
  const char16_t sep = Sep();
  uint32_t next = 0;
  for (uint32_t col = 0; col < c + 2; ++col) {
    if (col == d) {
      PutDate(w, rec);
    } else if (col == t) {
      PutTime(w, rec, subSec ? 1 : gTimeFormat);
      if (subSec) {
        w.C(sep);
        PutSub(w, rec, recSize, subOffset);
      }
    } else if (next < c) {
      const uint8_t* ch = chans + dv::kChannelBytes * next++;
      PutChannel(w, ch, rec, recSize, ValueAt(ch), ROW_PER_RECORD);
    }
    w.C(sep);
  }
  return w.EndLine(out);
}

char16_t* FormatDlDateRow(const uint8_t* rec, char16_t* out, char16_t* end) {
  W w{out, end};
  PutDate(w, rec);
  w.C(Sep());
  return w.ok ? w.p : nullptr;
}
char16_t* FormatDlTimeRow(const uint8_t* rec, char16_t* out, char16_t* end) {
  W w{out, end};
  PutTime(w, rec, gTimeFormat);
  w.C(Sep());
  return w.ok ? w.p : nullptr;
}
char16_t* FormatDlSubSecRow(const uint8_t* rec, uint32_t recSize, uint32_t subOffset, char16_t* out, char16_t* end) {
  W w{out, end};
  PutSub(w, rec, recSize, subOffset);
  w.C(Sep());
  return w.ok ? w.p : nullptr;
}
char16_t* FormatDlChannelRow(const uint8_t* ch, const uint8_t* rec, uint32_t recSize, char16_t* out, char16_t* end) {
  W w{out, end};
  PutChannel(w, ch, rec, recSize, ValueAt(ch), ROW_PER_COLUMN);
  w.C(Sep());
  return w.ok ? w.p : nullptr;
}

char16_t* FormatRcpRecLine(const RcpDefView& v, const uint8_t* rec, uint32_t recBytes, char16_t* out, char16_t* end) {
  W w{out, end};
  for (uint32_t k = 0; k < v.channelCount; ++k) {
    const uint8_t* ch = v.channels + size_t(v.channelBytes) * k;
    // Recipe records have no head.
    PutChannel(w, ch, rec, recBytes, uint64_t(G16(ch + dv::kPos)) * 2, RECIPE);
    w.C(Sep());
  }
  return w.EndLine(out);
}

// ---- Exports --------------------------------------------------------------------------------------------
namespace {

// A logger's definition as the data-source services give it.
struct LoggerDef {
  Buf block;
  DefView v;
  uint32_t c = 0, recSize = 0, capacity = 0, subAt = 0;
  bool sub = false;
};

intptr_t FindLogger(uint32_t number) {
  const auto find = reinterpret_cast<FindIndxByIdFn>(FileTaskServices().findDlIndxById);
  return find ? find(intptr_t(number)) : -1;
}

intptr_t ReadLoggerDef(LoggerDef* d) {
  const DataSrcServiceTable& s = FileTaskServices();
  const auto size = reinterpret_cast<GetDataSrcDefSizeFn>(s.getDataSrcDefSize);
  const auto fill = reinterpret_cast<GetDataSrcDefFn>(s.getDataSrcDef);
  SizeInfo si{};
  if (!size || !fill || size(DSC_CUR_DL_DEF_SIZE, &si) < 0 || si.size < 16) return FILE_ST_DEF_SIZE;
  if (!d->block.Get(si.size)) return FILE_ST_NO_MEMORY;
  if (fill(DSC_CUR_DL_DEF, 0, intptr_t(si.size), d->block.p.get()) < 0) return FILE_ST_DEF;
  const uint8_t* b = d->block.p.get();
  if (G32(b) != si.size || ParseDlDef(b, si.size, &d->v) != 0 || !d->v.logger) return FILE_ST_DEF_BAD;
  d->c = G16(d->v.logger + dv::kChannels);
  d->recSize = G16(d->v.logger + dv::kRecSize);
  d->capacity = G32(d->v.logger + dv::kCapacity);
  d->subAt = G16(d->v.logger + dv::kSubAt);
  d->sub = dlrec::def::HasTenths(d->v.logger[dv::kMode]);
  // A record shorter than its stamp cannot be a logger record.
  if (d->recSize < dlrec::sample::kData) return FILE_ST_DEF_BAD;
  return FILE_ST_OK;
}

void Progress(uint64_t v) { SetSysWord(kSysProgress, uint16_t(std::min<uint64_t>(v, 100))); }

// Header (when the file is new) and one line per record through the 64 KB text buffer.
intptr_t WriteRowPerRecord(FileHandle h, const LoggerDef& d, const uint8_t* recs, uint32_t n, bool header) {
  Buf text;
  if (!text.Get(kTextBufBytes)) {
    FileClose(h, FILE_OPERATION_TASK_ID);
    return FILE_ST_NO_MEMORY;
  }
  auto* start = reinterpret_cast<char16_t*>(text.p.get());
  char16_t* const end = start + kTextBufBytes / 2;
  char16_t* at = start;
  uint32_t dc = 0, tc = 0;
  GetDlDateTimeCols(d.c, &dc, &tc);
  if (header) {
    W w{at, end};
    const char16_t hs = HeaderSep(), sep = Sep();
    w.C(char16_t(0xFEFF));
    char16_t* const lineStart = w.p;
    uint32_t next = 0;
    for (uint32_t col = 0; col < d.c + 2; ++col) {
      if (col == dc) {
        w.S(u"Date");
        w.C(hs);
      } else if (col == tc) {
        w.S(u"Time");
        w.C(hs);
        if (d.sub) {
          w.S(u"SS");
          w.C(hs);
        }
      } else if (next < d.c) {
        PutName(w, d.v.channels + dv::kChannelBytes * next++);
        w.C(sep);
      }
    }
    char16_t* q = w.EndLine(lineStart);
    if (!q || !Flush(h, start, q)) return FILE_ST_WRITE;
  }
  const uint32_t estimate = EstimateDlLineLens(d.v.logger, d.v.channels).line;
  uint32_t done = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* rec = recs + size_t(i) * d.recSize;
    char16_t* q = FormatDlRecLine(d.c, d.v.channels, rec, d.recSize, at, end, d.sub, d.subAt, dc, tc);
    if (!q) {
      // A line longer than the estimate: write what is there and try again at the start.
      if (at != start) {
        if (!Flush(h, start, at)) return FILE_ST_WRITE;
        Progress(100ull * done / (uint64_t(n) + 1));
      }
      q = FormatDlRecLine(d.c, d.v.channels, rec, d.recSize, at, end, d.sub, d.subAt, dc, tc);
      if (!q) continue;
    }
    at = q;
    done = i + 1;
    if (2 * size_t(at - start) + 2 * size_t(estimate) > kTextBufBytes) {
      if (!Flush(h, start, at)) return FILE_ST_WRITE;
      Progress(100ull * done / (uint64_t(n) + 1));
    }
  }
  if (at != start && !Flush(h, start, at)) return FILE_ST_WRITE;
  Progress(100);
  return FILE_ST_OK;
}

// Rows of dates, times, sub-seconds and each channel; the byte-order mark only on a new file.
intptr_t WriteRowPerColumn(FileHandle h, const LoggerDef& d, const uint8_t* recs, uint32_t n, bool bom) {
  const uint32_t width = std::max<uint32_t>(GetDlMaxFieldWidth(d.v.logger, d.v.channels), 10);
  const size_t bytes = std::max<size_t>((size_t(width + 1) * n + 131) * 2, kTextBufBytes);
  Buf text;
  if (!text.Get(bytes)) {
    FileClose(h, FILE_OPERATION_TASK_ID);
    return FILE_ST_NO_MEMORY;
  }
  auto* start = reinterpret_cast<char16_t*>(text.p.get());
  char16_t* const end = start + bytes / 2;
  const char16_t hs = HeaderSep(), sep = Sep();
  const uint32_t rows = d.c + 3;
  // One row: its title (from lineStart to at), then a field per record; a field that does not
  // fit is left out.
  auto row = [&](char16_t* lineStart, char16_t* at, auto&& field) {
    for (uint32_t i = 0; i < n; ++i)
      if (char16_t* q = field(recs + size_t(i) * d.recSize, at, end)) at = q;
    if (at == lineStart || end - at < 1) return at;
    at[-1] = u'\r';
    *at++ = u'\n';
    return at;
  };
  auto title = [&](char16_t* at, std::u16string_view word, char16_t s) {
    W w{at, end};
    w.S(word);
    w.C(s);
    return w.p;
  };
  char16_t* at = start;
  if (bom) *at++ = char16_t(0xFEFF);
  at = row(at, title(at, u"Date", hs), [](const uint8_t* r, char16_t* o, char16_t* e) { return FormatDlDateRow(r, o, e); });
  if (!Flush(h, start, at)) return FILE_ST_WRITE;
  Progress(100 / rows);
  at = row(start, title(start, u"Time", hs), [](const uint8_t* r, char16_t* o, char16_t* e) { return FormatDlTimeRow(r, o, e); });
  if (!Flush(h, start, at)) return FILE_ST_WRITE;
  Progress(200 / rows);
  if (d.sub) {
    at = row(start, title(start, u"SS", hs),
             [&](const uint8_t* r, char16_t* o, char16_t* e) { return FormatDlSubSecRow(r, d.recSize, d.subAt, o, e); });
    if (!Flush(h, start, at)) return FILE_ST_WRITE;
    Progress(300 / rows);
  }
  for (uint32_t k = 0; k < d.c; ++k) {
    const uint8_t* ch = d.v.channels + dv::kChannelBytes * k;
    W w{start, end};
    PutName(w, ch);
    w.C(sep);
    at = row(start, w.p, [&](const uint8_t* r, char16_t* o, char16_t* e) { return FormatDlChannelRow(ch, r, d.recSize, o, e); });
    if (!Flush(h, start, at)) return FILE_ST_WRITE;
    Progress((400ull + 100ull * k) / rows);
  }
  return FILE_ST_OK;
}

// Opens (appending when allowed and the file exists), writes the layout, closes.
intptr_t WriteExportFile(FileOpReq* req, const LoggerDef& d, const uint8_t* recs, uint32_t n, bool appendable,
                         bool rowPerColumn) {
  FileHandle h = 0;
  bool append = false;
  if (const intptr_t st = OpenExportFile(req, appendable, &h, &append)) return st;
  SetSysWord(kSysFileBusy, 1);
  Progress(100ull / (uint64_t(n) + 1));
  const intptr_t st = rowPerColumn ? WriteRowPerColumn(h, d, recs, n, !append) : WriteRowPerRecord(h, d, recs, n, !append);
  if (st) return st;
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

struct ExportResult {
  intptr_t status = FILE_ST_OK;
  intptr_t logger = -1;
  bool wrote = false;
};

// writer: a file form of its own (logged-data files), which takes no time window.
ExportResult ExportDl(FileOpReq* req, DlFileWriter writer = nullptr) {
  ExportResult r;
  PanelActionRec* a = ActionOf(req);
  const bool scheduled = req->requester == 1 && a && (a->nameSource == 1 || a->nameSource == 2);
  auto fail = [&](intptr_t st) {
    if (scheduled && a->exportState) *a->exportState = 1;
    r.status = st;
    return r;
  };
  r.logger = FindLogger(uint32_t(req->argNumber));
  if (r.logger < 0) return fail(FILE_ST_NO_LOGGER);
  const uint32_t idx = uint32_t(r.logger);
  LoggerDef d;
  if (const intptr_t st = ReadLoggerDef(&d)) return fail(st);
  Buf recs;
  if (!recs.Get(size_t(d.capacity) * d.recSize)) return fail(FILE_ST_NO_MEMORY);
  uint8_t* buf = recs.p.get();
  uint8_t* subMarker = (a && d.sub && req->kind == FILE_REQ_EXPORT_DL) ? a->markerByte : nullptr;
  enum { WINDOW, SINCE, PERIOD } route;
  uint32_t count = 0, periodEnd = 0, next = 0;
  if ((req->options & FILE_OPT_TIME_WINDOW) && !writer) {
    route = WINDOW;
    lda::SourceLock lock(lda::SourceLock::LOGGER, idx);
    count = GetDlRecs(idx, d.capacity, uint32_t(req->argExtraA), uint32_t(req->argExtraB), buf);
  } else if (!scheduled || (a->sinceFlag && a->stampKind > 3) || (req->path && req->path[0])) {
    route = SINCE;
    const uint32_t since = (!scheduled && (!a || !a->sinceFlag)) ? 0 : ReadMarker(a);
    count = CopyDlRecsSince(idx, buf, since, since && subMarker ? *subMarker : NO_TENTH_RULE);
  } else {
    route = PERIOD;
    periodEnd = ReadMarker(a);
    const int32_t got = GetDlRecsByTime(idx, buf, &periodEnd, req, &next);
    if (got < 0) return fail(FILE_ST_NO_PERIOD);
    count = uint32_t(got);
  }
  const bool appendable = a && a->sinceFlag;
  const bool rowPerColumn = req->kind == FILE_REQ_EXPORT_DL && req->cleared == 1;
  const uint8_t* def = DlDefOf(idx);
  for (;;) {
    if (!(appendable && count == 0)) {
      if (const intptr_t st = writer ? writer(req, d.block.p.get(), buf, count, d.recSize, appendable)
                                     : WriteExportFile(req, d, buf, count, appendable, rowPerColumn))
        return fail(st);
      r.wrote = true;
    }
    const uint8_t* newest = count ? buf + size_t(count - 1) * d.recSize : nullptr;
    auto takeNewest = [&] {
      if (!newest) return;
      if (a->marker) std::memcpy(a->marker, newest, 4);
      if (subMarker) *subMarker = RecByte(newest, d.recSize, d.subAt);
    };
    if (!scheduled) {
      if (a && a->sinceFlag) takeNewest();
      return r;
    }
    if (route != PERIOD) {
      takeNewest();
      if (a->exportState) *a->exportState = 0;
      return r;
    }
    if (a->marker) std::memcpy(a->marker, &periodEnd, 4);
    if (newest && subMarker) *subMarker = RecByte(newest, d.recSize, d.subAt);
    const uint32_t code = def ? def[dlrec::def::kExportPeriod] : 255;
    if (next == 0 || GetExportPeriodEnd(code, next) > GetRtcSeconds()) {
      if (a->exportState) *a->exportState = 0;
      return r;
    }
    if (a->exportState) *a->exportState = 1;
    const int32_t got = GetDlRecsByTime(idx, buf, &periodEnd, req, &next);
    if (got < 0) return fail(FILE_ST_NO_PERIOD);
    count = uint32_t(got);
    SetSysWord(kSysProgress, 0);
  }
}

// The logger a history table's DataLogId names (its position's number); -1 none.
intptr_t TableLogger(const uint8_t* cfg, uint32_t* dataLogId) {
  *dataLogId = cfg ? G32(cfg + kCfgDataLogId) : 0;
  const uint8_t* def = cfg ? DlDefOf(LoggerPosOfId(*dataLogId)) : nullptr;
  return def ? FindLogger(def[dlrec::def::kId]) : -1;
}

intptr_t ExportListed(FileOpReq* req, const uint8_t* cfg, const uint8_t* state) {
  uint32_t n = 0;
  const uint32_t* list = nullptr;
  GetListedRecs_HistDataTable(cfg, state, &n, &list);
  if (G16(cfg + kCfgOptions) & kOptSourceCount) list = nullptr;
  if (n == 0) return FILE_ST_OK;
  uint32_t id = 0;
  const intptr_t logger = TableLogger(cfg, &id);
  if (logger < 0) return FILE_ST_NO_LOGGER;
  LoggerDef d;
  if (const intptr_t st = ReadLoggerDef(&d)) return st;
  Buf recs;
  if (!recs.Get(size_t(d.recSize) * n)) return FILE_ST_NO_MEMORY;
  uint32_t copied = 0;
  {
    lda::SourceLock lock(lda::SourceLock::LOGGER, uint32_t(logger));
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* p = nullptr;
      if (GetDlRecPtr(id, list ? list[i] : i, &p) && p)
        std::memcpy(recs.p.get() + size_t(copied++) * d.recSize, p, d.recSize);
    }
  }
  FileHandle h = FileOpen(req->path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  if (!h) return FILE_ST_OPEN;
  SetSysWord(kSysFileBusy, 1);
  Progress(100ull / (uint64_t(n) + 1));
  if (const intptr_t st = WriteRowPerRecord(h, d, recs.p.get(), copied, true)) return st;
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

intptr_t ExportHeld(FileOpReq* req, const uint8_t* cfg, uint8_t* state) {
  uint32_t id = 0;
  const intptr_t logger = TableLogger(cfg, &id);
  if (logger < 0) return FILE_ST_NO_LOGGER;
  LoggerDef d;
  if (const intptr_t st = ReadLoggerDef(&d)) return st;
  Buf rec;
  if (!rec.Get(d.recSize)) return FILE_ST_NO_MEMORY;
  if (!CopySelRecs_HistDataTable(cfg, state, rec.p.get())) return FILE_ST_READ_CHUNK;
  FileHandle h = FileOpen(req->path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  if (!h) return FILE_ST_OPEN;
  SetSysWord(kSysFileBusy, 1);
  SetSysWord(kSysProgress, 10);
  if (const intptr_t st = WriteRowPerColumn(h, d, rec.p.get(), 1, true)) return st;
  SetSysWord(kSysProgress, 100);
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

}  // namespace

intptr_t ExportDlWith(FileOpReq* req, DlFileWriter writer) { return ExportDl(req, writer).status; }

int ExportDl_FileTsk(FileOpReq* req) {
  const ExportResult r = ExportDl(req);
  PanelActionRec* a = ActionOf(req);
  // Mail of the written file: decided, and the path taken, before the reply.
  if (r.status == FILE_ST_OK && r.wrote && req->kind == FILE_REQ_EXPORT_DL && req->requester == 1 && a &&
      (a->options & 0x10))
    MailWrittenFile(req->path, 0, int(r.logger));
  return FinishDlReq(req, r.status);
}

int ExportDlCsv_FileTsk(FileOpReq* req) {
  const auto* cfg = reinterpret_cast<const uint8_t*>(req->argWidth);
  const auto* state = reinterpret_cast<const uint8_t*>(req->argHeight);
  if (!cfg) return FinishDlReq(req, FILE_ST_NO_LOGGER);
  const uint32_t id = G32(cfg + kCfgDataLogId);
  const uint8_t* def = DlDefOf(LoggerPosOfId(id));
  if (!(G16(cfg + kCfgOptions) & kOptSourceCount) && !IsDataSetId(id) && def && DlActive(LoggerPosOfId(id))) {
    // A live logger's whole table: the plain export of that logger.
    req->requester = 0;
    req->actionRec = nullptr;
    req->options = 0;
    req->cleared = 0;
    req->argNumber = def[dlrec::def::kId];
    return ExportDl_FileTsk(req);
  }
  return FinishDlReq(req, ExportListed(req, cfg, state));
}

int ExportHistTable_FileTsk(FileOpReq* req) {
  const auto* cfg = reinterpret_cast<const uint8_t*>(req->argWidth);
  auto* state = reinterpret_cast<uint8_t*>(req->argHeight);
  return FinishDlReq(req, ExportHeld(req, cfg, state));
}

int FinishDlReq(FileOpReq* req, intptr_t status) {
  req->status = status;
  // Every failure is shown; a quiet requester opened no window 8012, so the report opens it.
  FinishFileReq(req, FileReqReplyQueue(req), (req->options & FILE_OPT_QUIET) ? 1 : 0);
  return 0;
}

void InstallDlExportHandlers() {
  SetFileReqHandler(FILE_REQ_EXPORT_DL, ExportDl_FileTsk);
  SetFileReqHandler(FILE_REQ_EXPORT_DL_CSV, ExportDlCsv_FileTsk);
  SetFileReqHandler(FILE_REQ_EXPORT_HIST_TABLE, ExportHistTable_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_DL_CSV, LoadDlCsv_FileTsk);
}
