/*
 * Converts a list's page, count and position into the pixel geometry of a thumb, and converts
 * touches on the bar back into scroll commands for the list. The numbers feed one another in a
 * fixed order: the page and count give the range, thumb size and travel, and these with the
 * position give the thumb and the zones before and after it. A drag runs the other way: the thumb
 * is moved first and the position is derived from its place. All of this lives in ScrollBarState,
 * along with the bound list that Init_ScrollBar finds by index in the current screen and that
 * later commands are sent to.
 */
#include "engine/objects/scroll_bar.h"

#include <algorithm>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_current.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/data_types.h"
#include "engine/text/frame_gq.h"

namespace {

// Both ends of an empty zone along the axis get this same value, so the strict hit test cannot
// succeed there and DrawZone skips the zone.
constexpr int32_t kNoRoom = EMPTY_RECT_COORD;
// A track shorter than this gives a negative travel, which the drag code treats as nothing to
// scroll.
constexpr int32_t kMinThumb = 16;
constexpr uint32_t kThumbFrameStyle = 18;
constexpr uint32_t kEvHideGroup = 15, kEvShowGroup = 16;
constexpr int32_t kTakenNothingMore = 9, kPressCancelled = 4;
// The editor types that hear of a released thumb.
constexpr uint16_t kEditor2Type = 82, kEditorType = 83;

ScrollBarState* St(uint8_t* s) { return reinterpret_cast<ScrollBarState*>(s); }
const ScrollBarState* St(const uint8_t* s) { return reinterpret_cast<const ScrollBarState*>(s); }

// Narrows sums that were done in 64 bits, so coordinates near the 32-bit limits saturate instead
// of wrapping.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// a x b / c in 32-bit floats, truncated towards zero (saturated where the float leaves the range).
int32_t MulDivF(int64_t a, int64_t b, int64_t c) {
  // The divisor must not be zero; the callers test range, span or travel first. A float holds 24
  // significant bits, so large products are rounded: 200 x 10 / 100 gives 20 exactly, but a
  // product above 16777216 may lose its last digits.
  const float q = float(a) * float(b) / float(c);
  return SaturateToI32(double(q));
}

// The bar's axis: top and bottom of a vertical bar, left and right of a horizontal one.
struct Axis {
  // Member pointers choose the coordinate once, so bar.*a.lo reads top or left and the geometry
  // code needs no branch for the direction.
  int32_t PanelRect::*lo;
  int32_t PanelRect::*hi;
  explicit Axis(const ScrollBarCfg& c)
      : lo(c.Vertical() ? &PanelRect::top : &PanelRect::left),
        hi(c.Vertical() ? &PanelRect::bottom : &PanelRect::right) {}
  int32_t Along(int32_t x, int32_t y, const ScrollBarCfg& c) const { return c.Vertical() ? y : x; }
};

// The thumb's start kept inside the bar.
int32_t ClampThumbStart(int64_t t, const PanelRect& bar, const Axis& a, int32_t size) {
  // Ends are inclusive, hence the - 1 and + 1 below: in a bar of 100 .. 299 a thumb of 40 can
  // start at 260 at the latest and then covers 260 .. 299.
  if (t < bar.*a.lo) return bar.*a.lo;
  if (t + size - 1 > bar.*a.hi) return Clamp32(int64_t(bar.*a.hi) - size + 1);
  return Clamp32(t);
}

// The thumb from its start and the two zones around it; a zone with no room is empty.
void PlaceThumb(ScrollBarState* st, const PanelRect& bar, const Axis& a, int32_t start) {
  // The three parts touch without overlapping: with a bar of 100 .. 299, a thumb size of 40 and a
  // start of 150, the thumb is 150 .. 189, the zone before it 100 .. 149 and the zone after it 190
  // .. 299.
  st->thumb.*a.lo = start;
  st->thumb.*a.hi = Clamp32(std::min<int64_t>(int64_t(start) + st->thumbSize - 1, bar.*a.hi));
  PanelRect& b = st->before;
  b.*a.hi = Clamp32(int64_t(start) - 1);
  // A zone emptied earlier has lost its outer edge, so that is taken from the bar again before the
  // test for room; without it the zone would stay empty once the thumb had touched that end.
  if (b.*a.lo == kNoRoom) b.*a.lo = bar.*a.lo;
  if (int64_t(start) - 1 < b.*a.lo) b.*a.lo = b.*a.hi = kNoRoom;
  PanelRect& f = st->after;
  f.*a.lo = Clamp32(int64_t(st->thumb.*a.hi) + 1);
  if (f.*a.hi == kNoRoom) f.*a.hi = bar.*a.hi;
  if (f.*a.hi < f.*a.lo) f.*a.lo = f.*a.hi = kNoRoom;
}

// Leaves out the edge pixels, so a point on the border between thumb and zone starts no press.
bool Strictly(const PanelRect& r, int32_t x, int32_t y) {
  return x > r.left && x < r.right && y > r.top && y < r.bottom;
}
// Includes the edges, so a press that began inside a zone survives a slide onto its border.
bool OnOrInside(const PanelRect& r, int32_t x, int32_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// A command to the bound list, with the touched screen made current first.
void SendToList(const ScrollBarState* st, int32_t command, int32_t position) {
  // An unbound bar has no configuration here, and the type is checked before it indexes the method
  // table.
  if (!st->boundCfg || st->boundType >= OBJ_TYPE_COUNT) return;
  ObjScrollFn scroll = ObjMethodTable.scroll[st->boundType];
  if (!scroll) return;
  if (ScrRec* r = GetCurrentScr()) SetCurScrRec(r);
  scroll(command, st->boundCfg, st->boundState, position);
}

// Expects one of the two zones; any other part would page forward.
int32_t PageCommand(const ScrollBarCfg& c, uint8_t part) {
  if (part == SB_PART_BEFORE) return c.Vertical() ? SCROLL_PAGE_UP : SCROLL_PAGE_LEFT;
  return c.Vertical() ? SCROLL_PAGE_DOWN : SCROLL_PAGE_RIGHT;
}

int PressedIndex() {
  const ScrRec* r = GetCurrentScr();
  return r ? int(r->pressed) : -1;
}

void DrawZone(const PanelRect& z, bool pressed, uint16_t background, int32_t ox, int32_t oy) {
  // A vertical bar marks an empty zone in top and a horizontal one in left, so both are tested.
  if (z.top == kNoRoom || z.left == kNoRoom) return;
  if (pressed) {
    framegq::ClearRect(z.left + ox, z.top + oy, z.right + ox, z.bottom + oy, 0x0000);
    return;
  }
  framegq::SetBkColor(background);
  framegq::SetFillStyle(7, 0x0000);
  framegq::DrawRect(z.left + ox, z.top + oy, z.right + ox, z.bottom + oy, 2);
}

}  // namespace

// ---- Arithmetic ---------------------------------------------------------------------------------

void CalcScrollFromThumb(const uint8_t* barCfg, uint8_t* barState, int32_t count) {
  if (!barCfg || !barState) return;
  const ScrollBarCfg c(barCfg);
  ScrollBarState* st = St(barState);
  // The range is never less than the page, which keeps range - page from going negative: with page
  // 10, a count of 4 gives range 10 and a thumb as long as the track.
  st->range = count < st->page ? st->page : count;
  // The thumb takes the share of the track that the page has of the range: track 200, page 10 and
  // count 100 give 20 pixels and a travel of 180. A range of 0 keeps the old size, still raised to
  // the minimum.
  if (st->range != 0) st->thumbSize = MulDivF(c.TrackLength(), st->page, st->range);
  if (st->thumbSize < kMinThumb) st->thumbSize = kMinThumb;
  st->travel = Clamp32(int64_t(c.TrackLength()) - st->thumbSize);
}

void SetScrollCount(const uint8_t* barCfg, uint8_t* barState, int32_t count) {
  CalcScrollFromThumb(barCfg, barState, count);
}

void CalcScrollThumb(const uint8_t* barCfg, uint8_t* barState) {
  if (!barCfg || !barState) return;
  const ScrollBarCfg c(barCfg);
  ScrollBarState* st = St(barState);
  const Axis a(c);
  const PanelRect bar = c.Rect();
  const int64_t span = int64_t(st->range) - st->page;
  // Spreads the scrollable units over the travel: position 45 with travel 180, range 100 and page
  // 10 gives 45 x 180 / 90 = 90 pixels. Positions beyond range - page are pushed back to the bar's
  // end by ClampThumbStart.
  const int32_t offset = st->position == 0 || span <= 0 ? 0 : MulDivF(st->position, st->travel, span);
  PlaceThumb(st, bar, a, ClampThumbStart(int64_t(bar.*a.lo) + offset, bar, a, st->thumbSize));
}

void SetScrollBarPos(const uint8_t* barCfg, uint8_t* barState, int32_t position) {
  if (!barCfg || !barState) return;
  ScrollBarState* st = St(barState);
  // The limit is the last unit, not the last full page. The upper test comes first, so that a
  // range of 0 yields -1 and is then raised to 0.
  if (position > st->range - 1) position = st->range - 1;
  if (position < 0) position = 0;
  st->position = position;
  CalcScrollThumb(barCfg, barState);
}

int32_t CalcScrollPosFromThumb(const uint8_t* barCfg, const uint8_t* barState) {
  if (!barCfg || !barState) return -1;
  const ScrollBarCfg c(barCfg);
  const ScrollBarState* st = St(barState);
  if (st->travel <= 0) return -1;
  const Axis a(c);
  // The inverse of CalcScrollThumb: a thumb 90 pixels from the start, with travel 180 and 90
  // scrollable units, stands for position 45. Fractions are dropped, so several pixels can give
  // the same position on a short list.
  return MulDivF(int64_t(st->thumb.*a.lo) - c.Rect().*a.lo, int64_t(st->range) - st->page, st->travel);
}

void SetScrollBarPage(const uint8_t*, uint8_t* barState, int32_t page) {
  // Stores the number and nothing else; the thumb is out of date until the range and position are
  // calculated again.
  if (barState) St(barState)->page = page;
}

// Returns the stored range, which is the page when the list holds fewer units than that.
int32_t GetScrollBarCount(const uint8_t*, const uint8_t* barState) { return barState ? St(barState)->range : 0; }

void GetScrollBarBound(const uint8_t* barState, const uint8_t** cfg, uint8_t** state) {
  *cfg = barState ? St(barState)->boundCfg : nullptr;
  *state = barState ? St(barState)->boundState : nullptr;
}

void SetScrollBarRange(const uint8_t* barCfg, uint8_t* barState, int32_t page, int32_t count, int32_t position) {
  // The order matters: the range and thumb size need the page, and the position is clamped against
  // the new range.
  SetScrollBarPage(barCfg, barState, page);
  CalcScrollFromThumb(barCfg, barState, count);
  SetScrollBarPos(barCfg, barState, position);
}

// ---- Rows ---------------------------------------------------------------------------------------

void Init_ScrollBar(const uint8_t* cfg, uint8_t* state) {
  const ScrollBarCfg c(cfg);
  ScrollBarState* st = St(state);
  *st = ScrollBarState{};
  const PanelRect bar = c.Rect();
  // Each zone keeps the bar's sides across the axis; the rest is placed with the thumb.
  st->before = st->after = st->thumb = bar;
  const Axis a(c);
  // The inner ends start as empty; PlaceThumb fills them in from the thumb during the
  // SetScrollBarRange call below.
  st->before.*a.hi = kNoRoom;
  st->after.*a.lo = kNoRoom;
  st->thumbFrame = {kThumbFrameStyle, c.ThumbColourWord(), c.Background(), uint32_t(c.Background()) << 16, 0};
  // The screen's state area is not cleared: an unbound bar shows a bar with nothing to scroll.
  SetScrollBarRange(cfg, state, 1, 1, 0);
  ScrRec* r = GetCurScrRec();
  const uint16_t index = c.BoundIndex();
  // An index outside the screen's objects leaves the bar unbound, so touches send no commands.
  if (r && r->objs && index < r->objCount) {
    const ObjEntry& e = r->objs[index];
    if (HasObjMethod(OBJM_BIND_SCROLLBAR, e.type) && e.config && e.state) {
      // The binding has to be stored before ObjBindScrollBar runs, because the list finds itself
      // by reading it back through GetScrollBarBound.
      st->boundType = e.type;
      st->boundCfg = e.config;
      st->boundState = e.state;
      ObjBindScrollBar(e.type, cfg, state);
    }
  }
  st->shown = InitVisibility(c.VisibilityIndex());
}

void Draw_ScrollBar(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ScrollBarCfg c(cfg);
  ScrollBarState* st = St(state);
  if (!st->shown) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  DrawZone(st->before, st->pressed == SB_PART_BEFORE, c.Background(), ox, oy);
  DrawZone(st->after, st->pressed == SB_PART_AFTER, c.Background(), ox, oy);
  const FrameSpec& f = st->thumbFrame;
  const uint32_t pressed = st->pressed == SB_PART_THUMB ? FRAME_DRAW_PRESSED : 0;
  DrawObjFrame(st->thumb.left, st->thumb.top, st->thumb.right, st->thumb.bottom, f.frameWord, f.colourWord,
               f.spareWord, f.fillWord, f.patternColourWord, flags | pressed);
}

const PanelRect* GetRect_ScrollBar(const uint8_t* cfg, uint8_t* state) { return ObjReturnCfgRect(cfg, state); }
const PanelRect* GetTouchRect_ScrollBar(const uint8_t* cfg, uint8_t* state) { return ObjReturnCfgRect(cfg, state); }

int32_t Notify_ScrollBar(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const ScrollBarCfg c(cfg);
  ScrollBarState* st = St(state);
  // Bit 15 is masked off, so an event is handled the same with or without it.
  switch (event & 0x7FFF) {
    case EV_VISIBILITY_DATA:
    case EV_USER_LEVEL: return VisibilityEvent(c.VisibilityIndex(), event, data, len, &st->shown);
    case kEvShowGroup: st->shown = 1; return REDRAW_FULL;
    case kEvHideGroup: st->shown = 0; return REDRAW_HIDDEN;
    default: return REDRAW_NONE;
  }
}

int32_t TouchDown_ScrollBar(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ScrollBarCfg c(cfg);
  ScrollBarState* st = St(state);
  if (!st->shown) return -1;
  uint8_t part = SB_PART_NONE;
  if (Strictly(st->before, x, y))
    part = SB_PART_BEFORE;
  else if (Strictly(st->after, x, y))
    part = SB_PART_AFTER;
  else if (Strictly(st->thumb, x, y))
    part = SB_PART_THUMB;
  else
    return -1;
  // Set before the command goes out, since the list may redraw the bar while handling it and
  // Draw_ScrollBar takes the pressed look from here.
  st->pressed = part;
  if (part != SB_PART_THUMB) SendToList(st, PageCommand(c, part), 0);
  st->lastX = x;
  st->lastY = y;
  return 0;
}

int32_t TouchMove_ScrollBar(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const ScrollBarCfg c(cfg);
  ScrollBarState* st = St(state);
  if (st->pressed == SB_PART_BEFORE || st->pressed == SB_PART_AFTER) {
    // Sliding out of the zone ends the press for good; sliding back in does not resume paging.
    if (!OnOrInside(st->pressed == SB_PART_BEFORE ? st->before : st->after, x, y)) {
      st->pressed = SB_PART_NONE;
      return kPressCancelled;
    }
    st->lastX = x;
    st->lastY = y;
    return 0;
  }
  if (st->pressed != SB_PART_THUMB) return kPressCancelled;
  const Axis a(c);
  const PanelRect bar = c.Rect();
  const int32_t start = st->thumb.*a.lo;
  // The thumb moves by the distance since the last point, not to the finger, so it keeps its place
  // under the finger wherever it was grabbed.
  const int64_t moved = int64_t(a.Along(x, y, c)) - a.Along(st->lastX, st->lastY, c);
  const int32_t next = ClampThumbStart(int64_t(start) + moved, bar, a, st->thumbSize);
  // A thumb that fills the track has no travel: nothing to compute a position from.
  if (next == start || st->travel <= 0) {
    // The point is recorded even when the thumb is held at an end, so distance travelled past the
    // end is forgotten: a finger that overshoots and turns back moves the thumb at once.
    st->lastX = x;
    st->lastY = y;
    return 0;
  }
  // The thumb must be placed before the position is computed, as CalcScrollPosFromThumb reads its
  // start. The two set commands carry neither bit 15 nor bit 14, so the list is not asked to set
  // the bar again during the drag.
  PlaceThumb(st, bar, a, next);
  RefreshObj(PressedIndex());
  SendToList(st, c.Vertical() ? SCROLL_SET_ROWS : SCROLL_SET_COLUMNS, CalcScrollPosFromThumb(cfg, state));
  st->lastX = x;
  st->lastY = y;
  return 0;
}

int32_t TouchRepeat_ScrollBar(const uint8_t* cfg, uint8_t* state) {
  const ScrollBarCfg c(cfg);
  ScrollBarState* st = St(state);
  if (st->pressed != SB_PART_BEFORE && st->pressed != SB_PART_AFTER) return -1;
  // The thumb has reached the finger once the point has left its zone.
  if (Strictly(st->pressed == SB_PART_BEFORE ? st->before : st->after, st->lastX, st->lastY))
    SendToList(st, PageCommand(c, st->pressed), 0);
  else
    st->pressed = SB_PART_NONE;
  // Redrawn in both cases: after a page the thumb may have moved, and after the end of the press
  // the zone must lose its pressed look.
  if (ScrRec* r = GetCurrentScr()) DrawObj(r, r->pressed, 0x1100F);
  return 0;
}

int32_t TouchUp_ScrollBar(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  const ScrollBarCfg c(cfg);
  ScrollBarState* st = St(state);
  if (!st->shown) return -1;
  // A drag has already sent its positions; these two types also want to hear that it is over.
  if (st->pressed == SB_PART_THUMB && (st->boundType == kEditor2Type || st->boundType == kEditorType))
    SendToList(st, c.Vertical() ? SCROLL_THUMB_DONE_V : SCROLL_THUMB_DONE_H, st->position);
  // Cleared before the refresh so that the bar is drawn released.
  st->pressed = SB_PART_NONE;
  RefreshObj(PressedIndex());
  return kTakenNothingMore;
}

void RegisterScrollBarObject() {
  ObjColumn col;
  col.draw = Draw_ScrollBar;
  col.init = Init_ScrollBar;
  // The bar's rectangle comes from its configuration and does not move, so the previous rectangle
  // is the same one.
  col.getRect = col.getPrevRect = GetRect_ScrollBar;
  col.notify = Notify_ScrollBar;
  col.getTouchRect = GetTouchRect_ScrollBar;
  col.touchDown = TouchDown_ScrollBar;
  col.touchUp = TouchUp_ScrollBar;
  col.touchMove = TouchMove_ScrollBar;
  col.touchRepeat = TouchRepeat_ScrollBar;
  col.configSize = SCROLL_BAR_CONFIG_SIZE;
  col.stateSize = sizeof(ScrollBarState);
  RegisterObjColumn(OBJ_SCROLL_BAR, col);
}
