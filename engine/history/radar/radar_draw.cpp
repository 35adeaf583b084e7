// The radar chart's drawing: frame, spokes, value circles and scales, limit circles, the pens,
// the start date, time labels or sector numbers, the read-outs, the cursor text and line.
// Drawing reads only the point lists and record copies, never the logger ring.
#include <algorithm>
#include <cstring>

#include "dl_records.h"
#include "engine/core/scr_origin.h"
#include "engine/history/access/record_view.h"
#include "engine/history/radar/radar_chart.h"
#include "engine/history/radar/radar_tables.h"
#include "engine/history/trend/trend_graph.h"
#include "engine/text/aligned_text.h"
#include "engine/text/counted_text.h"
#include "engine/text/data_types.h"
#include "engine/text/date_time_text.h"
#include "engine/text/glib_calls.h"
#include "engine/text/num_text.h"
#include "engine/text/obj_frame.h"
#include "engine/text/panel_time_bcd.h"
#include "engine/text/scaling.h"
#include "engine/text/value_position.h"

const char16_t* const RadarZoomTexts[17] = {u"-256X", u"-128X", u"-64X", u"-32X", u"-16X", u"-8X",
                                            u"-4X",   u"-2X",   u"1X",   u"2X",   u"4X",   u"8X",
                                            u"16X",   u"32X",   u"64X",  u"128X", u"256X"};

// Level -8 is entry 0, "-256X", and level 0 is entry 8, "1X". Levels outside -8 to 8 give an empty
// text.
const char16_t* RadarZoomText(int32_t level) { return level < -8 || level > 8 ? u"" : RadarZoomTexts[level + 8]; }

namespace {

constexpr int GR_OUTLINE = 1;

uint16_t U16(const uint8_t* cfg, size_t at) { return lda::Get16(cfg + at); }
int32_t I32(const uint8_t* p, size_t at) { return int32_t(lda::Get32(p + at)); }

// The configuration holds screen-relative coordinates and the glib calls here take absolute ones.
// The origin is read once when the object is made, so a drawing routine uses one origin
// throughout.
struct Origin {
  int32_t x = 0, y = 0;
  Origin() { GetScrOrigin(&x, &y); }
};

// A scale record's fields (offsets inside the 48 bytes).
struct Scale {
  const uint8_t* p;
  int32_t Left() const { return I32(p, 0); }
  int32_t Top() const { return I32(p, 4); }
  int32_t Bottom() const { return I32(p, 12); }
  uint16_t Colour() const { return lda::Get16(p + 16); }
  uint8_t Flags() const { return p[20]; }
  uint8_t Divs() const { return p[21]; }
  uint8_t Minors() const { return p[22]; }
  NumFormat Format() const { return NumFormat::FromBytes(p + 24); }
  uint8_t Font() const { return p[26]; }
  int32_t LabelHeight() const { return lda::Get16(p + 42); }
};

// The point at angle a (brought into 0..2880) and radius r, screen-relative.
void PointAt(const HRadarChartConfig& c, int32_t a, int32_t r, int32_t* x, int32_t* y) {
  // The wrap is over 2881 values, not 2880, so that 2880 keeps its own table entry; -1 becomes
  // 2880 and 2881 becomes 0. The tables hold sine and cosine times 10000: a radius of 200 with an
  // entry of 7071 gives 141 pixels.
  a = ((a % (RADAR_TURN + 1)) + RADAR_TURN + 1) % (RADAR_TURN + 1);
  *x = c.CentreX() + int32_t(int64_t(r) * RadarTableAt(RadarSinTable, a) / 10000);
  *y = c.CentreY() - int32_t(int64_t(r) * RadarTableAt(RadarCosTable, a) / 10000);
}

void Line(const Origin& o, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  glib::DrawLine(o.x + x0, o.y + y0, o.x + x1, o.y + y1);
}

void RadialLine(const HRadarChartConfig& c, const Origin& o, int32_t a, int32_t r0, int32_t r1) {
  int32_t x0, y0, x1, y1;
  PointAt(c, a, r0, &x0, &y0);
  PointAt(c, a, r1, &x1, &y1);
  Line(o, x0, y0, x1, y1);
}

void Clear(const Origin& o, int32_t l, int32_t t, int32_t r, int32_t b, uint16_t colour) {
  glib::ClearRectangle(o.x + l, o.y + t, o.x + r, o.y + b, colour);
}

// Screen-relative texts through the text routines (they add the origin).
void TextCentred(CountedText t, int32_t x, int32_t y, uint32_t font, uint16_t colour) {
  const int32_t r[4] = {x, y, x, y};
  DrawTextInRect(reinterpret_cast<uint16_t*>(t.cells), r, font, colour, ALIGN_ON_POINT, 0, 1, 0);
}

// False means that the number could not be formatted, and the callers then leave out that label.
bool NumberText(int32_t v, const NumFormat& f, CountedText out) {
  out.Clear();
  return Num2Text(uint32_t(v), &f, out) >= 0;
}

// The pen's value as drawn: the raw word, through its channel's scaling when that is on.
uint32_t PenValue(const HRadarChartConfig& c, const HRadarChartState* st, int p, uint32_t raw) {
  const RadarPen pen = c.Pen(p);
  const uint16_t ch = pen.Channel();
  // Without a channel table, or with a channel number beyond it, the raw word is used as it
  // stands.
  if (!st->channels || ch >= st->channelCount) return raw;
  const uint8_t* def = st->channels + size_t(ch) * dlrec::channel::kSize;
  if (!def[dlrec::channel::kScaled]) return raw;
  float gain, offset;
  std::memcpy(&gain, def + dlrec::channel::kGain, 4);
  std::memcpy(&offset, def + dlrec::channel::kOffset, 4);
  uint32_t out = 0;
  ScaleValue_byDataType(&out, raw, pen.DataType(), gain, offset);
  return out;
}

// Places v between the pen's minimum and maximum on a scale of the given length. DrawPens passes
// the radial length in pixels and the read-outs pass 10000, so both follow the same range.
int32_t PenPos(const HRadarChartConfig& c, const HRadarChartState* st, int p, uint32_t v, uint16_t length) {
  return MapValueToPositionEx(v, c.Pen(p).DataType(), uint32_t(st->penMin[p]), uint32_t(st->penMax[p]), length, 1);
}

// The three fast-line helpers test the engine entry before calling it, so an absent routine draws
// nothing.
void StartLineFast() {
  if (auto f = EngineFn<void (*)()>(Engine.gqStartDrawLineFast)) f();
}
void LineFast(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (auto f = EngineFn<void (*)(int32_t, int32_t, int32_t, int32_t)>(Engine.gqDrawLineFast)) f(x0, y0, x1, y1);
}
void EndLineFast() {
  if (auto f = EngineFn<void (*)()>(Engine.gqEndDrawLineFast)) f();
}

// Works in two passes: the first turns each pen's values into pixels in penXY, the second strokes
// the visible pens. Hidden pens are still computed, and are passed over in the second pass.
void DrawPens(const HRadarChartConfig& c, HRadarChartState* st, const Origin& o) {
  const uint32_t n = st->pointCount;
  // A line needs two points, and with the pool buffers absent there is nowhere to compute.
  if (n < 2 || !st->penXY || !st->penValues) return;
  const uint16_t L = U16(c.data(), 290);
  for (int p = 0; p < c.PenCount(); ++p) {
    // Each pen owns 2 x 2881 entries, x and y in turn, whatever the present point count. Pen 1
    // therefore starts at entry 5762.
    int16_t* xy = st->penXY + size_t(p) * 2 * RADAR_POINTS;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t v = PenValue(c, st, p, uint32_t(st->penValues[size_t(p) * RADAR_POINTS + i]));
      int32_t x, y;
      // Values grow outwards from the inner radius.
      PointAt(c, st->points[i].angle, c.InnerRadius() + PenPos(c, st, p, v, L), &x, &y);
      // The origin is added here, so the fast lines can use the stored pixels directly.
      xy[2 * i] = int16_t(o.x + x);
      xy[2 * i + 1] = int16_t(o.y + y);
    }
  }
  for (int p = 0; p < c.PenCount(); ++p) {
    if (st->penHidden[p]) continue;
    const RadarPen pen = c.Pen(p);
    const int16_t* xy = st->penXY + size_t(p) * 2 * RADAR_POINTS;
    glib::SetLineStyle(LineDash(pen.LineStyle()), pen.LineWidth());
    glib::SetColor(pen.Colour());
    StartLineFast();
    // Segment i joins points i - 1 and i. A point that is not marked connected leaves a gap before
    // it.
    for (uint32_t i = 1; i < n; ++i)
      if (st->points[i].connected) LineFast(xy[2 * i - 2], xy[2 * i - 1], xy[2 * i], xy[2 * i + 1]);
    EndLineFast();
  }
}

// Today's BCD time (4 bytes, the last clear) and date of a stamp.
void BcdOf(uint32_t t, uint8_t time[4], uint8_t date[3]) {
  const uint32_t bt = SecondsToBcdTime(t), bd = SecondsToDate(t);
  std::memcpy(time, &bt, 4);
  std::memcpy(date, &bd, 3);
}

// A time label or sector number at angle a on radius R: its box cleared, the text centred.
void PlaceLabel(const HRadarChartConfig& c, const Origin& o, int32_t a, int32_t R, CountedText t) {
  const uint8_t* cfg = c.data();
  int32_t x, y;
  PointAt(c, a, R, &x, &y);
  // The offset is read as signed, so it can move the label up or down.
  y -= int16_t(U16(cfg, 178));
  const int32_t bw = I32(cfg, 280), bh = I32(cfg, 284);
  Clear(o, x - bw / 2 + 1, y, x + bw / 2 - 1, y + bh - 1, U16(cfg, 28));
  TextCentred(t, x, y, cfg[162], U16(cfg, 100));
}

// Half of the inclusive width between the two stored edges: 10 and 409 give a radius of 200.
int32_t LabelRing(const HRadarChartConfig& c) { return (I32(c.data(), 144) - I32(c.data(), 136) + 1) / 2; }

}  // namespace

void DrawRadarSpokes(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Origin o;
  glib::SetLineStyle(0xFFFF, 1);
  // A minor count of 0 is taken as 1, which makes each spoke a major one and keeps the remainder
  // below defined.
  const uint32_t n = st->spokeCount, minors = st->minorDivs ? st->minorDivs : 1;
  for (uint32_t i = 0; i < n; ++i) {
    // Multiplying before dividing keeps the rounding error from building up round the circle:
    // spoke 3 of 7 is at 8640 / 7 = 1234. The 64-bit product cannot overflow.
    const int32_t a = int32_t((uint64_t(i) * RADAR_TURN / n) % (RADAR_TURN + 1));
    // Major spokes run to their own radius at +96, minor ones stop at the outer circle.
    if (i % minors == 0) {
      glib::SetColor(U16(cfg, 152));
      RadialLine(c, o, a, c.InnerRadius(), I32(cfg, 96));
    } else {
      glib::SetColor(U16(cfg, 182));
      RadialLine(c, o, a, c.InnerRadius(), c.OuterRadius());
    }
  }
  if (c.Has(RC_ZOOM)) {
    CountedTextBuf<8> t;
    t.ref().Assign(RadarZoomText(st->zoomLevel));
    TextCentred(t, c.CentreX(), c.CentreY() + 8, 0, U16(cfg, 152));
  }
}

// Draws the value circles from the outside in, then the limit circles with their labels. The
// limits are placed by pen 0's range but labelled with the matching value on the second scale.
void DrawRadarCircles(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Origin o;
  const Scale s1{c.Scale(0)}, s2{c.Scale(1)};
  const int32_t d = s1.Divs(), m = s1.Minors(), L = U16(cfg, 290), R = c.OuterRadius();
  // Without divisions on the first scale the limit circles are left out too.
  if (d < 1) return;
  glib::SetLineStyle(0xFFFF, 1);
  for (int32_t i = 0; i <= d; ++i) {
    // With an outer radius of 200, a length of 160 and 4 divisions, the circles have radii 200,
    // 160, 120, 80 and 39. The innermost one is drawn a pixel smaller.
    const int32_t major = R - (L * i) / d;
    glib::SetColor(U16(cfg, 102));
    glib::DrawCircle(o.x + c.CentreX(), o.y + c.CentreY(), i == d ? major - 1 : major, GR_OUTLINE);
    // The innermost circle has no band inside it to divide. With 5 minors in the example above,
    // the circles between 200 and 160 are 8 pixels apart.
    if (i == d || m <= 1) continue;
    glib::SetColor(U16(cfg, 104));
    for (int32_t k = 1; k < m; ++k)
      glib::DrawCircle(o.x + c.CentreX(), o.y + c.CentreY(), major - ((L * k) / d) / m, GR_OUTLINE);
  }
  if (!c.Has(RC_LIMITS) && !c.Has(RC_LIMIT3)) return;
  // The range ends are decoded by pen 0's data type so that they compare with the float limits.
  const float m0 = RadarPen0Float(c, st->penMin[0]), M0 = RadarPen0Float(c, st->penMax[0]);
  // An empty pen range has no place for a limit.
  if (!(M0 - m0 != 0.0f)) return;
  struct Limit {
    float v;
    uint16_t colour;
    bool below;
  };
  // Room for three entries: two from RC_LIMITS and one from RC_LIMIT3. The last field puts the
  // label under the circle instead of above it.
  Limit limits[3];
  int count = 0;
  if (c.Has(RC_LIMITS)) {
    limits[count++] = {st->limit1, U16(cfg, 344), false};
    limits[count++] = {st->limit2, U16(cfg, 346), true};
  }
  if (c.Has(RC_LIMIT3)) limits[count++] = {st->limit3, U16(cfg, 350), false};
  const int32_t h2 = s2.LabelHeight();
  for (int k = 0; k < count; ++k) {
    const Limit& l = limits[k];
    // A limit of 75 in a range of 0 to 100 over 160 pixels lies 120 pixels out from the inner
    // radius. The offset is not bounded, so a limit outside the range falls outside the ring, and
    // the plot's clip rectangle cuts what leaves the plot.
    const float of = (l.v - m0) * float(L) / (M0 - m0);
    const int32_t off = int32_t(of);
    glib::SetColor(l.colour);
    glib::DrawCircle(o.x + c.CentreX(), o.y + c.CentreY(), c.InnerRadius() + off, GR_OUTLINE);
    // The same share is taken of the second scale: 120 of 160 pixels on a scale of 0 to 1000 reads
    // 750. A length of 0 falls back to the scale's minimum instead of dividing by it.
    const int32_t value =
        L ? int32_t(float(st->scale2Min) + of * float(st->scale2Max - st->scale2Min) / float(L)) : st->scale2Min;
    CountedTextBuf<40> t;
    if (!NumberText(value, s2.Format(), t)) continue;
    const int32_t y = l.below ? c.CentreY() + c.InnerRadius() + off + 2
                              : c.CentreY() + c.InnerRadius() + off - 3 - 2 * h2;
    TextCentred(t, c.CentreX(), y, s2.Font(), l.colour);
    // The second copy is mirrored about the line h2 above the scale's bottom. With a bottom of 300
    // and h2 of 16 the line is at 284, so a text at 400 is repeated at 168.
    TextCentred(t, c.CentreX(), 2 * (s2.Bottom() - h2) - y, s2.Font(), l.colour);
  }
}

void DrawRadarScaleLabels(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Scale s1{c.Scale(0)}, s2{c.Scale(1)};
  const int32_t L = U16(cfg, 290);
  // This test covers both scales: without divisions on the first one, the second gets no labels
  // either.
  if (s1.Divs() < 1) return;
  if (s1.Flags() & 0x10) {
    const int32_t d = s1.Divs(), y = c.CentreY() - s1.LabelHeight() + 1;
    for (int32_t i = 0; i <= d; ++i) {
      // The range is taken in 64 bits, since maximum minus minimum can exceed 32. The first scale
      // rises from the inner radius outwards.
      const int32_t v = int32_t(st->scale1Min + (int64_t(i) * (int64_t(st->scale1Max) - st->scale1Min)) / d);
      CountedTextBuf<40> t;
      if (!NumberText(v, s1.Format(), t)) continue;
      const int32_t x = c.CentreX() + c.InnerRadius() + (L * i) / d;
      DrawTextRightAt(x, y, reinterpret_cast<uint16_t*>(t.cells), s1.Font(), s1.Colour());
      // The left-hand copy is mirrored about the scale's left edge, so equal values stand at equal
      // distances on both sides.
      DrawTextAt(2 * s1.Left() - x, y, reinterpret_cast<uint16_t*>(t.cells), s1.Font(), s1.Colour());
    }
  }
  if (s2.Flags() & 0x10 && s2.Divs() >= 1) {
    const int32_t d = s2.Divs(), h = s2.LabelHeight();
    for (int32_t i = 0; i <= d; ++i) {
      // The second scale starts with its maximum at the top and falls towards the centre. Its
      // other copy below is mirrored in the same way as the limit labels.
      const int32_t v = int32_t(st->scale2Max - (int64_t(i) * (int64_t(st->scale2Max) - st->scale2Min)) / d);
      CountedTextBuf<40> t;
      if (!NumberText(v, s2.Format(), t)) continue;
      const int32_t y = s2.Top() + (L * i) / d + 2;
      TextCentred(t, c.CentreX(), y, s2.Font(), s2.Colour());
      TextCentred(t, c.CentreX(), 2 * (s2.Bottom() - h) - y, s2.Font(), s2.Colour());
    }
  }
}

void DrawRadarStartDate(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Origin o;
  uint8_t time[4], date[3];
  BcdOf(st->windowStart, time, date);
  CountedTextBuf<DATE_TIME_TEXT_CAP> t;
  // The characters go in from cell 1, and Terminate is given their number. The drawing call later
  // takes the cells from the start.
  t.ref().Terminate(FormatDateText(cfg[120], date, t.cells + 1));
  const int32_t* box = reinterpret_cast<const int32_t*>(cfg + 64);
  int32_t b[4];
  std::memcpy(b, box, sizeof b);
  Clear(o, b[0], b[1], b[2], b[3], U16(cfg, 28));
  TextCentred(t, c.CentreX(), b[1], cfg[162], U16(cfg, 100));
}

void DrawRadarTimeLabels(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Origin o;
  const uint32_t n = st->majorDivs;
  if (n < 1) return;
  uint8_t t[4], date[3];
  // Elapsed labels start from a stored base, and clock labels from the window's start time. Both
  // are BCD bytes, so one stepping routine serves the two.
  if (c.Has(RC_ELAPSED)) {
    std::memcpy(t, &st->elapsedLabelBase, 4);
  } else {
    BcdOf(st->windowStart, t, date);
  }
  t[3] = 0;
  uint8_t step[3];
  std::memcpy(step, &st->labelStep, 3);
  const uint8_t format = c.LabelTimeFormat();
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t a = int32_t(uint64_t(i) * RADAR_TURN / n);
    CountedTextBuf<DATE_TIME_TEXT_CAP> text;
    // With a format above 8 the text stays empty, but PlaceLabel still clears its box, which
    // removes an old label.
    if (format <= 8) text.ref().Terminate(DateTimeText_byFormat(t, text.cells + 1, format));
    // The step is added after formatting, so the first label shows the start itself. From 08:00
    // with a step of one hour, the labels read 08:00, 09:00 and so on, clockwise from the top.
    AddBcdTime(t, step);
    t[3] = 0;
    PlaceLabel(c, o, a, LabelRing(c), text);
  }
}

void DrawRadarSectorNumbers(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Origin o;
  const uint32_t n = st->majorDivs;
  if (n <= 1) return;
  // Half a sector is added below to centre each number. With 12 sectors w is 240, so number 1
  // stands at angle 120 and number 2 at 360.
  const int32_t w = int32_t(RADAR_TURN / n);
  for (uint32_t i = 0; i < n; ++i) {
    CountedTextBuf<4> text;
    const std::u16string_view digits = u"0123456789";
    // Builds at most two digits, so the number of divisions has to stay below 100.
    if (i + 1 >= 10) text.ref().Append(digits[(i + 1) / 10]);
    text.ref().Append(digits[(i + 1) % 10]);
    PlaceLabel(c, o, int32_t(uint64_t(i) * RADAR_TURN / n) + w / 2, LabelRing(c) + 4, text);
  }
}

void DrawRadarCursorText(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Origin o;
  int32_t box[4];
  std::memcpy(box, cfg + 328, sizeof box);
  const uint16_t bg = U16(cfg, 28);
  // Clearing starts one pixel inside the box, so its border stays.
  Clear(o, box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1, bg);
  uint32_t t;
  uint8_t time[4] = {}, date[3] = {};
  // With a record under the cursor, its own stamps are shown. Without one, the time follows from
  // the angle: a quarter turn, 720, in a window of 3600 s is 900 s after the window start. A
  // negative angle counts as 0.
  if (st->cursorRecord) {
    t = lda::Get32(st->cursorRecord);
    std::memcpy(time, st->cursorRecord + dlrec::sample::kBcdTime, 3);
    std::memcpy(date, st->cursorRecord + dlrec::sample::kBcdDate, 3);
  } else {
    t = uint32_t(st->windowStart + (uint64_t(st->span) * uint32_t(std::max(st->cursorAngle, 0))) / RADAR_TURN);
    BcdOf(t, time, date);
  }
  CountedTextBuf<2 * DATE_TIME_TEXT_CAP + 2> text;
  if (c.Has(RC_CURSOR_DATE)) {
    char16_t part[DATE_TIME_TEXT_CAP + 2] = {};
    const uint32_t n = FormatDateText(cfg[312], date, part);
    text.ref().Append(std::u16string_view(part, n));
  }
  if (c.Has(RC_CURSOR_TIME)) {
    if (c.Has(RC_ELAPSED)) {
      // Replaces the clock time with the time since elapsedRef, while a date already added to the
      // text stays the real one.
      ElapsedSecsToBcdHms(t, st->elapsedRef, time);
      time[3] = 0;
    }
    // A format above 8 adds neither the time nor the space before it.
    if (cfg[106] <= 8) {
      if (c.Has(RC_CURSOR_DATE)) text.ref().Append(u' ');
      char16_t part[DATE_TIME_TEXT_CAP + 2] = {};
      const uint32_t n = DateTimeText_byFormat(time, part, cfg[106]);
      text.ref().Append(std::u16string_view(part, n));
    }
  }
  glib::SetTextStyle(cfg[313], 0);
  glib::SetBkColor(bg);
  glib::SetColor(U16(cfg, 314));
  glib::DrawText_H(o.x + box[0] + 2, o.y + box[1] + 2, reinterpret_cast<const uint16_t*>(text.cells), 0);
}

// The order is that of the layers: clearing the background, then the grid and scales, then the
// pens on top. The clip rectangle holds all of these inside the plot. It is restored before the
// date and the labels, which have boxes of their own and may lie outside the plot.
void DrawRadarPlot(const uint8_t* cfg, HRadarChartState* st) {
  const HRadarChartConfig c(cfg);
  const Origin o;
  int32_t p[4];
  std::memcpy(p, c.PlotRect(), sizeof p);
  glib::SaveClipRect();
  glib::IntersectClipRect(o.x + p[0], o.y + p[1], o.x + p[2], o.y + p[3]);
  Clear(o, p[0], p[1], p[2], p[3], U16(cfg, 28));
  DrawRadarSpokes(cfg, st);
  DrawRadarCircles(cfg, st);
  DrawRadarScaleLabels(cfg, st);
  if (c.Mode() == 1) {
    // Point 0 has the largest angle in the list, so the line marks the leading end of the trace.
    // It stands at angle 0 when there are no points or hold bit 0 is set.
    const int32_t a = st->pointCount == 0 || (st->holdBits & 1) || !st->points ? 0 : st->points[0].angle;
    glib::SetLineStyle(0xFFFF, 1);
    glib::SetColor(U16(cfg, 122));
    RadialLine(c, o, a, c.InnerRadius(), c.OuterRadius());
  }
  DrawPens(c, st, o);
  glib::RestoreClipRect();
  if (c.Has(RC_DATE_BOX)) DrawRadarStartDate(cfg, st);
  // Mode 0 labels the spokes with times. In other modes the sectors are numbered, if the flag asks
  // for it.
  if (cfg[156] & 0x10) {
    if (c.Mode() == 0)
      DrawRadarTimeLabels(cfg, st);
    else if (c.Has(RC_SECTOR_NUMBERS))
      DrawRadarSectorNumbers(cfg, st);
  }
}

namespace {

void DrawReadouts(const HRadarChartConfig& c, HRadarChartState* st) {
  const uint8_t* cfg = c.data();
  const Origin o;
  const Scale s1{c.Scale(0)}, s2{c.Scale(1)};
  for (int p = 0; p < c.PenCount(); ++p) {
    const RadarPen pen = c.Pen(p);
    const uint8_t kind = pen.ReadoutKind();
    if (kind == 0) continue;
    const uint8_t* pr = pen.data();
    int32_t box[4];
    std::memcpy(box, pr + 20, sizeof box);
    DrawRectOutline(box[0], box[1], box[2], box[3], U16(cfg, 24));
    Clear(o, box[0] + 1, box[1] + 1, box[2] - 1, box[3] - 1, U16(cfg, 28));
    // The box is framed and cleared first, so without a cursor record it is left empty instead of
    // showing an old value.
    if (!st->cursorRecord) continue;
    // A field whose four bytes do not all fit in the record reads as 0. In a record of 20 bytes
    // the last usable offset is 16.
    const uint16_t at = pen.FieldOffset();
    // Two 16-bit halves: the field need not be aligned.
    const uint32_t raw = at + 4u <= c.RecordSize()
                             ? uint32_t(lda::Get16(st->cursorRecord + at)) |
                                   uint32_t(lda::Get16(st->cursorRecord + at + 2)) << 16
                             : 0;
    const uint32_t v = PenValue(c, st, p, raw);
    CountedTextBuf<40> t;
    bool ok;
    // Kind 1 shows the pen's value in the pen's own format. Other kinds show it converted to a
    // scale, the first for kind 2 and the second otherwise.
    if (kind == 1) {
      const NumFormat f = NumFormat::FromBytes(pr + 52);
      ok = NumberText(int32_t(v), f, t);
    } else {
      // The value's place in the pen's range, on a scale of 10000, carries over to the chosen
      // scale: 2500 on a scale of 0 to 200 reads 50. The product is formed in 64 bits to avoid
      // overflow.
      const int64_t f = PenPos(c, st, p, v, 10000);
      const bool one = kind == 2;
      const int64_t lo = one ? st->scale1Min : st->scale2Min, hi = one ? st->scale1Max : st->scale2Max;
      ok = NumberText(int32_t(lo + (hi - lo) * f / 10000), (one ? s1 : s2).Format(), t);
    }
    if (!ok) continue;
    const int32_t r[4] = {I32(pr, 36), I32(pr, 40), I32(pr, 36), I32(pr, 40)};
    DrawTextInRect(reinterpret_cast<uint16_t*>(t.cells), r, cfg[127], pen.Colour(), ALIGN_LEFT, 0, 1, 0);
  }
}

// Draws a small cross on the centre and a line from there to the outer circle.
void DrawCursorLine(const HRadarChartConfig& c, const HRadarChartState* st) {
  const Origin o;
  glib::SetLineStyle(0xFFFF, 1);
  glib::SetColor(U16(c.data(), 308));
  const int32_t x = c.CentreX(), y = c.CentreY();
  Line(o, x - 4, y, x + 4, y);
  Line(o, x, y - 4, x, y + 4);
  RadialLine(c, o, st->cursorAngle, 0, c.OuterRadius());
}

}  // namespace

float RadarPen0Float(const HRadarChartConfig& c, int32_t raw) {
  return float(int32_t(RawToBin_byDataType(c.Pen(0).DataType(), uint32_t(raw))));
}

void Draw_HRadarChart(const uint8_t* cfg, uint8_t* state, uint32_t g) {
  const HRadarChartConfig c(cfg);
  HRadarChartState* st = RadarSt(state);
  // Nothing is drawn, not even the frame, while the chart is hidden or waitBlock is set.
  if (!st->visible || st->waitBlock) return;
  if ((g & 2) && !c.Has(RC_TRANSPARENT) && cfg[124] == 0) {
    const PanelRect* r = c.ObjRect();
    DrawObjFrame(r->left, r->top, r->right, r->bottom, lda::Get32(cfg + 20), U16(cfg, 24), U16(cfg, 28),
                 uint32_t(U16(cfg, 28)) << 16, 0, 6);
  }
  // Without the tables or the buffers the chart is its frame.
  if (!RadarSinTable || !RadarCosTable || !st->points) return;
  if (g & 8) DrawRadarPlot(cfg, st);
  // The cursor text and read-outs are refreshed whatever g holds, so a call for the cursor line
  // alone updates them as well.
  if (c.Has(RC_CURSOR) && c.Has(RC_READOUTS)) {
    if (c.Has(RC_CURSOR_DATE) || c.Has(RC_CURSOR_TIME)) DrawRadarCursorText(cfg, st);
    DrawReadouts(c, st);
  }
  // The line comes last because the plot's clearing has just removed it. With 0x1000 alone nothing
  // is cleared, so the line is added to what is on the screen.
  if (c.Has(RC_CURSOR) && (g & (0x1000 | 8))) DrawCursorLine(c, st);
}
