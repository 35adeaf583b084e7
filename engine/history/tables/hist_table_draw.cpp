// The history data table's drawing: the table view (header, rows, grid lines, page
// statistics) and the record view. Every field that points into a record, a text table or the
// text pool is checked first; a cell that would read outside stays empty.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/local_device.h"
#include "engine/core/project_tables.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/core/start_screen.h"
#include "engine/history/access/logged_data.h"
#include "engine/history/access/record_view.h"
#include "engine/history/tables/hist_data_table.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/aligned_text.h"
#include "engine/text/counted_text.h"
#include "engine/text/date_time_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scaling.h"
#include "engine_tables.h"
#include "req_slot.h"

namespace {

using lda::Get16;
using lda::Get32;

// Characters a cell can hold. SetText also stores a count before them and a zero after them, so
// the buffer needs room for 66 units.
constexpr size_t kCell = 64;
using Cell = CountedTextBuf<kCell>;

// Lives for one draw call: Draw_HistDataTable fills it and passes it by reference. ox and oy are
// the screen origin. The glib calls and DrawGlyphRun get coordinates with it added, while
// DrawCell, DrawStringTableText and DrawRectOutline get them without it, so adding it there as
// well would shift the text.
struct Ctx {
  const HistTableCfg& c;
  HistDataTableState* st;
  uint32_t id;
  uint32_t recSize;
  uint32_t lang;
  uint32_t oldest;
  const uint8_t* channels;
  uint16_t channelCount;
  int32_t ox, oy;
};

// Coordinates from the project, kept where later sums of widths and origins cannot overflow.
constexpr int64_t kCoordMax = int64_t(1) << 30;
// The sum must be formed in 64 bits before the call. A place of 3,000,000,000 comes back as
// 1,073,741,824, to which a 16-bit column width can still be added in 32 bits.
int32_t Sat(int64_t v) { return int32_t(std::max(-kCoordMax, std::min(v, kCoordMax))); }

uint16_t* Codes(Cell& t) { return reinterpret_cast<uint16_t*>(t.cells); }

// Lays a text out as count, characters, closing zero; the count leaves out the zero. Longer texts
// are cut, so with 64 characters the zero lands in cells[65].
void SetText(Cell& t, const char16_t* s, uint32_t n) {
  n = std::min<uint32_t>(n, kCell);
  t.cells[0] = char16_t(n);
  for (uint32_t i = 0; i < n; ++i) t.cells[1 + i] = s[i];
  t.cells[1 + n] = 0;
}

// Right and bottom edges are inclusive: x = 10 with w = 50 ends at 59. A height below 1 is taken
// as 1, and an empty text or a width of 0 or less draws nothing.
void DrawCell(Cell& t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t font, uint16_t colour) {
  if (t.count() == 0 || w <= 0) return;
  const int32_t rect[4] = {x, y, Sat(int64_t(x) + w - 1), Sat(int64_t(y) + std::max(h, 1) - 1)};
  DrawTextInRect(Codes(t), rect, font, colour, ALIGN_LEFT, w, 1, 0);
}

// The logger's channel table (DlChannelDef), null when it lies outside the data area.
void FindChannels(Ctx& x) {
  // Cleared first so that each early return leaves no channel table; DrawValue then shows the raw
  // numbers unscaled.
  x.channels = nullptr;
  x.channelCount = 0;
  const uint8_t* def = lda::DefAt(LoggerPosOfId(x.id));
  const LoggedDataSrc& src = LoggedDataSources();
  if (!def || !src.dataArea) return;
  const uint16_t count = Get16(def + dlrec::def::kChannels);
  const uint64_t at = Get32(def + dlrec::def::kChannelTable);
  // The end of the table is computed in 64 bits, so a large offset from the definition cannot wrap
  // round and pass the check.
  if (count == 0 || at + uint64_t(count) * dlrec::channel::kSize > src.dataAreaSize) return;
  x.channels = src.dataArea + at;
  x.channelCount = count;
}

// n bytes at `offset` of the project's text pool (where text tables and texts lie), null when
// they are not wholly inside the project.
const uint8_t* PoolAt(uint64_t offset, uint64_t n) {
  const auto* pool = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_TEXT_POOL]);
  const kq3::LeView body = CurrentProjectMem().Body();
  if (!pool || !body.data() || pool < body.data()) return nullptr;
  // The offset counts from the pool but the limit is the end of the project body. With a body of
  // 1000 bytes, the pool at 200 and offset 700, `at` is 900, so 150 bytes are refused and 100
  // accepted. Testing `at` first keeps the subtraction below from wrapping.
  const uint64_t at = uint64_t(pool - body.data()) + offset;
  if (at > body.size() || n > body.size() - at) return nullptr;
  return body.data() + at;
}

// The text (16-bit length, then the characters) at `offset` of the pool, copied into the cell;
// false when it is not wholly inside the project.
bool PoolText(uint32_t offset, Cell& t) {
  // Two steps: the length word must be inside the project before it can be read, and only then is
  // the range of the whole text known. The full length is checked even though at most kCell
  // characters are copied.
  const uint8_t* head = PoolAt(offset, 2);
  if (!head) return false;
  const uint16_t n = Get16(head);
  const uint8_t* p = PoolAt(offset, 2 + 2 * uint64_t(n));
  if (!p) return false;
  char16_t buf[kCell];
  const uint32_t k = std::min<uint32_t>(n, kCell);
  for (uint32_t i = 0; i < k; ++i) buf[i] = char16_t(Get16(p + 2 + 2 * i));
  SetText(t, buf, k);
  return true;
}

// The text of a text column (kinds 14 and 15), false when there is none.
bool KindText(const Ctx& x, const HistTableColumn& col, uint32_t value, Cell& t) {
  const uint32_t count = col.TextCount();
  if (count == 0) return false;
  if (col.TextKind() == 14) {
    if (value >= count) return false;
    // Kind 14 is a direct index: each language has a block of `count` 4-byte offsets. Language 2,
    // count 10 and value 3 give entry 23, so 96 bytes of the table must be inside the pool. An
    // offset of 0 means no text.
    const uint64_t entry = uint64_t(x.lang) * count + value;
    const uint8_t* table = PoolAt(col.TextTable(), (entry + 1) * 4);
    if (!table) return false;
    const uint32_t off = Get32(table + entry * 4);
    return off != 0 && PoolText(off, t);
  }
  // Kind 15 is searched by value. Each language has `count` pairs of 8 bytes, and the check
  // reaches to the end of the current language's block: language 2 with count 10 needs 240 bytes.
  const uint8_t* table = PoolAt(col.TextTable(), (uint64_t(x.lang) + 1) * count * 8);
  if (!table) return false;
  const int32_t off = FindValueTextOfs(table, count, x.lang, value);
  // Both -1, value not found, and 0, no text, leave the cell empty.
  return off > 0 && PoolText(uint32_t(off), t);
}

bool Fits(const Ctx& x, uint32_t at, uint32_t n) { return uint64_t(at) + n <= x.recSize; }

// The caller must have checked that `at` lies inside the record, or the subtraction wraps. Near
// the end fewer bytes are copied and the rest stay zero: at 18 of a 20-byte record, two are taken.
// Otherwise four bytes are read whatever the data type, so a narrower value also carries the bytes
// that follow it.
uint32_t ValueAt(const uint8_t* rec, const Ctx& x, uint32_t at) {
  uint32_t v = 0;
  std::memcpy(&v, rec + at, std::min<uint32_t>(4, x.recSize - at));
  return v;
}

// One value cell: its text and, for numbers within limits, its fill and the page statistics.
void DrawValue(Ctx& x, uint16_t i, const uint8_t* rec, int32_t cx, int32_t y, int32_t rowH, bool selected,
               bool firstOnPage) {
  const HistTableCfg& c = x.c;
  const HistTableColumn col = c.Column(i);
  const uint8_t dt = col.DataType(), kind = col.TextKind();
  // A selected row has a fill of 0 laid by DrawTableView, so its text takes 0xFFFF instead of the
  // column's colour.
  const uint16_t colour = selected ? 0xFFFF : col.Colour();
  const int32_t ty = y + c.TextOffset(), th = rowH - c.TextOffset();
  Cell t;
  t.cells[0] = t.cells[1] = 0;
  // Text kinds are decided before the data type. Such columns return here and so take no part in
  // limits or page statistics.
  if (kind == 14 || kind == 15) {
    const uint32_t n = col.Wide() ? 4 : 2;
    if (!Fits(x, col.Offset(), n)) return;
    const uint32_t v = col.Wide() ? Get32(rec + col.Offset()) : Get16(rec + col.Offset());
    if (KindText(x, col, v, t)) DrawCell(t, cx, ty, col.Width(), th, c.KindFont(kind), colour);
    return;
  }
  if (dt == 13 || dt == 7) {
    const uint32_t len = col.Length();
    char16_t buf[kCell];
    uint32_t n = 0;
    // Only type 13 with kind 13 stores 16-bit characters and needs twice the length in bytes; the
    // other texts are one byte per character. Both loops end at the first zero, at the column's
    // length or at kCell.
    if (dt == 13 && kind == 13) {
      if (!Fits(x, col.Offset(), len * 2)) return;
      for (; n < len && n < kCell; ++n) {
        buf[n] = char16_t(Get16(rec + col.Offset() + 2 * n));
        if (!buf[n]) break;
      }
    } else {
      if (!Fits(x, col.Offset(), len)) return;
      for (; n < len && n < kCell && rec[col.Offset() + n]; ++n) buf[n] = rec[col.Offset() + n];
    }
    SetText(t, buf, n);
    // This run skips the count word with + 1 and gets the screen origin here, because it bypasses
    // DrawCell. The column width is not passed on.
    if (dt == 13 && kind != 13) {
      DrawGlyphRun(x.ox + cx, x.oy + ty, int32_t(t.count()), Codes(t) + 1, c.KindFont(13), 0, colour);
      return;
    }
    DrawCell(t, cx, ty, col.Width(), th, dt == 13 ? c.ValueFont() : c.KindFont(kind), colour);
    return;
  }
  if (!Fits(x, col.Offset(), 2)) return;
  const uint32_t raw = ValueAt(rec, x, col.Offset());
  // Without a statistics entry the number is still drawn, but with no limit fill and no page
  // figures.
  HistColumnStats* s = x.st->stats && i < x.st->statsCount ? &x.st->stats[i] : nullptr;
  if (s && c.Has(HT_STATISTICS)) {
    const uint16_t f = col.Flags();
    const uint32_t high = (f & HC_HIGH_DEVICE) ? s->high : col.High();
    const uint32_t low = (f & HC_LOW_DEVICE) ? s->low : col.Low();
    // The limit fill is left out on a selected row so that it does not cover the highlight; the
    // statistics below still count the row.
    if (!selected) {
      uint16_t fill = 0;
      bool filled = false;
      // The high limit is tested first, so a value that meets both gets the high colour. Equality
      // counts as reached, and the comparison uses the raw value, before channel scaling.
      if ((f & HC_HIGH) && IsGreaterOrEqual_byDataType(dt, raw, high)) fill = col.HighColour(), filled = true;
      else if ((f & HC_LOW) && IsLessOrEqual_byDataType(dt, raw, low)) fill = col.LowColour(), filled = true;
      if (filled) glib::ClearRectangle(x.ox + cx, x.oy + y, x.ox + cx + col.Width() - 1, x.oy + y + rowH - 1, fill);
    }
    if (f & (HC_PAGE_MAX | HC_PAGE_MIN | HC_PAGE_AVG)) {
      // The first record of a page restarts the figures with its own value. Raw values 5, 9 and 7
      // leave max 9, min 5, sum 21 and records 3, from which WritePageStats gets the average.
      if (firstOnPage) {
        s->max = s->min = raw;
        s->sum = 0;
        s->records = 0;
      }
      if (!IsLessOrEqual_byDataType(dt, raw, s->max)) s->max = raw;
      if (!IsGreaterOrEqual_byDataType(dt, raw, s->min)) s->min = raw;
      AddToSum_byDataType(dt, &s->sum, raw);
      ++s->records;
    }
  }
  // Scaling changes only this copy; limits and statistics have already used the raw value.
  uint32_t shown = raw;
  if (x.channels && col.Channel() < x.channelCount) {
    const uint8_t* ch = x.channels + size_t(col.Channel()) * dlrec::channel::kSize;
    if (ch[dlrec::channel::kScaled]) {
      float gain, offset;
      std::memcpy(&gain, ch + dlrec::channel::kGain, 4);
      std::memcpy(&offset, ch + dlrec::channel::kOffset, 4);
      ScaleValue_byDataType(&shown, raw, dt, gain, offset);
    }
  }
  const NumFormat fmt = NumFormat::FromBytes(col.Format());
  if (Num2Text(shown, &fmt, t) < 0) return;
  DrawCell(t, cx, ty, col.Width(), th, c.ValueFont(), colour);
}

void DateText(const uint8_t* rec, uint8_t format, Cell& t) {
  t.cells[0] = t.cells[1] = 0;
  char16_t buf[DATE_TIME_TEXT_CAP + 2] = {};
  // An unknown format number or an empty table slot leaves the text empty, and DrawCell then draws
  // nothing.
  if (format < DateFormatterTable.size() && DateFormatterTable[format]) {
    const uint32_t n = DateFormatterTable[format](rec + dlrec::sample::kBcdDate, buf);
    SetText(t, buf, n);
  }
}

// Time formats above 8 leave the cell empty.
void TimeText(const Ctx& x, const uint8_t* rec, Cell& t) {
  t.cells[0] = t.cells[1] = 0;
  const uint8_t f = x.c.TimeFormat();
  if (f > 8) return;
  uint8_t hms[3];
  const uint8_t* bcd = rec + dlrec::sample::kBcdTime;
  // Elapsed time is worked out from the record's stamp and x.oldest, then turned into BCD so that
  // the same formatter serves both cases. Draw_HistDataTable must have set x.oldest before.
  if (x.c.Has(HT_ELAPSED)) {
    ElapsedSecsToBcdHms(Get32(rec + dlrec::sample::kTime), x.oldest, hms);
    bcd = hms;
  }
  char16_t buf[DATE_TIME_TEXT_CAP + 2] = {};
  const uint32_t n = DateTimeText_byFormat(bcd, buf, f);
  SetText(t, buf, n);
}

void NumberText(uint32_t v, Cell& t) {
  char s[16];
  // A 32-bit number takes at most 11 characters with its sign, so both 16-element buffers are
  // large enough.
  const int n = std::snprintf(s, sizeof s, "%d", int(v));
  char16_t buf[16];
  for (int i = 0; i < n; ++i) buf[i] = char16_t(s[i]);
  SetText(t, buf, uint32_t(std::max(n, 0)));
}

// Turns a position in the shown order into a record. When filtering, the position goes through the
// list: with a list of 4, 9, 12, position 1 is record 9. Otherwise it is the record index itself.
// Positions below 0 or past the count give null, which callers treat as an empty row.
const uint8_t* RecordAt(const Ctx& x, int64_t pos) {
  if (pos < 0) return nullptr;
  uint32_t index = 0;
  const HistDataTableState* st = x.st;
  if (x.c.Filtering()) {
    if (!st->list || uint64_t(pos) >= st->count || uint64_t(pos) >= st->listCap) return nullptr;
    index = st->list[pos];
  } else {
    if (uint64_t(pos) >= st->count) return nullptr;
    index = uint32_t(pos);
  }
  uint8_t* rec = nullptr;
  // Records shorter than dlrec::sample::kData are refused here, since the callers read the date,
  // time and stamp without a check of their own.
  if (!GetDlRecPtr(x.id, index, &rec) || !rec || x.recSize < dlrec::sample::kData) return nullptr;
  return rec;
}

void HLine(const Ctx& x, int32_t l, int32_t r, int32_t y, uint16_t colour) {
  glib::SetColor(colour);
  glib::SetLineStyle(0xFFFF, 1);
  glib::DrawLine(x.ox + l, x.oy + y, x.ox + r, x.oy + y);
}
void VLine(const Ctx& x, int32_t px, int32_t t, int32_t b, uint16_t colour) {
  glib::SetColor(colour);
  glib::SetLineStyle(0xFFFF, 1);
  glib::DrawLine(x.ox + px, x.oy + t, x.ox + px, x.oy + b);
}

void WriteStat(ScrRec* r, uint16_t descIndex, uint32_t v) {
  const uint8_t* desc = ScrDesc(r, descIndex);
  // Nothing is written when the descriptor is absent or its link byte is not 0.
  if (!desc || desc[dad::kLink] != 0) return;
  WriteLocalDevice(LocalReq{desc, reinterpret_cast<uint8_t*>(&v), sizeof v, nullptr, REQ_NO_SCREEN});
}

void WritePageStats(const Ctx& x) {
  const HistDataTableState* st = x.st;
  if (!st->stats) return;
  for (uint16_t i = 0; i < st->statsCount; ++i) {
    const HistTableColumn col = x.c.Column(i);
    const HistColumnStats& s = st->stats[i];
    // Columns that have counted no number, such as text columns, are skipped; this also keeps the
    // average from dividing by zero.
    if (s.records == 0) continue;
    const uint16_t f = col.Flags();
    if (f & HC_PAGE_MAX) WriteStat(st->screen, col.MaxDesc(), s.max);
    if (f & HC_PAGE_MIN) WriteStat(st->screen, col.MinDesc(), s.min);
    if (f & HC_PAGE_AVG) {
      uint32_t avg = 0;
      DivideSum_byDataType(&avg, col.DataType(), s.sum, s.records);
      WriteStat(st->screen, col.AvgDesc(), avg);
    }
  }
}

void DrawTableView(Ctx& x) {
  const HistTableCfg& c = x.c;
  HistDataTableState* st = x.st;
  const int32_t L = Sat(c.AreaLeft()), T = Sat(c.AreaTop()), R = Sat(c.AreaRight()), B = Sat(c.AreaBottom());
  const int32_t off = Sat(st->hOffset), rowH = c.RowHeight(), hh = c.HeaderHeight();
  // A column's x on the screen: relative to the area, moved by the horizontal offset.
  const auto X = [&](int64_t rel) { return Sat(int64_t(L) + rel + off); };
  // The clip is narrowed to the table area so that partly scrolled columns are cut at its edges.
  // It must be restored on the way out, so a return added in between would leave later drawing
  // clipped.
  glib::SaveClipRect();
  glib::IntersectClipRect(x.ox + L, x.oy + T, x.ox + R, x.oy + B);
  glib::ClearRectangle(x.ox + L, x.oy + T, x.ox + R, x.oy + B, c.RowColour());
  // The visible columns.
  const uint16_t cols = c.ColumnCount();
  // These start values mean no column is visible. The loops below also test i < cols, because with
  // no columns at all i <= last alone would let index 0 through.
  uint16_t first = cols, last = 0;
  for (uint16_t i = 0; i < cols; ++i) {
    const HistTableColumn col = c.Column(i);
    const int64_t left = int64_t(L) + col.X() + off;  // the unsaturated place decides visibility
    // A column counts as visible when any part touches the area. With L = 100, X = 40, width 50
    // and offset -120 it spans 20 to 70 and is left out; at offset -80 it reaches 110 and is drawn
    // in part.
    if (left + col.Width() >= L && left <= R) {
      first = std::min(first, i);
      last = i;
    }
  }
  const auto inside = [&](int32_t cx, int32_t w) { return int64_t(L) + cx + off + w >= L && int64_t(L) + cx + off <= R; };
  Cell t;
  if (c.HeaderShown()) {
    glib::ClearRectangle(x.ox + L, x.oy + T, x.ox + R, x.oy + T + hh - 1, c.HeaderColour());
    const int32_t hy = T + c.HeaderTextY();
    if (c.DateShown() && inside(c.DateX(), c.DateWidth()))
      DrawStringTableText(X(c.DateX()), hy, c.DateHeader(), c.HeaderTextColour());
    if (c.TimeShown() && inside(c.TimeX(), c.TimeWidth()))
      DrawStringTableText(X(c.TimeX()), hy, c.TimeHeader(), c.HeaderTextColour());
    for (uint16_t i = first; i <= last && i < cols; ++i)
      DrawStringTableText(X(c.Column(i).X()), hy, c.Column(i).Header(), c.HeaderTextColour());
    if (c.GridH()) HLine(x, L, R, T + hh, c.GridColour());
  }
  // The line under the header takes one pixel row of its own: with T = 10 and a header height of
  // 20 it lies at 30 and the first row starts at 31.
  const int32_t y0 = T + hh + (c.GridH() && c.HeaderShown() ? 1 : 0);
  bool firstOnPage = true;
  for (uint32_t row = 0; row < c.Rows(); ++row) {
    const int32_t y = y0 + int32_t(row) * rowH;
    if (y > B) break;
    // Signed 64-bit, so that newest-first can run below zero: top 2 gives 2, 1, 0, then -1, for
    // which RecordAt returns null and the row stays blank.
    const int64_t pos = c.NewestFirst() ? int64_t(st->top) - row : int64_t(st->top) + row;
    const uint8_t* rec = RecordAt(x, pos);
    // selRec is compared with the position in the shown order, not with the record index. Testing
    // rec first rules out a negative position before the unsigned comparison.
    const bool selected = rec && st->selected && st->selRec == uint64_t(pos);
    // Cleared for empty rows too, which are filled with the row colour.
    glib::ClearRectangle(x.ox + L, x.oy + y, x.ox + R, x.oy + y + rowH - 1, selected ? 0 : c.RowColour());
    if (rec) {
      const int32_t ty = y + c.TextOffset(), th = rowH - c.TextOffset();
      const uint16_t textColour = selected ? 0xFFFF : c.DateColour();
      if (c.Has(HT_ROW_NUMBERS)) {
        // Numbers start at 1 and follow the position, so newest-first counts down the page.
        NumberText(uint32_t(pos) + 1, t);
        DrawCell(t, X(c.RowNumberX()), ty, c.RowNumberWidth(), th, c.ValueFont(), textColour);
      }
      if (c.DateShown()) {
        DateText(rec, c.DateFormat(), t);
        DrawCell(t, X(c.DateX()), ty, c.DateWidth(), th, c.ValueFont(), textColour);
      }
      if (c.TimeShown()) {
        TimeText(x, rec, t);
        DrawCell(t, X(c.TimeX()), ty, c.TimeWidth(), th, c.ValueFont(), textColour);
      }
      for (uint16_t i = first; i <= last && i < cols; ++i) {
        DrawValue(x, i, rec, X(c.Column(i).X()), y, rowH, selected, firstOnPage);
      }
      // Cleared only after a row that had a record. After the loop it therefore also tells whether
      // the page showed any record at all.
      firstOnPage = false;
    }
    if (c.GridH()) HLine(x, L, R, y + rowH - 1, c.GridColour());
  }
  if (c.GridV()) {
    // Dividers stand 4 pixels left of the field they precede. The one after the row numbers goes
    // before the date, or before the time when no date is shown.
    if (c.Has(HT_ROW_NUMBERS) && c.DateShown()) VLine(x, X(c.DateX() - 4), T, B, c.GridColour());
    else if (c.Has(HT_ROW_NUMBERS) && c.TimeShown()) VLine(x, X(c.TimeX() - 4), T, B, c.GridColour());
    if (c.DateShown() && c.TimeShown()) VLine(x, X(c.TimeX() - 4), T, B, c.GridColour());
    for (uint16_t i = first; i <= last && i < cols; ++i) VLine(x, X(int64_t(c.Column(i).X()) - 4), T, B, c.GridColour());
  }
  glib::RestoreClipRect();
  // An empty page writes nothing, so the devices keep their previous values.
  if (c.Has(HT_STATISTICS) && !firstOnPage) WritePageStats(x);
}

void DrawRecordView(Ctx& x) {
  const HistTableCfg& c = x.c;
  HistDataTableState* st = x.st;
  const int32_t L = Sat(c.AreaLeft()), T = Sat(c.AreaTop()), R = Sat(c.AreaRight()), B = Sat(c.AreaBottom());
  const auto X = [&](int64_t rel) { return Sat(int64_t(L) + rel); };
  glib::ClearRectangle(x.ox + L, x.oy + T, x.ox + R, x.oy + B, c.RowColour());
  int32_t box[4];
  // Copied out because the configuration is read in place and must not be changed; the copy is
  // then limited like the other coordinates.
  std::memcpy(box, c.RecBox(), sizeof box);
  for (int32_t& v : box) v = Sat(v);
  DrawRectOutline(box[0], box[1], box[2], box[3], c.GridColour());
  const uint8_t* rec = RecordAt(x, st->top);
  // Cleared before the early return, so a position without a record does not leave an older copy
  // marked as valid.
  st->heldValid = 0;
  if (!rec) return;
  if (st->held) {
    // The buffer is zeroed first, so a record shorter than it leaves no bytes of the previous one
    // behind. A longer record is cut to heldBytes.
    std::memset(st->held, 0, st->heldBytes);
    std::memcpy(st->held, rec, std::min(st->heldBytes, x.recSize));
    st->heldValid = 1;
    st->heldStamp = Get32(rec + dlrec::sample::kTime);
  }
  const int32_t rowH = c.RowHeight();
  Cell t;
  if (c.DateShown()) {
    DateText(rec, c.DateFormat(), t);
    DrawCell(t, X(c.DateX()), Sat(c.RecDateY()), c.DateWidth(), rowH, c.ValueFont(), c.DateColour());
  }
  if (c.TimeShown()) {
    TimeText(x, rec, t);
    DrawCell(t, X(c.TimeX()), Sat(c.RecDateY()), c.TimeWidth(), rowH, c.ValueFont(), c.DateColour());
  }
  glib::SaveClipRect();
  glib::IntersectClipRect(x.ox + box[0], x.oy + box[1], x.ox + box[2], x.oy + box[3]);
  // One line per column, up to the configured line count; columns beyond it are not drawn in this
  // view.
  const uint32_t lines = std::min<uint32_t>(c.ColumnCount(), c.RecLines());
  for (uint32_t i = 0; i < lines; ++i) {
    const int32_t y = box[1] + int32_t(i) * rowH;
    const int32_t ty = y + c.TextOffset();
    if (c.Has(HT_ROW_NUMBERS)) {
      NumberText(i + 1, t);
      DrawCell(t, X(c.RowNumberX()), ty, c.RowNumberWidth(), rowH, c.ValueFont(), c.HeaderTextColour());
    }
    if (c.HeaderShown()) DrawStringTableText(Sat(c.RecLabelX()), ty, c.Column(uint16_t(i)).Header(), c.HeaderTextColour());
    // Each line is another column of the same record, so the column index also sets the line's y.
    // Row selection does not apply in this view.
    DrawValue(x, uint16_t(i), rec, X(c.Column(uint16_t(i)).X()), y, rowH, false, i == 0);
    // The line is drawn at the top of each entry except the first, where the box outline already
    // runs.
    if (i > 0 && c.GridH()) HLine(x, box[0], box[2], y, c.GridColour());
  }
  if (c.GridV()) {
    if (c.Has(HT_ROW_NUMBERS))
      VLine(x, X(int64_t(c.RowNumberX()) + c.RowNumberWidth() - 4), box[1], box[3], c.GridColour());
    else
      VLine(x, Sat(c.RecLabelX()), box[1], box[3], c.GridColour());
    VLine(x, Sat(int64_t(c.RecLabelX()) + c.RecLabelWidth()), box[1], box[3], c.GridColour());
  }
  glib::RestoreClipRect();
}

}  // namespace

void Draw_HistDataTable(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const HistTableCfg c(cfg);
  HistDataTableState* st = HistTableSt(state);
  if (!st->visible) return;
  // Bit 2 asks for the frame, and 0x80 or 0x08 for the contents. The frame comes first because the
  // contents are drawn over it.
  if (flags & 2) {
    const PanelRect* r = c.ObjRect();
    int32_t rect[4];
    std::memcpy(rect, r, sizeof rect);
    DrawObjFrame(rect[0], rect[1], rect[2], rect[3], Get32(cfg + 20), Get32(cfg + 24), Get32(cfg + 28),
                 uint32_t(c.RowColour()) << 16, 0, flags);
  }
  if (!(flags & (0x80 | 0x08))) return;
  Ctx x{c, st, c.DataLogId(), 0, ClampLanguageIndex(), 0, nullptr, 0, 0, 0};
  // The id must already be in x, as both the record size and the channel table are looked up from
  // it. With a record size of 0 RecordAt refuses each record, and the table shows only its header
  // and empty rows.
  const lda::RecView v = lda::IdView(x.id);
  x.recSize = v.recSize;
  GetScrOrigin(&x.ox, &x.oy);
  FindChannels(x);
  // Stamp(0) is read only when the log has records; otherwise x.oldest stays 0, and no row is
  // there to use it.
  if (c.Has(HT_ELAPSED) && v.n) x.oldest = v.Stamp(0);
  if (c.Has(HT_RECORD_VIEW))
    DrawRecordView(x);
  else
    DrawTableView(x);
}
