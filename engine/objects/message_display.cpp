/*
 * Turns a delivered device value into one of the configured states and shows it as a picture, a
 * moving text or a page of lines. A notification picks the state, and entering it resets the
 * blink, marquee and page position kept in MessageDisplayState. Ticks then move the marquee and
 * toggle the blink, while scroll commands move the first line; drawing works from those stored
 * fields and measures the text again when the language has changed. Init has to run before all of
 * this, because it clears the state, scroll bar binding included, and sets the record limits that
 * later reads rely on.
 */
#include "engine/objects/message_display.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/objects/obj_conventions.h"
#include "engine/objects/scroll_bar.h"
#include "engine/objects/state_mapping.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/project_libraries.h"
#include "engine/text/shape_library.h"
#include "engine/text/string_table.h"

namespace {

// kDrawBorder is one of the two bits in kDrawFrameParts; on its own it also widens the clip of a
// value drawing to the frame rectangle.
constexpr uint32_t kDrawLabel = 0x1, kDrawFrameParts = 0x6, kDrawValue = 0x8, kDrawBorder = 0x2;
constexpr uint32_t kBarRedraw = 0x1100F;
constexpr uint8_t kCmdTop = 0, kCmdPageUp = 1, kCmdLineUp = 2, kCmdLineDown = 3, kCmdPageDown = 4, kCmdBottom = 5,
                  kCmdSet = 10;

MessageDisplayState* St(uint8_t* s) { return reinterpret_cast<MessageDisplayState*>(s); }

// StateRec does no range check, so callers test this before they read the record of the current
// state.
bool Defined(const MessageDisplayState* st) { return st->state != MSG_NO_STATE && st->state < st->states; }

const uint8_t* StateRec(const uint8_t* cfg, uint16_t i) {
  return cfg + MESSAGE_DISPLAY_CONFIG_SIZE + size_t(i) * MESSAGE_STATE_REC_BYTES;
}
uint32_t ShapeOf(const uint8_t* cfg, uint16_t i) { return RecU32(StateRec(cfg, i), 0); }
int32_t VerticalOffsetOf(const uint8_t* cfg, uint16_t i) { return RecI16(StateRec(cfg, i), 4); }
int32_t LinesPerPageOf(const uint8_t* cfg, uint16_t i) { return RecI16(StateRec(cfg, i), 6); }

// A bare display paints no frame that would cover its previous contents, so it asks for its area
// rather than just its value.
int32_t Redraw(const MessageDisplayCfg& c) { return (c.Flags() & MSG_FLAG_BARE) ? REDRAW_AREA : REDRAW_VALUE; }

// Without a text entry the height is the gap alone; callers multiply by a line count that is then
// 0.
int32_t LineHeight(const MessageDisplayCfg& c, const MessageDisplayState* st) {
  return (st->entry ? StrEntryPitch(st->entry) : 0) + c.LineGap();
}

// The text metrics of the state in the current language.
void TakeMetrics(const uint8_t* cfg, MessageDisplayState* st) {
  const MessageDisplayCfg c(cfg);
  // Stored before the early return, so that an undefined state is not measured again at each call
  // of MarkLanguage.
  st->language = uint8_t(GetCurrentLanguage());
  if (!Defined(st)) {
    st->label = st->entry = nullptr;
    st->textExtent = 0;
    return;
  }
  const uint32_t shape = ShapeOf(cfg, st->state);
  st->label = GetShapeLabel(shape);
  st->entry = st->label ? GetStrTblEntry(st->label) : nullptr;
  // The extent is the distance after which the marquee repeats. Upwards, a pitch of 16, a gap of 4
  // and 3 lines give 60; sideways it is the label's width.
  if (c.Mode() == MSG_MODE_MARQUEE) {
    st->textExtent = c.Direction() == MARQUEE_UP ? LineHeight(c, st) * (st->entry ? StrEntryLines(st->entry) : 0)
                                                 : GetShapeLabelWidth(shape);
  } else if (c.Mode() == MSG_MODE_PAGED) {
    st->lineCount = st->entry ? StrEntryLines(st->entry) : 0;
  }
}

// The label and entry pointers belong to one language, so this must run before they or the extent
// are used for moving or drawing. Position and offset are kept, so a language change does not
// restart the marquee.
void MarkLanguage(const uint8_t* cfg, MessageDisplayState* st) {
  if (st->language == uint8_t(GetCurrentLanguage())) return;
  TakeMetrics(cfg, st);
}

// A new state: blink, marquee start or the first page.
void EnterState(const uint8_t* cfg, MessageDisplayState* st, bool redrawBar) {
  const MessageDisplayCfg c(cfg);
  st->blink = Defined(st) ? BlinkModeOf(ShapeOf(cfg, st->state)) : 0;
  st->blinkHidden = 0;
  st->textOffset = 0;
  st->tickCount = 0;
  st->firstLine = 0;
  // TakeMetrics leaves the line count alone for an undefined state, so it has to be cleared here
  // or the previous state's lines would remain scrollable.
  st->lineCount = 0;
  TakeMetrics(cfg, st);
  const PanelRect t = c.TextRect();
  if (c.Mode() == MSG_MODE_MARQUEE) {
    // The text starts at the edge it enters from: the bottom when moving up, the left when moving
    // right, otherwise the right.
    st->position = c.Direction() == MARQUEE_UP ? t.bottom : c.Direction() == MARQUEE_RIGHT ? t.left : t.right;
  } else if (c.Mode() == MSG_MODE_PAGED) {
    // Set before the bar is synchronised, because the bar's range is computed from this page size
    // and the line count just measured.
    st->linesPerPage = Defined(st) ? LinesPerPageOf(cfg, st->state) : 0;
    if (SyncScrollBar_MessageDisplay(cfg, reinterpret_cast<uint8_t*>(st)) >= 0 && redrawBar)
      if (ScrRec* r = GetCurScrRec()) DrawObj(r, st->barIndex, kBarRedraw);
  }
}

void DrawStateFrame(const MessageDisplayCfg& c, const uint8_t* shapeRec, bool blinkFill, uint32_t flags) {
  if (!shapeRec) return;
  uint32_t fill, pattern;
  ShapeFrameWords(shapeRec, false, &fill, &pattern);
  // The alternate colour replaces the upper 16 bits and the lower half stays: fill 0x12345678 with
  // colour 0xABCD becomes 0xABCD5678.
  if (blinkFill) fill = (fill & 0xFFFF) | uint32_t(RecU16(shapeRec, SHAPE_ALT_COLOUR)) << 16;
  const PanelRect f = c.FrameRect();
  DrawObjFrame(f.left, f.top, f.right, f.bottom, c.FrameWord(), c.ColourWord(), c.SpareWord(), fill, pattern, flags);
}

// Configured rectangles are relative to the screen, so its origin is added. The clip is narrowed,
// not replaced; the caller saves it before and restores it after.
void ClipTo(const PanelRect& r) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::IntersectClipRect(r.left + ox, r.top + oy, r.right + ox, r.bottom + oy);
}

void DrawPaged(const MessageDisplayCfg& c, MessageDisplayState* st) {
  if (!st->entry || !st->label || st->firstLine < 0) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int64_t up = int64_t(StrEntryPitch(st->entry)) * st->firstLine;
  // One line more than the page is drawn; the clip set by the caller cuts off what does not fit.
  const int32_t shown = std::max(0, st->linesPerPage) + 1;
  (void)c;
  DrawTextRunItems(ox, int32_t(std::clamp<int64_t>(oy - up, INT32_MIN, INT32_MAX)), st->label, st->entry,
                   size_t(st->firstLine), size_t(shown));
}

void SetBarPosition(MessageDisplayState* st) {
  if (!st->barCfg) return;
  SetScrollBarPos(st->barCfg, st->barState, std::max(0, st->firstLine));
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, st->barIndex, kBarRedraw);
}

}  // namespace

// The table must be ascending. Searching 10, 20, 30, 40 for 30 tries index 1, finds 20, moves the
// lower bound to 2 and returns 2. A count of 0 skips the loop.
uint16_t FindStateByValue(const uint8_t* table, uint16_t count, uint32_t value) {
  if (!table) return MSG_NO_STATE;
  int32_t lo = 0, hi = int32_t(count) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const uint16_t v = RecU16(table, size_t(mid) * 2);
    if (v == value) return uint16_t(mid);
    if (v < value)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return MSG_NO_STATE;
}

uint16_t MessageStateOf(const uint8_t* cfg, const MessageDisplayState* st, const uint8_t value[4]) {
  const MessageDisplayCfg c(cfg);
  uint32_t v32;
  std::memcpy(&v32, value, 4);
  if (c.Flags() & MSG_FLAG_VALUE_TABLE) {
    // The configuration stores the highest state less one, hence the added 1. The number read is a
    // key to look up in the table, and the state is the index at which it is found.
    const uint16_t v = ReadValueByFormat(VALUE_FORMAT_NUMBER, c.DataType(), v32, int32_t(c.HighestState()) + 1, {});
    if (v == NO_STATE_INDEX || v < c.LowestValue()) return MSG_NO_STATE;
    return FindStateByValue(st->valueTable, st->tableEntries, v);
  }
  // A bit condition selects state 0 or 1; Notify turns a 1 into no state when there is just one
  // record.
  if (c.BitKind()) return uint16_t(TestBitCond(c.BitKind(), c.Bit(), value));
  return ReadValueByFormat(c.Selection(), c.DataType(), v32, c.StateCount(), {});
}

void Init_MessageDisplay(const uint8_t* cfg, uint8_t* state) {
  const MessageDisplayCfg c(cfg);
  MessageDisplayState* st = St(state);
  *st = MessageDisplayState{};
  st->state = MSG_NO_STATE;
  // Marks that no value has arrived, so that a first value of all zeros is not mistaken for a
  // repeat of the cleared buffer.
  st->firstValue = 1;
  st->barIndex = -1;
  st->visible = InitVisibility(c.VisibilityIndex());
  // Records and the table are read only as far as the project image holds them.
  const size_t room = ObjConfigRoom(cfg);
  const size_t after = room > MESSAGE_DISPLAY_CONFIG_SIZE ? room - MESSAGE_DISPLAY_CONFIG_SIZE : 0;
  const size_t n = c.StateCount();
  // With 200 bytes of room, 112 follow the fixed part and hold 9 records of 12 bytes, so a
  // configured count of 10 is cut to 9.
  st->states = uint16_t(std::min(n, after / MESSAGE_STATE_REC_BYTES));
  // The table starts behind the last configured record, so it is used just when all records fit.
  // With 112 bytes and 4 records, 64 bytes are left, enough for 4 entries of 2 bytes.
  if ((c.Flags() & MSG_FLAG_VALUE_TABLE) && st->states == n) {
    const size_t left = after - n * MESSAGE_STATE_REC_BYTES;
    st->tableEntries = uint16_t(std::min(n, left / 2));
    st->valueTable = StateRec(cfg, uint16_t(n));
  }
  st->language = uint8_t(GetCurrentLanguage());
}

const PanelRect* GetRect_MessageDisplay(const uint8_t* cfg, uint8_t* state) { return ObjReturnCfgRect(cfg, state); }

int32_t Notify_MessageDisplay(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const MessageDisplayCfg c(cfg);
  MessageDisplayState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL) {
    const int32_t kind = VisibilityEvent(c.VisibilityIndex(), code, data, len, &st->visible);
    return kind == REDRAW_FULL && (c.Flags() & MSG_FLAG_BARE) ? REDRAW_AREA : kind;
  }
  if (code != EV_DATA) return REDRAW_NONE;
  uint8_t v[4] = {};
  // Shorter data is padded with zeros, longer data is cut to 4 bytes, and null data counts as
  // zero.
  if (data) std::memcpy(v, data, std::min<uint32_t>(len, 4));
  // A repeated value must not enter the state again, as that would restart the marquee and return
  // to the first page.
  if (!st->firstValue && std::memcmp(v, st->value, 4) == 0) return REDRAW_NONE;
  st->firstValue = 0;
  std::memcpy(st->value, v, 4);
  st->state = MessageStateOf(cfg, st, v);
  // Keeps the index within the records that Init found readable; anything beyond becomes
  // undefined.
  if (st->state >= st->states) st->state = MSG_NO_STATE;
  EnterState(cfg, st, !(event & EV_CACHED));
  // Data from the link cache at the screen's opening is drawn with the screen.
  if (event & EV_CACHED) return REDRAW_NONE;
  return Redraw(c);
}

int32_t Tick_MessageDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MessageDisplayCfg c(cfg);
  MessageDisplayState* st = St(state);
  if (!Defined(st)) return REDRAW_NONE;
  bool redraw = false;
  if (st->blink && (flags & (TICK_BLINK_OFF | TICK_BLINK_ON))) {
    st->blinkHidden = (flags & TICK_BLINK_OFF) ? 1 : 0;
    redraw = true;
  }
  // The counter advances on marquee ticks alone, as the earlier conditions stop the evaluation. A
  // setting of 3 moves the text on every third such tick, and 0 acts as 1.
  if ((flags & TICK_100MS) && c.Mode() == MSG_MODE_MARQUEE && ++st->tickCount >= std::max<uint8_t>(c.MarqueeTicks(), 1)) {
    st->tickCount = 0;
    MarkLanguage(cfg, st);
    const PanelRect t = c.TextRect();
    const int32_t step = c.MarqueeStep();
    bool passed;
    int32_t edge;
    switch (c.Direction()) {
      case MARQUEE_RIGHT: st->position += step, edge = t.right, passed = st->position > edge; break;
      case MARQUEE_UP: st->position -= step, edge = t.top, passed = st->position < edge; break;
      default: st->position -= step, edge = t.left, passed = st->position < edge; break;
    }
    // At the edge the text goes on moving through the offset, one text length round.
    if (passed) {
      st->position = edge;
      st->textOffset += step;
      if (st->textOffset >= st->textExtent) st->textOffset = 0;
    }
    redraw = true;
  }
  return redraw ? Redraw(c) : REDRAW_NONE;
}

void DrawMarqueeLabel(const uint8_t* cfg, MessageDisplayState* st) {
  const MessageDisplayCfg c(cfg);
  const int32_t w = st->textExtent;
  // A zero width would keep the loops below from ever advancing.
  if (w <= 0 || !Defined(st)) return;
  const PanelRect t = c.TextRect();
  const uint32_t shape = ShapeOf(cfg, st->state);
  const int32_t y = t.top + VerticalOffsetOf(cfg, st->state);
  if (c.Direction() == MARQUEE_RIGHT) {
    // Mirrored: the copies trail to the left of the leading one.
    for (int64_t x = int64_t(st->position) + st->textOffset - w; x + w > t.left; x -= w)
      DrawShapeLabelAt(int32_t(x), y, 0, shape);
    return;
  }
  // With position 0, offset 10, width 60 and right edge 100, copies go to -10 and 50, which leaves
  // no gap behind the leading one.
  for (int64_t x = int64_t(st->position) - st->textOffset; x <= t.right; x += w)
    DrawShapeLabelAt(int32_t(x), y, 0, shape);
}

void DrawMarqueeLines(const uint8_t* cfg, MessageDisplayState* st) {
  const MessageDisplayCfg c(cfg);
  if (!st->entry || !st->label || st->textExtent <= 0) return;
  const PanelRect t = c.TextRect();
  // Whole blocks of lines are stacked one extent apart until the text area's bottom is passed; the
  // extent check above guarantees progress.
  for (int64_t y = int64_t(st->position) - st->textOffset; y <= t.bottom; y += st->textExtent)
    DrawTextLinesAt(int32_t(y), t.top, t.bottom, st->label, st->entry, c.LineGap());
}

void Draw_MessageDisplay(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MessageDisplayCfg c(cfg);
  MessageDisplayState* st = St(state);
  if (!st->visible) return;
  const bool bare = (c.Flags() & MSG_FLAG_BARE) != 0;
  glib::Call(Engine.gqSaveDC);
  if ((flags & kDrawLabel) && !bare && c.Label()) DrawObjectLabel(c.Label());
  if (!Defined(st)) {
    // An undefined state has no shape of its own, so the first state's frame stands in; with no
    // readable record no frame is drawn.
    const uint8_t* first = st->states ? GetShapeRec(ShapeOf(cfg, 0)) : nullptr;
    if ((flags & kDrawFrameParts) && !bare) DrawStateFrame(c, first, false, flags);
    // Before the first value the frame alone is shown. Afterwards a value that selects no state
    // gets the unknown mark, or just the frame again with a value table.
    if (!st->firstValue && (flags & kDrawValue)) {
      if (c.Flags() & MSG_FLAG_VALUE_TABLE) {
        DrawStateFrame(c, first, false, flags);
      } else {
        const PanelRect r = c.Rect();
        DrawUnknownStateMark(r.left, r.top, r.right, r.bottom);
      }
    }
    glib::Call(Engine.gqRestoreDC);
    return;
  }
  MarkLanguage(cfg, st);
  const uint32_t shape = ShapeOf(cfg, st->state);
  const bool picture = c.Mode() == MSG_MODE_PICTURE;
  // In the hidden phase, blink mode 1 swaps to the alternate fill and label, while other blinking
  // modes leave the picture out.
  if (!bare) DrawStateFrame(c, GetShapeRec(shape), picture && st->blinkHidden && st->blink == 1, flags);
  if (flags & kDrawValue) {
    const bool sideways = c.Mode() == MSG_MODE_MARQUEE && c.Direction() != MARQUEE_UP;
    glib::SaveClipRect();
    ClipTo(sideways ? c.TextRect() : (flags & kDrawBorder) ? c.FrameRect() : c.Rect());
    if (picture) {
      if (!st->blinkHidden)
        DrawPictureFromLibrary(shape, 0);
      else if (st->blink == 1)
        DrawPictureFromLibrary(shape, DRAW_ALT_LABEL);
    } else if (sideways) {
      DrawMarqueeLabel(cfg, st);
    } else if (c.Mode() == MSG_MODE_MARQUEE) {
      DrawMarqueeLines(cfg, st);
    } else if (c.Mode() == MSG_MODE_PAGED) {
      DrawPaged(c, st);
    }
    glib::RestoreClipRect();
  }
  glib::Call(Engine.gqRestoreDC);
}

void Scroll_MessageDisplay(int32_t command, const uint8_t* cfg, uint8_t* state, int32_t arg) {
  const MessageDisplayCfg c(cfg);
  MessageDisplayState* st = St(state);
  if (c.Mode() != MSG_MODE_PAGED || st->lineCount <= 0) return;
  const int32_t p = st->linesPerPage, L = st->lineCount;
  int32_t& first = st->firstLine;
  // The low byte is the command; the bits above it carry flags such as SCROLL_SETS_VBAR.
  switch (uint8_t(command)) {
    case kCmdTop: first = 0; break;
    case kCmdPageUp:
      if (first < p) return;
      first -= p;
      if (first < p - 1) first = 0;
      break;
    case kCmdLineUp:
      if (first > 0) --first;
      break;
    case kCmdLineDown:
      if (first + 1 <= L - p) ++first;
      break;
    case kCmdPageDown:
      if (L > p) first = std::min(first + p, L - p);
      break;
    case kCmdBottom:
      if (L > p) first = L - p;
      break;
    // Returns before the bar update below, so setting the line directly leaves the bar's position
    // untouched.
    case kCmdSet:
      if (arg == first) return;
      first = arg;
      if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.OwnIndex(), kDrawValue);
      return;
    default: return;
  }
  if (command & SCROLL_SETS_VBAR) SetBarPosition(st);
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.OwnIndex(), kDrawValue);
}

// The bar knows its display, and this stores the way back. The pointers are borrowed, so the bar's
// configuration and state must outlive their use here. An undefined state counts as a page of 1.
void BindScrollBar_MessageDisplay(const uint8_t* barCfg, uint8_t* barState) {
  const uint8_t* cfg;
  uint8_t* state;
  GetScrollBarBound(barState, &cfg, &state);
  if (!cfg || !state) return;
  MessageDisplayState* st = St(state);
  st->barCfg = barCfg;
  st->barState = barState;
  st->barIndex = ScrollBarCfg(barCfg).OwnIndex();
  const int32_t page = Defined(st) ? st->linesPerPage : 1;
  SetScrollBarRange(barCfg, barState, page, st->lineCount, 0);
}

// Returns the bar's object index for the caller to redraw, or -1 when no bar is bound; it does not
// draw by itself.
int32_t SyncScrollBar_MessageDisplay(const uint8_t*, uint8_t* state) {
  MessageDisplayState* st = St(state);
  if (!st->barCfg) return -1;
  const int32_t page = Defined(st) ? st->linesPerPage : 1;
  SetScrollBarRange(st->barCfg, st->barState, page, st->lineCount, std::max(0, st->firstLine));
  return st->barIndex;
}

void RegisterMessageDisplay() {
  ObjColumn col;
  col.draw = Draw_MessageDisplay;
  col.init = Init_MessageDisplay;
  // The rectangle comes from the configuration and does not move, so the previous one is the same.
  col.getRect = col.getPrevRect = GetRect_MessageDisplay;
  col.notify = Notify_MessageDisplay;
  col.tick = Tick_MessageDisplay;
  col.scroll = Scroll_MessageDisplay;
  col.bindScrollBar = BindScrollBar_MessageDisplay;
  col.syncScrollBar = SyncScrollBar_MessageDisplay;
  col.configSize = MESSAGE_DISPLAY_CONFIG_SIZE;
  col.stateSize = sizeof(MessageDisplayState);
  RegisterObjColumn(OBJ_MESSAGE_DISPLAY, col);
}
