// The line chart: up to 8 curves of evenly spaced samples from one device block, and a cursor
// line drawn in exclusive-or so that moving it repaints nothing else.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_origin.h"
#include "engine/core/scr_records.h"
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

// Paints evenly spaced samples of one device block as curves and keeps a touch cursor on them. A
// block that arrives marks the state as new data; the next area draw counts the samples, and from
// then on the cursor can snap to one. Touches move the cursor and redraw just its line, by drawing
// it a second time in exclusive-or, which needs the old place and colour kept in the state. After
// the line come the readout boxes and, if configured, a write of the selected sample. At the end
// both plot types are registered.
class LineCfg : public FixedRec<LINE_CHART_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  int32_t A(int k) const {
    int32_t v;
    std::memcpy(&v, data() + 0x20 + 4 * k, 4);
    return v;
  }
  uint16_t BlockDesc() const { return U16<0x30>(); }
  uint16_t OwnIndex() const { return U16<0x32>(); }
  uint16_t Background() const { return U16<0x36>(); }
  uint8_t Type() const { return U8<0x3c>(); }
  uint8_t Font() const { return U8<0x3e>(); }
  bool Vertical() const { return U8<0x3f>() != 0; }
  // Kept to 2..510 so that the point buffer holds and the spacing never divides by 0.
  int32_t MaxSamples() const { return std::clamp(I32<0x40>(), 2, LINE_CHART_MAX_SAMPLES); }
  uint16_t Visibility() const { return U16<0x46>(); }
  bool XFromDevice() const { return (U8<0x5c>() & 8) != 0; }
  bool YFromDevice() const { return (U8<0x8c>() & 8) != 0; }
  int32_t XHigh() const { return I32<0x68>(); }
  int32_t XLow() const { return I32<0x6c>(); }
  int32_t YHigh() const { return I32<0x98>(); }
  int32_t YLow() const { return I32<0x9c>(); }
  uint16_t Width() const { return U16<0xa8>(); }
  uint16_t Height() const { return U16<0xaa>(); }
  uint16_t Flags() const { return U16<0xae>(); }
  bool Has(uint16_t bit) const { return (Flags() & bit) != 0; }
  uint16_t CursorColour() const { return U16<0xb0>(); }
  uint16_t TextColour() const { return U16<0xb2>(); }
  uint16_t GridCursorColour() const { return U16<0xb6>(); }
  uint16_t SampleDesc() const { return U16<0xb8>(); }
  const int32_t* Rect(size_t at) const { return reinterpret_cast<const int32_t*>(data() + at); }
  // The curve records follow the fixed part directly; c must be below the curve count that
  // Init_LineChart limits to the records that fit.
  const uint8_t* Curve(uint32_t c) const { return data() + LINE_CHART_CONFIG_SIZE + LINE_CURVE_SIZE * c; }
};

enum : uint16_t {
  LC_MARKS = 1, LC_LINES = 2, LC_XSCALE = 4, LC_YSCALE = 8, LC_HGRID = 16, LC_VGRID = 32, LC_DEVICE = 64,
  LC_CURSOR = 128, LC_SAMPLE_BOX = 0x100, LC_WRITE = 0x200, LC_BY_COUNT = 0x400, LC_WORDS32 = 0x800,
  LC_TRANSPARENT = 0x1000
};

LineChartState* St(uint8_t* s) { return reinterpret_cast<LineChartState*>(s); }

template <typename T>
T Get(const uint8_t* p, size_t at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}
// The point buffer is 16 bits wide; a far-off coordinate is pinned to the edge of that range, as
// wrapping would throw it to the other side.
int16_t Clamp16(int32_t v) { return int16_t(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// Sample k's coordinate along the sample axis, screen-relative.
int32_t SamplePos(const LineCfg& c, const LineChartState* st, int32_t k) {
  // LC_BY_COUNT spreads the samples present over the whole axis; otherwise the spacing is that of
  // a full chart. On an axis from 100 to 300, sample 1 of 5 lies at 150 by count and at 120 with a
  // maximum of 11.
  const int32_t d = c.Has(LC_BY_COUNT) ? st->count - 1 : c.MaxSamples() - 1;
  if (d <= 0) return c.Vertical() ? c.A(3) : c.A(0);
  if (c.Vertical()) return int32_t(c.A(3) - int64_t(k) * (c.A(3) - c.A(1)) / d);
  return int32_t(c.A(0) + int64_t(k) * (c.A(2) - c.A(0)) / d);
}

uint32_t Sample(const uint8_t* state, uint32_t curve, int32_t k) {
  const LineChartState* st = reinterpret_cast<const LineChartState*>(state);
  const uint8_t* block = PlotBlock(const_cast<uint8_t*>(state), sizeof(LineChartState));
  // Samples are stored row by row, one value per curve. With 3 curves, sample 2 of curve 1 is
  // value 2 * 3 + 1 = 7, at word 14 when values take two words.
  const uint64_t n = uint64_t(k) * st->h.curves + curve;
  return BlockValue(block, &st->h, st->h.words32 ? 2 * n : n);
}

void CurveRange(const LineCfg& c, uint8_t* state, uint32_t k, uint32_t* lo, uint32_t* hi) {
  const uint8_t* rec = c.Curve(k);
  if (rec[0x0d]) {
    const uint8_t* range = PlotRange(state, sizeof(LineChartState));
    // Two values per curve here.
    const PlotHead& h = St(state)->h;
    // The pairs start 16 bytes into the range block. For curve 1 that is byte 20 with 16-bit
    // values and byte 24 with 32-bit ones. A pair that does not fit in rangeBytes reads as 0 and
    // 0.
    const size_t vs = h.words32 ? 4 : 2, at = 16 + size_t(k) * 2 * vs;
    uint32_t a = 0, b = 0;
    if (at + 2 * vs <= h.rangeBytes) std::memcpy(&a, range + at, vs), std::memcpy(&b, range + at + vs, vs);
    *lo = a, *hi = b;
  } else {
    *lo = Get<uint32_t>(rec, 0), *hi = Get<uint32_t>(rec, 4);
  }
}

// Drawing the same line twice in exclusive-or restores the pixels, so an erase must use the
// position and colour of the draw before it. The operation is put back to 0 at the end for the
// drawing that follows.
void CursorLine(const LineCfg& c, int32_t p, uint16_t colour) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::SetOp(3);
  glib::SetLineStyle(0xFFFF, 1);
  glib::SetColor(colour);
  if (c.Vertical())
    glib::DrawLine(c.A(0) + ox, p + oy, c.A(2) + ox, p + oy);
  else
    glib::DrawLine(p + ox, c.A(1) + oy, p + ox, c.A(3) + oy);
  glib::SetOp(0);
}

// Exclusive-or mixes the colour with the pixels below, so a cursor lying on a drawn grid line gets
// a colour of its own. The line to test is horizontal in a vertical chart.
uint16_t CursorColourAt(const LineCfg& c, const LineChartState*, int32_t p) {
  const ScaleRec xs = ScaleAt(c.data() + 0x48), ys = ScaleAt(c.data() + 0x78);
  const bool grid = c.Vertical() ? c.Has(LC_HGRID) && IsOnGridLineH(p, 0, c.A(1), 0, c.A(3), ys)
                                 : c.Has(LC_VGRID) && IsOnGridLineV(p, c.A(0), 0, c.A(2), 0, xs);
  return grid ? c.GridCursorColour() : c.CursorColour();
}

// The sample axis's numbers: configured, or the range block's pair.
void SampleAxisNumbers(const LineCfg& c, uint8_t* state, bool valueAxis, int32_t* lo, int32_t* hi) {
  // A vertical chart swaps the axes: its samples run along y and its values along x. The range
  // block holds x low, x high, y low and y high in that order.
  const bool yAxis = c.Vertical() != valueAxis;
  const uint8_t* range = PlotRange(state, sizeof(LineChartState));
  if (yAxis) {
    *lo = c.YFromDevice() ? RangeNumber(range, 2) : c.YLow();
    *hi = c.YFromDevice() ? RangeNumber(range, 3) : c.YHigh();
  } else {
    *lo = c.XFromDevice() ? RangeNumber(range, 0) : c.XLow();
    *hi = c.XFromDevice() ? RangeNumber(range, 1) : c.XHigh();
  }
}

void DrawReadouts(const LineCfg& c, uint8_t* state) {
  LineChartState* st = St(state);
  const uint16_t outline = uint16_t(c.U32<0x18>());
  const bool ready = st->h.dataState == PLOT_CONVERTED && st->selected >= 0 && st->selected < st->count;
  const uint8_t* sampleScale = c.data() + (c.Vertical() ? 0x78 : 0x48);
  const uint8_t* valueScale = c.data() + (c.Vertical() ? 0x48 : 0x78);
  if (c.Has(LC_SAMPLE_BOX)) {
    DrawBox(c.Rect(0xbc), outline, c.Background());
    if (ready) {
      const bool shown = c.Vertical() ? c.Has(LC_YSCALE) : c.Has(LC_XSCALE);
      NumFormat f{};
      int32_t v = st->selected;
      if (shown) {
        int32_t lo, hi;
        SampleAxisNumbers(c, state, false, &lo, &hi);
        // MaxSamples is at least 2, so the divisor is never 0. On a scale from 0 to 100 with 11
        // samples, sample 3 shows 30.
        v = int32_t(lo + (int64_t(hi) - lo) * st->selected / (c.MaxSamples() - 1));
        f = ScaleAt(sampleScale).format;
      } else {
        SetNfbyDataType(3, f);  // plain decimal
      }
      DrawReadout(c.Vertical() ? u"Y:" : u"X:", uint32_t(v), f, c.Rect(0xcc), c.Font(), c.TextColour());
    }
  }
  for (uint32_t k = 0; k < st->h.curves; ++k) {
    const uint8_t* rec = c.Curve(k);
    if (rec[0x0c] == 0) continue;
    DrawBox(reinterpret_cast<const int32_t*>(rec + 0x10), outline, c.Background());
    if (!ready) continue;
    const uint32_t raw = Sample(state, k, st->selected);
    NumFormat f{};
    uint32_t shown = raw;
    // 0 means no box, 1 the raw value in the chart's data type, and anything else the value
    // converted to the axis's numbers.
    if (rec[0x0c] == 1) {
      SetNfbyDataType(c.Type(), f);
    } else {
      uint32_t lo, hi;
      CurveRange(c, state, k, &lo, &hi);
      const int32_t q = MapValueToPositionEx(raw, c.Type(), lo, hi, 10000, 0);
      int32_t a, b;
      SampleAxisNumbers(c, state, true, &a, &b);
      // q is the value's share of the curve's range in steps of 1/10000. A q of 2500 on an axis
      // from 0 to 80 shows 20.
      shown = uint32_t(int32_t(a + (int64_t(b) - a) * q / 10000));
      f = ScaleAt(valueScale).format;
    }
    DrawReadout(c.Vertical() ? u"X:" : u"Y:", shown, f, reinterpret_cast<const int32_t*>(rec + 0x20), c.Font(),
                Get<uint16_t>(rec, 0x0a));
  }
}

void WriteSample(const LineCfg& c, uint8_t* state) {
  LineChartState* st = St(state);
  if (st->selected < 0 || st->selected >= st->count) return;
  uint8_t* r = st->sampleRec;
  size_t n;
  if (st->h.words32) {
    uint32_t v = uint32_t(st->selected);
    // The index leads the record at the same width as the values, and for type 6 it is written as
    // float bits.
    if (c.Type() == 6) v = FloatToBits(float(st->selected));
    std::memcpy(r, &v, 4);
    n = 4;
  } else {
    const uint16_t v = uint16_t(st->selected);
    std::memcpy(r, &v, 2);
    n = 2;
  }
  const size_t vs = st->h.words32 ? 4 : 2;
  for (uint32_t k = 0; k < st->h.curves; ++k, n += vs) {
    const uint32_t v = Sample(state, k, st->selected);
    std::memcpy(r + n, &v, vs);
  }
  // The length covers the index and one value per curve: 8 bytes for 3 curves of 16-bit values, 16
  // for 32-bit ones.
  WriteLocal(&st->sampleReq, n);
}

}  // namespace

int32_t SnapLineChartCursor(const uint8_t* cfg, uint8_t* state, int32_t* p) {
  const LineCfg c(cfg);
  const LineChartState* st = St(state);
  // With fewer than two samples there is no interval to search, so *p stays and the index is 0.
  if (st->count < 2) return std::max(st->count - 1, 0);
  for (int32_t k = 0; k + 1 < st->count; ++k) {
    const int32_t a = SamplePos(c, st, k), b = SamplePos(c, st, k + 1);
    if (*p < std::min(a, b) || *p > std::max(a, b)) continue;
    const int64_t da = std::abs(int64_t(*p) - a), db = std::abs(int64_t(*p) - b);
    // A tie goes to the lower sample. With samples at 120 and 140, 129 and 130 both snap to 120
    // and 131 to 140.
    if (da <= db) {
      *p = a;
      return k;
    }
    *p = b;
    return k + 1;
  }
  // No interval holds *p, as when it lies past the last sample: the last one is selected and the
  // cursor keeps its place.
  return st->count - 1;
}

void Init_LineChart(const uint8_t* cfg, uint8_t* state) {
  const LineCfg c(cfg);
  LineChartState* st = St(state);
  *st = LineChartState{};
  st->h.clearLast = st->h.readLast = 1;
  st->h.visible = InitVisibility(c.Visibility());
  st->h.rangeReady = c.Has(LC_DEVICE) ? 0 : 1;
  st->h.words32 = c.Has(LC_WORDS32) ? 1 : 0;
  // A record outside the project (room 0) is taken as it says.
  const size_t cfgRoom = ObjConfigRoom(cfg) ? ObjConfigRoom(cfg) : SIZE_MAX;
  // Only curve records that lie whole within the configuration's room are counted, so a larger
  // number stated in the record does not lead Curve past its end.
  const uint32_t recs =
      cfgRoom > LINE_CHART_CONFIG_SIZE ? uint32_t((cfgRoom - LINE_CHART_CONFIG_SIZE) / LINE_CURVE_SIZE) : 0;
  // Curves beyond 8 are not drawn.
  const uint32_t curves = std::min<uint32_t>({c.U8<0x3d>(), recs, uint32_t(LINE_CHART_MAX_CURVES)});
  LayOut(&st->h, sizeof(LineChartState), StateRoom(state, sizeof(LineChartState)), curves,
         uint32_t(c.MaxSamples()), 1, 0);
  st->cursor = st->drawnCursor = c.Vertical() ? (c.A(1) + c.A(3)) / 2 : (c.A(0) + c.A(2)) / 2;
  st->cursorColour = c.CursorColour();
  PrepareWrite(&st->sampleReq, c.SampleDesc(), st->sampleRec);
}

void DrawLineChartCurves(const uint8_t* cfg, uint8_t* state) {
  const LineCfg c(cfg);
  LineChartState* st = St(state);
  // Counting waits for the first draw after a block arrives, and the count is cut to the points
  // the state was laid out for.
  if (st->h.dataState == PLOT_NEW_DATA) {
    const uint32_t n = BlockCount(PlotBlock(state, sizeof(LineChartState)), &st->h, c.Type());
    st->count = int32_t(std::min<uint32_t>(n, st->h.points));
    st->h.dataState = st->count == 0 ? PLOT_NO_DATA : PLOT_CONVERTED;
  }
  if (st->h.dataState != PLOT_CONVERTED) return;
  auto* pts = static_cast<int16_t*>(TakeMem(LINE_CHART_BUFFER));
  if (!pts) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t n = st->count;
  for (uint32_t k = 0; k < st->h.curves; ++k) {
    const uint8_t* rec = c.Curve(k);
    // Each curve owns 512 points of two coordinates: 510 samples at most and the two corners.
    int16_t* curve = pts + 2 * 512 * k;  // one point spare on each side for the fill corners
    uint32_t lo, hi;
    CurveRange(c, state, k, &lo, &hi);
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t v = Sample(state, k, i);
      const int32_t s = SamplePos(c, st, i);
      int32_t x, y;
      if (c.Vertical()) {
        x = c.A(0) + MapValueToPositionEx(v, c.Type(), lo, hi, c.Width(), 0), y = s;
      } else {
        x = s, y = c.A(3) - MapValueToPositionEx(v, c.Type(), lo, hi, c.Height(), 0);
      }
      curve[2 * (i + 1)] = Clamp16(x + ox), curve[2 * (i + 1) + 1] = Clamp16(y + oy);
    }
    if (rec[0x0f] && n >= 3) {
      // The corners close the polygon along the base, the bottom edge or, when vertical, the left
      // one. Samples fill slots 1 to n, the corners slots 0 and n + 1, which makes n + 2 points.
      curve[0] = Clamp16(c.A(0) + ox), curve[1] = Clamp16(c.A(3) + oy + 1);
      int16_t* last = curve + 2 * (n + 1);
      if (c.Vertical())
        last[0] = Clamp16(c.A(0) + ox), last[1] = curve[2 * n + 1];
      else
        last[0] = Clamp16(curve[2 * n] + 1), last[1] = Clamp16(c.A(3) + oy + 1);
      glib::SetBkColor(Get<uint16_t>(rec, 0x36));
      glib::SetFillStyle(rec[0x30], Get<uint16_t>(rec, 0x34), 0);
      glib::Call(Engine.gqDrawPoly, static_cast<const int16_t*>(curve), n + 2, int32_t(2));
    }
  }
  const int32_t L = c.A(0) + ox, T = c.A(1) + oy, R = c.A(2) + ox, B = c.A(3) + oy;
  // A second pass, so that no curve's fill covers the lines or marks of another. The + 2 skips the
  // corner slot.
  for (uint32_t k = 0; k < st->h.curves; ++k) {
    const uint8_t* rec = c.Curve(k);
    const int16_t* curve = pts + 2 * 512 * k + 2;
    const uint16_t colour = Get<uint16_t>(rec, 0x0a);
    glib::SetLineStyle(LineStyleTable(rec[0x09]), rec[0x0e]);
    glib::SetColor(colour);
    const int32_t h = rec[0x08];
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = curve[2 * i], y = curve[2 * i + 1];
      if (c.Has(LC_LINES) && i > 0) glib::DrawLine(curve[2 * i - 2], curve[2 * i - 1], x, y);
      if (c.Has(LC_MARKS))
        glib::ClearRectangle(std::max(x - h, L), std::max(y - h, T), std::min(x + h, R), std::min(y + h, B), colour);
      else if (!c.Has(LC_LINES))
        glib::Call(Engine.gqDrawPixel, x, y);
    }
  }
  FreeMem(pts);
}

void Draw_LineChart(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const LineCfg c(cfg);
  LineChartState* st = St(state);
  if (!st->h.visible) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t L = c.A(0) + ox, T = c.A(1) + oy, R = c.A(2) + ox, B = c.A(3) + oy;
  const bool transparent = c.Has(LC_TRANSPARENT);
  const uint8_t* range = PlotRange(state, sizeof(LineChartState));
  DrawPlotFrame(cfg, st->h, range, flags,
                PlotFrame{transparent, c.Has(LC_XSCALE), c.Has(LC_YSCALE), c.XFromDevice(), c.YFromDevice(),
                          c.Flags(), c.U16<0x88>(), cfg + 0x48, cfg + 0x78, c.XLow(), c.XHigh(), c.YLow(),
                          c.YHigh()},
                L, T, R, B);
  glib::Call(Engine.gqSaveDC);
  glib::IntersectClipRect(L, T, R, B);
  if (flags & 8) {
    if (!transparent) glib::ClearRectangle(L, T, R, B, c.Background());
    if (c.Has(LC_VGRID)) DrawGridLinesV(c.A(0), c.A(1), c.A(2), c.A(3), ScaleAt(cfg + 0x48), c.U16<0x3a>(), 0, 0);
    if (c.Has(LC_HGRID)) DrawGridLinesH(c.A(0), c.A(1), c.A(2), c.A(3), ScaleAt(cfg + 0x78), c.U16<0x38>(), 0);
    // The curves must come before the cursor: this call counts new data, and the snap below needs
    // that count.
    if (st->h.dataState != PLOT_NO_DATA) DrawLineChartCurves(cfg, state);
    if (c.Has(LC_CURSOR)) {
      int32_t p = st->drawnCursor;
      if (st->h.dataState == PLOT_CONVERTED) st->selected = SnapLineChartCursor(cfg, state, &p);
      st->cursor = p;
      flags |= DRAW_CURSOR_ON;
      flags &= ~DRAW_CURSOR_OFF;  // the clear took the old line away
    }
  }
  if (c.Has(LC_CURSOR)) {
    // Erase before draw: this uses the place and colour last painted, which the next step
    // overwrites.
    if (flags & DRAW_CURSOR_OFF) CursorLine(c, st->drawnCursor, st->cursorColour);
    if (flags & DRAW_CURSOR_ON) {
      st->cursorColour = CursorColourAt(c, st, st->cursor);
      CursorLine(c, st->cursor, st->cursorColour);
      st->drawnCursor = st->cursor;
    }
  }
  glib::Call(Engine.gqRestoreDC);
  if (c.Has(LC_CURSOR)) {
    DrawReadouts(c, state);
    if (c.Has(LC_WRITE) && st->h.dataState == PLOT_CONVERTED) WriteSample(c, state);
  }
}

int32_t Notify_LineChart(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const LineCfg c(cfg);
  LineChartState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  const bool transparent = c.Has(LC_TRANSPARENT);
  switch (code) {
    case EV_VISIBILITY_DATA:
    case EV_USER_LEVEL: return VisibilityEvent(c.Visibility(), code, data, len, &st->h.visible);
    case EV_PLOT_RANGE:
      if (!StoreRange(PlotRange(state, sizeof(LineChartState)), &st->h, data, len)) return REDRAW_NONE;
      // A transparent chart does not clear its own background, so the whole area has to be
      // redrawn.
      return transparent ? REDRAW_AREA : REDRAW_PLOT_RANGE;
    case EV_PLOT_CLEAR:
      if (!Rise(c.U8<0xde>(), c.U8<0xdf>(), data, len, &st->h.clearLast)) return REDRAW_NONE;
      st->h.dataState = PLOT_NO_DATA;
      return transparent ? REDRAW_AREA : REDRAW_VALUE;
    case EV_PLOT_READ:
      if (!Rise(c.U8<0xdc>(), c.U8<0xdd>(), data, len, &st->h.readLast)) return REDRAW_NONE;
      // Nothing to redraw yet; PlotBlockArrived marks the data as new once the block is there.
      RequestBlock(c.BlockDesc(), c.OwnIndex(), PlotBlock(state, sizeof(LineChartState)), &st->h);
      return REDRAW_NONE;
    default: return REDRAW_NONE;
  }
}

namespace {
void MoveCursor(const LineCfg& c, uint8_t* state, int32_t x, int32_t y) {
  LineChartState* st = St(state);
  int32_t p = c.Vertical() ? y : x;
  if (st->h.dataState == PLOT_CONVERTED) st->selected = SnapLineChartCursor(c.data(), state, &p);
  if (p == st->cursor) return;
  st->cursor = p;
  ScrRec* r = GetCurScrRec();
  // Both flags in one draw erase the line at drawnCursor and paint the one at cursor. With no
  // current screen, drawnCursor keeps the painted place, so a later draw can still erase it.
  if (r) DrawObj(r, c.OwnIndex(), DRAW_CURSOR_ON | DRAW_CURSOR_OFF);
}
}  // namespace

int32_t TouchDown_LineChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const LineCfg c(cfg);
  if (!c.Has(LC_CURSOR) || !St(state)->h.visible) return -1;
  MoveCursor(c, state, x, y);
  return 13;
}

int32_t TouchMove_LineChart(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const LineCfg c(cfg);
  if (!c.Has(LC_CURSOR) || !St(state)->h.visible) return -1;
  // Moves outside the plot area are ignored, so the cursor stays at its last place inside.
  if (x < c.A(0) || x > c.A(2) || y < c.A(1) || y > c.A(3)) return -1;
  MoveCursor(c, state, x, y);
  return -1;
}

int PlotBlockArrived(ScrRec* r, const uint8_t* cfg, uint8_t* state, int ok) {
  if (!ok || !cfg || !state) return 0;
  // Both plot states have to begin with their PlotHead, because this cast serves the two types
  // alike.
  auto* h = reinterpret_cast<PlotHead*>(state);
  h->dataState = PLOT_NEW_DATA;
  const uint16_t type = Get<uint16_t>(cfg, 0);
  const bool transparent = type == OBJ_XY_PLOT_TYPE ? (Get<uint16_t>(cfg, 0x40) & 0x200) != 0
                                                    : (Get<uint16_t>(cfg, 0xae) & LC_TRANSPARENT) != 0;
  if (!transparent || !r) return 0;
  // r is made the current screen record for the redraw and the former one is put back, so the
  // caller finds its screen unchanged.
  ScrRec* saved = GetCurScrRec();
  SetCurScrRec(r);
  const int done = OwnRedraw(true, Get<uint16_t>(cfg, 0x32), 8);
  SetCurScrRec(saved);
  return done;
}

namespace {
const PanelRect* GetRect_Plot(const uint8_t* cfg, uint8_t*) { return reinterpret_cast<const PanelRect*>(cfg + 4); }
const PanelRect* GetTouchRect_Plot(const uint8_t* cfg, uint8_t*) {
  // The same four numbers that LineCfg::A reads: the plot area, not the whole object, is given as
  // the touch rectangle.
  return reinterpret_cast<const PanelRect*>(cfg + 0x20);
}
int32_t TouchUp_Plot(int32_t, int32_t, const uint8_t*, uint8_t*) { return -1; }
}  // namespace

void RegisterPlotObjects() {
  ObjColumn x;
  x.draw = Draw_XYPlot, x.init = Init_XYPlot, x.notify = Notify_XYPlot;
  x.getRect = x.getPrevRect = GetRect_Plot;
  x.getTouchRect = GetTouchRect_Plot;
  x.touchDown = TouchDown_XYPlot, x.touchUp = TouchUp_Plot, x.touchMove = TouchMove_XYPlot;
  x.configSize = XY_PLOT_CONFIG_SIZE, x.stateSize = sizeof(XYPlotState);
  RegisterObjColumn(OBJ_XY_PLOT_TYPE, x);
  // Copied, so that the rectangles and touchUp are shared; a column field set for x above also
  // reaches the line chart unless it is overwritten here.
  ObjColumn l = x;
  l.draw = Draw_LineChart, l.init = Init_LineChart, l.notify = Notify_LineChart;
  l.touchDown = TouchDown_LineChart, l.touchMove = TouchMove_LineChart;
  l.configSize = LINE_CHART_CONFIG_SIZE, l.stateSize = sizeof(LineChartState);
  RegisterObjColumn(OBJ_LINE_CHART_TYPE, l);
}
