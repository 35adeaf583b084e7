/*
 * Saves the points a chart shows as UTF-16 CSV text and loads such a text back into the chart's
 * data block. Both directions work on a ChartCsvView, which one builder per chart type fills from
 * the raw configuration and state bytes. The block holds a count element and then the points, with
 * the values of one point side by side. Saving needs a chart whose data is converted; loading
 * parses into a scratch copy and touches the block only when the whole file is good. The task
 * handlers turn a request into a view and the resulting status into the reply.
 */
#include "engine/logging/chart_csv.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/local_device.h"
#include "engine/logging/file_access.h"
#include "engine/logging/file_op.h"
#include "engine/logging/log_text_line.h"
#include "engine/logging/text_fields.h"
#include "engine/objects/plots.h"
#include "engine/text/data_types.h"
#include "engine/text/num_parse.h"
#include "engine/text/num_text.h"
#include "engine_tables.h"
#include "kernel_services.h"

namespace {

// Bits in the configuration words at 0xae (line chart) and 0x40 (XY plot) that choose 4-byte block
// elements instead of 2-byte ones.
constexpr uint32_t kLineWide = 0x0800, kXYWide = 0x0100;
// The longest value text: a float printed with six decimals (-3.4e38 takes 47 characters).
constexpr size_t kValueChars = 48;
// Limits for loading only: the longest value text, and the bound on the text after "nDataSet=" or
// "nPoint=".
constexpr size_t kFieldMost = 80, kCountLineMost = 128;

// Copies the bytes, because the configuration offsets need not be aligned for T.
template <typename T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Loading uses the separator in force at that moment, so a file with several values per point that
// was saved with another separator fails the header check.
char16_t Sep() { return char16_t(CsvSeparator ? CsvSeparator : ','); }

void Put(std::u16string& s, std::string_view ascii) { s.append(ascii.begin(), ascii.end()); }
void PutDec(std::u16string& s, uint32_t v) { Put(s, std::to_string(v)); }

// Index 0 is the count element, so the values start at 1. A 2-byte element is widened with zeros
// and not sign-extended.
uint32_t Element(const ChartCsvView& c, size_t index) {
  const uint8_t* p = c.block + c.width * index;
  return c.width == 4 ? Get<uint32_t>(p) : Get<uint16_t>(p);
}

// A view whose block holds the count element and `points` points of `sets` sets.
bool Holds(const ChartCsvView& c, uint32_t sets, uint32_t points) {
  if (!c.block) return false;
  // For 100 points of 3 XY sets this is 1 + 100 * 6 = 601 elements, or 1202 bytes at width 2. The
  // 64-bit product keeps large counts from wrapping to a size that seems to fit.
  const uint64_t elements = 1 + uint64_t(points) * c.ValuesPerPoint(sets);
  return elements * c.width <= c.blockBytes;
}

// `ok` is only ever set to false, so a caller may read several lines and test it once. The empty
// line returned on failure looks like a real empty line, so the flag must be tested too.
std::u16string_view NextLine(std::u16string_view& rest, bool* ok) {
  const size_t e = rest.find(u"\r\n");
  if (e == std::u16string_view::npos) {
    *ok = false;
    return {};
  }
  const std::u16string_view line = rest.substr(0, e);
  rest.remove_prefix(e + 2);
  return line;
}

// "key" and an unsigned 16-bit number; false when the line does not say so.
bool KeyCount(std::u16string_view line, std::u16string_view key, uint32_t* out) {
  if (line.substr(0, key.size()) != key) return false;
  const std::u16string_view num = line.substr(key.size());
  if (num.size() >= kCountLineMost) return false;
  std::u16string text(num);
  uint16_t v = 0;
  // Parsing as a 16-bit type limits both counts to 65535.
  if (WStr2Num(DT_UINT16, text.c_str(), &v) != 0) return false;
  *out = v;
  return true;
}

// A value text in the element's width (the parse stores in the type's own width).
bool ParseInto(const ChartCsvView& c, std::u16string_view field, uint8_t* element) {
  if (field.empty() || field.size() > kFieldMost) return false;
  const std::u16string text(field);
  uint32_t v = 0;
  if (WStr2Num(c.dataType, text.c_str(), &v) != 0) return false;
  // The parse gives BCD types in binary; the block keeps them encoded, as its count element.
  if (c.dataType == DT_BCD16 || c.dataType == DT_BCD32) {
    const uint32_t binary = v;
    StoreNum_byDataType(c.dataType, binary, &v);
  }
  std::memcpy(element, &v, c.width);
  return true;
}

}  // namespace

uint32_t ChartCsvView::ShownCount() const {
  if (!shownCount) return 0;
  return xy ? Get<uint16_t>(static_cast<const uint8_t*>(shownCount)) : Get<uint32_t>(static_cast<const uint8_t*>(shownCount));
}

void ChartCsvView::SetShownCount(uint32_t n) const {
  if (!shownCount) return;
  if (xy) {
    const uint16_t v = uint16_t(n);
    std::memcpy(shownCount, &v, 2);
  } else {
    std::memcpy(shownCount, &n, 4);
  }
}

ChartCsvView LineChartCsvView(const uint8_t* cfg, uint8_t* state) {
  ChartCsvView v;
  // Without configuration or state the view keeps its null pointers, on which saving and loading
  // both stop.
  if (!cfg || !state) return v;
  auto* st = reinterpret_cast<LineChartState*>(state);
  v.dataType = cfg[0x3c];
  v.sets = cfg[0x3d];
  // A negative limit becomes 0, so it cannot turn into a huge unsigned one.
  v.mostPoints = uint32_t(std::max(Get<int32_t>(cfg + 0x40), 0));
  v.width = (Get<uint16_t>(cfg + 0xae) & kLineWide) ? 4 : 2;
  v.dataState = &st->h.dataState;
  v.block = PlotBlock(state, sizeof(LineChartState));
  v.blockBytes = st->h.blockBytes;
  v.shownCount = &st->count;
  return v;
}

ChartCsvView XYPlotCsvView(const uint8_t* cfg, uint8_t* state) {
  ChartCsvView v;
  if (!cfg || !state) return v;
  auto* st = reinterpret_cast<XYPlotState*>(state);
  v.xy = true;
  v.dataType = cfg[0x3c];
  v.sets = cfg[0x3d];
  v.mostPoints = Get<uint16_t>(cfg + 0x3e);
  v.width = (Get<uint16_t>(cfg + 0x40) & kXYWide) ? 4 : 2;
  v.dataState = &st->h.dataState;
  v.block = PlotBlock(state, sizeof(XYPlotState));
  v.blockBytes = st->h.blockBytes;
  v.shownCount = &st->count;
  return v;
}

intptr_t SaveChartCsv(const ChartCsvView& c, const char16_t* path, intptr_t leftStatus) {
  if (!c.dataState || *c.dataState != PLOT_CONVERTED) return leftStatus;
  const uint32_t n = c.sets, vals = c.ValuesPerPoint(n);
  uint32_t p = c.ShownCount();
  // Only the points the block holds; the chart cuts its count the same way.
  while (p && !Holds(c, n, p)) --p;
  // The text goes out whenever the next line might not fit, so a value of any length fits.
  const size_t lineMost = size_t(vals) * (kValueChars + 1) + 2;
  // Counted in characters. The second term also covers the header, where one XY set takes at most
  // 20 characters, as in "Set_255_X,Set_255_Y,".
  const size_t room = std::max<size_t>(logtext::kTextBufBytes / 2, lineMost + 64 + size_t(n) * 24);
  logtext::Buf buf;
  if (!buf.Get(room * 2)) return FILE_ST_NO_MEMORY;
  FileHandle h = FileOpen(path, FILE_MODE_CREATE, nullptr, FILE_OPERATION_TASK_ID);
  if (!h) return FILE_ST_OPEN;
  auto* start = reinterpret_cast<char16_t*>(buf.p.get());
  char16_t* at = start;
  std::u16string s;
  // Moves the collected text into the buffer, writing the buffer out first if there is no room.
  // With `force` it also makes sure that another full line fits afterwards. On false the file is
  // already closed by Flush, so callers just return.
  const auto emit = [&](bool force) {
    if (size_t(at - start) + s.size() > room && !logtext::Flush(h, start, at)) return false;
    std::copy(s.begin(), s.end(), at);
    at += s.size();
    s.clear();
    return !force || size_t(at - start) + lineMost <= room || logtext::Flush(h, start, at);
  };
  s.push_back(u'\uFEFF');
  Put(s, "nDataSet="), PutDec(s, n), Put(s, "\r\n");
  Put(s, "nPoint="), PutDec(s, p), Put(s, "\r\n\r\n");
  for (uint32_t i = 1; i <= n; ++i) {
    Put(s, "Set_"), PutDec(s, i);
    if (c.xy) Put(s, "_X"), s.push_back(Sep()), Put(s, "Set_"), PutDec(s, i), Put(s, "_Y");
    // The last title is followed by CR in place of a separator, and the LF comes after the loop.
    // With no sets the title line is missing altogether.
    s.push_back(i == n ? u'\r' : Sep());
  }
  if (n) s.push_back(u'\n');
  if (!emit(true)) return FILE_ST_WRITE;
  SetSysWord(logtext::kSysProgress, 50);
  char16_t value[kValueChars + 1];
  for (uint32_t k = 0; k < p; ++k) {
    for (uint32_t v = 0; v < vals; ++v) {
      // Skips the count element and the earlier points: with 3 values per point, value 1 of point
      // 2 is element 1 + 6 + 1 = 8.
      const uint32_t len = Num2Str_byDataType(c.dataType, Element(c, 1 + size_t(k) * vals + v), value, kValueChars + 1);
      s.append(value, std::min<size_t>(len, kValueChars));
      if (v + 1 < vals) s.push_back(Sep());
    }
    Put(s, "\r\n");
    if (!emit(true)) return FILE_ST_WRITE;
  }
  if (at != start && !logtext::Flush(h, start, at)) return FILE_ST_WRITE;
  SetSysWord(logtext::kSysProgress, 100);
  return FileClose(h, FILE_OPERATION_TASK_ID) != 0 ? FILE_ST_CLOSE : FILE_ST_OK;
}

intptr_t LoadChartCsv(const ChartCsvView& c, const char16_t* path) {
  std::u16string text;
  if (const intptr_t st = logtext::ReadWholeFile(path, &text); st != FILE_ST_OK) return st;
  SetSysWord(logtext::kSysProgress, 50);
  if (text.empty() || text[0] != u'\uFEFF') return FILE_ST_MISMATCH;
  std::u16string_view rest(text);
  rest.remove_prefix(1);
  bool ok = true;
  uint32_t m = 0, p = 0;
  if (!KeyCount(NextLine(rest, &ok), u"nDataSet=", &m) || !ok || m > c.sets) return FILE_ST_MISMATCH;
  if (!KeyCount(NextLine(rest, &ok), u"nPoint=", &p) || !ok || p > c.mostPoints) return FILE_ST_MISMATCH;
  if (!NextLine(rest, &ok).empty() || !ok) return FILE_ST_MISMATCH;
  const std::u16string_view header = NextLine(rest, &ok);
  const uint32_t vals = c.ValuesPerPoint(m);
  // Two XY sets need 4 values and so 3 separators. The signed comparison makes a file with no sets
  // fail, as no line has -1 separators.
  if (!ok || int64_t(std::count(header.begin(), header.end(), Sep())) != int64_t(vals) - 1) return FILE_ST_MISMATCH;
  // The block must hold them all: nothing is written unless the whole file is good.
  if (!Holds(c, m, p)) return FILE_ST_MISMATCH;
  std::vector<uint8_t> scratch(size_t(c.width) * (1 + size_t(p) * vals) + 4, 0);
  uint32_t count = 0;
  // The count is stored in the chart's own data type, like the values: 25 points become 0x0025 in
  // a 16-bit BCD chart.
  StoreNum_byDataType(c.dataType, p, &count);
  std::memcpy(scratch.data(), &count, c.width);
  for (uint32_t k = 0; k < p; ++k) {
    std::u16string_view line = NextLine(rest, &ok);
    if (!ok) return FILE_ST_MISMATCH;
    for (uint32_t v = 0; v < vals; ++v) {
      std::u16string_view field = line;
      // All values but the last must end at a separator; the last takes whatever is left of the
      // line.
      if (v + 1 < vals) {
        const size_t e = line.find(Sep());
        if (e == std::u16string_view::npos) return FILE_ST_MISMATCH;
        field = line.substr(0, e);
        line.remove_prefix(e + 1);
      }
      if (!ParseInto(c, field, scratch.data() + c.width * (1 + size_t(k) * vals + v))) return FILE_ST_MISMATCH;
    }
  }
  // Leaves out the four spare bytes at the end of the scratch buffer; Holds has checked the rest
  // against the block's size. The shown count follows, so it never names points that are not yet
  // there.
  std::memcpy(c.block, scratch.data(), scratch.size() - 4);
  SetSysWord(logtext::kSysProgress, 100);
  c.SetShownCount(p);
  return FILE_ST_OK;
}

namespace {

ChartCsvView ViewOf(const FileOpReq* req, bool xy) {
  auto* cfg = reinterpret_cast<const uint8_t*>(req->argWidth);
  auto* state = reinterpret_cast<uint8_t*>(req->argHeight);
  return xy ? XYPlotCsvView(cfg, state) : LineChartCsvView(cfg, state);
}

int Save(FileOpReq* req, bool xy) {
  const ChartCsvView c = ViewOf(req, xy);
  const intptr_t left = req->status, st = SaveChartCsv(c, req->path, left);
  // Comparing the status alone is not enough, because a finished save may return the same value
  // the requester left. The chart's state tells the two cases apart.
  if (st == left && (!c.dataState || *c.dataState != PLOT_CONVERTED)) {
    FinishFileReq(req, FileReqReplyQueue(req), 1, false);  // nothing to report
    return 0;
  }
  return logtext::Finish(req, st);
}

int Load(FileOpReq* req, bool xy) {
  const ChartCsvView c = ViewOf(req, xy);
  // A view without a block is refused before the file is even opened.
  return logtext::Finish(req, c.block ? LoadChartCsv(c, req->path) : intptr_t(FILE_ST_MISMATCH));
}

}  // namespace

int SaveDataSetsCsv_FileTsk(FileOpReq* req) { return Save(req, false); }
int LoadDataSetsCsv_FileTsk(FileOpReq* req) { return Load(req, false); }
int SaveXYDataSetsCsv_FileTsk(FileOpReq* req) { return Save(req, true); }
int LoadXYDataSetsCsv_FileTsk(FileOpReq* req) { return Load(req, true); }

void InstallChartCsvHandlers() {
  SetFileReqHandler(FILE_REQ_SAVE_DATASETS_CSV, SaveDataSetsCsv_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_DATASETS_CSV, LoadDataSetsCsv_FileTsk);
  SetFileReqHandler(FILE_REQ_SAVE_XY_DATASETS_CSV, SaveXYDataSetsCsv_FileTsk);
  SetFileReqHandler(FILE_REQ_LOAD_XY_DATASETS_CSV, LoadXYDataSetsCsv_FileTsk);
}
