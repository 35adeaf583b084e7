// The shared part of the data-log and operation-log tables.
#include <algorithm>
#include <cstring>

#include "dl_records.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/core/start_screen.h"
#include "engine/history/access/record_view.h"
#include "engine/history/common/hist_common.h"
#include "engine/history/tables/log_table_parts.h"
#include "engine/history/tables/row_scroll.h"
#include "engine/logging/data_src_blocks.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/date_time_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"

namespace {

using lda::Get16;
using lda::Get32;
int32_t S32(const uint8_t* p) { return int32_t(Get32(p)); }

// Coordinates from the project, kept where later sums of widths and origins cannot overflow.
constexpr int64_t kCoordMax = int64_t(1) << 30;
int32_t Sat(int64_t v) { return int32_t(std::max(-kCoordMax, std::min(v, kCoordMax))); }
// When lo exceeds hi the outer max wins and the result is lo, so callers that derive hi from a
// bar's range wrap it in max(0, ...) to keep the bounds in order.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::max(lo, std::min(v, hi))); }

// The position is the row height times the number of records before the top row in display order.
// Newest first, with 100 records and rows 20 high, top 99 gives 0 and top 89 gives 200. An empty
// table would give one negative row, which the clamp turns into 0.
int32_t VBarPos(const LogTableCfg& c, const LogTableState* st, bool oldest) {
  const int64_t h = c.RowHeight();
  if (oldest) return Clamp(int64_t(st->top) * h, 0, INT32_MAX);
  return Clamp((int64_t(st->count) - st->top - 1) * h, 0, INT32_MAX);
}

// The bar counts to the right while hOffset is 0 or negative, so the sign is turned: an offset of
// -30 puts the bar at 30. The last position is range - 1, and an empty range gives 0.
void PlaceHBar(LogTableState* st, bool redraw) {
  if (!st->hbarCfg || !st->hbarState) return;
  const int32_t range = GetScrollBarCount(st->hbarCfg, st->hbarState);
  SetScrollBarPos(st->hbarCfg, st->hbarState, Clamp(-int64_t(st->hOffset), 0, std::max(0, range - 1)));
  if (redraw) LogTableRedrawBar(st->hbarIndex);
}

void RedrawTable(const LogTableCfg& c) {
  // 0x88 holds both content bits that LogTableBegin tests and not bit 2, so a scroll asks for the
  // area again without the frame.
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.ObjIndex(), 0x88);
}

void HLine(const LogTableDraw& d, int32_t l, int32_t r, int32_t y, uint16_t colour) {
  glib::SetColor(colour);
  glib::SetLineStyle(0xFFFF, 1);
  glib::DrawLine(d.ox + l, d.oy + y, d.ox + r, d.oy + y);
}
// The line spans the whole area, header included, so one call serves all rows of a column.
void VLine(const LogTableDraw& d, int32_t x, uint16_t colour) {
  glib::SetColor(colour);
  glib::SetLineStyle(0xFFFF, 1);
  glib::DrawLine(d.ox + x, d.oy + d.T, d.ox + x, d.oy + d.B);
}

// The current language's font from the table at the configured image-base offset (0 when the
// entry lies outside the project).
uint32_t LanguageFont(const LogTableCfg& c, uint32_t lang) {
  // Entries are 16 bits wide, one per language: with the table at 1000, language 3 is read at
  // 1006. The sum is made in 64 bits so that a large offset cannot wrap back into the project.
  const uint8_t* e = dsrc::RangeAt(dsrc::ImageBase(), uint64_t(c.FontTable()) + 2 * uint64_t(lang), 2);
  return e ? Get16(e) : 0;
}

}  // namespace

// The values follow the member order of LogTableFields. All members have the same type, so a
// changed order there still compiles and reads wrong fields; change the struct and both lists
// together.
const LogTableFields kDataLogTableFields = {66, 72, 68, 67, 73, 74, 75, 76, 77, 84, 86, 88, 90,
                                            92, 94, 96, 98, 100, 101, 104, 108, 116, 124, 132};
const LogTableFields kOpLogTableFields = {58, 59, 60, 64, 65, 66, 67, 68, 69, 76, 78, 80, 82,
                                          84, 86, 88, 90, 92, 93, 96, 100, 120, 128, 136};

const PanelRect* LogTableCfg::ObjRect() const { return reinterpret_cast<const PanelRect*>(p_ + 4); }
int32_t LogTableCfg::AreaLeft() const { return Sat(S32(p_ + 32)); }
int32_t LogTableCfg::AreaTop() const { return Sat(S32(p_ + 36)); }
int32_t LogTableCfg::AreaRight() const { return Sat(S32(p_ + 40)); }
int32_t LogTableCfg::AreaBottom() const { return Sat(S32(p_ + 44)); }
uint16_t LogTableCfg::RowColour() const { return Get16(p_ + 48); }
uint16_t LogTableCfg::HeaderTextColour() const { return Get16(p_ + 50); }
uint16_t LogTableCfg::HeaderColour() const { return Get16(p_ + 52); }
uint16_t LogTableCfg::DateColour() const { return Get16(p_ + 54); }
uint16_t LogTableCfg::GridColour() const { return Get16(p_ + 56); }
uint32_t LogTableCfg::FontTable() const { return Get32(p_ + f_.fontTable); }
uint16_t LogTableCfg::CondIndex() const { return Get16(p_ + f_.cond); }
// The column positions are signed 16-bit values: 0xFFF0 reads as -16, not 65520.
int32_t LogTableCfg::DateX() const { return int16_t(Get16(p_ + f_.dateX)); }
int32_t LogTableCfg::TimeX() const { return int16_t(Get16(p_ + f_.timeX)); }
int32_t LogTableCfg::TextX() const { return int16_t(Get16(p_ + f_.textX)); }
int32_t LogTableCfg::HeaderTextY() const { return int16_t(Get16(p_ + f_.headerY)); }
// Without a header the height is 0 whatever is stored, so LogTableFirstRowY can add it without a
// test.
int32_t LogTableCfg::HeaderHeight() const { return HeaderShown() ? Get16(p_ + f_.headerHeight) : 0; }
// A stored 0 becomes 1 because the draw loop steps y by this value and the bar ranges are
// multiples of it.
int32_t LogTableCfg::RowHeight() const { return Get16(p_ + f_.rowHeight) ? Get16(p_ + f_.rowHeight) : 1; }
uint16_t LogTableCfg::ObjIndex() const { return Get16(p_ + f_.objIndex); }
int32_t LogTableCfg::VisibleWidth() const { return Sat(S32(p_ + f_.visibleWidth)); }
int32_t LogTableCfg::TotalWidth() const { return Sat(S32(p_ + f_.totalWidth)); }
uint32_t LogTableCfg::DateHeader() const { return Get32(p_ + f_.dateHeader); }
uint32_t LogTableCfg::TimeHeader() const { return Get32(p_ + f_.timeHeader); }
uint32_t LogTableCfg::TextHeader() const { return Get32(p_ + f_.textHeader); }

LogTableState* LogTableSt(uint8_t* state) { return reinterpret_cast<LogTableState*>(state); }

void LogTableText::Set(const char16_t* s, uint32_t n) {
  // Longer text is cut, not refused: 100 characters store 64. The array has two more units than
  // LOG_TABLE_CELL, one for the count and one for the closing 0, so a full text ends exactly at
  // the last unit.
  n = std::min(n, LOG_TABLE_CELL);
  u[0] = uint16_t(n);
  for (uint32_t i = 0; i < n; ++i) u[1 + i] = s[i];
  u[1 + n] = 0;
}

// Turns a column's x into a screen-relative x that moves with the horizontal scroll. The three
// terms are added in 64 bits and limited again, since two values at the limit would already exceed
// int32_t.
int32_t LogTableDraw::Col(int32_t x, const LogTableState* st) const { return Sat(int64_t(L) + x + st->hOffset); }

// Wipes the whole state, so it must run before the count and top are set and before a bar is
// bound. The screen is kept because later visibility events look up their condition on it, not on
// whichever screen is current then.
void LogTableInit(const LogTableCfg& c, LogTableState* st) {
  *st = LogTableState{};
  // -1 means no bar. A zeroed index would pass the test in LogTableRedrawBar and draw object 0.
  st->vbarIndex = st->hbarIndex = -1;
  st->screen = GetCurScrRec();
  st->visible = HistInitialVisible(HistCondRec(st->screen, c.CondIndex()));
}

// Newest first, the top is the newest record's index. Oldest first, it is the first row of the
// last full page: 50 records and 8 rows give 42, so the page shows 42 to 49. With 5 records it is
// 0.
uint32_t LogTableHomeTop(uint32_t n, uint32_t rows, bool oldest) {
  if (n == 0) return 0;
  if (!oldest) return n - 1;
  return n > rows ? n - rows : 0;
}

void LogTableFollow(const LogTableCfg& c, LogTableState* st, uint32_t n, bool oldest) {
  const uint32_t old = st->count, rows = c.Rows();
  if (n > old) {
    if (old == 0) {
      st->top = oldest ? LogTableHomeTop(n, rows, true) : n - 1;
    } else if (!oldest) {
      // The distance from the newest record stays the same: going from 10 to 12 records, top 9
      // becomes 11 and top 4 becomes 6. A view that is scrolled back therefore moves on too.
      st->top += n - old;
    } else if (n >= rows) {
      // Oldest first the page follows the newest record only while the page ends with it.
      st->top += n - old;
      // Stops at the last full page: with 12 records and 5 rows the top goes no further than 7.
      // The branch condition n >= rows keeps the subtraction from wrapping.
      if (uint64_t(st->top) + rows > n) st->top = n - rows;
    }
  }
  st->count = n;
  // Covers a source that shrank: when 10 records become 3, top 9 drops to 2, and with none left it
  // is 0.
  if (st->top >= n) st->top = n ? n - 1 : 0;
}

int32_t LogTableVisibility(const LogTableCfg& c, LogTableState* st, uint32_t event, const void* data, uint32_t len) {
  HistNotifyPart part;
  // The common handler gets the address of this table's own flag, the one LogTableBegin tests
  // before it draws anything.
  part.visible = &st->visible;
  const int32_t r = HistCommonNotify(HistCondRec(st->screen, c.CondIndex()), part, c.data(), nullptr, event, data, len);
  return r < 0 ? 0 : r;
}

void LogTableRedrawBar(int32_t index) {
  if (index < 0) return;
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, index & 0xFFFF, 0x1100F);
}

void LogTablePlaceVBar(const LogTableCfg& c, LogTableState* st, bool redraw, bool oldest) {
  if (!st->vbarCfg || !st->vbarState) return;
  const int32_t range = GetScrollBarCount(st->vbarCfg, st->vbarState);
  // The position is limited by the bar's own range, so the range has to be set before this is
  // called, as LogTableSync and LogTableBind do.
  SetScrollBarPos(st->vbarCfg, st->vbarState, Clamp(VBarPos(c, st, oldest), 0, std::max(0, range - 1)));
  if (redraw) LogTableRedrawBar(st->vbarIndex);
}

// The low byte of the command selects the action, and bits 0x8000 and 0x4000 say whether the
// vertical or the horizontal bar is to be moved along. An empty table ignores every command,
// horizontal ones included.
void LogTableScroll(const LogTableCfg& c, LogTableState* st, int32_t command, int32_t value, bool oldest) {
  if (st->count == 0) return;
  const uint32_t cmd = uint32_t(command) & 0xFF;
  const bool vFlag = (command & 0x8000) != 0, hFlag = (command & 0x4000) != 0;
  const int64_t n = st->count, top = st->top;
  // Commands 10 and 11 carry a bar position in value, so the table follows the bar and returns
  // before the code that would place the bar again.
  if (cmd == 10) {
    const int64_t t = RowScrollTopAt(value, c.RowHeight(), n, !oldest);
    if (t != top) {
      st->top = uint32_t(t);
      RedrawTable(c);
    }
    return;
  }
  if (cmd == 11) {
    // Negated in 64 bits, because INT32_MIN has no positive counterpart in int32_t.
    const int32_t h = Clamp(-int64_t(value), INT32_MIN, INT32_MAX);
    if (h != st->hOffset) {
      st->hOffset = h;
      RedrawTable(c);
    }
    return;
  }
  bool changed = false;
  if (cmd <= 5) {
    const int64_t t = RowScrollTop(cmd, n, c.Rows(), top, !oldest);
    changed = t != top;
    st->top = uint32_t(t);
  } else if (cmd >= 20 && cmd <= 25) {
    const int32_t h = ColumnScrollOffset(cmd, st->hOffset, c.VisibleWidth(), c.TotalWidth());
    changed = h != st->hOffset;
    st->hOffset = h;
  }
  // A step at the end of the records, or an unknown command, changes nothing and costs no redraw.
  // The bars are placed only after this, since their positions come from the new top and hOffset.
  if (!changed) return;
  const bool redrawBar = cmd == 2 || cmd == 3 || cmd == 22 || cmd == 23;
  if (vFlag) LogTablePlaceVBar(c, st, redrawBar, oldest);
  if (hFlag) PlaceHBar(st, redrawBar);
  RedrawTable(c);
}

int32_t LogTableSync(const LogTableCfg& c, LogTableState* st, bool oldest) {
  if (!st->vbarCfg || !st->vbarState) return -1;
  // Ranges are in pixels, not records: 100 records of height 20 give a range of 2000, and 8
  // visible rows a page of 160. A long log is held at INT32_MAX.
  const int32_t range = Clamp(int64_t(c.RowHeight()) * st->count, 0, INT32_MAX);
  SetScrollBarRange(st->vbarCfg, st->vbarState, c.RowHeight() * int32_t(c.Rows()), range, 0);
  LogTablePlaceVBar(c, st, false, oldest);
  return st->vbarIndex;
}

// Each direction has one slot, so a second bar of the same direction replaces the first. The bar's
// configuration and state are kept as pointers and must stay valid while they are bound.
void LogTableBind(const LogTableCfg& c, LogTableState* st, const uint8_t* barCfg, uint8_t* barState, uint32_t records,
                  bool oldest) {
  const ScrollBarCfg bar(barCfg);
  if (bar.Vertical()) {
    st->vbarCfg = barCfg, st->vbarState = barState, st->vbarIndex = bar.OwnIndex();
    const int32_t range = Clamp(int64_t(c.RowHeight()) * records, 0, INT32_MAX);
    SetScrollBarRange(barCfg, barState, c.RowHeight() * int32_t(c.Rows()), range, 0);
    LogTablePlaceVBar(c, st, false, oldest);
  } else {
    st->hbarCfg = barCfg, st->hbarState = barState, st->hbarIndex = bar.OwnIndex();
    // Both widths come from the configuration and do not change with the records, so the
    // horizontal range is set here and LogTableSync leaves it alone.
    SetScrollBarRange(barCfg, barState, std::max(1, c.VisibleWidth()), std::max(1, c.TotalWidth()), 0);
    PlaceHBar(st, false);
  }
}

bool LogTableBegin(const LogTableCfg& c, const LogTableState* st, uint32_t flags, LogTableDraw* d) {
  if (!st->visible) return false;
  if (flags & 2) {
    int32_t rect[4];
    std::memcpy(rect, c.ObjRect(), sizeof rect);
    DrawObjFrame(rect[0], rect[1], rect[2], rect[3], Get32(c.data() + 20), Get32(c.data() + 24), Get32(c.data() + 28),
                 uint32_t(c.RowColour()) << 16, 0, flags);
  }
  // Both false returns come before the clip is saved. LogTableEnd, which restores it, must
  // therefore run exactly once after a true result and not after a false one.
  if (!(flags & (0x80 | 0x08))) return false;
  GetScrOrigin(&d->ox, &d->oy);
  d->lang = ClampLanguageIndex();
  d->font = LanguageFont(c, d->lang);
  d->L = c.AreaLeft(), d->T = c.AreaTop(), d->R = c.AreaRight(), d->B = c.AreaBottom();
  glib::SaveClipRect();
  glib::IntersectClipRect(d->ox + d->L, d->oy + d->T, d->ox + d->R, d->oy + d->B);
  glib::ClearRectangle(d->ox + d->L, d->oy + d->T, d->ox + d->R, d->oy + d->B, c.RowColour());
  if (c.HeaderShown()) {
    const int32_t hh = c.HeaderHeight();
    // Rectangles include their last line, hence the - 1: a header of 20 at y 40 fills 40 to 59,
    // its grid line lies on 60 and the first row starts at 61.
    glib::ClearRectangle(d->ox + d->L, d->oy + d->T, d->ox + d->R, d->oy + d->T + hh - 1, c.HeaderColour());
    const int32_t hy = d->T + c.HeaderTextY();
    if (c.DateShown()) DrawStringTableText(d->Col(c.DateX(), st), hy, c.DateHeader(), c.HeaderTextColour());
    if (c.TimeShown()) DrawStringTableText(d->Col(c.TimeX(), st), hy, c.TimeHeader(), c.HeaderTextColour());
    DrawStringTableText(d->Col(c.TextX(), st), hy, c.TextHeader(), c.HeaderTextColour());
    if (c.GridH()) HLine(*d, d->L, d->R, d->T + hh, c.GridColour());
  }
  return true;
}

int32_t LogTableFirstRowY(const LogTableCfg& c) {
  return c.AreaTop() + c.HeaderHeight() + (c.GridH() && c.HeaderShown() ? 1 : 0);
}

void LogTableRowFill(const LogTableCfg& c, const LogTableDraw& d, int32_t y) {
  glib::ClearRectangle(d.ox + d.L, d.oy + y, d.ox + d.R, d.oy + y + c.RowHeight() - 1, c.RowColour());
}

int32_t LogTableCell(const LogTableDraw& d, LogTableText& t, int32_t x, int32_t y, int32_t h, uint32_t font,
                     uint16_t colour) {
  // A skipped cell returns x unchanged, so a caller can chain the next text from the result. Past
  // this test the width is at least 1: x 100 and right edge 299 give 200.
  if (t.Count() == 0 || x > d.R) return x;
  const int32_t w = Sat(int64_t(d.R) - x + 1);
  const int32_t rect[4] = {x, y, d.R, Sat(int64_t(y) + std::max(h, 1) - 1)};
  const int32_t used = DrawTextInRect(t.u, rect, font, colour, ALIGN_LEFT, w, 1, 0);
  return Sat(int64_t(x) + used);
}

void LogTableDateTime(const LogTableCfg& c, const LogTableState* st, const LogTableDraw& d, int32_t y,
                      const uint8_t* bcdDate, const uint8_t* bcdTime) {
  const int32_t ty = y + c.TextOffset(), th = c.RowHeight() - c.TextOffset();
  char16_t buf[DATE_TIME_TEXT_CAP + 2] = {};
  LogTableText t;
  // The format comes from the project, so it is checked against the table size and for an empty
  // entry before the call; an unknown format leaves the cell blank.
  if (c.DateShown() && c.DateFormat() < DateFormatterTable.size() && DateFormatterTable[c.DateFormat()]) {
    t.Set(buf, DateFormatterTable[c.DateFormat()](bcdDate, buf));
    LogTableCell(d, t, d.Col(c.DateX(), st), ty, th, d.font, c.DateColour());
  }
  if (c.TimeShown() && c.TimeFormat() <= 8) {
    t.Set(buf, DateTimeText_byFormat(bcdTime, buf, c.TimeFormat()));
    LogTableCell(d, t, d.Col(c.TimeX(), st), ty, th, d.font, c.DateColour());
  }
}

void LogTableRowEnd(const LogTableCfg& c, const LogTableDraw& d, int32_t y) {
  // The line takes the last pixel line of the row itself, so it has to be drawn after the row's
  // fill.
  if (c.GridH()) HLine(d, d.L, d.R, y + c.RowHeight() - 1, c.GridColour());
}

// Runs after all rows, because their fills would cover the vertical lines. Each line stands 4
// pixels left of its column, and a column with nothing shown before it gets none. The clip is
// restored last so that scrolled lines stay inside the area.
void LogTableEnd(const LogTableCfg& c, const LogTableState* st, const LogTableDraw& d) {
  if (c.GridV()) {
    if (c.DateShown() && c.TimeShown()) VLine(d, d.Col(c.TimeX() - 4, st), c.GridColour());
    if (c.DateShown() || c.TimeShown()) VLine(d, d.Col(c.TextX() - 4, st), c.GridColour());
  }
  glib::RestoreClipRect();
}

bool LogTableImageText(uint64_t offset, LogTableText& t) {
  // Cleared first, so a failed lookup leaves an empty text and not the previous one.
  t.Clear();
  const uint8_t* p = dsrc::CountedAt(dsrc::ImageBase(), offset);
  if (!p) return false;
  char16_t buf[LOG_TABLE_CELL];
  const uint32_t k = std::min<uint32_t>(Get16(p), LOG_TABLE_CELL);
  for (uint32_t i = 0; i < k; ++i) buf[i] = char16_t(Get16(p + 2 + 2 * i));
  t.Set(buf, k);
  return true;
}
