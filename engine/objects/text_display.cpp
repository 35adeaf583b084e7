// The text display (type 33): device text on one line, over several lines or as a marquee,
// and the keypad window's view of the input buffer.
#include "engine/objects/text_objects.h"
#include "engine/objects/text_show.h"
#include "engine/text/device_text.h"

#include <algorithm>
#include <cstring>

#include "engine/core/keypad_input.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/rect_algebra.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
#include "engine/objects/numeric_entry.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/text_objects.h"
#include "engine/objects/text_show.h"
#include "engine/text/aligned_text.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/utf8.h"
#include "engine/text/glib_calls.h"

using namespace textobj;

namespace {

// The event of a failed device read. An object has status 1 from Init until its first data, 0 once
// it holds data, and 2 after a failure that NoValueDisplayOption lets through.
constexpr uint32_t EV_READ_FAILED = 105;
constexpr uint32_t kDrawLabel = 0x1, kDrawContent = 0x8, kDrawFocus = 0x200;
constexpr uint8_t kHeadInitial = 0x1, kHeadPassword = 0x2, kHeadMessage = 0x4;
constexpr uint16_t kProjectScreenLimit = 8000;

// Read-only view of the configuration record; the template arguments are byte offsets.
// Draw_TextDisplay reads offsets 20 to 36 directly and DisplayBounds offset 4, so a change of
// layout must reach them too.
class TextDisplayCfg : public FixedRec<TEXT_DISPLAY_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Bounds() const { return {I32<4>(), I32<8>(), I32<12>(), I32<16>()}; }
  uint16_t AreaWidth() const { return U16<48>(); }
  uint16_t Background() const { return U16<50>(); }
  uint16_t TextColour() const { return U16<52>(); }
  // The cap leaves room for the head: the largest 16-bit text plus one head unit takes
  // (TEXT_RAW_MAX / 2 - 1) * 2 bytes, below TEXT_RAW_MAX.
  uint16_t Length() const { return std::min<uint16_t>(U16<54>(), TEXT_RAW_MAX / 2 - 2); }
  uint8_t Font() const { return U8<56>(); }
  uint8_t Align() const { return U8<57>(); }
  uint16_t Flags() const { return U16<58>(); }
  PanelRect TextRect() const { return {I32<60>(), I32<64>(), I32<68>(), I32<72>()}; }
  uint16_t Label() const { return U16<84>(); }
  uint16_t VisibilityIndex() const { return U16<86>(); }
  uint8_t Charset() const { return U8<88>(); }
  uint8_t GlyphFont() const { return U8<89>(); }
  uint8_t Spacing() const { return U8<90>(); }
  uint8_t LineHeight() const { return U8<91>(); }
  uint8_t LineGap() const { return U8<92>(); }
  uint8_t MarqueeTicks() const { return U8<93>(); }
  uint8_t MarqueeDir() const { return U8<94>(); }
  uint8_t MarqueeStep() const { return U8<95>(); }
  // One matching bit is enough, so a mask of two flags asks for either of them, not for both.
  bool Has(uint16_t f) const { return (Flags() & f) != 0; }
  // Text in 16-bit units: wide text with the special or glyph flag, not double-byte, not UTF-8.
  bool Unit16() const { return Has(TD_WIDE) && Has(TD_SPECIAL | TD_GLYPH_FONT) && !Has(TD_DOUBLE_BYTE) && !Utf8(); }
  bool Utf8() const { return Charset() == CS_UTF8; }
  // The bytes the object reads: the text, and the input buffer's head in input-buffer mode.
  size_t RawBytes() const {
    // The head takes two bytes in both forms: with length 10 in input-buffer mode, 16-bit text
    // reads 11 * 2 = 22 bytes and other text 12.
    const size_t units = size_t(Length()) + (Has(TD_INPUT_BUFFER) ? (Unit16() ? 1 : 2) : 0);
    return std::min(units * (Unit16() ? 2 : 1), TEXT_RAW_MAX);
  }
};

TextDisplayState* St(uint8_t* s) { return reinterpret_cast<TextDisplayState*>(s); }

// Direction 0 keeps the text's left end in marqueePos and enters from the right edge; other values
// keep its right end there and enter from the left edge.
void MarqueeStart(const TextDisplayCfg& c, TextDisplayState* st) {
  const PanelRect t = c.TextRect();
  st->marqueePos = c.MarqueeDir() == 0 ? t.right : t.left;
  st->marqueeOffset = 0;
  st->marqueeTick = 0;
}

void DrawTextLine(const TextDisplayCfg& c, TextRun text, const int32_t* rect, uint16_t colour, uint16_t bg,
                  int transparent, int32_t boxWidth = 0) {
  auto* s = reinterpret_cast<uint16_t*>(text.cells);
  // The caller's width wins, then the configured one, then the rectangle's with both edges
  // counted: 10 to 19 gives 10.
  const int32_t width = boxWidth ? boxWidth : c.AreaWidth() ? c.AreaWidth() : rect[2] - rect[0] + 1;
  if (c.Has(TD_GLYPH_FONT))
    DrawGlyphRunAligned(s, c.GlyphFont(), c.Charset(), colour, c.Align(), rect, width, transparent, bg, c.Spacing());
  else
    DrawTextInRect(s, rect, c.Font(), colour, c.Align(), width, transparent, bg);
}

// Copies the first n units into a buffer of their own, so that BreakTextLine can measure longer
// and longer prefixes of one text. A negative n counts as 0.
int32_t MeasureTextLine(const TextDisplayCfg& c, const char16_t* units, int n) {
  CountedTextBuf<TEXT_RAW_MAX> t;
  t.ref().Assign(std::u16string_view(units, size_t(std::max(n, 0))));
  auto* s = reinterpret_cast<const uint16_t*>(t.cells);
  return c.Has(TD_GLYPH_FONT) ? MeasureTextWithFont(s, c.GlyphFont(), c.Charset(), c.Spacing())
                              : MeasureTextWidth(s, c.Font());
}

void DrawTextLines(const TextDisplayCfg& c, TextDisplayState* st, TextRun text, uint16_t colour, uint16_t bg,
                   int transparent) {
  // Init and new data set lineCount to -1 to mark the stored breaks as stale. They are computed
  // once here and reused by later redraws, which spares measuring the text character by character
  // again.
  if (st->lineCount < 0) {
    int start = 0, broken = 0;
    while (broken < TEXT_MAX_LINES) {
      st->lineStart[broken] = uint16_t(start);
      ++broken;
      // An entry of length 0 closes the table at the end of the text. "ab cd" broken at its blank
      // gives starts 0, 3 and 5, so broken is 3 and lineCount 2.
      if (start >= text.count()) {
        st->lineLen[broken - 1] = 0;
        break;
      }
      int next = start;
      st->lineLen[broken - 1] = uint16_t(BreakTextLine(c.data(), st, text, start, &next));
      start = next;
    }
    // The last entry is dropped even when the table filled up before the text ended, so at most
    // TEXT_MAX_LINES - 1 lines are drawn. Empty text gives 0 lines.
    st->lineCount = int16_t(broken - 1);
  }
  const PanelRect t = c.TextRect();
  const int32_t h = c.LineHeight(), g = c.LineGap(), n = st->lineCount;
  // Centres a block of height n * (h + g) - g. With top 0, bottom 99, h 20, g 5 and n 3 it starts
  // at (99 + 5 + 1 - 75) / 2 = 15, leaving 15 above and below its 70.
  st->firstLineTop = t.top + (t.bottom - t.top + g + 1 - n * (h + g)) / 2;
  for (int i = 0; i < n; ++i) {
    CountedTextBuf<TEXT_RAW_MAX> line;
    line.ref().Assign(text.view().substr(st->lineStart[i], st->lineLen[i]));
    const int32_t top = st->firstLineTop + i * (h + g);
    const int32_t box[4] = {t.left, top, t.right, top + h - 1};
    DrawTextLine(c, line, box, colour, bg, transparent);
  }
}

// Draws copies of the text one period apart and leaves that period in marqueeWidth, where
// Tick_TextDisplay uses it to wrap the offset. Colours come straight from the configuration, so
// the inversion worked out in DrawTextValue does not reach a marquee.
void DrawMarqueeText(const TextDisplayCfg& c, TextDisplayState* st, TextRun text) {
  const int32_t w = text.count() ? MeasureTextLine(c, text.units(), text.count()) : 0;
  if (w <= 0) {
    st->marqueeWidth = 0;
    return;
  }
  const PanelRect b = c.Bounds(), t = c.TextRect();
  // The gap between copies is the object's height: a text 200 wide in bounds from 0 to 39 high
  // repeats every 240.
  const int32_t period = w + (b.bottom - b.top + 1);
  st->marqueeWidth = period;
  int32_t ox = 0, oy = 0;
  GetScrOrigin(&ox, &oy);
  glib::SaveClipRect();
  // The clip rectangle is passed with the screen origin added, the text boxes below without it.
  glib::IntersectClipRect(t.left + ox, t.top + oy, t.right + ox, b.bottom + oy);
  if (c.MarqueeDir() == 0) {
    for (int32_t x = st->marqueePos - st->marqueeOffset; x <= t.right; x += period) {
      const int32_t box[4] = {x, t.top, x + w - 1, t.bottom};
      DrawTextLine(c, text, box, c.TextColour(), c.Background(), 1);
    }
  } else {
    // Here x is the right end of a copy, and further copies follow to the left.
    for (int32_t x = st->marqueePos + st->marqueeOffset; x + w - 1 >= t.left; x -= period) {
      const int32_t box[4] = {x - w + 1, t.top, x, t.bottom};
      DrawTextLine(c, text, box, c.TextColour(), c.Background(), 1);
    }
  }
  glib::RestoreClipRect();
}

// The editor's list row by row from its top line, clipped to the text rectangle: rows past the
// last line holding characters in the past-the-end colour, the current row highlighted with
// draw flag bit 23, the current line's characters in the background colour unless a search is on.
void DrawTextList(const TextDisplayCfg& c, TextDisplayState* st, uint32_t flags) {
  const TextListRec* list = st->textList;
  // A row height of 0 would keep the row loop from ever passing the bottom edge. Leaving before
  // SaveClipRect also keeps save and restore paired.
  if (!list || !list->rowHeight) return;
  const PanelRect t = c.TextRect();
  const int32_t h = list->rowHeight;
  // Rows from the top line to the last one with characters: if that is the fourth line and
  // topIndex is 1, 3 rows are shown.
  const int shown = CountTextListLines(st, list->firstLine) - list->topIndex;
  int32_t ox = 0, oy = 0;
  GetScrOrigin(&ox, &oy);
  glib::SaveClipRect();
  glib::IntersectClipRect(t.left + ox, t.top + oy, t.right + ox, t.bottom + oy);
  const TextLineNode* line = list->topLine;
  for (int r = 0; t.top + r * h <= t.bottom; ++r, line = line ? line->next : nullptr) {
    const int32_t box[4] = {t.left, t.top + r * h, t.right, t.top + (r + 1) * h - 1};
    if (r >= shown || !line) {
      DrawTextListLines(c.data(), st, nullptr, TEXT_LIST_PAST_END, 1, 0, 0, box, flags);
      continue;
    }
    const bool current = line == list->curLine;
    const bool lit = current && (flags & TD_DRAW_CURRENT_ROW);
    const bool ownColours = !current || list->inputMode == 2 || list->inputMode == 3;
    DrawTextListLines(c.data(), st, line, lit ? TEXT_LIST_CURRENT : c.Background(), lit, c.Background(),
                      !ownColours, box, flags);
  }
  glib::RestoreClipRect();
}

void DrawTextValue(const TextDisplayCfg& c, TextDisplayState* st, uint32_t flags) {
  if (st->status == 1 || !(flags & kDrawContent)) return;
  const uint8_t head = c.Has(TD_INPUT_BUFFER) ? st->raw[0] : 0;
  // Inverted text is drawn opaque, so that the swapped background is painted behind it as well.
  const bool inverted = (c.Has(TD_INPUT_BUFFER) && (head & kHeadInitial)) || (flags & kDrawFocus);
  const uint16_t colour = inverted ? c.Background() : c.TextColour(), bg = inverted ? c.TextColour() : c.Background();
  CountedTextBuf<TEXT_RAW_MAX> text;
  if (!DisplayText(c.data(), st, text)) return;
  const PanelRect t = c.TextRect();
  const int32_t rect[4] = {t.left, t.top, t.right, t.bottom};
  // Marquee is tested first and so wins when the line flag is set too.
  if (c.Has(TD_MARQUEE)) return DrawMarqueeText(c, st, text);
  if (c.Has(TD_LINES)) return DrawTextLines(c, st, text, colour, bg, inverted ? 0 : 1);
  DrawTextLine(c, text, rect, colour, bg, inverted ? 0 : 1);
}

}  // namespace

// False means nothing is to be drawn, and out is already empty then. After a failed read, option 2
// gives one question mark for each character of the length.
bool DisplayText(const uint8_t* cfg, TextDisplayState* st, TextRun out) {
  const TextDisplayCfg c(cfg);
  out.Clear();
  if (st->status == 1) return false;
  if (st->status == 2) {
    if (NoValueDisplayOption != 2) return false;
    for (uint16_t i = 0; i < c.Length(); ++i) out.Append(u'?');
    return true;
  }
  const uint8_t head = c.Has(TD_INPUT_BUFFER) ? st->raw[0] : 0;
  TextLook look;
  look.wide = c.Has(TD_WIDE);
  look.high8 = c.Has(TD_HIGH_8BIT);
  look.unit16 = c.Has(TD_SPECIAL | TD_GLYPH_FONT);
  look.doubleByte = c.Has(TD_DOUBLE_BYTE);
  look.utf8 = c.Utf8();
  look.charset = c.Charset();
  // The head's message bit overrides both reasons to mask: head 0x2 is masked, head 0x6 is not,
  // even with TD_MASKED. Outside input-buffer mode head is 0 and TD_MASKED decides alone.
  look.masked = ((c.Has(TD_INPUT_BUFFER) && (head & kHeadPassword)) || c.Has(TD_MASKED)) && !(head & kHeadMessage);
  ShowText(look, st->raw, st->first, st->chars, st->utf16, st->utf16Count, out);
  return true;
}

// Returns the line's length and puts the following line's start in next. In "one two three" with 9
// characters fitting, e moves back from 9 to 8, the blank before it is the break, and the result
// is length 7 with next 8: the blank belongs to neither line.
int BreakTextLine(const uint8_t* cfg, TextDisplayState*, const TextRun& text, int start, int* next) {
  const TextDisplayCfg c(cfg);
  const int total = text.count();
  const char16_t* u = text.units();
  const int32_t width = c.AreaWidth() ? c.AreaWidth() : c.TextRect().right - c.TextRect().left + 1;
  int k = 0;
  while (start + k < total && MeasureTextLine(c, u + start, k + 1) + c.Spacing() * (k + 1) <= width) ++k;
  if (start + k >= total) {
    *next = total;
    return total - start;
  }
  auto blank = [&](int i) { return u[i] == u' ' || u[i] == u'\t'; };
  // Text in these two charsets is cut at the width without looking for a blank.
  if (c.Charset() != CS_NO_WRAP_A && c.Charset() != CS_NO_WRAP_B) {
    // Break after the last run of blanks the line holds (inside it, or right after it).
    int e = start + k;
    while (e > start && !blank(e - 1) && !blank(e)) --e;
    if (e > start || blank(start + k)) {
      int runEnd = e, runStart = e;
      while (runEnd < total && blank(runEnd)) ++runEnd;
      while (runStart > start && blank(runStart - 1)) --runStart;
      // A run of blanks that begins the line would leave nothing before it, so such a line is cut
      // at the width instead.
      if (runStart > start) {
        *next = runEnd;
        return runStart - start;
      }
    }
  }
  // One character is taken even when none fits; otherwise next would equal start and the caller
  // would fill its table with empty lines.
  const int len = std::max(k, 1);
  *next = start + len;
  return len;
}

void Init_TextDisplay(const uint8_t* cfg, uint8_t* state) {
  const TextDisplayCfg c(cfg);
  TextDisplayState* st = St(state);
  std::memset(st, 0, sizeof *st);
  st->status = 1;
  st->visible = InitVisibility(c.VisibilityIndex());
  st->chars = c.Length();
  st->lineCount = -1;
  if (c.Has(TD_INPUT_BUFFER)) {
    st->first = c.Unit16() ? 1 : 2;
    st->end = uint16_t(c.Length() + 2);
    ScrRec* r = GetCurScrRec();
    // An input already running keeps its buffer, and screens numbered 8000 or above do not reset
    // it.
    if (!IsKeypadInputActive() && r && r->number < kProjectScreenLimit) ResetInputBuffer(c.Length());
  } else {
    st->end = c.Length();
  }
  MarqueeStart(c, st);
}

void Draw_TextDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const TextDisplayCfg c(cfg);
  TextDisplayState* st = St(state);
  if (!st->visible) return;
  if (!c.Has(TD_NO_FRAME)) {
    if ((flags & kDrawLabel) && c.Label()) DrawObjectLabel(c.Label());
    uint32_t w[3];
    std::memcpy(w, cfg + 36, sizeof w);
    const PanelRect f{FixedRec<TEXT_DISPLAY_CONFIG_SIZE>(cfg).I32<20>(), FixedRec<TEXT_DISPLAY_CONFIG_SIZE>(cfg).I32<24>(),
                      FixedRec<TEXT_DISPLAY_CONFIG_SIZE>(cfg).I32<28>(), FixedRec<TEXT_DISPLAY_CONFIG_SIZE>(cfg).I32<32>()};
    DrawObjFrame(f.left, f.top, f.right, f.bottom, w[0], w[1], w[2], uint32_t(c.Background()) << 16, 0, flags);
  }
  if (flags & TD_DRAW_TEXT_LIST) return DrawTextList(c, st, flags);
  DrawTextValue(c, st, flags);
}

// Blank lines between others count, those at the end do not: "a", "", "b", "" gives 3. A null list
// gives 0.
int CountTextListLines(const TextDisplayState*, const TextLineNode* first) {
  int n = 0, i = 0;
  for (const TextLineNode* l = first; l; l = l->next) {
    ++i;
    if (l->first) n = i;
  }
  return n;
}

void DrawTextListLines(const uint8_t* cfg, TextDisplayState* st, const TextLineNode* line, uint16_t bg, int clear,
                       uint16_t colour, int useColour, const int32_t* rect, uint32_t) {
  const TextDisplayCfg c(cfg);
  int32_t ox = 0, oy = 0;
  GetScrOrigin(&ox, &oy);
  // Clearing comes before the null test because rows past the end arrive without a line, just to
  // be filled.
  if (clear) glib::ClearRectangle(rect[0] + ox, rect[1] + oy, rect[2] + ox, rect[3] + oy, bg);
  const TextListRec* list = st->textList;
  if (!line || !list) return;
  const int32_t edge = c.TextRect().right + list->overflow;
  const bool onCurrent = line == list->curLine;
  int32_t x = rect[0] + list->margin;
  int col = 0;
  for (const TextCharNode* ch = line->first; ch && x <= edge; ch = ch->next, ++col) {
    // Columns scrolled off to the left still count in col, so the selection bounds stay columns of
    // the whole line; x does not move for them.
    if (col < list->firstCol) continue;
    const char16_t code = char16_t(ch->code);
    const int32_t w = MeasureTextLine(c, &code, 1) + c.Spacing();
    const uint16_t ink = useColour ? colour : ch->colour;
    // The end is exclusive: 2 to 4 selects columns 2 and 3, and equal bounds select none.
    const bool selected = onCurrent && col >= list->selStart && col < list->selEnd;
    CountedTextBuf<2> one;
    one.ref().Append(code);
    const int32_t box[4] = {x, rect[1], x + w - 1, rect[3]};
    // A selected character shows inverted: its colour as the box, the row's colour as the ink.
    if (selected) DrawTextLine(c, one, box, bg, ink, 0, w);
    else DrawTextLine(c, one, box, ink, bg, 1, w);
    x += w;
  }
}

int32_t Notify_TextDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const TextDisplayCfg c(cfg);
  TextDisplayState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const int32_t redraw = c.Has(TD_NO_FRAME) ? REDRAW_AREA : REDRAW_FULL;
  switch (code) {
    case EV_DATA: {
      const size_t n = c.RawBytes();
      const bool changed =
          TakeDeviceText(st->raw, static_cast<const uint8_t*>(data), len, n, OrderOf(c.Flags(), 0x100, 0x800));
      // Unchanged bytes still need a redraw after status 1 or 2, as the screen is not showing them
      // yet.
      if (!changed && st->status == 0) return REDRAW_NONE;
      st->status = 0;
      st->raw[n] = 0;
      st->raw[n + 1] = 0;
      if (c.Utf8()) {
        // Converted within the text's own bytes: the zero behind them ends a block without one.
        const uint32_t need = Utf8ToUtf16Len(st->raw + st->first);
        st->utf16Count = 0;
        // need is in bytes, so 12 means 6 units. A negative result or a text over the limit leaves
        // utf16Count, and with it chars, at 0.
        if (int32_t(need) >= 0 && need / 2 <= uint32_t(c.Length()) + 1 &&
            int32_t(Utf8ToUtf16(st->raw + st->first, st->utf16, TEXT_RAW_MAX + 2)) >= 0)
          st->utf16Count = uint16_t(need / 2);
        st->chars = st->utf16Count;
      } else {
        st->chars = CharsToShow(st->raw, n, st->first, c.Length(), c.Has(TD_ENDS_AT_ZERO) || c.Has(TD_INPUT_BUFFER),
                                c.Unit16(), c.Has(TD_DOUBLE_BYTE));
      }
      // New text needs new breaks, while a running marquee keeps its position.
      st->lineCount = -1;
      return redraw;
    }
    case EV_READ_FAILED:
      // Option 0 leaves the status alone, so the last text stays on the screen.
      if (NoValueDisplayOption == 0) return REDRAW_NONE;
      st->status = 2;
      return redraw;
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL: {
      const int32_t k = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
      return k == REDRAW_FULL && c.Has(TD_NO_FRAME) ? REDRAW_AREA : k;
    }
    default: return redraw;
  }
}

// The marquee first slides marqueePos to the far edge, then lets marqueeOffset grow. With
// direction 0, a rectangle from 0 to 99 and step 30, the position runs 99, 69, 39, 9, 0, and then
// the offset runs 30, 60 and on.
int32_t Tick_TextDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const TextDisplayCfg c(cfg);
  TextDisplayState* st = St(state);
  if (!c.Has(TD_MARQUEE) || !(flags & TICK_100MS) || st->status != 0) return REDRAW_NONE;
  const uint8_t every = std::max<uint8_t>(c.MarqueeTicks(), 1);
  if (++st->marqueeTick < every) return REDRAW_NONE;
  st->marqueeTick = 0;
  const PanelRect t = c.TextRect();
  const int32_t step = c.MarqueeStep();
  if (c.MarqueeDir() == 0 ? st->marqueePos > t.left : st->marqueePos < t.right) {
    st->marqueePos = c.MarqueeDir() == 0 ? std::max(st->marqueePos - step, t.left) : std::min(st->marqueePos + step, t.right);
  } else {
    st->marqueeOffset += step;
    // One period on, the next copy stands where the first one began, so the offset can return to
    // 0. A width of 0 means no text was drawn to wrap.
    if (st->marqueeWidth > 0 && st->marqueeOffset >= st->marqueeWidth) st->marqueeOffset = 0;
  }
  return c.Has(TD_NO_FRAME) ? REDRAW_AREA : REDRAW_VALUE;
}
