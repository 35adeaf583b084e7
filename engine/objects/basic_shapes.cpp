/*
 * Draws a screen's shapes from packed configuration bytes and keeps a small run-time state for
 * those that blink, change colour or hide. Types 1-6 share one init, one notify and one tick, and
 * a ShapeFields row tells these where a type keeps its control bytes. Init sets the state, notify
 * and tick change it and return a redraw code, and the draw function reads it to decide whether to
 * draw and with which colour set. Arc, pie and frame use no state. Colour, line style and fill are
 * settings that stay in force between drawing calls, so they must be set before the primitive that
 * uses them.
 */
#include "engine/objects/basic_shapes.h"

#include <algorithm>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/os_layer.h"
#include "engine/core/start_screen.h"
#include "engine/logging/alarm_notify.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/frame_gq.h"
#include "engine/text/obj_frame.h"

// The current alarm's text in an alarm-text box (the alarm display).
void DrawCurAlarmText(uint16_t lang, const int32_t rect[4], uint16_t colour);

namespace {

using namespace framegq;

constexpr uint16_t kLineStyles[16] = {0xFFFF, 0xEEEE, 0xCCCC, 0xAAAA, 0x8888, 0xFEFE, 0xFCFC, 0xF8F8,
                                      0xF0F0, 0xFFF0, 0xFF00, 0xFAFA, 0xFDBF, 0,      0,      0};

// The copy makes a read at an unaligned offset valid. Nothing checks the range: the caller must
// know that the bytes lie inside the record.
uint16_t U16(const uint8_t* p, size_t off) {
  uint16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
// Signed, so coordinates left of or above the origin survive: bytes FF FF read as -1, where U16
// would give 65535.
int16_t I16(const uint8_t* p, size_t off) {
  int16_t v;
  std::memcpy(&v, p + off, 2);
  return v;
}
int32_t I32(const uint8_t* p, size_t off) {
  int32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
uint32_t U32(const uint8_t* p, size_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}

struct Box {
  int32_t l, t, r, b;
};
// The origin as a box without extent; callers use only l and t as the offsets to add.
Box Origin() {
  int32_t x, y;
  GetScrOrigin(&x, &y);
  return {x, y, x, y};
}
// The configuration's rectangle at `off`, moved by the screen origin.
Box RectAt(const uint8_t* cfg, size_t off) {
  const Box o = Origin();
  return {I32(cfg, off) + o.l, I32(cfg, off + 4) + o.t, I32(cfg, off + 8) + o.l, I32(cfg, off + 12) + o.t};
}

// The state arrives as raw bytes; the stateSize given in RegisterBasicShapes is what makes room
// for a whole ShapeState.
ShapeState* St(uint8_t* state) { return reinterpret_cast<ShapeState*>(state); }

void ApplyFill(const ShapeFillRec& f) {
  SetBkColor(f.background);
  SetFillStyle(f.pattern, f.patternColour);
}

// How many 4-byte points of `wanted` lie inside the record from `at` on.
uint32_t PointsInside(const uint8_t* cfg, size_t at, uint64_t wanted) {
  const size_t room = ObjConfigRoom(cfg);
  // Without this test the unsigned subtraction below would wrap to a huge count. With room 100 and
  // at 36, 64 bytes are left, so at most 16 points pass; a trailing part of a point is dropped.
  if (room <= at) return 0;
  return uint32_t(std::min<uint64_t>(wanted, (room - at) / 4));
}

// Screen-relative points of a record, moved by the origin into `out`.
void MovePoints(const uint8_t* src, uint32_t n, int16_t* out) {
  // `out` must hold 2 * n values. The sum is narrowed to 16 bits because the polygon primitive
  // takes 16-bit points.
  const Box o = Origin();
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = int16_t(I16(src, 4 * i) + o.l);
    out[2 * i + 1] = int16_t(I16(src, 4 * i + 2) + o.t);
  }
}

// A shape that changes colour by a bit stays undrawn until its first data arrives, so it never
// shows in a colour set that was not yet decided.
bool Drawable(const uint8_t* state) {
  const ShapeState* s = reinterpret_cast<const ShapeState*>(state);
  return s->visible == 1 && s->firstPending == 0;
}

// ---- Shared rows of types 1-6 --------------------------------------------------------------------------
struct ShapeFields {
  // Byte offsets into a type's configuration: mode, bitKind and bitNumber are single bytes, cond
  // is a 16-bit word.
  size_t mode, cond, bitKind, bitNumber;
};
constexpr ShapeFields kLine{25, 26, 36, 37}, kPolyline{25, 26, 32, 33}, kRectangle{49, 44, 50, 51},
    kCircle{50, 46, 51, 52}, kEllipse{26, 28, 27, 30}, kPolygon{42, 40, 43, 46};

// Mode 2 picks the colour set by a bit and waits for the first delivery; mode 1 blinks from the
// start; in other modes the shape stands still until its bit is set. A visibility condition of 0
// means visible at once, any other value hides the shape until a visibility event shows it. The
// screen pointer is left to Init_Rectangle.
void InitShape(const uint8_t* cfg, uint8_t* state, const ShapeFields& f) {
  ShapeState* s = St(state);
  const uint8_t mode = cfg[f.mode];
  s->colourSet = 0;
  s->firstPending = mode == 2 ? 1 : 0;
  s->blinking = mode == 1 ? 1 : 0;
  s->visible = U16(cfg, f.cond) == 0 ? 1 : 0;
}

// Data events feed the bit that steers colour or blinking, visibility events go to
// VisibilityEvent, which gets the address of the visible flag. The return value asks for a redraw
// only when something that shows has changed.
int32_t NotifyShape(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len,
                    const ShapeFields& f) {
  ShapeState* s = St(state);
  if (event == EV_DATA) {
    if (!data) return REDRAW_NONE;
    // The bit test reads up to four bytes: a shorter delivery reads zeros beyond it.
    uint8_t v[4] = {};
    std::memcpy(v, data, std::min<uint32_t>(len, sizeof v));
    const uint8_t bit = TestBitCond(cfg[f.bitKind], cfg[f.bitNumber], v) ? 1 : 0;
    if (cfg[f.mode] == 2) {
      // The first delivery must ask for a redraw even when the bit is 0 and colourSet stays 0,
      // because Drawable has kept the shape off the screen until now.
      if (s->firstPending) {
        s->colourSet = bit;
        s->firstPending = 0;
        return REDRAW_VALUE;
      }
      if (s->colourSet == bit) return REDRAW_NONE;
      s->colourSet = bit;
      return REDRAW_VALUE;
    }
    // Only the change from still to blinking is reported; the colour itself changes at the next
    // blink tick. A shape of mode 1 already blinks, so a set bit changes nothing and a clear bit
    // stops it.
    if (bit && !s->blinking) {
      s->blinking = 1;
      return REDRAW_VALUE;
    }
    if (!bit && s->blinking) {
      s->blinking = 0;
      // Blinking may stop while the second colour set is showing; going back to set 0 keeps the
      // shape from freezing in it.
      s->colourSet = 0;
      return REDRAW_VALUE;
    }
    return REDRAW_NONE;
  }
  if (event == EV_VISIBILITY_DATA) return VisibilityEvent(U16(cfg, f.cond), event, data, len, &s->visible);
  return REDRAW_NONE;
}

// Blinking alternates the colour set: the off phase shows set 0, the on phase set 1, and off wins
// if both flags come together. Shapes of mode 2 never have blinking set, so ticks leave their
// colour to the bit.
int32_t TickShape(uint8_t* state, uint32_t flags) {
  ShapeState* s = St(state);
  if (!s->blinking) return REDRAW_NONE;
  if (flags & TICK_BLINK_OFF) {
    s->colourSet = 0;
    return REDRAW_VALUE;
  }
  if (flags & TICK_BLINK_ON) {
    s->colourSet = 1;
    return REDRAW_VALUE;
  }
  return REDRAW_NONE;
}

// ---- Line and polyline ---------------------------------------------------------------------------------
constexpr uint8_t kStartMarker = 64, kEndMarker = 32;

// The two marker records lie one behind the other, the end marker's place being fixed even when
// there is no start marker. For a line starting at 40 they are at 40 and 60 and end at 80, the
// line's configuration size.
void LineMarkers(const uint8_t* cfg, size_t start, uint16_t colour) {
  if (cfg[24] & kStartMarker) DrawLineMarker(cfg + start, colour);
  if (cfg[24] & kEndMarker) DrawLineMarker(cfg + start + LINE_MARKER_SIZE, colour);
}

// ---- Rectangle -----------------------------------------------------------------------------------------
constexpr uint8_t kOutline = 1, kFilled = 2, kAlarmText = 4, kCornerMask = 0xC0, kRounded = 64, kChamfered = 128;
// Values of byte 47, the source of an alarm-text box; with any other value AlarmTextBox draws
// nothing.
constexpr uint8_t kAlarmBySysReg = 1, kAlarmCurrent = 9;

// The inside of a dashed or bevelled border: plain pattern 0 by a solid clear, else the fill.
void FillInside(int32_t l, int32_t t, int32_t r, int32_t b, const ShapeFillRec& f) {
  if (f.pattern == 0) {
    ClearRect(l, t, r, b, f.background);
    return;
  }
  ApplyFill(f);
  DrawRect(l, t, r, b, 2);
}

// Colour a paints the left and top bands, bc the bottom and right ones; w must be at least 1.
// Edges are inclusive, hence d = w - 1. The top-right and bottom-left corners are then repainted
// pixel by pixel: with r = 100, t = 10 and w = 3, row 10 has bc only at x 100, row 11 from 99 and
// row 12 from 98.
void DrawBevel(const Box& x, int32_t w, uint16_t a, uint16_t bc) {
  const int32_t l = x.l, t = x.t, r = x.r, b = x.b, d = w - 1;
  ClearRect(l, t, l + d, b - d, a);
  ClearRect(l + d + 1, t, r - d, t + d, a);
  ClearRect(l + d, b - d, r, b, bc);
  ClearRect(r - d, t + d, r, b - d - 1, bc);
  // Where a light band meets a dark one the diagonal through the corner's vertices divides them.
  for (int32_t y = t; y <= t + d; ++y)
    for (int32_t px = r - d; px <= r; ++px) Pixel(px, y, px + y >= r + t ? bc : a);
  for (int32_t y = b - d; y <= b; ++y)
    for (int32_t px = l; px <= l + d; ++px) Pixel(px, y, px + y >= l + b ? bc : a);
}

void AlarmTextBox(const uint8_t* cfg, const ShapeState* s, const Box& x, uint16_t colour) {
  const int32_t rect[4] = {x.l, x.t, x.r, x.b};
  const uint16_t lang = ClampLanguageIndex();
  if (cfg[47] == kAlarmBySysReg) {
    const uint16_t number = s->screen ? s->screen->number : 0;
    // The screen number selects the text: 8021 gives 0 and 8100 gives 79, while above 8100 the
    // base moves up by 100, so 8121 gives 0 again. A missing screen record counts as number 0.
    DrawAlarmTextBySysReg(lang, rect, colour, number <= 8100 ? int(number) - 8021 : int(number) - 8121);
  } else if (cfg[47] == kAlarmCurrent) {
    DrawCurAlarmText(lang, rect, colour);
  }
}

// The four border bands of the rounded and chamfered forms.
void CornerBands(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t c, uint16_t a) {
  // Each band stops c short of the corners, which the caller fills with arcs, quads or triangles.
  // With l = 0, r = 100, t = 0, c = 10 and w = 3 the top band covers x 10 to 90 and y 0 to 2.
  ClearRect(l + c, t, r - c, t + w - 1, a);
  ClearRect(l, t + c, l + w - 1, b - c, a);
  ClearRect(r - w + 1, t + c, r, b - c, a);
  ClearRect(l + c, b - w + 1, r - c, b, a);
}

// Corner boxes of side 2c with their quarter: top-left, top-right, bottom-left, bottom-right.
struct Quarter {
  // The box bounds the whole circle, of which only the part between the two angles is drawn.
  // Angles are in degrees, 0 pointing right and 90 up.
  Box box;
  int32_t from, to;
};
// `grow` widens each box by that many pixels on all sides and so keeps its centre. With l = t = 0,
// c = 10 and no growth the first box is 0, 0, 20, 20. The last quarter ends at 0, which stands for
// the full turn.
void Quarters(int32_t l, int32_t t, int32_t r, int32_t b, int32_t c, int32_t grow, Quarter q[4]) {
  const int32_t s = 2 * c;
  q[0] = {{l - grow, t - grow, l + s + grow, t + s + grow}, 90, 180};
  q[1] = {{r - s - grow, t - grow, r + grow, t + s + grow}, 0, 90};
  q[2] = {{l - grow, b - s - grow, l + s + grow, b + grow}, 180, 270};
  q[3] = {{r - s - grow, b - s - grow, r + grow, b + grow}, 270, 0};
}

// Filled only, without an outline, in whatever fill is current, so the caller sets the fill first.
void Triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int16_t p[6] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
  Poly(p, 3, 2);
}
// The corners must be given in order around the shape, otherwise its sides would cross. The
// current fill applies as in Triangle.
void Quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  const int16_t p[8] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1),
                        int16_t(x2), int16_t(y2), int16_t(x3), int16_t(y3)};
  Poly(p, 4, 2);
}

// ---- Methods -------------------------------------------------------------------------------------------
void Init_Line(const uint8_t* cfg, uint8_t* state) { InitShape(cfg, state, kLine); }
void Init_Polyline(const uint8_t* cfg, uint8_t* state) { InitShape(cfg, state, kPolyline); }
void Init_Rectangle(const uint8_t* cfg, uint8_t* state) {
  InitShape(cfg, state, kRectangle);
  // Kept from init because AlarmTextBox needs the screen's number when the rectangle is drawn
  // later.
  St(state)->screen = GetCurScrRec();
}
void Init_Circle(const uint8_t* cfg, uint8_t* state) { InitShape(cfg, state, kCircle); }
void Init_Ellipse(const uint8_t* cfg, uint8_t* state) { InitShape(cfg, state, kEllipse); }
void Init_Polygon(const uint8_t* cfg, uint8_t* state) { InitShape(cfg, state, kPolygon); }

int32_t Notify_Line(const uint8_t* c, uint8_t* s, uint32_t e, const void* d, uint32_t n) { return NotifyShape(c, s, e, d, n, kLine); }
int32_t Notify_Polyline(const uint8_t* c, uint8_t* s, uint32_t e, const void* d, uint32_t n) {
  return NotifyShape(c, s, e, d, n, kPolyline);
}
int32_t Notify_Rectangle(const uint8_t* c, uint8_t* s, uint32_t e, const void* d, uint32_t n) {
  return NotifyShape(c, s, e, d, n, kRectangle);
}
int32_t Notify_Circle(const uint8_t* c, uint8_t* s, uint32_t e, const void* d, uint32_t n) {
  return NotifyShape(c, s, e, d, n, kCircle);
}
int32_t Notify_Ellipse(const uint8_t* c, uint8_t* s, uint32_t e, const void* d, uint32_t n) {
  return NotifyShape(c, s, e, d, n, kEllipse);
}
int32_t Notify_Polygon(const uint8_t* c, uint8_t* s, uint32_t e, const void* d, uint32_t n) {
  return NotifyShape(c, s, e, d, n, kPolygon);
}

int32_t Tick_Shape(const uint8_t*, uint8_t* state, uint32_t flags) { return TickShape(state, flags); }
// The one-second flag is answered first: an alarm-text box is redrawn to refresh its text, and
// blinking is left to calls without that flag.
int32_t Tick_Rectangle(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  if (flags & TICK_1S) return (cfg[2] & kAlarmText) ? REDRAW_VALUE : REDRAW_NONE;
  return TickShape(state, flags);
}

// Returns a pointer straight into the configuration, so it is valid only as long as that is. The
// rectangle there is relative to the screen; the origin is not added.
template <size_t Off>
const PanelRect* RectRow(const uint8_t* cfg, uint8_t*) {
  return reinterpret_cast<const PanelRect*>(cfg + Off);
}

}  // namespace

uint16_t LineStyleTable(uint32_t style) { return style < 16 ? kLineStyles[style] : 0; }

// Pattern at byte 0, background at 2, pattern colour at 4; the other bytes of the eight are not
// read.
ShapeFillRec ReadShapeFillRec(const uint8_t* rec) { return {rec[0], U16(rec, 2), U16(rec, 4)}; }

void DrawLineMarker(const uint8_t* m, uint16_t colour) {
  const uint8_t kind = m[0];
  // Four points of 4 bytes behind the 4-byte head fill the 20-byte record exactly, and p has room
  // for no more.
  const uint32_t n = std::min<uint32_t>(U16(m, 2), 4);
  SetColor(colour);
  SetLineStyle(0xFFFF, 1);
  int16_t p[8];
  MovePoints(m + 4, n, p);
  int32_t mode = 1;
  // Only the closed kinds can be filled; mode 3 then means outline and fill, both in the line's
  // colour.
  if (m[1] && (kind == 4 || kind == 6)) {
    SetBkColor(colour);
    SetFillStyle(0, colour);
    mode = 3;
  }
  switch (kind) {
    case 2:
      for (uint32_t i = 1; i < n; ++i) Line(p[2 * i - 2], p[2 * i - 1], p[2 * i], p[2 * i + 1]);
      break;
    case 4: {
      // The centre is read again on its own because the count may be 0, which would leave p unset.
      // The radius lies in bytes 8-9, right behind the centre.
      MovePoints(m + 4, 1, p);
      Call<void (*)(int32_t, int32_t, int32_t, int32_t)>(Engine.gqDrawCircle, int32_t(p[0]), int32_t(p[1]),
                                                         int32_t(I16(m, 8)), mode);
      break;
    }
    case 6:
      if (n) Poly(p, int32_t(n), mode);
      break;
    default: break;
  }
}

// Three rectangles cover all but the corner squares, and four pie slices fill those. For rows 0 to
// 60 and c = 10 the rectangles take rows 0-9, 10-50 and 51-60, so no row is painted twice. The
// caller sets the fill. `grown` makes the slices one pixel larger so that no gap shows against a
// border.
void FillRoundedRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t c, bool grown) {
  DrawRect(l + c, t, r - c, t + c - 1, 2);
  DrawRect(l, t + c, r, b - c, 2);
  DrawRect(l + c, b - c + 1, r - c, b, 2);
  Quarter q[4];
  Quarters(l, t, r, b, c, grown ? 1 : 0, q);
  for (const Quarter& k : q) PieSlice(k.box.l, k.box.t, k.box.r, k.box.b, k.from, k.to, 2);
}

// The straight bands come first, then the inside, then the border's corners, which go over the
// edge of the grown fill.
void DrawRoundedRectangle(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t c, bool outline, bool fill,
                          uint16_t a, const ShapeFillRec& f) {
  if (outline) CornerBands(l, t, r, b, w, c, a);
  Quarter q[4];
  Quarters(l, t, r, b, c, 0, q);
  if (fill) {
    ApplyFill(f);
    // The inside keeps round corners only while the radius exceeds the border: w = 3 and c = 10
    // leave a radius of 7, whereas w = 10 and c = 10 leave a square inside.
    if (c > w)
      FillRoundedRect(l + w, t + w, r - w, b - w, c - w, outline);
    else
      DrawRect(l + w, t + w, r - w, b - w, 2);
  }
  if (!outline) return;
  if (w == 1) {
    SetColor(a);
    SetLineStyle(0xFFFF, 1);
    for (const Quarter& k : q) Arc(k.box.l, k.box.t, k.box.r, k.box.b, k.from, k.to);
    return;
  }
  // Pattern 0 paints in the background colour, so the border colour goes there and the pattern
  // colour does not matter.
  SetBkColor(a);
  SetFillStyle(0, 0);
  // A border thinner than the radius needs a ring in each corner, here between radii c - w + 1 and
  // c + 1, which is 8 and 11 for w = 3 and c = 10. Otherwise the border covers the whole quarter
  // and filled slices do.
  if (c > w) {
    const int16_t centres[8] = {int16_t(r - c), int16_t(t + c + 1), int16_t(l + c + 1), int16_t(t + c + 1),
                                int16_t(l + c + 1), int16_t(b - c), int16_t(r - c), int16_t(b - c)};
    DrawRoundRect(centres, c - w + 1, c + 1);
  } else {
    for (const Quarter& k : q) PieSlice(k.box.l, k.box.t, k.box.r, k.box.b, k.from, k.to, 2);
  }
}

void DrawChamferedRectangle(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t c, bool outline, bool fill,
                            uint16_t a, const ShapeFillRec& f) {
  // k is w times the tangent of 22.5 degrees, in whole pixels: the shift of the inner corner
  // points that keeps the border equally wide along a 45-degree cut. For w = 5 it is 2.
  const int32_t k = w * 414 / 1000;
  // The inside has cut corners only while the inner cut, c + k - w, is positive; with c = 10 and w
  // = 5 it is 7. Otherwise the inside is a plain rectangle.
  const bool thin = w < c + k;
  if (fill) {
    ApplyFill(f);
    if (thin) {
      DrawRect(l + c, t + w, r - c, t + c, 2);
      DrawRect(l + w, t + c, r - w, b - c, 2);
      DrawRect(l + c, b - c, r - c, b - w, 2);
      Triangle(l + w, t + c + k, l + c + k, t + w, l + c + k, t + c + k);
      Triangle(r - c - k + 1, t + w, r - w, t + c + k, r - c - k + 1, t + c + k);
      Triangle(r - w, b - c - k + 1, r - c - k + 1, b - w, r - c - k + 1, b - c - k + 1);
      Triangle(l + c + k, b - w, l + w + 1, b - c - k + 1, l + c + k, b - c - k + 1);
    } else {
      DrawRect(l + w, t + w, r - w, b - w, 2);
    }
  }
  // The border follows the fill and sets its own fill colour, so it paints over the edges that the
  // two share.
  if (!outline) return;
  CornerBands(l, t, r, b, w, c, a);
  SetBkColor(a);
  SetFillStyle(0, a);
  if (thin) {
    // Each quad joins the outer cut to the inner one. With l = t = 0, c = 10, w = 5 and k = 2 its
    // points are (10,0), (12,5), (5,12) and (0,10). The shifts by one pixel belong to the right
    // and bottom corners only.
    Quad(l + c, t, l + c + k, t + w, l + w, t + c + k, l, t + c);
    Quad(r - c, t - 1, r + 1, t + c, r - w + 1, t + c + k, r - c - k, t + w - 1);
    Quad(r - w + 1, b - c - k, r + 1, b - c, r - c, b + 1, r - c - k, b - w + 1);
    Quad(l + w, b - c - k, l + c + k + 1, b - w + 1, l + c, b, l, b - c);
  } else {
    // The bands already reach past the cut here, so a triangle with legs of c completes each
    // corner.
    Triangle(l + c, t, l + c, t + c, l, t + c);
    Triangle(r - c, t - 1, r + 1, t + c, r - c + 1, t + c);
    Triangle(r - c + 1, b - c, r + 1, b - c, r - c, b + 1);
    Triangle(l + c, b - c, l + c, b, l, b - c);
  }
}

void Draw_Line(const uint8_t* cfg, uint8_t* state, uint32_t) {
  if (!cfg || !state || !Drawable(state)) return;
  const uint16_t colour = U16(cfg, St(state)->colourSet ? 22 : 20);
  const Box o = Origin();
  SetLineStyle(LineStyleTable(cfg[2]), cfg[3]);
  SetColor(colour);
  Line(I16(cfg, 28) + o.l, I16(cfg, 30) + o.t, I16(cfg, 32) + o.l, I16(cfg, 34) + o.t);
  // The markers set their own solid style of width 1, so the line has to be drawn before them.
  LineMarkers(cfg, 40, colour);
}

void Draw_Polyline(const uint8_t* cfg, uint8_t* state, uint32_t) {
  if (!Drawable(state)) return;
  const uint16_t colour = U16(cfg, St(state)->colourSet ? 22 : 20);
  const bool markers = (cfg[24] & (kStartMarker | kEndMarker)) != 0;
  // Two 20-byte marker records take bytes 36 to 75 if either marker flag is set, which pushes the
  // points back to 76.
  const size_t first = markers ? 76 : 36;
  // DrawLineMarker reads without a bounds check, so both records must be inside before anything is
  // drawn.
  if (markers && ObjConfigRoom(cfg) < 76) return;
  // The count comes from the project unchecked: only the points inside the record are drawn.
  const uint32_t n = PointsInside(cfg, first, U32(cfg, 28));
  SetLineStyle(LineStyleTable(cfg[2]), cfg[3]);
  SetColor(colour);
  const Box o = Origin();
  const uint8_t* p = cfg + first;
  for (uint32_t i = 1; i < n; ++i)
    Line(I16(p, 4 * i - 4) + o.l, I16(p, 4 * i - 2) + o.t, I16(p, 4 * i) + o.l, I16(p, 4 * i + 2) + o.t);
  if (markers) LineMarkers(cfg, 36, colour);
}

// The first form that matches wins: alarm text, rounded or chamfered corners, bevel, no border,
// solid border, dashed border. The colour set shifts the border colours by 2 bytes and the fill
// record by 8, so set 1 reads 6, 10 and 20 instead of 4, 8 and 12.
void Draw_Rectangle(const uint8_t* cfg, uint8_t* state, uint32_t) {
  if (!Drawable(state)) return;
  const ShapeState* s = St(state);
  const unsigned set = s->colourSet ? 1 : 0;
  const uint8_t flags = cfg[2];
  const int32_t w = cfg[3];
  const uint16_t a = U16(cfg, 4 + 2 * set), bc = U16(cfg, 8 + 2 * set);
  const ShapeFillRec f = ReadShapeFillRec(cfg + 12 + SHAPE_FILL_REC_SIZE * set);
  const Box x = RectAt(cfg, 28);
  const bool outline = (flags & kOutline) != 0, fill = (flags & kFilled) != 0;
  if (flags & kAlarmText) {
    // The fill's background colour serves as the text colour; neither border nor fill is drawn.
    AlarmTextBox(cfg, s, x, f.background);
    return;
  }
  const uint8_t corners = flags & kCornerMask;
  if (corners == kRounded) {
    DrawRoundedRectangle(x.l, x.t, x.r, x.b, w, cfg[48], outline, fill, a, f);
    return;
  }
  if (corners == kChamfered) {
    DrawChamferedRectangle(x.l, x.t, x.r, x.b, w, cfg[48], outline, fill, a, f);
    return;
  }
  // Both corner bits set together name no form, and nothing is drawn.
  if (corners) return;
  const uint8_t style = cfg[46] & 0x3F;
  if (cfg[46] & 0xC0) {
    // A bevel needs a width: without one only the fill is drawn.
    if (w > 0) DrawBevel(x, w, a, bc);
    if (fill) FillInside(x.l + w, x.t + w, x.r - w, x.b - w, f);
    return;
  }
  if (!outline) {
    if (!fill) return;
    ApplyFill(f);
    DrawRect(x.l, x.t, x.r, x.b, 2);
    return;
  }
  SetColor(a);
  // Style 0 is a solid border, which one DrawRect call can draw along with the fill. Dashes need
  // four separate lines, and the fill then starts one pixel inside them.
  if (style == 0) {
    SetLineStyle(0xFFFF, uint32_t(w));
    if (fill) ApplyFill(f);
    DrawRect(x.l, x.t, x.r, x.b, 1 | (fill ? 2 : 0));
    return;
  }
  SetLineStyle(LineStyleTable(style), uint32_t(w));
  Line(x.l, x.t, x.r, x.t);
  Line(x.l, x.t, x.l, x.b);
  Line(x.l, x.b, x.r, x.b);
  Line(x.r, x.t, x.r, x.b);
  if (fill) FillInside(x.l + 1, x.t + 1, x.r - 1, x.b - 1, f);
}

void Draw_Circle(const uint8_t* cfg, uint8_t* state, uint32_t) {
  if (!Drawable(state)) return;
  const unsigned set = St(state)->colourSet ? 1 : 0;
  const uint8_t flags = cfg[2] & 3;
  if (!flags) return;
  if (flags & kOutline) {
    SetColor(U16(cfg, 4 + 2 * set));
    SetLineStyle(0xFFFF, U16(cfg, 48));
  }
  if (flags & kFilled) ApplyFill(ReadShapeFillRec(cfg + 8 + SHAPE_FILL_REC_SIZE * set));
  const Box o = Origin();
  // The radius is not moved by the origin, only the centre is. The low two flags serve directly as
  // the drawing mode: 1 outline, 2 fill, 3 both.
  Call<void (*)(int32_t, int32_t, int32_t, int32_t)>(Engine.gqDrawCircle, I16(cfg, 40) + o.l, I16(cfg, 42) + o.t,
                                                     int32_t(U16(cfg, 44)), int32_t(flags));
}

void Draw_Ellipse(const uint8_t* cfg, uint8_t* state, uint32_t) {
  if (!Drawable(state)) return;
  const unsigned set = St(state)->colourSet ? 1 : 0;
  const uint8_t flags = cfg[2] & 3;
  if (!flags) return;
  if (flags & kOutline) {
    SetColor(U16(cfg, 4 + 2 * set));
    SetLineStyle(0xFFFF, U16(cfg, 24));
  }
  if (flags & kFilled) ApplyFill(ReadShapeFillRec(cfg + 8 + SHAPE_FILL_REC_SIZE * set));
  const Box x = RectAt(cfg, 32);
  Ellipse(x.l, x.t, x.r, x.b, flags);
}

void Draw_Polygon(const uint8_t* cfg, uint8_t* state, uint32_t) {
  if (!Drawable(state)) return;
  const unsigned set = St(state)->colourSet ? 1 : 0;
  const uint8_t flags = cfg[2] & 3;
  // The count is limited twice: by 512, the room in the stack array below, and by the points that
  // lie inside the record. A count of 600 in a record of 148 bytes gives (148 - 48) / 4 = 25
  // points.
  const uint32_t n = PointsInside(cfg, 48, std::min<uint32_t>(U16(cfg, 44), POLYGON_MAX_POINTS));
  if (!flags || !n) return;
  if (flags & kOutline) {
    SetColor(U16(cfg, 20 + 2 * set));
    SetLineStyle(0xFFFF, cfg[3]);
  }
  if (flags & kFilled) ApplyFill(ReadShapeFillRec(cfg + 24 + SHAPE_FILL_REC_SIZE * set));
  int16_t p[2 * POLYGON_MAX_POINTS];
  MovePoints(cfg + 48, n, p);
  Poly(p, int32_t(n), flags);
}

// There is no state to consult, so an arc has neither blinking nor visibility and draws on every
// call.
void Draw_Arc(const uint8_t* cfg, uint8_t*, uint32_t) {
  SetColor(U16(cfg, 2));
  SetLineStyle(0xFFFF, 1);
  const Box x = RectAt(cfg, 4);
  Arc(x.l, x.t, x.r, x.b, I16(cfg, 20), I16(cfg, 22));
}

void Draw_Pie(const uint8_t* cfg, uint8_t*, uint32_t) {
  const uint8_t flags = cfg[24] & 3;
  if (flags & kOutline) {
    SetColor(U16(cfg, 2));
    SetLineStyle(0xFFFF, 1);
  }
  if (flags & kFilled) {
    SetBkColor(U16(cfg, 6));
    // Byte 24 holds the flags and byte 26 the pattern; the pattern colour at 4 comes before the
    // background at 6, the reverse of a ShapeFillRec.
    SetFillStyle(cfg[26], U16(cfg, 4));
  }
  const Box x = RectAt(cfg, 8);
  PieSlice(x.l, x.t, x.r, x.b, I16(cfg, 28), I16(cfg, 30), flags);
}

// Paints nothing on the screen itself and reads none of its arguments; the message text is the
// object's type number.
void DrawFrame(const uint8_t*, uint8_t*, uint32_t) { ShowMsgBox(u"11", u"DrawFrame", 0); }

void RegisterBasicShapes() {
  struct Row {
    uint16_t type;
    ObjDrawFn draw;
    ObjCfgStateFn init;
    ObjRectFn rect;
    ObjNotifyFn notify;
    ObjTickFn tick;
    size_t size;
  };
  const Row rows[] = {
      {OBJ_LINE, Draw_Line, Init_Line, RectRow<4>, Notify_Line, Tick_Shape, LINE_CONFIG_SIZE},
      {OBJ_POLYLINE, Draw_Polyline, Init_Polyline, RectRow<4>, Notify_Polyline, Tick_Shape, POLYLINE_CONFIG_SIZE},
      {OBJ_RECTANGLE, Draw_Rectangle, Init_Rectangle, RectRow<28>, Notify_Rectangle, Tick_Rectangle,
       RECTANGLE_CONFIG_SIZE},
      {OBJ_CIRCLE, Draw_Circle, Init_Circle, RectRow<24>, Notify_Circle, Tick_Shape, CIRCLE_CONFIG_SIZE},
      {OBJ_ELLIPSE, Draw_Ellipse, Init_Ellipse, RectRow<32>, Notify_Ellipse, Tick_Shape, ELLIPSE_CONFIG_SIZE},
      {OBJ_POLYGON, Draw_Polygon, Init_Polygon, RectRow<4>, Notify_Polygon, Tick_Shape, POLYGON_CONFIG_SIZE},
  };
  for (const Row& r : rows) {
    ObjColumn c;
    c.draw = r.draw;
    c.init = r.init;
    // The configuration fixes the rectangle, so the previous and the current one are the same.
    c.getRect = c.getPrevRect = r.rect;
    c.notify = r.notify;
    c.tick = r.tick;
    c.configSize = r.size;
    c.stateSize = sizeof(ShapeState);
    RegisterObjColumn(r.type, c);
  }
  // Arc and pie set no init, notify, tick or state size; those columns keep the defaults of
  // ObjColumn.
  ObjColumn arc;
  arc.draw = Draw_Arc;
  arc.getRect = arc.getPrevRect = RectRow<4>;
  arc.configSize = ARC_CONFIG_SIZE;
  RegisterObjColumn(OBJ_ARC, arc);
  ObjColumn pie;
  pie.draw = Draw_Pie;
  pie.getRect = pie.getPrevRect = RectRow<8>;
  pie.configSize = PIE_CONFIG_SIZE;
  RegisterObjColumn(OBJ_PIE, pie);
  ObjColumn frame;
  frame.draw = DrawFrame;
  frame.getRect = frame.getPrevRect = ObjReturnEmptyRect;
  RegisterObjColumn(OBJ_FRAME, frame);
}
