// The XY plot: curves of (x, y) points from one device block, a cross-hair cursor that snaps
// to the nearest point and a record of the cursor written back.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/basic_shapes.h"
#include "engine/objects/plot_core.h"
#include "engine/text/glib_calls.h"
#include "engine/text/num_text.h"
// After the counted-text header: its helper of the same name comes later.
#include "engine/objects/obj_conventions.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scales.h"
#include "engine/text/value_position.h"

namespace {

using namespace plot;

// Reads the plot's configuration by byte offset. The X scale starts at 0xe0 and the Y scale at
// 0x110 with the same inner layout: device flag at +0x14, high value at +0x20, low value at +0x24.
// That is why XHigh sits at 0x100 and YHigh at 0x130.
class XYCfg : public FixedRec<XY_PLOT_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  const int32_t* Area() const { return reinterpret_cast<const int32_t*>(data() + 0x20); }
  // Edges of the plot area in the order left, top, right, bottom for k = 0 to 3, relative to the
  // screen origin.
  int32_t A(int k) const {
    int32_t v;
    std::memcpy(&v, data() + 0x20 + 4 * k, 4);
    return v;
  }
  uint16_t BlockDesc() const { return U16<0x30>(); }
  uint16_t OwnIndex() const { return U16<0x32>(); }
  uint16_t Background() const { return U16<0x36>(); }
  uint8_t Type() const { return U8<0x3c>(); }
  uint8_t Curves() const { return U8<0x3d>(); }
  uint16_t MaxPoints() const { return U16<0x3e>(); }
  uint16_t Flags() const { return U16<0x40>(); }
  bool Has(uint16_t bit) const { return (Flags() & bit) != 0; }
  uint16_t CursorColour() const { return U16<0x42>(); }
  uint16_t Visibility() const { return U16<0x44>(); }
  uint16_t CursorDesc() const { return U16<0x50>(); }
  uint8_t Font() const { return U8<0x52>(); }
  int32_t SnapDistance() const { return I32<0x54>(); }
  const int32_t* Rect(size_t at) const { return reinterpret_cast<const int32_t*>(data() + at); }
  int32_t CurveStep() const { return I32<0xd8>(); }
  int32_t PointStep() const { return I32<0xdc>(); }
  bool XFromDevice() const { return (U8<0xf4>() & 8) != 0; }
  bool YFromDevice() const { return (U8<0x124>() & 8) != 0; }
  int32_t XHigh() const { return I32<0x100>(); }
  int32_t XLow() const { return I32<0x104>(); }
  int32_t YHigh() const { return I32<0x130>(); }
  int32_t YLow() const { return I32<0x134>(); }
  uint8_t TrigKind() const { return U8<0x140>(); }
  uint8_t TrigBit() const { return U8<0x141>(); }
  uint16_t Width() const { return U16<0x144>(); }
  uint16_t Height() const { return U16<0x146>(); }
  // Curve records follow the fixed part without gaps. The index is not checked here; Init limits
  // the number of curves to the records that fit.
  const uint8_t* Curve(uint32_t c) const { return data() + XY_PLOT_CONFIG_SIZE + XY_CURVE_SIZE * c; }
};

enum : uint16_t {
  XY_MARKS = 1, XY_LINES = 2, XY_XSCALE = 4, XY_YSCALE = 8, XY_HGRID = 16, XY_VGRID = 32, XY_DEVICE = 64,
  XY_CURSOR = 128, XY_WORDS32 = 0x100, XY_TRANSPARENT = 0x200, XY_VALUE_BOXES = 0x400, XY_WRITE = 0x1000,
  XY_SEL_BOXES = 0x2000
};
// Marks a point without values in the block. Loops over the points must skip it before using a
// coordinate.
constexpr int32_t kNoPoint = INT32_MIN;

XYPlotState* St(uint8_t* s) { return reinterpret_cast<XYPlotState*>(s); }

template <typename T>
T Get(const uint8_t* p, size_t at) {
  // Copying the bytes lets a field be read at any offset without an alignment requirement.
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

int32_t* Xs(uint8_t* state) { return Arrays(state, sizeof(XYPlotState), &St(state)->h); }
int32_t* Ys(uint8_t* state) {
  const PlotHead& h = St(state)->h;
  // All x positions come first, then all y positions, each as curves * points numbers. With 2
  // curves of 100 points, point 5 of curve 1 has its x at 105 and its y at 305 of the whole array.
  // The stride is the capacity h.points, not the current count.
  return Xs(state) + size_t(h.curves) * h.points;
}

int32_t CursorValueX(const XYCfg& c, const XYPlotState* st) {
  // The configured numbers, also when the scale shows the device's.
  if (c.Width() == 0) return c.XLow();
  // Linear between the low and high value. With low 0, high 100, left edge 10, width 200 and the
  // cursor at 60 this gives 100 * 50 / 200 = 25. The product is formed in 64 bits because a wide
  // range times a pixel distance can exceed 32.
  return int32_t(int64_t(c.XLow()) + (int64_t(c.XHigh()) - c.XLow()) * (st->cursorX - c.A(0)) / c.Width());
}
int32_t CursorValueY(const XYCfg& c, const XYPlotState* st) {
  if (c.Height() == 0) return c.YLow();
  // Screen y grows downwards, so the distance from the top edge is taken off the high value: high
  // 100, low 0, top 20, height 100 and cursor 45 give 75.
  return int32_t(int64_t(c.YHigh()) - (int64_t(c.YHigh()) - c.YLow()) * (st->cursorY - c.A(1)) / c.Height());
}

void Redraw(const XYCfg& c) { OwnRedraw(c.Has(XY_TRANSPARENT), c.OwnIndex(), 8); }

// Turns the raw block into pixel positions for all curves. The results include the screen origin,
// while the cursor is kept without it, so code that compares the two must add the origin to the
// cursor.
void Convert(const XYCfg& c, uint8_t* state) {
  XYPlotState* st = St(state);
  const PlotHead& h = st->h;
  const uint8_t* block = PlotBlock(state, sizeof(XYPlotState));
  const uint8_t* range = PlotRange(state, sizeof(XYPlotState));
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  int32_t* xs = Xs(state);
  int32_t* ys = Ys(state);
  // Sizes for the block: vs is the bytes per value, step the distance from x to its y in 16-bit
  // words, so 2 and 1, or 4 and 2 for 32-bit values.
  const int64_t vs = h.words32 ? 4 : 2, step = vs / 2;
  for (uint32_t k = 0; k < h.curves; ++k) {
    const uint8_t* rec = c.Curve(k);
    // Each curve chooses its own source for the limits: four numbers from the device range, or the
    // four at the start of its record. The order is x left, x right, y bottom, y top.
    const bool dev = rec[0x15] != 0;
    const uint32_t xl = dev ? RangeValue(range, &h, k, 0) : Get<uint32_t>(rec, 0);
    const uint32_t xr = dev ? RangeValue(range, &h, k, 1) : Get<uint32_t>(rec, 4);
    const uint32_t yb = dev ? RangeValue(range, &h, k, 2) : Get<uint32_t>(rec, 8);
    const uint32_t yt = dev ? RangeValue(range, &h, k, 3) : Get<uint32_t>(rec, 12);
    for (uint32_t i = 0; i < st->count; ++i) {
      const size_t at = size_t(k) * h.points + i;
      // The offset counts 16-bit words behind the leading count. With 16-bit values, curve 0,
      // point 3 and a point step of 2, x is at word 6 and y at word 7, and y ends at byte 2 + 14 +
      // 2 = 18. A shorter block makes this no point.
      const int64_t off = int64_t(k) * c.CurveStep() + int64_t(i) * c.PointStep();
      // A point whose values lie outside the block is no point.
      if (off < 0 || vs + 2 * (off + step) + vs > int64_t(h.blockBytes)) {
        xs[at] = ys[at] = kNoPoint;
        continue;
      }
      const uint32_t x = BlockValue(block, &h, uint64_t(off)), y = BlockValue(block, &h, uint64_t(off + step));
      xs[at] = c.A(0) + ox + MapValueToPositionEx(x, c.Type(), xl, xr, c.Width(), 0);
      // Measured upwards from the bottom edge, hence the subtraction.
      ys[at] = c.A(3) + oy - MapValueToPositionEx(y, c.Type(), yb, yt, c.Height(), 0);
    }
  }
}

// Polygon points are 16-bit. Clamping keeps a far point on its own side: 40000 becomes 32767,
// where a plain cast would wrap to -25536.
int16_t Clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

void DrawReadouts(const XYCfg& c, uint8_t* state) {
  XYPlotState* st = St(state);
  const uint16_t outline = uint16_t(c.U32<0x18>());
  if (c.Has(XY_VALUE_BOXES)) {
    DrawBox(c.Rect(0x58), outline, c.Background());
    DrawBox(c.Rect(0x68), outline, c.Background());
    DrawReadout(u"X:", uint32_t(CursorValueX(c, st)), ScaleAt(c.data() + 0xe0).format, c.Rect(0x78), c.Font(),
                c.CursorColour());
    DrawReadout(u"Y:", uint32_t(CursorValueY(c, st)), ScaleAt(c.data() + 0x110).format, c.Rect(0x88), c.Font(),
                c.CursorColour());
  }
  if (c.Has(XY_SEL_BOXES)) {
    DrawBox(c.Rect(0x98), outline, c.Background());
    DrawBox(c.Rect(0xa8), outline, c.Background());
    // The curve number picks a record in the configuration, so it is checked before the colour is
    // read from it. Without a selection the boxes stay empty.
    if (st->selValid && st->selCurve < st->h.curves) {
      NumFormat f{};
      // The selected values are shown raw in the block's data type, without the number format of
      // the scales.
      SetNfbyDataType(c.Type(), f);
      const uint16_t colour = Get<uint16_t>(c.Curve(st->selCurve), 0x12);
      DrawReadout(u"", st->selX, f, c.Rect(0xb8), c.Font(), colour);
      DrawReadout(u"", st->selY, f, c.Rect(0xc8), c.Font(), colour);
    }
  }
}

}  // namespace

void Init_XYPlot(const uint8_t* cfg, uint8_t* state) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  *st = XYPlotState{};
  st->h.clearLast = st->h.readLast = 1;
  st->h.visible = InitVisibility(c.Visibility());
  // Without device limits there is no range to wait for, so it counts as ready from the start.
  st->h.rangeReady = c.Has(XY_DEVICE) ? 0 : 1;
  st->h.words32 = c.Has(XY_WORDS32) ? 1 : 0;
  // Curves whose records lie past the configuration are not used.
  // A record outside the project (room 0) is taken as it says.
  const size_t cfgRoom = ObjConfigRoom(cfg) ? ObjConfigRoom(cfg) : SIZE_MAX;
  // Integer division drops an incomplete record at the end, and a configuration with no room
  // behind the fixed part yields no curves.
  const uint32_t recs = cfgRoom > XY_PLOT_CONFIG_SIZE ? uint32_t((cfgRoom - XY_PLOT_CONFIG_SIZE) / XY_CURVE_SIZE) : 0;
  const uint32_t curves = std::min<uint32_t>(c.Curves(), recs);
  // Sets up the head that Xs, Ys, PlotBlock and PlotRange work from, so it must come before any
  // use of the arrays. It gets the limited curve count, not the configured one.
  LayOut(&st->h, sizeof(XYPlotState), StateRoom(state, sizeof(XYPlotState)), curves, c.MaxPoints(), 2, 2);
  st->cursorX = (c.A(0) + c.A(2)) / 2 - 2;
  st->cursorY = (c.A(1) + c.A(3)) / 2 - 2;
  // The request has to be prepared before the write below uses it. That first write reports the
  // starting cursor with no selected point.
  PrepareWrite(&st->cursorReq, c.CursorDesc(), st->cursorRec);
  if (c.Has(XY_WRITE)) WriteXYPlotCursor(cfg, state);
}

// Builds the record in cursorRec: x and y values as 32-bit numbers at 0 and 4, curve and point
// numbers at 8 and 10, then the two selected values. It takes 16 bytes with 16-bit values and 20
// with 32-bit ones.
void WriteXYPlotCursor(const uint8_t* cfg, uint8_t* state) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  // A selection counts just while the converted points are current. Otherwise curve and point are
  // written as 0xFFFF and the values as 0.
  const bool sel = st->selValid && st->h.dataState == PLOT_CONVERTED;
  const int32_t x = CursorValueX(c, st), y = CursorValueY(c, st);
  const uint16_t curve = sel ? st->selCurve : 0xFFFF, point = sel ? st->selPoint : 0xFFFF;
  const uint32_t rx = sel ? st->selX : 0, ry = sel ? st->selY : 0;
  uint8_t* r = st->cursorRec;
  std::memcpy(r, &x, 4);
  std::memcpy(r + 4, &y, 4);
  std::memcpy(r + 8, &curve, 2);
  std::memcpy(r + 10, &point, 2);
  size_t n = 12;
  if (st->h.words32) {
    std::memcpy(r + 12, &rx, 4);
    std::memcpy(r + 16, &ry, 4);
    n = 20;
  } else {
    const uint16_t a = uint16_t(rx), b = uint16_t(ry);
    std::memcpy(r + 12, &a, 2);
    std::memcpy(r + 14, &b, 2);
    n = 16;
  }
  WriteLocal(&st->cursorReq, n);
}

// Searches the points of all curves for the one nearest to the cursor, moves the cursor onto it
// and keeps its raw values. It changes cursorX and cursorY, so callers write the record and redraw
// afterwards.
void SelectNearestXYPoint(const uint8_t* cfg, uint8_t* state) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  if (st->h.dataState != PLOT_CONVERTED) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // The stored positions contain the screen origin, so it is added to the cursor here and taken
  // off again when the cursor snaps.
  const int64_t cx = int64_t(st->cursorX) + ox, cy = int64_t(st->cursorY) + oy;
  const int32_t* xs = Xs(state);
  const int32_t* ys = Ys(state);
  int64_t best = -1;
  uint32_t bc = 0, bi = 0;
  for (uint32_t k = 0; k < st->h.curves; ++k)
    for (uint32_t i = 0; i < st->count; ++i) {
      const size_t at = size_t(k) * st->h.points + i;
      if (xs[at] == kNoPoint) continue;
      const int64_t dx = xs[at] - cx, dy = ys[at] - cy, d = dx * dx + dy * dy;
      // Distances are compared squared, which needs no root and keeps the order. The strict
      // comparison leaves the first of several equally near points chosen, in curve order and then
      // point order.
      if (best < 0 || d < best) best = d, bc = k, bi = i;
    }
  // A best of -1 means that no usable point was found. The cursor then stays where the user put it
  // and the selection is dropped.
  if (best < 0 || best > c.SnapDistance()) {
    st->selValid = 0;
    return;
  }
  const size_t at = size_t(bc) * st->h.points + bi;
  st->cursorX = xs[at] - ox;
  st->cursorY = ys[at] - oy;
  st->selCurve = uint16_t(bc), st->selPoint = uint16_t(bi);
  const uint8_t* block = PlotBlock(state, sizeof(XYPlotState));
  const int64_t off = int64_t(bc) * c.CurveStep() + int64_t(bi) * c.PointStep();
  // The values are read without a range check because Convert has already marked points outside
  // the block and the search skipped them.
  st->selX = BlockValue(block, &st->h, uint64_t(off));
  st->selY = BlockValue(block, &st->h, uint64_t(off + (st->h.words32 ? 2 : 1)));
  st->selValid = 1;
}

void DrawXYPlotCurves(const uint8_t* cfg, uint8_t* state) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  // The block is converted on the first draw after new data. The state change keeps later draws
  // from converting again, so they reuse the stored positions.
  if (st->h.dataState == PLOT_NEW_DATA) {
    const uint32_t n = BlockCount(PlotBlock(state, sizeof(XYPlotState)), &st->h, c.Type());
    st->h.dataState = PLOT_CONVERTED;
    // Cut to the capacity of the arrays; a larger count from the device would run into the next
    // curve's positions.
    st->count = uint16_t(std::min<uint32_t>(n, st->h.points));
    Convert(c, state);
  }
  if (st->h.dataState != PLOT_CONVERTED || st->count == 0) return;
  const int32_t* xs = Xs(state);
  const int32_t* ys = Ys(state);
  const int32_t right = c.A(2);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t bottom = c.A(3) + oy + 1;
  int16_t* pts = nullptr;
  for (uint32_t k = 0; k < st->h.curves; ++k) {
    const uint8_t* rec = c.Curve(k);
    if (!rec[0x17]) continue;
    // One buffer serves all filled curves and is taken when the first one is met. It holds two
    // 16-bit numbers per point, plus two extra points for the base line.
    if (!pts) pts = static_cast<int16_t*>(TakeMem((size_t(st->count) + 2) * 4));
    if (!pts) break;  // no pool block: the curves are still drawn
    int32_t n = 0, firstX = 0, lastX = 0;
    for (uint32_t i = 0; i < st->count; ++i) {
      const size_t at = size_t(k) * st->h.points + i;
      if (xs[at] == kNoPoint) continue;
      if (n == 0) firstX = xs[at];
      lastX = xs[at];
      // Slot 0 is kept for the base point under the first position, so the points start at slot 1.
      // Skipped points leave no gap, since n counts the ones stored.
      pts[2 * (n + 1)] = Clamp16(xs[at]), pts[2 * (n + 1) + 1] = Clamp16(ys[at]);
      ++n;
    }
    if (n == 0) continue;
    if (firstX == right + ox) ++firstX;
    if (lastX == right + ox) ++lastX;
    // The first and last point are dropped to the bottom line, which closes the shape so that the
    // area under the curve is filled.
    pts[0] = Clamp16(firstX), pts[1] = Clamp16(bottom);
    pts[2 * (n + 1)] = Clamp16(lastX), pts[2 * (n + 1) + 1] = Clamp16(bottom);
    glib::SetBkColor(Get<uint16_t>(rec, 0x1e));
    glib::SetFillStyle(rec[0x18], Get<uint16_t>(rec, 0x1c), 0);
    glib::Call(Engine.gqDrawPoly, static_cast<const int16_t*>(pts), n + 2, int32_t(2));
  }
  FreeMem(pts);
  // Lines and marks are drawn in a second pass, after all the fills, so that the fill of one curve
  // cannot cover the line of another.
  for (uint32_t k = 0; k < st->h.curves; ++k) {
    const uint8_t* rec = c.Curve(k);
    const uint16_t colour = Get<uint16_t>(rec, 0x12);
    glib::SetLineStyle(LineStyleTable(rec[0x11]), rec[0x16]);
    glib::SetColor(colour);
    const int32_t h = rec[0x10] / 2;
    bool prev = false;
    int32_t px = 0, py = 0;
    for (uint32_t i = 0; i < st->count; ++i) {
      const size_t at = size_t(k) * st->h.points + i;
      // A skipped point leaves px and py alone, so the next line joins its neighbours on both
      // sides directly.
      if (xs[at] == kNoPoint) continue;
      const int32_t x = xs[at], y = ys[at];
      if (c.Has(XY_LINES) && prev) glib::DrawLine(px, py, x, y);
      // Marks are filled squares around the point, with h as half the size. Single pixels are
      // drawn just when neither marks nor lines are switched on, so that the curve still shows.
      if (c.Has(XY_MARKS))
        glib::ClearRectangle(x - h, y - h, x + h, y + h, colour);
      else if (!c.Has(XY_LINES))
        glib::Call(Engine.gqDrawPixel, x, y);
      prev = true, px = x, py = y;
    }
  }
}

void Draw_XYPlot(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  if (!st->h.visible) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t L = c.A(0) + ox, T = c.A(1) + oy, R = c.A(2) + ox, B = c.A(3) + oy;
  const bool transparent = c.Has(XY_TRANSPARENT);
  const uint8_t* range = PlotRange(state, sizeof(XYPlotState));
  DrawPlotFrame(cfg, st->h, range, flags,
                PlotFrame{transparent, c.Has(XY_XSCALE), c.Has(XY_YSCALE), c.XFromDevice(), c.YFromDevice(),
                          c.Flags(), c.U16<0x120>(), cfg + 0xe0, cfg + 0x110, c.XLow(), c.XHigh(), c.YLow(),
                          c.YHigh()},
                L, T, R, B);
  // The readouts come before the test of flag 8, so they are refreshed even when the plot area
  // itself is not drawn.
  if (c.Has(XY_CURSOR)) DrawReadouts(c, state);
  if (!(flags & 8)) return;
  glib::Call(Engine.gqSaveDC);
  // The clip keeps curves and cursor inside the plot area and lasts until the matching
  // gqRestoreDC.
  glib::IntersectClipRect(L, T, R, B);
  // Painting goes from back to front: background, grid, curves, cursor. A transparent plot skips
  // the background so that what lies behind stays visible.
  if (!transparent) glib::ClearRectangle(L, T, R, B, c.Background());
  if (c.Has(XY_VGRID)) DrawGridLinesV(c.A(0), c.A(1), c.A(2), c.A(3), ScaleAt(cfg + 0xe0), c.U16<0x3a>(), 0, 0);
  if (c.Has(XY_HGRID)) DrawGridLinesH(c.A(0), c.A(1), c.A(2), c.A(3), ScaleAt(cfg + 0x110), c.U16<0x38>(), 0);
  if (st->h.dataState != PLOT_NO_DATA) DrawXYPlotCurves(cfg, state);
  if (c.Has(XY_CURSOR)) {
    glib::SetLineStyle(0xFFFF, 1);
    glib::SetColor(c.CursorColour());
    glib::DrawLine(st->cursorX + ox, T, st->cursorX + ox, B);
    glib::DrawLine(L, st->cursorY + oy, R, st->cursorY + oy);
  }
  glib::Call(Engine.gqRestoreDC);
}

int32_t Notify_XYPlot(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const bool transparent = c.Has(XY_TRANSPARENT);
  switch (code) {
    case EV_VISIBILITY_DATA:
    case EV_USER_LEVEL: return VisibilityEvent(c.Visibility(), code, data, len, &st->h.visible);
    case EV_PLOT_RANGE:
      if (!StoreRange(PlotRange(state, sizeof(XYPlotState)), &st->h, data, len)) return REDRAW_NONE;
      return transparent ? REDRAW_AREA : REDRAW_PLOT_RANGE;
    case EV_PLOT_CLEAR:
      if (!Rise(c.TrigKind(), c.TrigBit(), data, len, &st->h.clearLast)) return REDRAW_NONE;
      st->h.dataState = PLOT_NO_DATA;
      // The selection must be dropped before the record is written, so that the device reads
      // 0xFFFF for curve and point.
      st->selValid = 0;
      if (c.Has(XY_WRITE)) WriteXYPlotCursor(cfg, state);
      return transparent ? REDRAW_AREA : REDRAW_VALUE;
    case EV_PLOT_READ:
      if (!Rise(c.TrigKind(), c.TrigBit(), data, len, &st->h.readLast)) return REDRAW_NONE;
      // The selected point belongs to the old block, so it is given up, and reported if XY_WRITE
      // is set, before the new block is requested.
      st->selValid = 0;
      if (c.Has(XY_WRITE)) WriteXYPlotCursor(cfg, state);
      RequestBlock(c.BlockDesc(), c.OwnIndex(), PlotBlock(state, sizeof(XYPlotState)), &st->h);
      return REDRAW_NONE;
    default: return REDRAW_NONE;
  }
}

int32_t TouchDown_XYPlot(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  if (!c.Has(XY_CURSOR) || !st->h.visible) return -1;
  // A touch exactly on the cursor changes nothing, so it is taken without another write or redraw.
  if (x == st->cursorX && y == st->cursorY) return 13;
  st->cursorX = x, st->cursorY = y;
  // Snapping comes before the write and the redraw, so both see the final cursor position and the
  // selected point.
  if (st->h.dataState == PLOT_CONVERTED) SelectNearestXYPoint(cfg, state);
  if (c.Has(XY_WRITE)) WriteXYPlotCursor(cfg, state);
  Redraw(c);
  return 13;
}

int32_t TouchMove_XYPlot(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const XYCfg c(cfg);
  XYPlotState* st = St(state);
  if (!c.Has(XY_CURSOR) || !st->h.visible) return -1;
  // A drag may leave the plot area. Such positions are ignored and the cursor stays at the last
  // place inside; the edges themselves still count.
  if (x < c.A(0) || x > c.A(2) || y < c.A(1) || y > c.A(3)) return -1;
  // A drag is handled as a series of touches, so the cursor snaps and its record is written at
  // each new position. The result is dropped and -1 returned either way.
  TouchDown_XYPlot(x, y, cfg, state);
  return -1;
}
