/*
 * Draws a circle, a rectangle and a line whose position, size, colour or line style follow device
 * values. The three work alike: Init loads the configured look, then each data event passes
 * through TakeBlock and DecodeDynValues, and Notify hands the values out in a fixed order to the
 * switched-on properties and returns how much to repaint. Draw shows nothing before the first
 * block or while the object is hidden, but data that arrives while it is hidden is still taken in.
 * Coordinates in the state exclude the screen origin, which Draw adds.
 */
#include <algorithm>
#include <cstring>

#include "engine/core/engine_state.h"
#include "engine/core/obj_dispatch.h"
#include "engine/objects/basic_shapes.h"
#include "engine/objects/dyn_objects.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/data_types.h"
#include "engine/text/frame_gq.h"
#include "project_records.h"

const uint16_t LineWidthCodes[4] = {1, 3, 5, 7};

namespace {

using namespace framegq;

template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

PanelRect CfgRect(const uint8_t* cfg, size_t off) {
  return {Get<int32_t>(cfg, off), Get<int32_t>(cfg, off + 4), Get<int32_t>(cfg, off + 8), Get<int32_t>(cfg, off + 12)};
}

// The panel model's screen width.
int32_t PanelWidth() {
  // Without a model record the width reads as 0, and a distance of 10 from the right then gives
  // the right edge -11.
  const auto* mi = reinterpret_cast<const uint8_t*>(PtrTable.slot[PPT_MODEL_INFO]);
  return mi ? Get<int32_t>(mi, kq3::mi::kWidth) : 0;
}

// Step 1 of every data event: REDRAW_NONE (false) for a block equal to the last one. The copy
// stops at the state's field; a longer block cannot be compared and counts as changed.
bool TakeBlock(uint8_t* firstPending, uint8_t* last, size_t room, const void* data, uint32_t len) {
  const bool fits = len <= room;
  // The flag is needed because lastData starts as zeros: without it a first block of zeros would
  // pass for a repeat, and the object would stay unseen until a value changed.
  if (*firstPending) {
    *firstPending = 0;
  } else if (fits && std::memcmp(data, last, len) == 0) {
    return false;
  }
  std::memcpy(last, data, std::min<size_t>(len, room));
  return true;
}

int32_t OnVisibility(uint16_t index, uint32_t event, const void* data, uint32_t len, uint8_t* visible,
                     PanelRect* rect, PanelRect* prevRect) {
  const int32_t r = VisibilityEvent(index, event, data, len, visible);
  if (r == REDRAW_HIDDEN) *prevRect = *rect;
  return r;
}

void Origin(int32_t* x, int32_t* y) { GetScrOrigin(x, y); }

// Device values reach the edges: sums are taken wide and wrap as the panel's 32-bit words do.
int32_t W32(int64_t v) { return int32_t(v); }

// ---- Circle ---------------------------------------------------------------------------------------------
constexpr size_t kCirCentre = 20, kCirOutline = 32, kCirFill = 34, kCirBk = 36, kCirType = 38, kCirByCentre = 39,
                 kCirByRadius = 40, kCirByColour = 41, kCirFilled = 42, kCirOutlined = 43, kCirPattern = 44,
                 kCirVis = 48;

DynCircleState* Cir(uint8_t* s) { return reinterpret_cast<DynCircleState*>(s); }

void Init_DynamicCircle(const uint8_t* cfg, uint8_t* state) {
  DynCircleState* s = Cir(state);
  s->firstPending = 1;
  s->visible = InitVisibility(Get<uint16_t>(cfg, kCirVis));
  s->fillColour = Get<uint16_t>(cfg, kCirFill);
  std::memset(s->lastData, 0, sizeof s->lastData);
  s->cx = Get<int32_t>(cfg, kCirCentre);
  s->cy = Get<int32_t>(cfg, kCirCentre + 4);
  s->radius = Get<int32_t>(cfg, kCirCentre + 8);
  // The rectangle comes from the record as it stands; it is first worked out from centre and
  // radius when a block carries one of them.
  s->rect = s->prevRect = CfgRect(cfg, 4);
}

int32_t Notify_DynamicCircle(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  DynCircleState* s = Cir(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return OnVisibility(Get<uint16_t>(cfg, kCirVis), event, data, len, &s->visible, &s->rect, &s->prevRect);
  if (code != EV_DATA || !data) return REDRAW_NONE;
  if (!TakeBlock(&s->firstPending, s->lastData, sizeof s->lastData, data, len)) return REDRAW_NONE;
  int32_t v[4];
  DecodeDynValues(data, len, cfg[kCirType], v, 4);
  const bool centre = cfg[kCirByCentre] != 0, radius = cfg[kCirByRadius] != 0, colour = cfg[kCirByColour] != 0;
  uint32_t k = 0;
  // A property that is switched off takes no place in the block. With radius and colour only, v[0]
  // is the radius and v[1] the colour; with all on, x, y, radius and colour fill v exactly. A
  // value the block does not hold arrives as 0 and is used as such.
  if (centre) s->cx = v[k++], s->cy = v[k++];
  if (radius) s->radius = v[k++];
  if (colour) s->fillColour = uint16_t(v[k++]);
  if (!centre && !radius) return colour ? REDRAW_VALUE : REDRAW_NONE;
  s->prevRect = s->rect;
  const int64_t x = s->cx, y = s->cy, rad = s->radius;
  // Both edges belong to the circle: centre (100, 80) with radius 20 gives 80, 60, 120, 100, which
  // is 41 pixels each way.
  s->rect = {W32(x - rad), W32(y - rad), W32(x + rad), W32(y + rad)};
  return REDRAW_AREA;
}

// Outline and fill attributes of the circle and the rectangle: the drawing flags 1 | 2.
int32_t ShapeAttributes(const uint8_t* cfg, size_t outline, size_t bk, size_t outlined, size_t filled,
                        size_t pattern, uint16_t fillColour) {
  // The result is 1 for outline, 2 for fill, 3 for both. The fill colour comes from the state, as
  // a device value may have replaced the configured one. The line style is set each time because a
  // dynamic line sets its own through the same call.
  int32_t flags = 0;
  if (cfg[outlined]) {
    SetColor(Get<uint16_t>(cfg, outline));
    SetLineStyle(LineStyleTable(0), 1);
    flags |= 1;
  }
  if (cfg[filled]) {
    SetBkColor(Get<uint16_t>(cfg, bk));
    SetFillStyle(cfg[pattern], fillColour);
    flags |= 2;
  }
  return flags;
}

void Draw_DynamicCircle(const uint8_t* cfg, uint8_t* state, uint32_t) {
  const DynCircleState* s = Cir(state);
  if (!s->visible || s->firstPending) return;
  const int32_t f = ShapeAttributes(cfg, kCirOutline, kCirBk, kCirOutlined, kCirFilled, kCirPattern, s->fillColour);
  int32_t ox, oy;
  Origin(&ox, &oy);
  Call<void (*)(int32_t, int32_t, int32_t, int32_t)>(Engine.gqDrawCircle, W32(int64_t(s->cx) + ox),
                                                    W32(int64_t(s->cy) + oy), s->radius, f);
}

const PanelRect* Rect_DynamicCircle(const uint8_t*, uint8_t* state) { return &Cir(state)->rect; }
const PanelRect* PrevRect_DynamicCircle(const uint8_t*, uint8_t* state) { return &Cir(state)->prevRect; }

// ---- Rectangle ------------------------------------------------------------------------------------------
constexpr size_t kRecOutline = 20, kRecFill = 22, kRecBk = 24, kRecType = 26, kRecByPos = 27, kRecBySize = 28,
                 kRecByColour = 29, kRecAnchor = 30, kRecFilled = 31, kRecOutlined = 32, kRecPattern = 33,
                 kRecFromRight = 35, kRecVis = 36, kRecDefW = 40, kRecDefH = 44;

DynRectState* Rec(uint8_t* s) { return reinterpret_cast<DynRectState*>(s); }

void Init_DynamicRectangle(const uint8_t* cfg, uint8_t* state) {
  DynRectState* s = Rec(state);
  s->firstPending = 1;
  s->visible = InitVisibility(Get<uint16_t>(cfg, kRecVis));
  s->fillColour = Get<uint16_t>(cfg, kRecFill);
  std::memset(s->lastData, 0, sizeof s->lastData);
  s->rect = s->prevRect = CfgRect(cfg, 4);
  // Here the configured left is a distance from the right edge of the panel. On a 480-pixel panel,
  // left 10 and right 29 become 450 and 469, still 20 pixels wide. The old values are copied first
  // because left is overwritten before right is worked out.
  if (cfg[kRecByPos] && cfg[kRecFromRight] == 1) {
    const int64_t w = PanelWidth(), l = s->rect.left, r = s->rect.right;
    s->rect.left = W32((w - l) - (r - l + 1));
    s->rect.right = W32(w - l - 1);
  }
}

int32_t Notify_DynamicRectangle(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  DynRectState* s = Rec(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return OnVisibility(Get<uint16_t>(cfg, kRecVis), event, data, len, &s->visible, &s->rect, &s->prevRect);
  if (code != EV_DATA || !data) return REDRAW_NONE;
  if (!TakeBlock(&s->firstPending, s->lastData, sizeof s->lastData, data, len)) return REDRAW_NONE;
  int32_t v[5];
  DecodeDynValues(data, len, cfg[kRecType], v, 5);
  const bool pos = cfg[kRecByPos] != 0, size = cfg[kRecBySize] != 0, colour = cfg[kRecByColour] != 0;
  const bool fromRight = cfg[kRecFromRight] == 1;
  const int32_t w = PanelWidth();
  PanelRect& r = s->rect;
  // k ends up behind the geometry values, where the colour is read: v[4] after position and size,
  // v[2] after one of them, v[0] without either.
  uint32_t k = 0;
  if (pos && size) {
    s->prevRect = r;
    r.top = v[1], r.bottom = W32(int64_t(v[1]) + v[3] - 1);
    // On a 480-pixel panel the values 10, 20, 50, 30 measured from the right give right 469, left
    // 420, top 20 and bottom 49. Right must be set first, since left is derived from it.
    if (fromRight) {
      r.right = W32(int64_t(w) - v[0] - 1), r.left = W32(int64_t(r.right) - v[2] + 1);
    } else {
      r.left = v[0], r.right = W32(int64_t(v[0]) + v[2] - 1);
    }
    k = 4;
  } else if (pos) {
    // The configured size is added as it stands (no - 1), as the project's designer expects.
    const int32_t dw = Get<int32_t>(cfg, kRecDefW), dh = Get<int32_t>(cfg, kRecDefH);
    s->prevRect = r;
    r.top = v[1], r.bottom = W32(int64_t(v[1]) + dh);
    if (fromRight) {
      r.right = W32(int64_t(w) - v[0] - 1), r.left = W32(int64_t(r.right) - dw);
    } else {
      r.left = v[0], r.right = W32(int64_t(v[0]) + dw);
    }
    k = 2;
  } else if (size) {
    const int32_t sw = v[0], sh = v[1];
    // The anchor is the corner that stays: 0 top left, 1 top right, 2 bottom left, 3 and above
    // bottom right. With anchor 1, right edge 199 and width 40, the left edge moves to 160.
    const uint8_t anchor = std::min<uint8_t>(cfg[kRecAnchor], 3);
    // Only the edges about to move are saved. The other two do not change in this mode, so
    // prevRect has matched them since Init.
    PanelRect& p = s->prevRect;
    if (anchor == 0 || anchor == 2) p.right = r.right, r.right = W32(int64_t(r.left) + sw - 1);
    if (anchor == 1 || anchor == 3) p.left = r.left, r.left = W32(int64_t(r.right) - sw + 1);
    if (anchor == 0 || anchor == 1) p.bottom = r.bottom, r.bottom = W32(int64_t(r.top) + sh - 1);
    if (anchor == 2 || anchor == 3) p.top = r.top, r.top = W32(int64_t(r.bottom) - sh + 1);
    k = 2;
  }
  if (colour) s->fillColour = uint16_t(v[k]);
  if (pos || size) return REDRAW_AREA;
  return colour ? REDRAW_VALUE : REDRAW_NONE;
}

void Draw_DynamicRectangle(const uint8_t* cfg, uint8_t* state, uint32_t) {
  const DynRectState* s = Rec(state);
  if (!s->visible || s->firstPending) return;
  const int32_t f = ShapeAttributes(cfg, kRecOutline, kRecBk, kRecOutlined, kRecFilled, kRecPattern, s->fillColour);
  int32_t ox, oy;
  Origin(&ox, &oy);
  const PanelRect& r = s->rect;
  DrawRect(W32(int64_t(r.left) + ox), W32(int64_t(r.top) + oy), W32(int64_t(r.right) + ox), W32(int64_t(r.bottom) + oy),
           f);
}

const PanelRect* Rect_DynamicRectangle(const uint8_t*, uint8_t* state) { return &Rec(state)->rect; }
const PanelRect* PrevRect_DynamicRectangle(const uint8_t*, uint8_t* state) { return &Rec(state)->prevRect; }

// ---- Line -----------------------------------------------------------------------------------------------
constexpr size_t kLinColour = 20, kLinType = 22, kLinByPoints = 23, kLinByStyle = 24, kLinByColour = 25,
                 kLinStyle = 26, kLinVis = 28, kLinWidth = 30;

DynLineState* Lin(uint8_t* s) { return reinterpret_cast<DynLineState*>(s); }

// The box of (l, t)-(r, b) grown by half the width when the width is above 1.
PanelRect Grown(int32_t l, int32_t t, int32_t r, int32_t b, uint16_t width) {
  // A wide line reaches beyond its end points: width 5 adds 2 pixels on each side, width 7 adds 3,
  // and widths 0 and 1 add none.
  const int64_t g = width > 1 ? width / 2 : 0;
  return {W32(l - g), W32(t - g), W32(r + g), W32(b + g)};
}

void Init_DynamicLine(const uint8_t* cfg, uint8_t* state) {
  DynLineState* s = Lin(state);
  s->firstPending = 1;
  s->visible = InitVisibility(Get<uint16_t>(cfg, kLinVis));
  s->colour = Get<uint16_t>(cfg, kLinColour);
  s->style = Get<uint16_t>(cfg, kLinStyle);
  s->width = Get<uint16_t>(cfg, kLinWidth);
  std::memset(s->lastData, 0, sizeof s->lastData);
  // With points from the device there is no line yet, so the rectangle stays empty until the first
  // block; otherwise the corners of the configured rectangle are the end points.
  if (cfg[kLinByPoints]) {
    s->x1 = s->y1 = s->x2 = s->y2 = EMPTY_RECT_COORD;
    s->rect = EMPTY_RECT;
  } else {
    const PanelRect c = CfgRect(cfg, 4);
    s->x1 = c.left, s->y1 = c.top, s->x2 = c.right, s->y2 = c.bottom;
    s->rect = Grown(c.left, c.top, c.right, c.bottom, s->width);
  }
  s->prevRect = EMPTY_RECT;
}

int32_t Notify_DynamicLine(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  DynLineState* s = Lin(state);
  const uint32_t code = event & 0x7FFF;
  if (code == EV_VISIBILITY_DATA || code == EV_USER_LEVEL)
    return OnVisibility(Get<uint16_t>(cfg, kLinVis), event, data, len, &s->visible, &s->rect, &s->prevRect);
  if (code != EV_DATA || !data) return REDRAW_NONE;
  if (!TakeBlock(&s->firstPending, s->lastData, sizeof s->lastData, data, len)) return REDRAW_NONE;
  int32_t v[6];
  DecodeDynValues(data, len, cfg[kLinType], v, 6);
  const bool points = cfg[kLinByPoints] != 0, colour = cfg[kLinByColour] != 0, style = cfg[kLinByStyle] != 0;
  s->prevRect = s->rect;
  uint32_t k = 0;
  // The order is points, colour, style, with switched-off ones left out: with all three on, v[4]
  // is the colour and v[5] the style.
  if (points) s->x1 = v[0], s->y1 = v[1], s->x2 = v[2], s->y2 = v[3], k = 4;
  if (colour) s->colour = uint16_t(v[k++]);
  if (style) {
    const uint16_t c = uint16_t(v[k]);
    // Codes 0 to 3 select a width with line style 0; higher ones select a style with width 1. Code
    // 2 gives style 0 and width 5, code 5 gives style 2 and width 1.
    s->style = c < 4 ? 0 : uint16_t(c - 3);
    s->width = c < 4 ? LineWidthCodes[c] : 1;
  }
  // Worked out after the style, as a new width changes the margin. Device points may come in
  // either order, so they are sorted: (90, 10) to (20, 60) with width 5 gives 18, 8, 92, 62.
  s->rect = Grown(std::min(s->x1, s->x2), std::min(s->y1, s->y2), std::max(s->x1, s->x2), std::max(s->y1, s->y2),
                  s->width);
  if (points || style) return REDRAW_AREA;
  return colour ? REDRAW_VALUE : REDRAW_NONE;
}

void Draw_DynamicLine(const uint8_t*, uint8_t* state, uint32_t) {
  const DynLineState* s = Lin(state);
  if (!s->visible || s->firstPending) return;
  int32_t ox, oy;
  Origin(&ox, &oy);
  SetLineStyle(LineStyleTable(s->style), s->width);
  SetColor(s->colour);
  // Uses the stored end points, not the rectangle, which is sorted and grown and no longer shows
  // which diagonal the line follows.
  Line(W32(int64_t(s->x1) + ox), W32(int64_t(s->y1) + oy), W32(int64_t(s->x2) + ox), W32(int64_t(s->y2) + oy));
}

const PanelRect* Rect_DynamicLine(const uint8_t*, uint8_t* state) { return &Lin(state)->rect; }
const PanelRect* PrevRect_DynamicLine(const uint8_t*, uint8_t* state) { return &Lin(state)->prevRect; }

}  // namespace

uint32_t DecodeDynValues(const void* data, uint32_t len, uint8_t dataType, int32_t* out, uint32_t count) {
  if (dataType > DT_BCD32) dataType = DT_UINT16;
  const bool wide = dataType == DT_UINT32 || dataType == DT_INT32 || dataType == DT_BCD32;
  const size_t unit = wide ? 4 : 2;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t held = 0;
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = 0;
    // Goes on after the block ends so that the remaining outputs are zeroed. Six bytes of a 32-bit
    // type hold one whole value: the second would need 8 and becomes 0. A null block yields zeros
    // throughout and returns 0.
    if (!p || (i + 1) * unit > len) continue;
    ++held;
    const uint32_t raw = wide ? Get<uint32_t>(p, i * unit) : Get<uint16_t>(p, i * unit);
    switch (dataType) {
      // The cast to 16 bits carries the sign over: raw 0xFFFF becomes -1 here and 65535 as an
      // unsigned type.
      case DT_INT16: out[i] = int16_t(raw); break;
      case DT_BCD16: out[i] = int32_t(Bcd16ToBin(uint16_t(raw))); break;
      case DT_BCD32: out[i] = int32_t(Bcd32ToBin(raw)); break;
      default: out[i] = int32_t(raw); break;
    }
  }
  return held;
}

// No column sets tick, as the shapes change on events alone.
void RegisterDynShapes() {
  ObjColumn c;
  c.draw = Draw_DynamicCircle;
  c.init = Init_DynamicCircle;
  c.notify = Notify_DynamicCircle;
  c.getRect = Rect_DynamicCircle;
  c.getPrevRect = PrevRect_DynamicCircle;
  c.configSize = DYN_CIRCLE_CONFIG_SIZE;
  c.stateSize = sizeof(DynCircleState);
  RegisterObjColumn(OBJ_DYNAMIC_CIRCLE, c);
  ObjColumn r;
  r.draw = Draw_DynamicRectangle;
  r.init = Init_DynamicRectangle;
  r.notify = Notify_DynamicRectangle;
  r.getRect = Rect_DynamicRectangle;
  r.getPrevRect = PrevRect_DynamicRectangle;
  r.configSize = DYN_RECT_CONFIG_SIZE;
  r.stateSize = sizeof(DynRectState);
  RegisterObjColumn(OBJ_DYNAMIC_RECTANGLE, r);
  ObjColumn l;
  l.draw = Draw_DynamicLine;
  l.init = Init_DynamicLine;
  l.notify = Notify_DynamicLine;
  l.getRect = Rect_DynamicLine;
  l.getPrevRect = PrevRect_DynamicLine;
  l.configSize = DYN_LINE_CONFIG_SIZE;
  l.stateSize = sizeof(DynLineState);
  RegisterObjColumn(OBJ_DYNAMIC_LINE, l);
}
