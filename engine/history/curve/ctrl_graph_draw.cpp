// The curve editor's drawing (frame, axis numbers, plot, grids, the set curve with its fill, the
// actual curve, anchor marks, the selection marker, the progress bar) and its touch handling:
// selection in edit mode 2, a drag of the selected value in edit mode 4 (one undo step).
#include <algorithm>
#include <cstdlib>

#include "engine/core/obj_dispatch.h"
#include "engine/core/renderer.h"
#include "engine/core/scr_origin.h"
#include "engine/core/sys_area.h"
#include "engine/history/curve/ctrl_graph.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/frame_gq.h"
#include "engine/text/glib_calls.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scales.h"
#include "engine/text/trend_axes.h"

namespace {

// 510 curve points plus one base point at each end, which the filled set curve needs to close its
// polygon.
constexpr int kPolyPoints = CTRL_GRAPH_MAX_POINTS + 2;

// Every position here is worked out without the screen origin. Each drawing function reads the
// origin once and adds it only when a coordinate goes out, so a helper result must not have it
// added twice.
struct Origin {
  int32_t x = 0, y = 0;
  Origin() { GetScrOrigin(&x, &y); }
};

// Margin 2 gives 1, margin 4 and up gives 3, and the rest give 2.
int32_t MarkSize(const CtrlGraphCfg& c) { return c.Margin() == 2 ? 1 : c.Margin() >= 4 ? 3 : 2; }
// The edge where value 0 lies: the left side for a vertical curve, the bottom otherwise.
int32_t BaseLine(const CtrlGraphCfg& c) { return c.Vertical() ? c.PlotRect().left : c.PlotRect().bottom; }

// A curve point in screen coordinates without the origin.
void PointAt(const CtrlGraphCfg& c, int32_t i, float v, int32_t* x, int32_t* y) {
  // p runs along the point axis and q along the value axis; orientation only decides which of them
  // is x.
  const int32_t p = PointPos_CtrlGraph(c.data(), i), q = ValuePos_CtrlGraph(c.data(), v);
  *x = c.Vertical() ? q : p;
  *y = c.Vertical() ? p : q;
}

// k counts points, not array elements: point 3 fills elements 6 and 7.
void Put(int16_t* pts, int k, int32_t x, int32_t y, const Origin& o) {
  pts[2 * k] = int16_t(x + o.x);
  pts[2 * k + 1] = int16_t(y + o.y);
}

// Joins neighbours without closing the shape, so count points give count - 1 segments and a count
// below 2 draws nothing.
void Lines(const int16_t* pts, int count) {
  for (int i = 0; i + 1 < count; ++i) glib::DrawLine(pts[2 * i], pts[2 * i + 1], pts[2 * i + 2], pts[2 * i + 3]);
}

void FilledBox(int32_t l, int32_t t, int32_t r, int32_t b, const Origin& o) {
  int16_t q[8];
  Put(q, 0, l, t, o);
  Put(q, 1, r, t, o);
  Put(q, 2, r, b, o);
  Put(q, 3, l, b, o);
  framegq::Poly(q, 4, 2);
}

// Points of the actual curve that arrived (m bounded by the block's length).
int32_t ActualLast(const CtrlGraphState* st) {
  // The result is the last usable index, not a count, and index 0 is a point too: actualCount 20
  // with 15 words arrived gives 14, thus 15 points. Callers treat a result below 1 as nothing to
  // draw, since one point makes no line.
  if (!st->actualValues || st->actualWords == 0) return 0;
  return std::min<int32_t>(st->actualCount, int32_t(st->actualWords) - 1);
}

// trunc(a / b), 0 when the neighbours share a column.
int32_t Slope(int32_t a, int32_t b) { return b == 0 ? 0 : a / b; }

}  // namespace

// Maps a value from 0 to 1 to a pixel on the value axis. Screen y grows downwards, so the
// horizontal layout subtracts from the bottom: bottom 300, height 200 and value 0.25 give 300 - 50
// = 250.
int32_t ValuePos_CtrlGraph(const uint8_t* cfg, float v) {
  const CtrlGraphCfg c(cfg);
  const PanelRect r = c.PlotRect();
  if (!c.Vertical()) {
    if (v > 1.0f) return r.bottom - c.PlotHeight();
    if (v < 0.0f) return r.bottom;
    return r.bottom - int32_t(v * float(c.PlotHeight()));
  }
  if (v > 1.0f) return r.left + c.PlotWidth();
  return r.left + int32_t(v * float(c.PlotWidth()));
}

void DrawSetCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  const CtrlGraphCfg c(cfg);
  // Set before the early return because the anchor marks take their point count from here; this
  // function must therefore run before DrawAnchorMarks_CtrlGraph in each draw.
  st->drawnCount = st->n;
  if (st->n < 2 || !st->curve) return;
  const Origin o;
  int16_t pts[2 * kPolyPoints];
  const int n = st->n;
  for (int i = 0; i < n; ++i) {
    int32_t x, y;
    PointAt(c, i, st->curve[i].value, &x, &y);
    // Curve points start at slot 1; slots 0 and n + 1 stay free for the base points of the fill.
    Put(pts, i + 1, x, y, o);
  }
  // The fill goes first so that the curve line stays visible on top of it.
  if (c.CurveFill()) {
    glib::SetBkColor(c.CurveFillBg());
    glib::SetFillStyle(c.CurveFillPattern(), c.CurveFillColour(), 0);
    const int32_t b = BaseLine(c);
    if (!c.Vertical()) {
      // Each base point copies the x of its end point, so the sides of the fill drop straight
      // down, to one pixel below the plot's bottom edge.
      pts[0] = pts[2], pts[1] = int16_t(b + 1 + o.y);
      pts[2 * (n + 1)] = pts[2 * n], pts[2 * (n + 1) + 1] = int16_t(b + 1 + o.y);
    } else {
      pts[0] = int16_t(b + o.x), pts[1] = pts[3];
      pts[2 * (n + 1)] = int16_t(b + o.x), pts[2 * (n + 1) + 1] = pts[2 * n + 1];
    }
    framegq::Poly(pts, n + 2, 2);
  }
  glib::SetLineStyle(LineDash(c.CurveDash()), c.CurveWidth());
  glib::SetColor(c.CurveColour());
  // Skipping the first base point and passing n keeps the line to the curve itself, without the
  // sides and base of the fill.
  Lines(pts + 2, n);
}

void DrawActualCurve_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st, bool filled) {
  const CtrlGraphCfg c(cfg);
  const int32_t m = ActualLast(st);
  if (m < 1) return;
  const Origin o;
  // Holds m + 1 curve points and two base points. With m at its limit of 99 the last element used
  // is 2 * 101 + 1 = 203 of 204, so actualCount must not exceed CTRL_GRAPH_MAX_ACTUAL.
  int16_t pts[2 * (CTRL_GRAPH_MAX_ACTUAL + 3)];
  for (int32_t i = 0; i <= m; ++i) {
    int32_t x, y;
    PointAt(c, i, float(st->actualValues[i]) * 0.001f, &x, &y);
    // The offset is in pixels and is added after ValuePos_CtrlGraph has limited the value, so it
    // can push the curve past the plot edge. A positive offset moves towards higher values: up, or
    // right when vertical.
    if (!c.Vertical()) y -= st->actualOffset;
    else x += st->actualOffset;
    // The first point moves one pixel forward along the point axis, which is to the right, or
    // upwards when vertical.
    if (i == 0) {
      if (!c.Vertical()) x += 1;
      else y -= 1;
    }
    Put(pts, i + 1, x, y, o);
  }
  // Here the polygon is closed on the base line itself, with the same slot layout as the set
  // curve: base points at 0 and m + 2.
  if (filled) {
    const int32_t b = BaseLine(c);
    if (!c.Vertical()) {
      pts[0] = pts[2], pts[1] = int16_t(b + o.y);
      pts[2 * (m + 2)] = pts[2 * (m + 1)], pts[2 * (m + 2) + 1] = int16_t(b + o.y);
    } else {
      pts[0] = int16_t(b + o.x), pts[1] = pts[3];
      pts[2 * (m + 2)] = int16_t(b + o.x), pts[2 * (m + 2) + 1] = pts[2 * (m + 1) + 1];
    }
    glib::SetBkColor(c.ActualFillBg());
    glib::SetFillStyle(c.ActualFillPattern(), c.ActualFillColour(), 0);
    framegq::Poly(pts, m + 3, 2);
  }
  glib::SetLineStyle(LineDash(c.ActualDash()), c.ActualWidth());
  glib::SetColor(c.ActualColour());
  Lines(pts + 2, m + 1);
}

void DrawAnchorMarks_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  const CtrlGraphCfg c(cfg);
  if (!st->curve) return;
  const Origin o;
  // drawnCount is the count left by the last DrawSetCurve_CtrlGraph.
  const int32_t s = MarkSize(c), b = BaseLine(c), last = st->drawnCount - 1;
  glib::SetBkColor(c.AnchorColour());
  glib::SetFillStyle(c.CurveFillPattern(), c.CurveFillColour(), 0);
  for (int32_t i = 0; i <= last; ++i) {
    if (!st->curve[i].anchor) continue;
    const int32_t p = PointPos_CtrlGraph(cfg, i);
    // End marks reach only inwards so they stay within the curve. With s = 2 and p = 100 a middle
    // mark spans 98 to 102, the first 100 to 102 and the last 98 to 100. The vertical point axis
    // runs upwards, so there the two ends swap sides.
    const int32_t lo = i == 0 ? (c.Vertical() ? p - s : p) : (i == last ? (c.Vertical() ? p : p - s) : p - s);
    const int32_t hi = i == 0 ? (c.Vertical() ? p : p + s) : (i == last ? (c.Vertical() ? p + s : p) : p + s);
    if (!c.Vertical())
      FilledBox(lo, b - 3, hi, b + 1, o);
    else
      FilledBox(b, lo, b + 3, hi, o);
  }
}

void DrawSelMarker_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  const CtrlGraphCfg c(cfg);
  if (!st->curve || st->selIndex < 0 || st->selIndex >= st->n) return;
  const Origin o;
  glib::SetColor(c.SelColour());
  glib::SetBkColor(c.SelColour());
  glib::SetLineStyle(0xFFFF, 1);
  const int32_t i = st->selIndex, n = st->n, s = MarkSize(c);
  int32_t x, y;
  PointAt(c, i, st->curve[i].value, &x, &y);
  const bool vertical = c.Vertical();
  // With margin 1 the marker is a single line from the base to the curve, and no slopes are
  // needed.
  if (c.Margin() == 1) {
    if (!vertical)
      glib::DrawLine(x + o.x, BaseLine(c) + 1 + o.y, x + o.x, y + o.y);
    else
      glib::DrawLine(BaseLine(c) + o.x, y + o.y, x + o.x, y + o.y);
    return;
  }
  // Pixels the value position changes per pixel along the point axis towards point j, in whole
  // numbers: a neighbour 4 to the right and 10 lower gives 10 / 4 = 2, and anything flatter than
  // one to one gives 0.
  auto slopeTo = [&](int32_t j) {
    int32_t xn, yn;
    PointAt(c, j, st->curve[j].value, &xn, &yn);
    return vertical ? Slope(xn - x, yn - y) : Slope(yn - y, xn - x);
  };
  // Room for five points, the most any case below adds; the end points use four.
  int16_t q[10];
  int k = 0;
  auto add = [&](int32_t px, int32_t py) { Put(q, k++, px, py, o); };
  // The marker is a narrow column from the base to the curve whose top follows the slope on each
  // side of the point. At the first and last point it extends only inwards, as there is no
  // neighbour beyond.
  if (!vertical) {
    const int32_t b = BaseLine(c) + 1;
    if (i == 0) {
      add(x, b), add(x, y), add(x + s, y + s * slopeTo(1)), add(x + s, b);
    } else if (i == n - 1) {
      add(x, b), add(x, y), add(x - s, y - s * slopeTo(n - 2)), add(x - s, b);
    } else {
      // The column is shifted one pixel left of centre: with s = 2 it spans x - 3 to x + 1, and
      // each slope is multiplied by its own distance.
      add(x - s - 1, b), add(x - s - 1, y - (s + 1) * slopeTo(i - 1)), add(x, y),
          add(x + s - 1, y + (s - 1) * slopeTo(i + 1)), add(x + s - 1, b);
    }
  } else {
    const int32_t b = BaseLine(c);
    if (i == 0) {
      add(b, y - 1), add(x, y - 1), add(x - (s + 1) * slopeTo(1), y - s - 1), add(b, y - s - 1);
    } else if (i == n - 1) {
      add(b, y), add(x, y), add(x + s * slopeTo(n - 2), y + s), add(b, y + s);
    } else {
      add(b, y + s), add(x + s * slopeTo(i - 1), y + s), add(x, y), add(x - s * slopeTo(i + 1), y - s),
          add(b, y - s);
    }
  }
  framegq::Poly(q, k, 1);
}

void DrawProgressBar_CtrlGraph(const uint8_t* cfg, CtrlGraphState* st) {
  const CtrlGraphCfg c(cfg);
  const int32_t m = ActualLast(st);
  if (m < 1) return;
  const Origin o;
  // Distance from the object or plot edge, chosen by the low word of the frame style.
  const int32_t d = (c.FrameStyle() & 0xFFFF) != 1 ? 12 : 8;
  const PanelRect p = c.PlotRect(), r = c.Rect();
  int32_t l, t, rt, b;
  if (c.Vertical()) {
    l = r.left + d, rt = r.left + d + 16, t = p.bottom - c.PlotHeight(), b = p.bottom;
  } else {
    // The bar is 16 pixels thick and lies inside the plot, above its bottom: bottom 300 and d = 12
    // give 268 to 284.
    l = p.left, rt = p.left + c.PlotWidth(), t = p.bottom - d - 4 - 16, b = p.bottom - d - 4;
  }
  // Cleared before showProgress is tested, so a bar that has been switched off is also wiped from
  // the screen.
  glib::ClearRectangle(l + o.x, t + o.y, rt + o.x, b + o.y, c.BgColour());
  if (!st->showProgress) return;
  DrawSunkenRect(l + o.x, t + o.y, rt + o.x, b + o.y, 0xFFFF);
  glib::SetBkColor(c.ActualFillBg());
  glib::SetFillStyle(c.ActualFillPattern(), c.ActualFillColour(), 0);
  // The bar ends at the position of the last actual point that arrived, so it keeps step with the
  // actual curve. When vertical it grows from the bottom up.
  const int32_t at = PointPos_CtrlGraph(cfg, m);
  if (!c.Vertical())
    glib::FillRectangle(l + 1 + o.x, t + 1 + o.y, at + o.x, b + o.y);
  else
    glib::FillRectangle(l + 1 + o.x, at + 1 + o.y, rt + o.x, b + o.y);
}

void Draw_CtrlGraph(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const CtrlGraphCfg c(cfg);
  CtrlGraphState* st = CtrlGraphSt(state);
  const Origin o;
  const bool vertical = c.Vertical();
  // 1: the drawn plot area starts `margin` in along the point axis.
  PanelRect area = c.PlotRect();
  // Rebuilt from plot on every draw; moving valueAxis in place would add the margin again each
  // time.
  st->valueAxis = st->plot;
  if (!vertical) {
    area.left += c.Margin();
    st->valueAxis.left = st->plot.left + c.Margin();
  } else {
    area.bottom -= c.Margin();
    st->valueAxis.bottom = st->plot.bottom - c.Margin();
  }
  const PanelRect r = c.Rect();
  // The clip rectangle is saved here and restored on the last line, so no return may be placed in
  // between. It cuts off whatever an offset or a marker pushes outside the object.
  glib::SaveClipRect();
  glib::IntersectClipRect(r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y);
  if (flags & 0x0006) {
    DrawObjFrame(r.left, r.top, r.right, r.bottom, c.FrameStyle(), c.FrameParam1(), c.FrameParam2(),
                 uint32_t(c.BgColour()) << 16, 0, 6);
    // CGO_OUTLINE combines the four number and grid bits, so any one of them brings the outline.
    if (c.Has(CGO_OUTLINE))
      DrawRectOutline(area.left - 1, area.top - 1, area.right + 1, area.bottom + 1, c.YScale().colour);
  }
  // The value axis uses the scale kept in the state, and the point axis uses the configured one.
  // Which of them is horizontal depends on the orientation, hence the paired calls below.
  const ScaleRec xs = c.XScale(), ys = c.YScale(), &vs = st->valueScale;
  const int32_t margin = c.Margin();
  if (c.Has(CGO_NUMBERS_H)) {
    if (vertical)
      DrawValueScaleLabels(vs, 8, 4, vs.objectLow, vs.objectHigh, margin);
    else
      DrawValueScaleLabels2(xs, 8, 4, xs.objectLow, xs.objectHigh, margin);
  }
  if (c.Has(CGO_NUMBERS_V)) {
    if (!vertical)
      DrawValueScaleLabels(vs, 8, 4, vs.objectLow, vs.objectHigh, margin);
    else
      DrawValueScaleLabels2(ys, 8, 4, ys.objectLow, ys.objectHigh, margin);
  }
  if (!c.Has(CGO_NO_CLEAR))
    glib::ClearRectangle(area.left + o.x, area.top + o.y, area.right + o.x, area.bottom + o.y, c.PlotColour());
  const PanelRect& va = st->valueAxis;
  // Only the value-axis grid uses valueAxis and is told whether the actual curve is shown.
  if (c.Has(CGO_GRID_V)) {
    if (vertical)
      DrawGridLinesV(va.left, va.top, va.right, va.bottom, vs, c.VGridColour(), 0, st->showActual);
    else
      DrawGridLinesV(area.left, area.top, area.right, area.bottom, xs, c.VGridColour(), 0, 0);
  }
  if (c.Has(CGO_GRID_H)) {
    if (!vertical)
      DrawGridLinesH(va.left, va.top, va.right, va.bottom, vs, c.HGridColour(), st->showActual);
    else
      DrawGridLinesH(area.left, area.top, area.right, area.bottom, ys, c.HGridColour(), 0);
  }
  // An inert object stops at frame, numbers, plot and grids, as its curve arrays may not exist.
  if (!st->inert) {
    const bool actual = st->showActual && ActualLast(st) >= 1;
    // A filled actual curve goes underneath so that its fill does not cover the set curve; drawn
    // as a line only, it goes on top.
    if (c.ActualFill()) {
      if (actual) DrawActualCurve_CtrlGraph(cfg, st, true);
      DrawSetCurve_CtrlGraph(cfg, st);
    } else {
      DrawSetCurve_CtrlGraph(cfg, st);
      if (actual) DrawActualCurve_CtrlGraph(cfg, st, false);
    }
    DrawAnchorMarks_CtrlGraph(cfg, st);
    DrawSelMarker_CtrlGraph(cfg, st);
    DrawProgressBar_CtrlGraph(cfg, st);
  }
  glib::RestoreClipRect();
}

// Turns a touch into a zero-based point index, or -1 before the start. Width 400, 100 points and a
// touch 50 in give q = 12.5 and index 11; q = 0.5 truncates to 0. There is no upper limit here, so
// the caller must check against n.
int32_t TouchToIndex_CtrlGraph(int32_t coord, const uint8_t* cfg) {
  const CtrlGraphCfg c(cfg);
  const PanelRect r = c.PlotRect();
  const float n = float(c.PointCount());
  const float len = float(c.Vertical() ? c.PlotHeight() : c.PlotWidth());
  if (len <= 0.0f) return -1;
  const float q = c.Vertical() ? float(r.bottom - coord) * n / len : float(coord - r.left) * n / len;
  if (q <= 0.0f) return -1;
  return int32_t(q - 1.0f);
}

float TouchToValue_CtrlGraph(const CtrlGraphState*, const uint8_t* cfg, int32_t coord) {
  const CtrlGraphCfg c(cfg);
  const PanelRect r = c.PlotRect();
  const float len = float(c.Vertical() ? c.PlotWidth() : c.PlotHeight());
  if (len <= 0.0f) return 0.0f;
  float v = c.Vertical() ? float(coord - r.left) / len : float(r.bottom - coord) / len;
  // A touch can set at most 0.999, even at or beyond the far edge.
  if (v > 0.999f) v = 0.999f;
  if (v < 0.0f) v = 0.0f;
  return v;
}

int32_t TouchDown_CtrlGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const CtrlGraphCfg c(cfg);
  CtrlGraphState* st = CtrlGraphSt(state);
  // Cleared before any check, so a rejected touch cannot carry on an earlier drag.
  st->dragState = -1;
  if (st->inert || !(st->ackBits & CGC_TOUCH)) return -1;
  const int32_t i = TouchToIndex_CtrlGraph(c.Vertical() ? y : x, cfg);
  // The touch rectangle is the whole plot: a touch past the last point is no point.
  if (i < 0 || i >= st->n) return -1;
  int32_t result = -1;
  const int32_t along = c.Vertical() ? x : y;
  // A drag starts only less than 10 pixels from the curve, measured along the value axis at the
  // touched point.
  if (std::abs(ValuePos_CtrlGraph(cfg, st->curve[i].value) - along) < 10 && (st->ackBits & CGC_EDIT) &&
      st->editMode == CGE_VALUE) {
    st->dragState = 1;
    result = 13;
  }
  // Touching the point that is already selected changes nothing and causes no redraw.
  if (st->editMode == CGE_SELECT && i != st->selIndex) {
    st->selIndex = i;
    // The system word counts from 1, so index 0 is written as 1.
    WriteSysWord(SW_CG_SEL, uint16_t(st->selIndex + 1));
    SelectPoint_CtrlGraph(cfg, st);
    if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.ObjIndex(), 12);
  }
  return result;
}

int32_t TouchMove_CtrlGraph(int32_t x, int32_t y, const uint8_t* cfg, uint8_t* state) {
  const CtrlGraphCfg c(cfg);
  CtrlGraphState* st = CtrlGraphSt(state);
  constexpr uint16_t need = CGC_EDIT | CGC_TOUCH | CGC_DRAG;
  // All three control bits must be set, not just one, and the touch must have begun on the curve.
  if (st->inert || (st->ackBits & need) != need || st->editMode != CGE_VALUE || st->dragState != 1) return -1;
  const float v = TouchToValue_CtrlGraph(st, cfg, c.Vertical() ? x : y);
  // Compared in thousandths, so finger movement too small to change the written value costs no
  // redraw.
  if (Thousandths(v) == Thousandths(st->selValue)) return -1;
  // SetValue_CtrlGraph takes no value argument, so the new value has to be in the state before the
  // call. History 0 marks this as an intermediate step; TouchUp_CtrlGraph passes 1.
  st->selValue = v;
  WriteSysWord(SW_CG_VALUE, Thousandths(v));
  SetValue_CtrlGraph(cfg, st, 0);
  if (ScrRec* r = GetCurScrRec()) DrawObj(r, c.ObjIndex(), 12);
  return -1;
}

int32_t TouchUp_CtrlGraph(int32_t, int32_t, const uint8_t* cfg, uint8_t* state) {
  CtrlGraphState* st = CtrlGraphSt(state);
  // Only a drag's release makes its one history entry.
  if (st->inert || st->editMode != CGE_VALUE || st->dragState != 1) return -1;
  SetValue_CtrlGraph(cfg, st, 1);
  // Ends the drag, so another release without a new touch on the curve returns early and adds no
  // second history entry.
  st->dragState = -1;
  return -1;
}

int32_t TouchRepeat_CtrlGraph(const uint8_t*, uint8_t* state) {
  const CtrlGraphState* st = CtrlGraphSt(state);
  // Gives 0 only while both the edit and touch bits are set; either one alone gives -1.
  return (st->ackBits & (CGC_EDIT | CGC_TOUCH)) == (CGC_EDIT | CGC_TOUCH) ? 0 : -1;
}
