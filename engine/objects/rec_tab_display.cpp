// The record table display (type 73). The records are read under the table's lock; every list
// position, name record and font or width table is used only where the project holds it.
#include "engine/objects/rec_tab_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/local_device.h"
#include "engine/core/project_tables.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_manager.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/rec_tab.h"
#include "engine/objects/recipe_table.h"
#include "engine/objects/scroll_bar.h"
#include "engine/text/aligned_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/shape_library.h"
#include "engine/text/string_table.h"
// Last: it declares a function CountedText, which hides the text type in what follows.
#include "engine/objects/obj_conventions.h"

namespace {

constexpr uint32_t kDrawFrame = 0x2, kDrawFrame2 = 0x4, kDrawContent = 0x8, kDrawButton = 0x80;
constexpr uint32_t kBarRedraw = 0x1100F;
constexpr uint16_t kVLines = 0x80, kHLines = 0x100, kNumberCol = 0x400;
constexpr uint16_t kButtonColour = 0xC618;
constexpr uint32_t kButtonStyle = 18;
constexpr uint16_t kWinPlain = 8030, kWinWeekly = 8036, kWinPeriodic = 8058;
constexpr size_t kNameRec = 8, kColRec = 12, kTextRec = 12;

// A typed view of the display's fixed configuration. One 8-byte name record per list position
// follows this part, and those are read only up to the count Init_RecTabDisplay accepted.
class DispCfg : public FixedRec<REC_TAB_DISPLAY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const PanelRect& ObjRect() const { return *reinterpret_cast<const PanelRect*>(data() + 4); }
  const PanelRect& List() const { return *reinterpret_cast<const PanelRect*>(data() + 32); }
  uint16_t Bg() const { return U16<48>(); }
  uint16_t Grid() const { return U16<50>(); }
  uint16_t TextColour() const { return U16<52>(); }
  uint16_t Flags() const { return U16<54>(); }
  // k is 0 to 3, as chosen in DrawRow_RecTabDisplay.
  uint16_t Lamp(int k) const { return rd16(56 + 2 * size_t(k)); }
  uint8_t DateFormat() const { return U8<64>(); }
  uint32_t FontTable() const { return U32<68>(); }
  int32_t TextTop() const { return U8<76>(); }
  int32_t RowsPerPage() const { return U8<77>(); }
  uint8_t Listed() const { return U8<78>(); }
  uint16_t Index() const { return U16<80>(); }
  uint16_t EnableRec() const { return U16<82>(); }
  uint16_t VisibilityRec() const { return U16<84>(); }
  uint16_t HeaderColour() const { return U16<86>(); }
  uint16_t HeaderBg() const { return U16<88>(); }
  int32_t HeaderY() const { return U16<90>(); }
  int32_t HeaderHeight() const { return U16<92>(); }
  int32_t RowHeight() const { return U16<94>(); }
  int32_t VisibleWidth() const { return I32<96>(); }
  int32_t TotalWidth() const { return I32<100>(); }
  int32_t ButtonLeft() const { return I32<104>(); }
  int32_t ButtonRight() const { return I32<108>(); }
  // Seven column records of 12 bytes fill 112 to 195, so k must stay within 0 to 6.
  int32_t ColX(int k) const { return rd16(112 + kColRec * size_t(k)); }
  uint32_t ColText(int k) const { return rd32(112 + kColRec * size_t(k) + 8); }
  // Nine text records of 12 bytes fill 196 to 303: 0 to 6 are the weekdays, 7 goes between two
  // days and 8 stands for a weekly schedule. These are the ids RecTabDayTexts produces.
  uint32_t WidthTable(int k) const { return rd32(196 + kTextRec * size_t(k)); }
  uint32_t TextId(int k) const { return rd32(196 + kTextRec * size_t(k) + 8); }
  uint8_t Schedule(int32_t pos) const { return data()[304 + size_t(pos)]; }
  // At least 1, so that paging still moves and a row is drawn when the configuration says 0.
  int32_t Page() const { return std::max(1, RowsPerPage()); }

 private:
  // Copied bytewise, since the offset need not be aligned for a direct read.
  uint16_t rd16(size_t off) const {
    uint16_t v;
    std::memcpy(&v, data() + off, 2);
    return v;
  }
  uint32_t rd32(size_t off) const {
    uint32_t v;
    std::memcpy(&v, data() + off, 4);
    return v;
  }
};

RecTabDisplayState* St(uint8_t* s) { return reinterpret_cast<RecTabDisplayState*>(s); }

uint16_t U16At(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
uint32_t U32At(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

// Bytes from p to the end of the project body, or 0 when p is null or outside. Callers use it to
// bound what they read behind p.
size_t ProjectRoom(const uint8_t* p) {
  ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  const size_t size = m.Body().size();
  if (!body || !p || p < body || p >= body + size) return 0;
  return size_t(body + size - p);
}

// The current language's entry of a per-language table in the text-resource area; 0 outside it.
uint16_t LangEntry(uint32_t tableOff) {
  ProjectMem& m = CurrentProjectMem();
  const uint8_t* body = m.Body().data();
  const auto* base = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_IMAGE_BASE]);
  if (!body || !base || base < body) return 0;
  // Two bytes per language: table offset 100 and language 3 read at 106 past the image base. The
  // sum is 64-bit, so a large offset cannot wrap round and pass the check below.
  const uint64_t at = uint64_t(base - body) + tableOff + 2u * GetCurrentLanguage();
  if (at + 2 > m.Body().size()) return 0;
  return U16At(body, size_t(at));
}

int LowestBit(uint8_t mask) {
  for (int b = 0; b < 8; ++b)
    if (mask >> b & 1) return b;
  return 0;
}

// Axis 0 is x, any other value y.
int32_t Origin(int axis) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  return axis ? oy : ox;
}
// Takes coordinates relative to the screen and adds its origin. Both corners belong to the area,
// so equal left and right draw a line one pixel wide. A reversed area draws nothing.
void Fill(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour) {
  if (r < l || b < t) return;
  glib::ClearRectangle(Origin(0) + l, Origin(1) + t, Origin(0) + r, Origin(1) + b, colour);
}

// Restores the clip rectangle when the scope ends, so an early return cannot leave later objects
// clipped to this list.
struct ClipTo {
  ClipTo(const PanelRect& a) {
    glib::SaveClipRect();
    glib::IntersectClipRect(Origin(0) + a.left, Origin(1) + a.top, Origin(0) + a.right, Origin(1) + a.bottom);
  }
  ~ClipTo() { glib::RestoreClipRect(); }
};

// An ASCII text as the counted text the drawing calls take.
struct Counted {
  uint16_t buf[16] = {};
  explicit Counted(const char* s) {
    // Cut at 14 characters, which keeps the count and the text within the 16 words.
    const size_t n = std::min<size_t>(std::strlen(s), 14);
    buf[0] = uint16_t(n);
    for (size_t i = 0; i < n; ++i) buf[1 + i] = uint8_t(s[i]);
  }
};

// The schedule shown at list position pos, or -1.
int32_t ScheduleAt(const DispCfg& c, const RecTabDisplayState* st, int32_t pos) {
  if (pos < 0 || pos >= st->listed) return -1;
  // The configured number is compared with the loaded count, so RecTabRecord and RecTabDefinition
  // give no null for an index returned here.
  const uint8_t i = c.Schedule(pos);
  return i < RecTabCount() ? i : -1;
}

// The pixel rows of a list position, or false when it is scrolled out above, beyond the page, or
// starts below the list. With horizontal lines a row takes one pixel more: list top 20, header 30,
// row height 24 and the third visible row give 20 + 30 + 1 + 2 * 25 = 101 to 125.
bool RowTop(const DispCfg& c, const RecTabDisplayState* st, int32_t pos, int32_t* top, int32_t* bottom) {
  const int32_t i = pos - st->top;
  if (i < 0 || i >= c.Page()) return false;
  const int32_t step = c.RowHeight() + ((c.Flags() & kHLines) ? 1 : 0);
  *top = c.List().top + c.HeaderHeight() + ((c.Flags() & kHLines) ? 1 : 0) + i * step;
  *bottom = *top + c.RowHeight();
  return *top <= c.List().bottom;
}

// Null selects OpenByScreenManager.
RecTabWindowOpener gOpener = nullptr;
int OpenByScreenManager(uint16_t scr, int32_t x, int32_t y) { return DoScrOperation(6, scr, 0, nullptr, x, y, 0); }

void Redraw(const DispCfg& c, uint32_t flags) {
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.Index(), flags);
}

void SetBar(const uint8_t* barCfg, uint8_t* barState, int32_t position, bool redraw) {
  // The pointers stay null until BindScrollBar_RecTabDisplay stores them, so a display without
  // bars passes through here harmlessly.
  if (!barCfg || !barState) return;
  SetScrollBarPos(barCfg, barState, position);
  if (redraw)
    if (ScrRec* r = GetCurScrRec()) DrawObj(r, ScrollBarCfg(barCfg).OwnIndex(), kBarRedraw);
}

void PutSys(size_t w, uint32_t v) { SetSysWord(w, uint16_t(v)); }

// The settings window's words of schedule i; returns the window.
uint16_t FillSettings(uint32_t i) {
  // Both lookups are used unchecked: the caller holds the table's lock and has compared i with the
  // count. ApplyRecTabSettings later reads the same words, so the numbering here and there must
  // stay alike.
  const uint8_t* rec = RecTabRecord(i);
  const uint8_t* def = RecTabDefinition(i);
  const uint16_t flags = U16At(rec, rtrec::kFlags);
  PutSys(88, i);
  PutSys(103, def[rtdef::kNumber]);
  if (flags & RTF_WEEKLY) {
    for (size_t d = 0; d < 7; ++d)
      for (size_t k = 0; k < 6; ++k) PutSys(106 + 6 * d + k, rec[rtrec::kWeek + rtrec::kWeekEntry * d + k]);
    return kWinWeekly;
  }
  if (flags & RTF_PERIODIC) {
    const uint8_t* t = def + rtdef::kInitTimes;
    PutSys(90, 0);
    PutSys(91, U16At(t, 0));
    for (size_t k = 0; k < 5; ++k) PutSys(92 + k, t[2 + k]);
    const uint32_t period = U32At(def, rtdef::kInitTimes + 12);
    // Splits the period into days, hours, minutes and seconds: 93784 becomes 1, 2, 3 and 4, which
    // ApplyRecTabSettings joins again.
    PutSys(97, period / 86400);
    PutSys(98, period / 3600 % 24);
    PutSys(99, period / 60 % 60);
    PutSys(100, period % 60);
    return kWinPeriodic;
  }
  // A sum that tells the forms apart: 16 for a date, 8 + 5 = 13 for a span, 8 + 2 = 10 for single
  // weekdays.
  uint16_t w90 = 0;
  for (size_t k = 0; k < 3; ++k) PutSys(94 + k, rec[rtrec::kStartH + k]), PutSys(97 + k, rec[rtrec::kEndH + k]);
  if (flags & RTF_DATE) {
    w90 += 16;
    PutSys(91, rec[rtrec::kMonth]);
    PutSys(92, rec[rtrec::kMask]);
  } else {
    w90 += 8;
    uint16_t w93 = 0;
    if (flags & RTF_SPAN) {
      w90 += 1 + 4;
      w93 |= 1;
      PutSys(100, LowestBit(rec[rtrec::kMask]));
      PutSys(101, LowestBit(rec[rtrec::kEndMask]));
    } else {
      w90 += 2;
      PutSys(102, rec[rtrec::kMask]);
    }
    // Bit 0 is what ApplyRecTabSettings tests to choose between a span and a weekday mask.
    PutSys(93, w93);
  }
  PutSys(90, w90);
  return kWinPlain;
}

}  // namespace

// Formats 0 and 2 put the day first, 0 and 1 use a slash, 2 and 3 a dot. 31 January is 31/01,
// 01/31, 31.01 and 01.31 for formats 0 to 3. Even two three-digit values fit the 8 bytes with the
// closing zero.
bool ShortDateText(uint8_t format, uint8_t day, uint8_t month, char out[8]) {
  out[0] = 0;
  if (format > 3) return false;
  const bool dayFirst = format == 0 || format == 2;
  std::snprintf(out, 8, format < 2 ? "%.2u/%.2u" : "%.2u.%.2u", unsigned(dayFirst ? day : month),
                unsigned(dayFirst ? month : day));
  return true;
}

// False means there is nothing to draw, as for a periodic schedule. A record without valid times
// gives question marks. dayName becomes a weekday only for a span, otherwise it stays -1. The 12
// bytes hold three three-digit values, two colons and the closing zero.
bool RecTabTimeText(const uint8_t* rec, bool end, uint8_t weekday, char out[12], int* dayName) {
  *dayName = -1;
  out[0] = 0;
  const uint16_t flags = U16At(rec, rtrec::kFlags);
  if (flags & RTF_PERIODIC) return false;
  if (!(rec[rtrec::kBits] & rtrec::BIT_VALID)) {
    std::snprintf(out, 12, "??:??:??");
    return true;
  }
  const uint8_t* hms = rec + (end ? rtrec::kEndH : rtrec::kStartH);
  // A weekly schedule has its own times for each day, so today's entry is shown, with the end
  // three bytes after the start.
  if (flags & RTF_WEEKLY) hms = rec + rtrec::kWeek + rtrec::kWeekEntry * (weekday % 7) + (end ? 3 : 0);
  else if (flags & RTF_SPAN) *dayName = LowestBit(rec[end ? rtrec::kEndMask : rtrec::kMask]);
  std::snprintf(out, 12, "%.2u:%.2u:%.2u", unsigned(hms[0]), unsigned(hms[1]), unsigned(hms[2]));
  return true;
}

// The text ids for the days column and their number. Mask 0x0A gives 1, 7, 3: two days with the
// separator between them. All seven days need 7 + 6 = 13 entries, which fits the 16. Dates, spans
// and periodic schedules give none.
int RecTabDayTexts(const uint8_t* rec, uint8_t out[16]) {
  const uint16_t flags = U16At(rec, rtrec::kFlags);
  if (flags & (RTF_DATE | RTF_SPAN | RTF_PERIODIC)) return 0;
  if (flags & RTF_WEEKLY) {
    out[0] = 8;
    return 1;
  }
  int n = 0;
  for (uint8_t d = 0; d < 7; ++d) {
    if (!(rec[rtrec::kMask] >> d & 1)) continue;
    if (n) out[n++] = 7;
    out[n++] = d;
  }
  return n;
}

// Passing null brings back the screen manager's way of opening.
void SetRecTabWindowOpener(RecTabWindowOpener f) { gOpener = f; }

// Frees editing however the window was left. Without this, closing it without applying would keep
// TouchDown_RecTabDisplay refusing touches.
void OnRecTabWindowClosed(uint16_t scr) {
  if (scr == kWinPlain || scr == kWinWeekly || scr == kWinPeriodic) SetRecTabEditAllowed(1);
}

void Init_RecTabDisplay(const uint8_t* cfg, uint8_t* state) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  *st = RecTabDisplayState{};
  st->visible = InitVisibility(c.VisibilityRec());
  InitEnable(c.EnableRec(), &st->enable);
  // The name records behind the fixed part count only inside the project.
  const size_t room = ProjectRoom(cfg);
  // Whole records only: 27 bytes behind the fixed part are room for three names. The subtraction
  // is skipped when the room is too small, as it would wrap.
  const size_t fit = room > REC_TAB_DISPLAY_CONFIG_SIZE ? (room - REC_TAB_DISPLAY_CONFIG_SIZE) / kNameRec : 0;
  // The smallest of the configured count, the positions the display supports and the names that
  // fit. ScheduleAt rejects positions from this count on, which guards the name and schedule
  // reads.
  st->listed = uint8_t(std::min<size_t>({c.Listed(), REC_TAB_DISPLAY_POSITIONS, fit}));
}

void DrawHeader_RecTabDisplay(const uint8_t* cfg, uint8_t* state) {
  const DispCfg c(cfg);
  const RecTabDisplayState* st = St(state);
  const PanelRect& t = c.List();
  Fill(t.left, t.top, t.right, t.top + c.HeaderHeight() - 1, c.HeaderBg());
  // The offset is zero or negative and shifts the header together with the rows, so the columns
  // stay lined up while scrolling sideways.
  const int32_t x = t.left + st->offset, y = t.top + c.HeaderY();
  // Without the number column, drawing starts at column 1.
  for (int k = (c.Flags() & kNumberCol) ? 0 : 1; k < 7; ++k)
    DrawStringTableText(x + c.ColX(k), y, c.ColText(k), c.HeaderColour());
  if (c.Flags() & kHLines) Fill(t.left, t.top + c.HeaderHeight(), t.right, t.top + c.HeaderHeight(), c.Grid());
}

void DrawEditButton_RecTabDisplay(const uint8_t* cfg, uint8_t* state, int32_t top, int32_t bottom, bool down) {
  const DispCfg c(cfg);
  const RecTabDisplayState* st = St(state);
  const int32_t x = c.List().left + st->offset;
  // Two pixels inside the row at top and bottom, which keeps the button off the grid lines.
  const int32_t l = x + c.ButtonLeft(), r = x + c.ButtonRight(), t = top + 2, b = bottom - 2;
  DrawObjFrame(l, t, r, b, kButtonStyle, 0, 0, uint32_t(kButtonColour) << 16, 0,
               FRAME_DRAW_BORDER | FRAME_DRAW_FILL | (down ? FRAME_DRAW_PRESSED : 0));
  // Drawn over the finished button, since the frame's fill would cover it.
  if (!st->enable.enabled) DrawInterlockMark(l, t, r, b);
}

void DrawRow_RecTabDisplay(const uint8_t* cfg, uint8_t* state, int32_t pos, int32_t top, int32_t bottom) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  const int32_t i = ScheduleAt(c, st, pos);
  if (i < 0) return;
  std::lock_guard<std::recursive_mutex> lock(RecTabLock());
  const uint8_t* rec = RecTabRecord(uint32_t(i));
  const uint8_t* def = RecTabDefinition(uint32_t(i));
  const int32_t x = c.List().left + st->offset, ty = top + c.TextTop();
  const uint32_t font = LangEntry(c.FontTable());
  const uint16_t ink = c.TextColour();
  if (c.Flags() & kNumberCol) {
    char16_t buf[16];
    struct CountedText text{buf, 14};
    IntToCountedText(def[rtdef::kNumber], text);
    // The number may reach to the pixel before the name column.
    const int32_t rect[4] = {x + c.ColX(0), ty, x + c.ColX(1) - 1, bottom};
    DrawTextInRect(reinterpret_cast<uint16_t*>(buf), rect, font, ink, ALIGN_LEFT, 0, 1, 0);
  }
  // The name belongs to the list position, not to the schedule number, so the same schedule may
  // appear under different names.
  DrawStringTableText(x + c.ColX(1), ty, U32At(cfg, REC_TAB_DISPLAY_CONFIG_SIZE + kNameRec * size_t(pos)), ink);
  // The lamp: failure first, then the state.
  const uint8_t s = rec[rtrec::kState];
  int lamp = 0;
  if (rec[rtrec::kResult]) lamp = 3;
  else if (s == 12 || s == 13 || s == 14 || s == 30 || s == 33 || s == 34 || s == 35) lamp = 1;
  else if (s == 40) lamp = 2;
  // As wide as the row is high and centred vertically. With row height 30 and text top 4 it begins
  // 7 pixels below the row's top and is 30 - 14 = 16 high, leaving 7 below.
  const int32_t ll = x + c.ColX(2), lt = ty + 3, lr = ll + c.RowHeight() - 1,
                lb = lt + c.RowHeight() - 2 * (c.TextTop() + 3) - 1;
  // The second fill is a pixel smaller on each side, which leaves the first as a border.
  Fill(ll, lt, lr, lb, 0);
  Fill(ll + 1, lt + 1, lr - 1, lb - 1, c.Lamp(lamp));
  const uint16_t flags = U16At(rec, rtrec::kFlags);
  // Drawn as pressed only in the row that was touched, so a full redraw during a touch keeps the
  // button down.
  if (flags & RTF_EDIT)
    DrawEditButton_RecTabDisplay(cfg, state, top, bottom, st->pressed && st->pressPos == pos);
  const uint8_t weekday = uint8_t(GetSysWord(SW_WEEKDAY));
  for (int k = 0; k < 2; ++k) {
    char text[12];
    int day;
    // Column 4 takes the start and column 5 the end. A periodic schedule leaves both empty.
    if (!RecTabTimeText(rec, k == 1, weekday, text, &day)) continue;
    int32_t tx = x + c.ColX(4 + k);
    if (day >= 0) {
      DrawStringTableText(tx, ty, c.TextId(day), ink);
      // The time follows the day name after its width in the current language and a gap of 3
      // pixels. A width table outside the project counts as 0.
      tx += LangEntry(c.WidthTable(day)) + 3;
    }
    Counted t(text);
    DrawTextAt(tx, ty, t.buf, font, ink);
  }
  int32_t dx = x + c.ColX(6);
  if (flags & RTF_DATE) {
    char text[8];
    // In a date schedule the mask byte is the day of the month. An unknown format leaves the
    // column empty.
    if (ShortDateText(c.DateFormat(), rec[rtrec::kMask], rec[rtrec::kMonth], text)) {
      Counted t(text);
      DrawTextAt(dx, ty, t.buf, font, ink);
    }
    return;
  }
  uint8_t ids[16];
  const int n = RecTabDayTexts(rec, ids);
  for (int k = 0; k < n; ++k) {
    DrawStringTableText(dx, ty, c.TextId(ids[k]), ink);
    // Texts are set one after another, so the width table has to match the text in the same
    // record.
    dx += LangEntry(c.WidthTable(ids[k]));
  }
}

// Draws the frame, then either the whole list or just the touched button. A content redraw
// includes the buttons, so the button flag counts only without it.
void Draw_RecTabDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  if (!st->visible) return;
  if (flags & (kDrawFrame | kDrawFrame2)) {
    const PanelRect& r = c.ObjRect();
    DrawObjFrame(r.left, r.top, r.right, r.bottom, c.U32<20>(), c.U32<24>(), c.U32<28>(), uint32_t(c.Bg()) << 16,
                 0, flags);
  }
  const PanelRect& t = c.List();
  // Begins after the frame is drawn, as the frame is not limited to the list area.
  const ClipTo clip(t);
  if (flags & kDrawContent) {
    DrawHeader_RecTabDisplay(cfg, state);
    for (int32_t pos = st->top;; ++pos) {
      int32_t top, bottom;
      if (!RowTop(c, st, pos, &top, &bottom)) break;
      // Cleared even where no schedule follows, so rows below the last entry lose what was there
      // before scrolling.
      Fill(t.left, top + 1, t.right, bottom - 1, c.Bg());
      DrawRow_RecTabDisplay(cfg, state, pos, top, bottom);
      if (c.Flags() & kHLines) Fill(t.left, bottom + 1, t.right, bottom + 1, c.Grid());
    }
    // After the rows, because their background fills would erase the vertical lines.
    if (c.Flags() & kVLines)
      for (int k = (c.Flags() & kNumberCol) ? 0 : 1; k < 7; ++k) {
        const int32_t vx = t.left + st->offset + c.ColX(k) - 4;
        Fill(vx, t.top, vx, t.bottom, c.Grid());
      }
  } else if (flags & kDrawButton) {
    int32_t top, bottom;
    // The touched row may have been scrolled away since, and then there is no button to draw.
    if (RowTop(c, st, st->pressPos, &top, &bottom) && ScheduleAt(c, st, st->pressPos) >= 0)
      DrawEditButton_RecTabDisplay(cfg, state, top, bottom, st->pressed != 0);
  }
}

const PanelRect* GetRect_RecTabDisplay(const uint8_t* cfg, uint8_t*) { return &DispCfg(cfg).ObjRect(); }
// Touches count on the list only, while the drawing rectangle includes the frame.
const PanelRect* GetTouchRect_RecTabDisplay(const uint8_t* cfg, uint8_t*) { return &DispCfg(cfg).List(); }

int32_t Notify_RecTabDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  switch (code) {
    case EV_ENABLE_DATA: return EnableEvent(&st->enable, code, data, len) ? REDRAW_FULL : REDRAW_NONE;
    case EV_VISIBILITY_DATA: {
      const int32_t k = VisibilityEvent(c.VisibilityRec(), code, data, len, &st->visible);
      return k ? k : REDRAW_NONE;
    }
    case EV_USER_LEVEL: {
      // Both events are handled before either result is looked at, because a new user level can
      // change both states. Hiding outranks a redraw.
      const int en = EnableEvent(&st->enable, code, nullptr, 0);
      const int32_t vis = VisibilityEvent(c.VisibilityRec(), code, nullptr, 0, &st->visible);
      if (vis == REDRAW_HIDDEN) return REDRAW_HIDDEN;
      return en || vis ? REDRAW_FULL : REDRAW_NONE;
    }
    default: return REDRAW_NONE;
  }
}

int32_t Tick_RecTabDisplay(const uint8_t*, uint8_t*, uint32_t) { return 0; }

namespace {
// The schedule whose edit button is at (x, y), or -1; *pos gets its list position.
int32_t ButtonAt(const DispCfg& c, const RecTabDisplayState* st, int32_t x, int32_t y, int32_t* pos) {
  const PanelRect& t = c.List();
  const int32_t dy = y - t.top - c.HeaderHeight();
  // A touch in the header must stop here: the division rounds toward zero, so a small negative
  // distance would land on the first row. A row height of 0 would divide by zero.
  if (dy < 0 || c.RowHeight() <= 0) return -1;
  *pos = st->top + dy / c.RowHeight();
  const int32_t i = ScheduleAt(c, st, *pos);
  if (i < 0) return -1;
  // Only schedules marked editable have a button. DrawRow_RecTabDisplay tests the same flag.
  if (!(U16At(RecTabRecord(uint32_t(i)), rtrec::kFlags) & RTF_EDIT)) return -1;
  const int32_t bx = t.left + st->offset;
  if (x < bx + c.ButtonLeft() || x > bx + c.ButtonRight()) return -1;
  return i;
}
}  // namespace

// Returns -1 when the touch hits nothing usable. While a settings window is open editing is not
// allowed, so a second touch cannot overwrite the system words in use. A disabled display answers
// with the login result.
int32_t TouchDown_RecTabDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  std::lock_guard<std::recursive_mutex> lock(RecTabLock());
  if (!RecTabCount() || !st->visible || !RecTabEditAllowed()) return -1;
  if (!st->enable.enabled) return LoginAnswer(&st->enable);
  int32_t pos = 0;
  const int32_t i = ButtonAt(c, st, x, y, &pos);
  if (i < 0) return -1;
  st->pressed = 1;
  st->pressPart = REC_TAB_PART_EDIT;
  // Position and schedule are both kept: the position tells which button to draw pressed, the
  // schedule is what TouchUp_RecTabDisplay opens.
  st->pressPos = uint8_t(pos);
  st->pressSched = uint8_t(i);
  return 0;
}

int32_t TouchMove_RecTabDisplay(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  std::lock_guard<std::recursive_mutex> lock(RecTabLock());
  if (!RecTabCount()) return -1;
  if (!st->pressed) return 0;
  int32_t pos = 0;
  // Leaving the button cancels the press for good. Moving back does not restore it, and
  // TouchUp_RecTabDisplay then finds nothing pressed.
  if (ButtonAt(c, st, x, y, &pos) != st->pressSched || pos != st->pressPos) {
    st->pressed = 0;
    return 4;
  }
  return 0;
}

int32_t TouchUp_RecTabDisplay(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  uint16_t win;
  {
    // The lock covers the check and the filling of the words. It is released before the window is
    // opened, so the screen manager does not run with the table held.
    std::lock_guard<std::recursive_mutex> lock(RecTabLock());
    if (!RecTabCount() || !st->visible || !st->enable.enabled || !st->pressed) return -1;
    st->pressed = 0;
    // The table may have been loaded again with fewer schedules between touch and release.
    if (st->pressSched >= RecTabCount()) return -1;
    win = FillSettings(st->pressSched);
    // Stays off until ApplyRecTabSettings runs or the window is closed.
    SetRecTabEditAllowed(0);
  }
  RefreshObj(c.Index());
  const int32_t x = (c.ButtonLeft() + c.ButtonRight()) / 2 + st->offset + Origin(0);
  (gOpener ? gOpener : OpenByScreenManager)(win, x, Origin(1));
  return 0;
}

// The low byte is the command and higher bits name the bar to be moved along. Commands 0 to 5 and
// 10 act on the rows, 11 and 20 to 25 on the horizontal offset. A command that changes nothing
// mostly returns early and saves the redraw.
void Scroll_RecTabDisplay(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t position) {
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  if (!st->visible) return;
  const int32_t cmd = command & 0xFF, p = c.Page(), n = st->listed, W = c.VisibleWidth(), T = c.TotalWidth();
  int32_t& top = st->top;
  int32_t& off = st->offset;
  // The furthest offset to the left: 300 visible of 500 pixels give -200, a table that fits gives
  // 0.
  const int32_t lim = std::min(0, W - T);
  switch (cmd) {
    case 0: top = 0; break;
    case 1:
      if (top == 0) return;
      // A page up near the beginning stops at the first row.
      top = top < p ? 0 : top - p;
      break;
    case 2:
      if (top <= 0) return;
      --top;
      break;
    case 3:
      if (top + 1 >= n) return;
      ++top;
      break;
    case 4: {
      // Never above the list's start when it is shorter than a page.
      const int32_t next = top + p < n ? top + p : std::max(0, n - p);
      if (next == top) return;
      top = next;
      break;
    }
    case 5:
      // When the last row is already on the page nothing moves. Otherwise 12 rows with 5 per page
      // put row 7 on top.
      if (top + p >= n) return;
      top = n - p;
      break;
    // The position is given by the caller, so the bar is not set again, and the return skips that
    // step.
    case 10: {
      const int32_t was = top;
      top = std::max(0, position);
      if (top != was) Redraw(c, kDrawContent);
      return;
    }
    case 11:
      // A bar position counts to the right from 0, the offset to the left: position 40 becomes
      // -40.
      off = std::min(0, -position);
      Redraw(c, kDrawContent);
      return;
    case 20:
      if (off == 0) return;
      off = 0;
      break;
    case 21: off = std::min(off + W, 0); break;
    case 22:
      if (off == 0) return;
      off = std::min(off + 8, 0);
      break;
    case 23:
      if (off <= lim) return;
      off = std::max(off - 8, lim);
      break;
    case 24: off = std::min(std::max(off - W, lim), 0); break;
    case 25: off = T > W ? W - T : 0; break;
    default: return;
  }
  // For these commands the bar's object is drawn again as well. For the others just its stored
  // position is set.
  const bool line = cmd == 2 || cmd == 3 || cmd == 4 || cmd == 22 || cmd == 23;
  if (command & SCROLL_SETS_VBAR) SetBar(st->vBarCfg, st->vBarState, top, line);
  else if (command & SCROLL_SETS_HBAR) SetBar(st->hBarCfg, st->hBarState, -off, line);
  Redraw(c, kDrawContent);
}

void BindScrollBar_RecTabDisplay(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  // The bar's state knows which object it serves. An unbound bar is left alone.
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  const DispCfg c(cfg);
  RecTabDisplayState* st = St(state);
  if (ScrollBarCfg(barCfg).Vertical()) {
    st->vBarCfg = barCfg, st->vBarState = barState;
    // The vertical bar counts rows and the horizontal one pixels, which matches the units
    // Scroll_RecTabDisplay passes to SetBar. The count comes from Init_RecTabDisplay, so that must
    // have run.
    SetScrollBarRange(barCfg, barState, c.Page(), st->listed, 0);
  } else {
    st->hBarCfg = barCfg, st->hBarState = barState;
    SetScrollBarRange(barCfg, barState, c.VisibleWidth(), c.TotalWidth(), 0);
  }
}

void RegisterRecTabDisplay() {
  ObjColumn o;
  o.draw = Draw_RecTabDisplay;
  o.init = Init_RecTabDisplay;
  // One function serves both because the rectangle comes from the configuration and does not move.
  o.getRect = o.getPrevRect = GetRect_RecTabDisplay;
  o.notify = Notify_RecTabDisplay;
  o.tick = Tick_RecTabDisplay;
  o.getTouchRect = GetTouchRect_RecTabDisplay;
  o.touchDown = TouchDown_RecTabDisplay;
  o.touchUp = TouchUp_RecTabDisplay;
  o.touchMove = TouchMove_RecTabDisplay;
  o.scroll = Scroll_RecTabDisplay;
  o.bindScrollBar = BindScrollBar_RecTabDisplay;
  // Only the fixed part. The name records behind it vary in number and are measured in
  // Init_RecTabDisplay.
  o.configSize = REC_TAB_DISPLAY_CONFIG_SIZE;
  o.stateSize = sizeof(RecTabDisplayState);
  RegisterObjColumn(OBJ_RECTAB_DISPLAY, o);
}
