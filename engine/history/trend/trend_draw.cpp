// The trend graph's drawing: frame, scales, the time axis aligned to whole divisions, grids,
// limit lines or the profile, the pens' fills and curves, the cursor line, the read-outs and the
// cursor record's write to panel memory. Drawing reads only the object's own buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dl_records.h"
#include "engine/core/engine_state.h"
#include "engine/core/req_routing.h"
#include "engine/core/scr_origin.h"
#include "engine/history/access/record_view.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/aligned_text.h"
#include "engine/text/counted_text.h"
#include "engine/text/data_types.h"
#include "engine/text/date_time_text.h"
#include "engine/text/frame_gq.h"
#include "engine/text/glib_calls.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scale_records.h"
#include "engine/text/scales.h"
#include "engine/text/scaling.h"
#include "engine/text/trend_axes.h"
#include "engine/text/value_position.h"

const uint16_t LineDashTable[LINE_DASH_COUNT] = {0xFFFF, 0xEEEE, 0xCCCC, 0xAAAA, 0x8888, 0xFEFE, 0xFCFC,
                                                 0xF8F8, 0xF0F0, 0xFFF0, 0xFF00, 0xFAFA, 0xFDBF};

// Writes seconds, minutes, hours in that order, one BCD byte each. A difference of 3725 s gives
// 0x05, 0x02, 0x01. Whole days are dropped, so 25 hours reads as 01, and the subtraction is
// unsigned, so a must not be earlier than b.
void ElapsedSecsToBcdHms(uint32_t a, uint32_t b, uint8_t out[3]) {
  const uint32_t d = a - b;
  auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
  out[0] = bcd(d % 60);
  out[1] = bcd(d / 60 % 60);
  out[2] = bcd(d / 3600 % 24);
}

namespace {

// Shared by every trend graph: the background colour in the upper half of the first word.
uint32_t FillWords[2];

// Copies the record out of the configuration bytes, so the caller gets an aligned ScaleRec of its
// own whatever the address of p.
ScaleRec ScaleAt(const uint8_t* p) {
  ScaleRec s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

uint16_t U16(const uint8_t* cfg, size_t at) { return lda::Get16(cfg + at); }
const int32_t* RectAt(const uint8_t* cfg, size_t at) { return reinterpret_cast<const int32_t*>(cfg + at); }

// The three fast-line helpers do nothing when the engine supplies no such function. DrawCurves
// brackets each pen's run of LineFast calls with one start and one end.
void StartLineFast() {
  if (auto f = EngineFn<void (*)()>(Engine.gqStartDrawLineFast)) f();
}
void LineFast(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (auto f = EngineFn<void (*)(int32_t, int32_t, int32_t, int32_t)>(Engine.gqDrawLineFast)) f(x0, y0, x1, y1);
}
void EndLineFast() {
  if (auto f = EngineFn<void (*)()>(Engine.gqEndDrawLineFast)) f();
}

// The pen value as drawn: the raw word, through the channel's scaling when it is on.
uint32_t PenValue(const TrendGraphCfg& c, const TrendGraphState* st, int k, uint32_t raw) {
  const TrendPenCfg p = c.Pen(k);
  const uint16_t ch = p.Channel();
  // Without a channel table, with a channel number beyond it, or with the channel's scaling off,
  // the raw word passes through unchanged.
  if (!st->channels || ch >= st->channelCount) return raw;
  const uint8_t* def = st->channels + size_t(ch) * dlrec::channel::kSize;
  if (!def[dlrec::channel::kScaled]) return raw;
  float gain, offset;
  std::memcpy(&gain, def + dlrec::channel::kGain, 4);
  std::memcpy(&offset, def + dlrec::channel::kOffset, 4);
  uint32_t out = 0;
  ScaleValue_byDataType(&out, raw, p.DataType(), gain, offset);
  return out;
}

bool PenShown(const TrendGraphCfg& c, const TrendGraphState* st, int k) {
  return k < c.PenCount() && !st->penHidden[k];
}

// Maps a value to a distance of 0 to length along the value axis, using this pen's own low and
// high from the state. The limits travel as 32-bit patterns and are read in the pen's data type,
// like the value itself.
int32_t PenPos(const TrendGraphCfg& c, const TrendGraphState* st, int k, uint32_t value, uint16_t length) {
  const int32_t low = st->sw.pen[k][0], high = st->sw.pen[k][1];
  return MapValueToPositionEx(value, c.Pen(k).DataType(), uint32_t(low), uint32_t(high), length, 1);
}

bool LabelsOn(const TrendGraphCfg& c) { return (c.AxisFlags() & 0x10) != 0; }

// The label start and the shift of the divisions (time mode).
void LabelStart(const TrendGraphCfg& c, const TrendGraphState* st, uint32_t* start, int32_t* shift) {
  *start = st->winStart;
  *shift = 0;
  // With nothing buffered there is no oldest record to count from, so the labels start at the
  // window start, unshifted.
  if (st->buffered == 0) return;
  uint32_t s = st->winStart;
  int32_t tenthDiff = int32_t(st->winStartTenths);
  if (c.Has(TG_ELAPSED)) {
    s -= st->oldestStamp;
    if (c.TenthKind()) {
      tenthDiff = int32_t(st->winStartTenths) - int32_t(st->oldestTenths);
      // Borrows a second when the tenths go negative: a window starting at tenth 3 with the oldest
      // record at tenth 8 gives -5, which becomes one second less and 5 tenths.
      if (tenthDiff < 0) {
        --s;
        tenthDiff += 10;
      }
    }
  }
  // Rounds the label start down to a whole major division and turns the remainder into pixels.
  // With a start of 1007 s, 60 s per major and 2 px per second, r is 47, the labels start at 960
  // and the shift is 94. Callers pass the shift negated, which moves the divisions back to their
  // true place. A zero division length counts as 1 to keep the remainder defined.
  const uint32_t per = st->secsPerMajor ? st->secsPerMajor : 1;
  const uint32_t r = s % per;
  *start = s - r;
  float px = float(r) * st->pxPerSec;
  int32_t sh = int32_t(px);
  if (c.TenthKind()) sh += int32_t(float(tenthDiff) * st->pxPerSec * 0.1f);
  *shift = sh;
}

// Wipes old ticks and labels before new ones are drawn. The ticks own an 8-pixel strip next to the
// plot, and the label area starts beyond it, or 3 pixels off the axis when there are no ticks.
void ClearAxisStrips(const TrendGraphCfg& c, bool labels) {
  const ScaleRec a = ScaleAt(c.TimeAxis());
  const uint16_t bg = U16(c.data(), 28);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const bool vertical = c.Has(TG_VERTICAL);
  if (c.Has(TG_AXIS_TICKS)) {
    if (!vertical)
      glib::ClearRectangle(ox + a.left, oy + a.top, ox + a.right + 1, oy + a.top + 8, bg);
    else
      glib::ClearRectangle(ox + a.right - 8, oy + a.top, ox + a.right, oy + a.bottom + 1, bg);
  }
  if (!labels) return;
  const int32_t gap = c.Has(TG_AXIS_TICKS) ? 8 : 3;
  if (!vertical) {
    // The horizontal label strip takes its left and right from the inner rectangle, not the axis,
    // because labels centred on the axis ends reach past them.
    glib::ClearRectangle(ox + RectAt(c.data(), 32)[0], oy + a.top + gap,
                         ox + RectAt(c.data(), 32)[2], oy + a.bottom, bg);
  } else {
    const int32_t m = a.format.fontId ? 6 : 4;
    glib::ClearRectangle(ox + a.left, oy + a.top - m, ox + a.right - gap, oy + a.bottom + m, bg);
  }
}

// The grid lines that cross the time axis follow the majors and minors in the state and move with
// the shift; the others follow the left scale. Turning the graph vertical swaps which of the two
// grid flags belongs to time.
void DrawGrids(const TrendGraphCfg& c, const TrendGraphState* st, int32_t shift) {
  const int32_t l = c.Plot(0), t = c.Plot(1), r = c.Plot(2), b = c.Plot(3);
  const ScaleRec left = ScaleAt(c.LeftScale(st->scaleIndex));
  const uint16_t hc = U16(c.data(), 66), vc = U16(c.data(), 68);
  const uint32_t majors = st->sw.majors, minors = st->sw.minors;
  if (!c.Has(TG_VERTICAL)) {
    if (c.Has(TG_GRID_H)) DrawGridLinesH(l, t, r, b, left, hc, 0);
    if (c.Has(TG_GRID_V)) {
      if (shift == 0)
        DrawGridLinesVU(l, t, r, b, 0, vc, 0, 0, majors, minors);
      else
        DrawGridLinesVUShifted(l, t, r, b, vc, -shift, majors, minors);
    }
  } else {
    if (c.Has(TG_GRID_H)) {
      if (shift == 0)
        DrawGridLinesHU(l, t, r, b, 0, hc, 0, 0, majors, minors);
      else
        DrawGridLinesHUShifted(l, t, r, b, hc, -shift, majors, minors);
    }
    if (c.Has(TG_GRID_V)) DrawGridLinesV(l, t, r, b, left, vc, 0, 0);
  }
}

// When the range comes from devices, limits[0] and limits[1] hold it and the configured constants
// are ignored.
int32_t LimitLow(const TrendGraphCfg& c, const TrendGraphState* st) {
  return c.Has(TG_LIMIT_RANGE_DEV) ? st->limits[0] : c.LimitLow();
}
int32_t LimitHigh(const TrendGraphCfg& c, const TrendGraphState* st) {
  return c.Has(TG_LIMIT_RANGE_DEV) ? st->limits[1] : c.LimitHigh();
}

void DrawLimits(const TrendGraphCfg& c, TrendGraphState* st) {
  if (!st->limitValid) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // The style and colour set here also serve the profile, since DrawProfile_TrendGraph sets
  // neither. Limit lines take precedence: a graph with both flags draws no profile.
  glib::SetLineStyle(LineDash(c.data()[672]), c.data()[673]);
  glib::SetColor(U16(c.data(), 674));
  if (c.Has(TG_LIMIT_LINES)) {
    const uint8_t type = c.LimitType();
    const uint16_t length = U16(c.data(), 670);
    const uint32_t lo = uint32_t(LimitLow(c, st)), hi = uint32_t(LimitHigh(c, st));
    // The position is a distance from the low end of the value axis, so it is subtracted from the
    // bottom edge when time runs across and added to the left edge when time runs down.
    auto line = [&](int32_t value) {
      const int32_t p = MapValueToPositionEx(uint32_t(value), type, lo, hi, length, 1);
      if (!c.Has(TG_VERTICAL))
        glib::DrawLine(ox + c.Plot(0), oy + c.Plot(3) - p, ox + c.Plot(2), oy + c.Plot(3) - p);
      else
        glib::DrawLine(ox + c.Plot(0) + p, oy + c.Plot(1), ox + c.Plot(0) + p, oy + c.Plot(3));
    };
    // With the range from devices the range comes first and the lines follow it.
    const int first = c.Has(TG_LIMIT_RANGE_DEV) ? 2 : 0;
    line(st->limits[first]);
    if (c.Has(TG_LIMIT2)) {
      glib::SetColor(U16(c.data(), 676));
      line(st->limits[first + 1]);
    }
  } else if (c.Has(TG_PROFILE)) {
    DrawProfile_TrendGraph(c.data(), st);
  }
}

// The fills of every pen, then the lines: no fill covers a line.
void DrawCurves(const TrendGraphCfg& c, TrendGraphState* st, bool sample) {
  const uint32_t n = st->buffered;
  const int pens = c.PenCount();
  if (n < 2 || pens == 0 || !st->penValues) return;
  // Each pen gets n + 2 points of two 16-bit coordinates. Slots 1 to n hold the curve; slots 0 and
  // n + 1 are kept for the corners that close the fill polygon. For n = 100 that is 102 points, or
  // 408 bytes per pen.
  const size_t run = size_t(n) + 2;
  auto* pts = static_cast<int16_t*>(KernelServices.getMem ? KernelServices.getMem(size_t(pens) * run * 4) : nullptr);
  // A refused array draws no curve and no fill; the rest of the plot stands.
  if (!pts) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const bool vertical = c.Has(TG_VERTICAL);
  const int32_t axis0 = vertical ? oy + c.Plot(1) : ox + c.Plot(0);
  const int32_t left = ox + c.Plot(0), bottom = oy + c.Plot(3);
  const uint16_t H = c.ValueLength();
  const uint32_t w = c.AxisLength(), span = st->sw.span ? st->sw.span : 1;
  // The stored values use a stride fixed by the axis length, not by the number buffered, so pen k
  // starts at k * (w + 2) here but at k * (n + 2) points in the drawing array. The two strides
  // must not be mixed.
  const size_t valRun = size_t(w) + 2;
  auto axisAt = [&](uint32_t i) -> int32_t {
    // Sample mode spaces records evenly by index; time mode uses the offset stored with each
    // point.
    if (sample) return axis0 + int32_t(i * st->pxPerSample);
    // A first record older than the window is placed before the axis start, so the curve enters
    // from the edge instead of beginning inside. With w = 600, span = 300 and a record 5 s early,
    // it lands 10 pixels before the start, and the clip cuts the excess.
    if (i == 0 && st->points[0].stamp < st->winStart)
      return axis0 - int32_t(int64_t(st->winStart - st->points[0].stamp) * w / span);
    return axis0 + st->points[i].offset;
  };
  // Slots of hidden pens are left unwritten, so the fill and line loops below must repeat the
  // PenShown test before they read the array.
  for (int k = 0; k < pens; ++k) {
    if (!PenShown(c, st, k)) continue;
    int16_t* p = pts + size_t(k) * run * 2;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t a = axisAt(i);
      const int32_t v = PenPos(c, st, k, PenValue(c, st, k, uint32_t(st->penValues[size_t(k) * valRun + i])), H);
      p[2 * (i + 1)] = int16_t(vertical ? left + v : a);
      p[2 * (i + 1) + 1] = int16_t(vertical ? a : bottom - v);
    }
  }
  for (int k = 0; k < pens; ++k) {
    const TrendPenCfg pen = c.Pen(k);
    if (!PenShown(c, st, k) || !pen.Fill()) continue;
    int16_t* p = pts + size_t(k) * run * 2;
    // The two corners drop the outline to the base of the value axis, under the first and last
    // points. They sit one pixel below the bottom edge when time runs across, and on the left edge
    // when it runs down.
    if (!vertical) {
      p[0] = p[2];
      p[1] = int16_t(bottom + 1);
      p[2 * (n + 1)] = int16_t(p[2 * n] + 1);
      p[2 * (n + 1) + 1] = int16_t(bottom + 1);
    } else {
      p[0] = int16_t(left);
      p[1] = p[3];
      p[2 * (n + 1)] = int16_t(left);
      p[2 * (n + 1) + 1] = int16_t(p[2 * n + 1] + 1);
    }
    glib::SetBkColor(pen.FillBack());
    glib::SetFillStyle(pen.FillPattern(), pen.FillColour(), 0);
    framegq::Poly(p, int32_t(n + 2), 2);
  }
  for (int k = 0; k < pens; ++k) {
    if (!PenShown(c, st, k)) continue;
    const TrendPenCfg pen = c.Pen(k);
    // Skips slot 0, the fill corner, so index 0 is the first real point. The loops stop at i + 1 <
    // n, which keeps the closing corner out of the line too.
    const int16_t* p = pts + size_t(k) * run * 2 + 2;
    glib::SetLineStyle(LineDash(pen.LineStyle()), pen.LineWidth());
    glib::SetColor(pen.Colour());
    if (sample) {
      for (uint32_t i = 0; i + 1 < n; ++i) glib::DrawLine(p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]);
    } else {
      StartLineFast();
      for (uint32_t i = 0; i + 1 < n; ++i) LineFast(p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]);
      EndLineFast();
    }
  }
  // Nothing returns between the allocation and this release; an early exit added in between would
  // leak the array.
  if (KernelServices.freeMem) KernelServices.freeMem(pts);
}

// Narrows the current clip and never restores it, so callers must have called SaveClipRect first
// and must call RestoreClipRect afterwards.
void ClipInner(const TrendGraphCfg& c) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const int32_t* r = RectAt(c.data(), 32);
  glib::IntersectClipRect(ox + r[0], oy + r[1], ox + r[2], oy + r[3]);
}

// Narrows the clip further, to the plot itself. Axis labels and the time read-out lie outside it,
// so they have to be drawn before this call, and grids and curves after it, or the fill would
// cover them.
void ClipAndFillPlot(const TrendGraphCfg& c) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::IntersectClipRect(ox + c.Plot(0), oy + c.Plot(1), ox + c.Plot(2), oy + c.Plot(3));
  if (!c.Has(TG_TRANSPARENT))
    glib::ClearRectangle(ox + c.Plot(0), oy + c.Plot(1), ox + c.Plot(2), oy + c.Plot(3), U16(c.data(), 64));
}

void DrawGridShifted(int32_t a, int32_t b, int32_t c0, int32_t c1, uint16_t colour, int32_t offset, uint32_t majors,
                     uint32_t minors, bool alongY) {
  // The division positions below divide by majors.
  if (majors == 0) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // L and R bound the direction in which the divisions advance; T and B are the ends of each line
  // across it. With alongY the two screen axes change places, so one loop serves both
  // orientations.
  const int32_t L = (alongY ? oy : ox) + a, R = (alongY ? oy : ox) + b - 1;
  const int32_t T = (alongY ? ox : oy) + c0, B = (alongY ? ox : oy) + c1;
  const int64_t width = int64_t(R) - L + 1;
  // Each position is computed from the full width, so rounding does not build up: a width of 100
  // in 3 parts gives 33, 66 and 100.
  auto p = [&](uint32_t i) { return int32_t(L + width * i / majors); };
  auto solid = [&](int32_t x) {
    if (alongY)
      glib::ClearRectangle(T, x, B, x, colour);
    else
      glib::ClearRectangle(x, T, x, B, colour);
  };
  auto dotted = [&](int32_t x) {
    if (alongY)
      glib::DrawLine(T, x, B, x);
    else
      glib::DrawLine(x, T, x, B);
  };
  glib::SetColor(colour);
  uint32_t end = majors + 1;
  for (uint32_t i = 0; i < end && i < majors + 64; ++i) {
    if (i > 0) {
      const int32_t x = p(i) + offset;
      if (x < L)
        ++end;
      else if (x <= R)
        solid(x);
    }
    // The minors of division 0 are drawn although its major line is not, as part of that division
    // may still show after the shift.
    if (minors > 1) {
      glib::SetLineStyle(0xCCCC, 1);
      const int32_t a0 = p(i), a1 = p(i + 1);
      for (uint32_t j = 1; j < minors; ++j) {
        const int32_t x = int32_t(a0 + int64_t(a1 - a0) * j / minors + offset);
        if (x >= L && x <= R) dotted(x);
      }
    }
  }
}

// The cursor record's BCD time bytes, or none.
const uint8_t* CursorTime(const TrendGraphState* st) {
  return st->cursorRec ? st->cursorRec + dlrec::sample::kBcdTime : nullptr;
}

void DrawPenReadouts(const TrendGraphCfg& c, TrendGraphState* st) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const uint16_t frame = U16(c.data(), 24), plot = U16(c.data(), 64);
  for (int k = 0; k < c.PenCount(); ++k) {
    const TrendPenCfg pen = c.Pen(k);
    if (pen.ReadoutKind() == 0) continue;
    int32_t box[4];
    std::memcpy(box, pen.ReadoutBox(), sizeof box);
    // The box is framed and emptied before the tests below, so a hidden pen, a cursor on no record
    // or a failed number conversion leaves a blank box rather than an old value.
    DrawRectOutline(box[0], box[1], box[2], box[3], frame);
    glib::ClearRectangle(ox + box[0] + 1, oy + box[1] + 1, ox + box[2] - 1, oy + box[3] - 1, plot);
    if (!PenShown(c, st, k) || !st->cursorRec) continue;
    uint32_t raw = 0;
    // A field that would run past the end of the record is not read, and the raw value stays 0.
    if (uint32_t(pen.FieldOffset()) + 4 <= c.RecSize()) std::memcpy(&raw, st->cursorRec + pen.FieldOffset(), 4);
    const uint32_t value = PenValue(c, st, k, raw);
    CountedTextBuf<40> text;
    if (pen.ReadoutKind() == 1) {
      const NumFormat f = NumFormat::FromBytes(pen.NumFormat());
      if (Num2Text(value, &f, text) < 0) continue;
    } else {
      // Other kinds show the value on the shared scale instead of in the pen's own units. The
      // position is taken in ten-thousandths of the pen's range: p = 2500 on a scale of 0 to 200
      // shows 50. The 64-bit limits keep the product from overflowing.
      const int32_t p = PenPos(c, st, k, value, 10000);
      const int64_t lo = st->sw.scaleLow, hi = st->sw.scaleHigh;
      const int32_t shown = int32_t((hi - lo) * p / 10000 + lo);
      const ScaleRec s = ScaleAt(c.LeftScale(st->scaleIndex));
      if (Num2Text(uint32_t(shown), &s.format, text) < 0) continue;
    }
    int32_t tr[4];
    std::memcpy(tr, pen.ReadoutText(), sizeof tr);
    DrawTextInRect(reinterpret_cast<uint16_t*>(text.cells), tr, c.data()[87], pen.Colour(), 0, tr[2] - tr[0] + 1, 1, 0);
  }
}

void WriteCursorOutput(const TrendGraphCfg& c, TrendGraphState* st) {
  if (!c.Has(TG_CURSOR_OUTPUT) || !st->cursorRec || !st->cursorReq.desc) return;
  // The request points straight into the cursor record, past its header, so the record must stay
  // in place while the request runs.
  st->cursorReq.data = st->cursorRec + dlrec::sample::kData;
  ExecLocalDeviceRequest(&st->cursorReq);
}

// cursorPos is measured from the object's origin, not from the plot edge, so only the screen
// origin is added.
void DrawCursorLine(const TrendGraphCfg& c, const TrendGraphState* st) {
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::SetLineStyle(0xFFFF, 1);
  glib::SetColor(U16(c.data(), 644));
  if (!c.Has(TG_VERTICAL))
    glib::DrawLine(ox + st->cursorPos, oy + c.Plot(1), ox + st->cursorPos, oy + c.Plot(3));
  else
    glib::DrawLine(ox + c.Plot(0), oy + st->cursorPos, ox + c.Plot(2), oy + st->cursorPos);
}

}  // namespace

void DrawGridLinesVUShifted(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t colour, int32_t offset,
                            uint32_t majors, uint32_t minors) {
  DrawGridShifted(left, right, top, bottom, colour, offset, majors, minors, false);
}

void DrawGridLinesHUShifted(int32_t left, int32_t top, int32_t right, int32_t bottom, uint16_t colour, int32_t offset,
                            uint32_t majors, uint32_t minors) {
  // Here the divisions advance down the screen, so top and bottom come first and left and right
  // become the line ends.
  DrawGridShifted(top, bottom, left, right, colour, offset, majors, minors, true);
}

void DrawCursorTimeReadout_TrendGraph(const uint8_t* cfg, TrendGraphState* st, int32_t ox, int32_t oy,
                                      const uint8_t* P) {
  const TrendGraphCfg c(cfg);
  const int32_t* box = RectAt(cfg, 652);
  if (c.Has(TG_TRANSPARENT)) DrawRectOutline(box[0], box[1], box[2], box[3], U16(cfg, 24));
  glib::ClearRectangle(ox + box[0] + 1, oy + box[1] + 1, ox + box[2] - 1, oy + box[3] - 1, U16(cfg, 28));
  // Without a time the box is still cleared, which removes the previous reading.
  if (!P) return;
  // The text is counted: cell 0 takes the length at the end and the characters start at cell 1.
  char16_t text[48] = {};
  uint32_t len = 0;
  if (c.Has(TG_READOUT_DATE)) {
    const uint8_t f = cfg[648];
    if (f < DateFormatterTable.size() && DateFormatterTable[f]) len = DateFormatterTable[f](P + 3, text + 1);
  }
  if (c.Has(TG_READOUT_TIME)) {
    uint8_t hms[4] = {};
    const uint8_t* t = P;
    if (c.Has(TG_ELAPSED)) {
      // Elapsed mode steps back from the time bytes to the start of their record to read its
      // stamp, so P must point into a whole record and not at a copy of the time bytes.
      const uint8_t* rec = P - dlrec::sample::kBcdTime;
      uint32_t stamp = lda::Get32(rec);
      // A record whose tenths are below the oldest record's has not completed its last second:
      // 103.2 against 100.8 is 2 whole seconds, not 3. The size test keeps the tenths read inside
      // the record.
      if (c.TenthKind() && uint32_t(c.TenthsAt()) + 2 <= c.RecSize() &&
          lda::Get16(rec + c.TenthsAt()) < st->oldestTenths)
        --stamp;
      ElapsedSecsToBcdHms(stamp, st->oldestStamp, hms);
      t = hms;
    }
    const uint8_t f = cfg[70];
    if (f <= 8) {
      char16_t part[DATE_TIME_TEXT_CAP + 2] = {};
      const uint32_t n = DateTimeText_byFormat(t, part, f);
      if (len) text[1 + len++] = u' ';
      // The limit of 44 keeps the count and the characters within the 48 cells.
      for (uint32_t i = 0; i < n && len < 44; ++i) text[1 + len++] = part[i];
    }
  }
  text[0] = char16_t(len);
  glib::SetTextStyle(cfg[649], 1);
  glib::SetColor(U16(cfg, 650));
  glib::DrawText_H(ox + box[0] + 2, oy + box[1] + 2, reinterpret_cast<const uint16_t*>(text), 0);
}

void DrawSampleTimeLabels_TrendGraph(const uint8_t* axis, uint8_t ticks, uint32_t format, const uint8_t* first,
                                     const uint8_t* last) {
  if (format >= 9) return;
  const ScaleRec a = ScaleAt(axis);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::SetColor(a.colour);
  const uint8_t font = a.format.fontId;
  auto text = [&](const uint8_t* bcd, char16_t* out) {
    const uint32_t n = DateTimeText_byFormat(bcd, out + 1, format);
    out[0] = char16_t(n);
  };
  // A horizontal axis gets its two labels centred under its ends, each on a freshly cleared band;
  // with a number width of 60 the band runs from x - 30 to x + 30. Ticks push the text 8 pixels
  // further out.
  if (!(a.side & SCALE_SIDE_VERTICAL)) {
    const int32_t y = a.top + (ticks ? 8 : 0) + 4;
    const int32_t xs[2] = {a.left, a.right};
    const uint8_t* recs[2] = {first, last};
    for (int e = 0; e < 2; ++e) {
      const int32_t x = xs[e], hw = a.numberWidth / 2;
      glib::ClearRectangle(ox + x - hw, oy + y, ox + x - hw + a.numberWidth, oy + y + 2 * a.halfNumberHeight,
                           a.bandColour);
      char16_t s[DATE_TIME_TEXT_CAP + 2] = {};
      text(recs[e], s);
      int32_t rect[4] = {x, y, x, y + 2 * a.halfNumberHeight};
      DrawTextInRect(reinterpret_cast<uint16_t*>(s), rect, font, a.colour, 3, a.numberWidth, 1, 0);
    }
  } else {
    // Side 3 puts the labels to the right of the axis, and the other vertical sides put them to
    // the left. Either way they are centred on the axis ends by half the number height.
    const bool right = a.side == 3;
    const int32_t x = right ? a.left + (ticks ? 8 : 0) + 2 : a.right - (ticks ? 8 : 0) - 2;
    const int32_t ys[2] = {a.top - a.halfNumberHeight, a.bottom - a.halfNumberHeight};
    const uint8_t* recs[2] = {first, last};
    for (int e = 0; e < 2; ++e) {
      char16_t s[DATE_TIME_TEXT_CAP + 2] = {};
      text(recs[e], s);
      int32_t rect[4] = {right ? x : x - a.numberWidth, ys[e], right ? x + a.numberWidth : x,
                         ys[e] + 2 * a.halfNumberHeight};
      DrawTextInRect(reinterpret_cast<uint16_t*>(s), rect, font, a.colour, right ? 0 : 2, a.numberWidth, 1, 0);
    }
  }
}

void DrawProfile_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  // Profile times count from the oldest record, so the window start is converted to the same base.
  const uint32_t e0 = st->buffered ? st->winStart - st->oldestStamp : 0;
  const uint8_t type = c.LimitType();
  const int32_t conf = std::max<int32_t>(c.ProfilePoints(), 0);
  // Word 0 of the profile is the point count, word 1 a time added to every point, and time and
  // value pairs follow from word 2. The count is limited by the configuration and by the array: 50
  // stored with 20 configured gives 20.
  const int32_t stored = int32_t(RawToBin_byDataType(type, uint32_t(st->profile[0])));
  const int32_t count = std::min({stored, conf, (TREND_PROFILE_WORDS - 2) / 2});
  if (count < 2) return;
  const int64_t base = int32_t(RawToBin_byDataType(type, uint32_t(st->profile[1])));
  auto timeAt = [&](int k) { return int64_t(int32_t(RawToBin_byDataType(type, uint32_t(st->profile[2 + 2 * k])))) + base; };
  const uint32_t span = st->sw.span ? st->sw.span : 1;
  int first = -1, last = -1;
  bool pastOnce = false;
  // Picks the points in the window plus one neighbour on each side, so the line crosses both
  // edges. It relies on ascending times. For a window of 100 to 160 and times 50, 90, 120, 170 and
  // 200, first is the 90 and last the 170; the second point past the end stops the search.
  for (int k = 0; k < count; ++k) {
    const int64_t e = timeAt(k);
    if (e < int64_t(e0)) continue;
    if (first < 0) first = k > 0 ? k - 1 : 0;
    if (e > int64_t(e0) + span) {
      if (pastOnce) {
        last = k - 1;
        break;
      }
      pastOnce = true;
    }
    last = k;
  }
  // Either no point reaches the window start or a single point is left, which makes no line.
  if (first < 0 || first == last) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  const bool vertical = c.Has(TG_VERTICAL);
  const uint32_t lo = uint32_t(LimitLow(c, st)), hi = uint32_t(LimitHigh(c, st));
  const int64_t w = c.AxisLength();
  auto point = [&](int k, int32_t* x, int32_t* y) {
    // 64-bit, as the copy's products: long profiles at W = 800 pass 2^31.
    const int32_t a = int32_t((timeAt(k) - int64_t(e0)) * w / span);
    const uint32_t v = RawToBin_byDataType(type, uint32_t(st->profile[3 + 2 * k]));
    const int32_t p = MapValueToPositionEx(v, type, lo, hi, c.ValueLength(), 1);
    if (!vertical) {
      *x = ox + c.Plot(0) + a;
      *y = oy + c.Plot(3) - p;
    } else {
      *x = ox + c.Plot(0) + p;
      *y = oy + c.Plot(1) + a;
    }
  };
  int32_t px, py;
  point(first, &px, &py);
  for (int k = first + 1; k <= last; ++k) {
    int32_t x, y;
    point(k, &x, &y);
    glib::DrawLine(px, py, x, y);
    px = x;
    py = y;
  }
}

void DrawTimeCurves_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  uint32_t start;
  int32_t shift;
  // The start and shift must come from one call, since the labels and the grid below share them
  // and would otherwise drift apart.
  LabelStart(c, st, &start, &shift);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::SaveClipRect();
  ClipInner(c);
  if (LabelsOn(c) || c.Has(TG_AXIS_TICKS)) {
    if (!(c.FrameWord() & 0x8000) && !c.Has(TG_TRANSPARENT)) ClearAxisStrips(c, LabelsOn(c));
    const ScaleRec axis = ScaleAt(c.TimeAxis());
    if (shift == 0)
      DrawTimeAxisLabels(axis, st->sw.span, cfg[82], start, c.Has(TG_AXIS_TICKS), LabelsOn(c), c.DayMode(),
                         st->sw.majors, st->sw.minors);
    else
      DrawTimeScale(axis, st->sw.span, cfg[82], start, c.Has(TG_AXIS_TICKS), LabelsOn(c), c.DayMode(), -shift,
                    st->sw.majors, st->sw.minors);
  }
  // This box shows the first buffered record's time. With pen read-outs on, Draw_TrendGraph fills
  // it from the cursor record instead.
  if ((c.Has(TG_READOUT_DATE) || c.Has(TG_READOUT_TIME)) && !c.Has(TG_PEN_READOUTS) && st->cursorShown)
    DrawCursorTimeReadout_TrendGraph(cfg, st, ox, oy,
                                     st->buffered ? st->records + dlrec::sample::kBcdTime : nullptr);
  ClipAndFillPlot(c);
  DrawGrids(c, st, shift);
  DrawLimits(c, st);
  // Curves need two records to form a segment, and the data must also be in its shown state; the
  // grid and limits above do not wait for either.
  if (st->dataShown && st->buffered >= 2 && st->dataState == TDS_SHOWN) DrawCurves(c, st, false);
  glib::RestoreClipRect();
}

void DrawSampleCurves_TrendGraph(const uint8_t* cfg, TrendGraphState* st) {
  const TrendGraphCfg c(cfg);
  glib::SaveClipRect();
  ClipInner(c);
  if (c.Has(TG_AXIS_TICKS)) {
    if (!c.Has(TG_TRANSPARENT)) ClearAxisStrips(c, false);
    const ScaleRec axis = ScaleAt(c.TimeAxis());
    // Sample mode has no time divisions to align, so the ticks and the grid are drawn without a
    // shift.
    DrawScaleTicks(axis, 0, 0, 0, 1, 0, 0, st->sw.majors, st->sw.minors);
    if (LabelsOn(c) && st->buffered && st->records) {
      const uint8_t* first = st->records + dlrec::sample::kBcdTime;
      const uint8_t* last = st->records + size_t(c.RecSize()) * (st->buffered - 1) + dlrec::sample::kBcdTime;
      // These buffers are declared outside the branch because first and last may point at them
      // until the labels are drawn.
      uint8_t a[4] = {}, b[4] = {};
      if (c.Has(TG_ELAPSED)) {
        ElapsedSecsToBcdHms(lda::Get32(first - 4), st->oldestStamp, a);
        ElapsedSecsToBcdHms(lda::Get32(last - 4), st->oldestStamp, b);
        first = a;
        last = b;
      }
      DrawSampleTimeLabels_TrendGraph(c.TimeAxis(), 1, cfg[82], first, last);
    }
  }
  ClipAndFillPlot(c);
  DrawGrids(c, st, 0);
  if (st->dataShown && st->buffered >= 2) DrawCurves(c, st, true);
  glib::RestoreClipRect();
}

void Draw_TrendGraph(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const TrendGraphCfg c(cfg);
  TrendGraphState* st = TrendSt(state);
  if (!st->visible) return;
  const uint16_t bg = U16(cfg, 28);
  // The words are shared by all graphs, so the colour is stored again on each draw before the
  // frame uses it; the lower half is kept.
  FillWords[0] = (FillWords[0] & 0xFFFF) | uint32_t(bg) << 16;
  bool labels = false, leftNums = false, rightNums = false;
  // With TG_WAIT_SPAN, the axis labels and scale numbers of a full draw wait until data is shown.
  const bool ready = !c.Has(TG_WAIT_SPAN) || st->dataShown;
  auto scaleNums = [&] {
    leftNums = c.Has(TG_LEFT_SCALE) && (c.Has(TG_SCALES_ALWAYS) || (c.Scale0Flags() & 0x10));
    rightNums = c.Has(TG_RIGHT_SCALE) && (c.Has(TG_SCALES_ALWAYS) || (cfg[400] & 0x10));
  };
  // Flag 2 draws the frame and outline and selects labels and scale numbers. Flag 0x10000 only
  // refreshes the numbers, and is ignored when flag 2 is also set.
  if (flags & 2) {
    if (!c.Has(TG_TRANSPARENT) && cfg[84] == 0) {
      const PanelRect* r = c.ObjRect();
      DrawObjFrame(r->left, r->top, r->right, r->bottom, c.FrameWord(), U16(cfg, 24), bg, FillWords[0], FillWords[1],
                   6);
    }
    // The outline lies one pixel outside the plot, so the plot fill does not erase it.
    DrawRectOutline(c.Plot(0) - 1, c.Plot(1) - 1, c.Plot(2) + 1, c.Plot(3) + 1, ScaleAt(c.LeftScale(0)).colour);
    if (ready) {
      labels = LabelsOn(c) || c.Has(TG_AXIS_TICKS);
      scaleNums();
    }
  } else if ((flags & 0x10000) && st->dataShown) {
    labels = c.Has(TG_AXIS_TICKS) && (c.AxisFlags() & 8);
    scaleNums();
  }
  if (leftNums) DrawScaleNumbers(ScaleAt(c.LeftScale(st->scaleIndex)), 8, 4, st->sw.scaleLow, st->sw.scaleHigh);
  if (rightNums) DrawScaleNumbers(ScaleAt(c.RightScale(st->scaleIndex)), 8, 4, st->sw.scaleLow, st->sw.scaleHigh);
  bool cursorWanted = false;
  // Without flag 8 the axis is drawn here at the plain window start. With it, the curve functions
  // draw their own axis, so the labels chosen above are not drawn a second time.
  if (!(flags & 8)) {
    if (labels) {
      const uint32_t s = c.Has(TG_ELAPSED) ? st->winStart - st->oldestStamp : st->winStart;
      DrawTimeAxisLabels(ScaleAt(c.TimeAxis()), st->sw.span, cfg[82], s, c.Has(TG_AXIS_TICKS), LabelsOn(c),
                         c.DayMode(), st->sw.majors, st->sw.minors);
    }
  } else {
    if (c.Has(TG_SAMPLE_MODE))
      DrawSampleCurves_TrendGraph(cfg, st);
    else
      DrawTimeCurves_TrendGraph(cfg, st);
    // Redrawing the curves repaints the plot, so the cursor line has to be drawn again even
    // without flag 0x1000.
    cursorWanted = c.Has(TG_CURSOR);
  }
  if (c.Has(TG_CURSOR) && st->cursorShown) {
    int32_t ox, oy;
    GetScrOrigin(&ox, &oy);
    if (c.Has(TG_PEN_READOUTS)) {
      if (c.Has(TG_READOUT_DATE) || c.Has(TG_READOUT_TIME))
        DrawCursorTimeReadout_TrendGraph(cfg, st, ox, oy, CursorTime(st));
      DrawPenReadouts(c, st);
    }
    // The write goes out on every draw that shows the cursor on a record, whichever flags are set;
    // only the line itself depends on them.
    WriteCursorOutput(c, st);
    if ((flags & 0x1000) || cursorWanted) DrawCursorLine(c, st);
  }
}
