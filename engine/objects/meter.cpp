// The meter: dial with needle, range arcs, dial scale and pictures; the polar pointer of mode 1.
#include "engine/objects/meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/gauges.h"  // REDRAW_FLAGS_11008
#include "engine/objects/obj_conventions.h"
#include "engine/text/glib_calls.h"
#include "engine/text/indicator_box.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scales.h"
#include "engine/text/shape_library.h"
#include "engine/text/value_position.h"

namespace {

// Marks points[0] while no needle has been computed. Init stores it, and DrawMeterDial and
// DrawArea_Meter test it, so the zeroed points of a new state are never taken for an old needle.
constexpr int16_t NO_NEEDLE = 9999;
// Degrees to radians with pi taken as 3.14159.
constexpr double kRadPerDegree = 0.0174532777777778;

// A read-only view of the config record that fetches fields by byte offset. Its coordinates are in
// the meter's own frame; the drawing code adds the screen origin at the last step.
class MeterCfg : public FixedRec<METER_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  PanelRect Rect(size_t off) const {
    PanelRect r;
    std::memcpy(&r, data() + off, sizeof r);
    return r;
  }
  PanelRect Bounds() const { return Rect(0x04); }
  PanelRect Dial() const { return Rect(0x20); }
  // Takes the low 16 bits of the word at 0x1c; DrawMeterDial also hands the full 32-bit word to
  // DrawObjFrame.
  uint16_t Background() const { return uint16_t(U32<0x1c>()); }
  int32_t Start() const { return I32<0x30>(); }
  int32_t HalfWidth() const { return I32<0x34>(); }
  int32_t Length() const { return I32<0x38>(); }
  int32_t ShapeCode() const { return I32<0x3c>(); }
  uint16_t NeedleColour() const { return U16<0x48>(); }
  uint16_t HighColour() const { return U16<0x4a>(); }
  uint16_t LowColour() const { return U16<0x4c>(); }
  uint16_t PivotMarkColour() const { return U16<0x50>(); }
  bool Polar() const { return U8<0x52>() == 1; }
  uint16_t Flags() const { return U16<0x54>(); }
  bool Words32() const { return Flags() & 1; }
  bool DeviceRange() const { return Flags() & 4; }
  bool BackPicture() const { return Flags() & 8; }
  bool Growing() const { return Flags() & 16; }
  bool ScaleShown() const { return Flags() & 32; }
  bool RangeArcs() const { return Flags() & 64; }
  bool FrontPicture() const { return Flags() & 256; }
  bool Transparent() const { return Flags() & 0x2000; }
  uint8_t Type() const { return U8<0x56>(); }
  bool LineNeedle() const { return U8<0x57>() != 0; }
  float RangeLow() const { return Float(U32<0x58>()); }
  float RangeHigh() const { return Float(U32<0x5c>()); }
  uint32_t LowLimit() const { return U32<0x60>(); }
  uint32_t HighLimit() const { return U32<0x64>(); }
  float HighLimitOffset() const { return Float(U32<0x68>()); }
  float LowLimitOffset() const { return Float(U32<0x6c>()); }
  uint16_t Visibility() const { return U16<0x70>(); }
  uint16_t PointMarkColour() const { return U16<0x72>(); }
  // The fields from 0x74 on are read a second time by ReadDialScaleRec as a dial scale record, so
  // a change of pivot or radii here moves the needle, the arcs and the scale together.
  int32_t Cx() const { return I32<0x74>(); }
  int32_t Cy() const { return I32<0x78>(); }
  int32_t Outer() const { return I32<0x7c>(); }
  int32_t Inner() const { return I32<0x80>(); }
  float Sweep() const { return Float(U32<0x90>()); }
  uint8_t ScaleFlags() const { return U8<0x96>(); }
  int32_t ScaleHigh() const { return I32<0xa4>(); }
  int32_t ScaleLow() const { return I32<0xa8>(); }
  const uint8_t* BackRec() const { return data() + 0xb0; }
  const uint8_t* FrontRec() const { return data() + 0xc0; }
  bool HasBackPicture() const { return U16<0xba>() != 0; }
  bool HasFrontPicture() const { return U16<0xca>() != 0; }

 private:
  static float Float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

MeterState* St(uint8_t* s) { return reinterpret_cast<MeterState*>(s); }
const MeterState* St(const uint8_t* s) { return reinterpret_cast<const MeterState*>(s); }

// A delivery cut to its field (a shorter one leaves the rest zero); true when it differs.
bool StoreField(void* field, size_t size, const void* data, uint32_t len) {
  // The buffer limits size to METER_RANGE_BLOCK_SIZE; the callers pass 4 or 16. Null data counts
  // as zeros, and a 2-byte delivery 34 12 for a 4-byte field is stored as 34 12 00 00.
  uint8_t in[METER_RANGE_BLOCK_SIZE] = {};
  if (data) std::memcpy(in, data, std::min<size_t>(len, size));
  if (std::memcmp(field, in, size) == 0) return false;
  std::memcpy(field, in, size);
  return true;
}

// Cosine and sine of an angle in degrees: the radians held as a float, the functions in double.
struct Direction {
  double c, s;
  explicit Direction(float degrees) {
    const float rad = float(double(degrees) * kRadPerDegree);
    c = std::cos(double(rad));
    s = std::sin(double(rad));
  }
};

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would put the point on
// the other side of the screen.
int16_t Clip16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }
// Clamping comes before the cast because converting a double outside the int32 range is undefined.
int32_t Trunc(double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); }

// Low end first, high end second: bytes 0-3 and 4-7 with 32-bit words, 0-1 and 2-3 otherwise. The
// 16-bit ends are zero-extended, so signedness is left to the mapping functions, which also get
// the type.
void RangeEnds(const uint8_t* block, bool words32, uint32_t* lo, uint32_t* hi) {
  if (words32) {
    std::memcpy(lo, block, 4), std::memcpy(hi, block + 4, 4);
  } else {
    uint16_t a, b;
    std::memcpy(&a, block, 2), std::memcpy(&b, block + 2, 2);
    *lo = a, *hi = b;
  }
}

// The needle's angle: the value's offset along the sweep from the start angle.
float NeedleAngle(const MeterCfg& c, const MeterState* st) {
  float offset;
  // The ends come as raw device words from the range block or as floats from the config, hence the
  // different mapping functions. The caller has to make sure the range block has arrived before
  // the result is shown.
  if (c.DeviceRange()) {
    uint32_t lo, hi;
    RangeEnds(st->range, c.Words32(), &lo, &hi);
    offset = c.Words32() ? MapValueToPosition32F(st->value, c.Type(), lo, hi, c.Sweep())
                         : MapValueToPositionF(st->value, c.Type(), lo, hi, c.Sweep());
  } else {
    offset = MapValueToPositionFloat(st->value, c.Type(), c.RangeLow(), c.RangeHigh(), c.Sweep());
  }
  // With start 225 and an offset of 135, a growing dial reaches 360 before normalising, any other
  // reaches 90, which points straight up.
  const float start = float(c.Start());
  return NormalizeAngle(c.Growing() ? start + offset : start - offset);
}

// Fills six coordinates in the meter's frame: the tip first, then two base points or the pivot
// twice. Screen y runs downwards, so the sine part is subtracted from the pivot.
void NeedlePoints(const MeterCfg& c, const MeterState* st, int16_t pts[6]) {
  const float a = NeedleAngle(c, st);
  const Direction d(a);
  const int32_t cx = c.Cx(), cy = c.Cy();
  const double L = c.Length();
  if (!c.LineNeedle()) {
    const double W = c.HalfWidth();
    // The base points lie half a width from the pivot, at right angles to the needle on either
    // side.
    const Direction b1(NormalizeAngle(a - 90.0f)), b2(NormalizeAngle(a + 90.0f));
    // The product is truncated before the subtraction, which can pull a point one pixel towards
    // the pivot. With pivot y 100, length 80 and angle 90 the product is just under 80, so the tip
    // gets y 21, where the line needle gets 20.
    pts[0] = Clip16(int64_t(cx) + Trunc(L * d.c)), pts[1] = Clip16(int64_t(cy) - Trunc(L * d.s));
    pts[2] = Clip16(int64_t(cx) + Trunc(W * b1.c)), pts[3] = Clip16(int64_t(cy) - Trunc(W * b1.s));
    pts[4] = Clip16(int64_t(cx) + Trunc(W * b2.c)), pts[5] = Clip16(int64_t(cy) - Trunc(W * b2.s));
  } else {
    // The pivot is added before the truncation here.
    pts[0] = Clip16(Trunc(L * d.c + cx)), pts[1] = Clip16(Trunc(cy - L * d.s));
    // The pivot fills the last two pairs, because the caller copies all six values into the state.
    pts[2] = Clip16(cx), pts[3] = Clip16(cy);
    pts[4] = pts[2], pts[5] = pts[3];
  }
}

PanelRect NeedleBox(const MeterCfg& c, const int16_t* pts) {
  if (!c.LineNeedle()) return TriangleBounds(pts);
  // The line needle also has a hub circle of radius HalfWidth around the pivot, so its box must
  // hold that disc as well as the line.
  const int32_t w = c.HalfWidth();
  const PanelRect disc{c.Cx() - w, c.Cy() - w, c.Cx() + w, c.Cy() + w};
  return UnionRect(LineBounds(pts), disc);
}

// A value redraw's area: only what the old and the new needle cover, cut vertically to the dial.
PanelRect SweepArea(const MeterCfg& c, const PanelRect& oldBox, const int16_t* pts) {
  const PanelRect dial = c.Dial();
  // The old box is needed to erase the former needle, the new one so that the clip doesn't cut off
  // the needle about to be drawn.
  PanelRect area = UnionRect(oldBox, NeedleBox(c, pts));
  area.top = std::max(area.top, dial.top);
  area.bottom = std::min(area.bottom, dial.bottom);
  return area;
}

// Only ever narrows the current clip, so callers bracket it with SaveClipRect and RestoreClipRect.
void Clip(const PanelRect& r, int32_t ox, int32_t oy) {
  glib::IntersectClipRect(r.left + ox, r.top + oy, r.right + ox, r.bottom + oy);
}
void Clear(const PanelRect& r, int32_t ox, int32_t oy, uint16_t colour) {
  glib::ClearRectangle(r.left + ox, r.top + oy, r.right + ox, r.bottom + oy, colour);
}

void DrawScale(const MeterCfg& c, const MeterState* st) {
  DialScaleRec d;
  // A scale record that cannot be read means no scale; the rest of the meter is still drawn.
  if (!ReadDialScaleRec(kq3::LeView(c.data(), METER_CONFIG_SIZE), 0x74, &d)) return;
  int32_t lo = c.ScaleLow(), hi = c.ScaleHigh();
  // The scale's ends may come from the device too. They are two 32-bit words right behind the
  // range ends, at byte 8 with 32-bit words and byte 4 with 16-bit ones, and both layouts fit the
  // 16-byte block.
  if (c.ScaleFlags() & 8) {
    const size_t at = c.Words32() ? 8 : 4;
    std::memcpy(&lo, st->range + at, 4), std::memcpy(&hi, st->range + at + 4, 4);
  }
  DrawArcScaleAA(d, lo, hi);
}

// The larger draws of a transparent meter paint no background, so the old needle would stay
// visible; the whole area is requested instead, whatever kind the caller wanted.
int32_t Redraw(const MeterCfg& c, int32_t kind) { return c.Transparent() ? int32_t(REDRAW_AREA) : kind; }

// Mode 1's block into the geometry: 16-bit words are sign-extended.
MeterGeometry GeometryFrom(bool words32, const void* data, uint32_t len, uint16_t raw16[10]) {
  MeterGeometry g{};
  // Words that a short or null block does not supply stay zero.
  int32_t w[10] = {};
  if (words32) {
    if (data) std::memcpy(w, data, std::min<size_t>(len, sizeof w));
  } else {
    std::memset(raw16, 0, 20);
    if (data) std::memcpy(raw16, data, std::min<size_t>(len, 20));
    // The device word 0xFFFF becomes -1 here, so positions left of or above the origin survive the
    // widening.
    for (int i = 0; i < 10; ++i) w[i] = int16_t(raw16[i]);
  }
  // Relies on MeterGeometry having the ten words in device order: angle, distance, radius, tail,
  // centre, rectangle. Reordering its members would break this even though the size check still
  // passes.
  std::memcpy(&g, w, sizeof g);
  return g;
}

}  // namespace

PanelRect TriangleBounds(const int16_t* p) {
  return {std::min({p[0], p[2], p[4]}), std::min({p[1], p[3], p[5]}), std::max({p[0], p[2], p[4]}),
          std::max({p[1], p[3], p[5]})};
}

PanelRect LineBounds(const int16_t* p) {
  // The margin covers the needle line, which is drawn 3 pixels wide. Points (10, 20) and (30, 5)
  // give 9, 4, 31, 21.
  return {std::min(p[0], p[2]) - 1, std::min(p[1], p[3]) - 1, std::max(p[0], p[2]) + 1, std::max(p[1], p[3]) + 1};
}

PanelRect UnionRect(const PanelRect& a, const PanelRect& b) {
  PanelRect out;
  GetUnionRect(&a, &b, &out);
  return out;
}

void Init_Meter(const uint8_t* cfg, uint8_t* state) {
  const MeterCfg c(cfg);
  MeterState* st = St(state);
  *st = MeterState{};
  // Bit 1 is set just for meters that take their range from the device; others wait for the value
  // alone.
  st->firstData = c.DeviceRange() ? 3 : 1;
  st->low = c.LowLimit(), st->high = c.HighLimit();
  // The configured angles serve the range arcs until UpdateMeterLimitAngles replaces them.
  st->lowOffset = c.LowLimitOffset(), st->highOffset = c.HighLimitOffset();
  st->visible = InitVisibility(c.Visibility());
  st->points[0] = NO_NEEDLE;
  // Left lies beyond right and top beyond bottom, so the polar rectangles cover nothing before the
  // first geometry block.
  st->geo.rect = st->prevRect = {9999, 9999, 0, 0};
}

// The polar pointer's rectangle is sent by the device and therefore lives in the state, while a
// dial keeps its configured bounds at offset 4. The result points into cfg or state and is not a
// copy.
const PanelRect* GetRect_Meter(const uint8_t* cfg, uint8_t* state) {
  if (MeterCfg(cfg).Polar()) return &St(state)->geo.rect;
  return reinterpret_cast<const PanelRect*>(cfg + 4);
}

// For the polar pointer this is where it stood before the last geometry change; a dial does not
// move, so both rectangles are the same.
const PanelRect* GetPrevRect_Meter(const uint8_t* cfg, uint8_t* state) {
  if (MeterCfg(cfg).Polar()) return &St(state)->prevRect;
  return reinterpret_cast<const PanelRect*>(cfg + 4);
}

int32_t UpdateMeterLimitAngles(const uint8_t* cfg, uint8_t* state) {
  const MeterCfg c(cfg);
  MeterState* st = St(state);
  const float sweep = c.Sweep();
  // With a configured range the limits can be mapped at any time, as nothing has to arrive first.
  if (!c.DeviceRange()) {
    st->lowOffset = MapValueToPositionFloat(st->low, c.Type(), c.RangeLow(), c.RangeHigh(), sweep);
    st->highOffset = MapValueToPositionFloat(st->high, c.Type(), c.RangeLow(), c.RangeHigh(), sweep);
    return 1;
  }
  if (st->firstData & 2) {
    // Both coloured arcs shrink to zero length this way, and DrawMeterRangeArcs skips empty arcs,
    // so just the background arc remains.
    st->lowOffset = 0.0f, st->highOffset = sweep;
    return 0;
  }
  uint32_t lo, hi;
  RangeEnds(st->range, c.Words32(), &lo, &hi);
  // Whole degrees of the sweep as the length; a sweep no dial can have maps onto nothing.
  const int32_t whole = std::isfinite(sweep) && std::fabs(sweep) < 65536.0f ? int32_t(sweep) : 0;
  // Both mappings work in whole degrees, so a sweep of 270.5 is treated as 270 here.
  auto map = [&](uint32_t raw) {
    return c.Words32() ? MapValueToPosition32(raw, c.Type(), lo, hi, whole)
                       : MapValueToPosition(raw, c.Type(), lo, hi, uint16_t(whole));
  };
  st->lowOffset = float(map(st->low)), st->highOffset = float(map(st->high));
  return 1;
}

void DrawMeterRangeArcs(const uint8_t* cfg, const uint8_t* state) {
  const MeterCfg c(cfg);
  const MeterState* st = St(state);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  int32_t width = c.Outer() - c.Inner(), radius = c.Outer();
  // Arcs are stroked with a line as wide as the ring. Outer 80 and inner 70 give width 10 at
  // radius 80; with this flag the ring lies on the other side, so outer 80 and inner 90 give width
  // 10 at radius 89.
  if (c.ScaleFlags() & 1) width = c.Inner() - c.Outer(), radius = c.Inner() - 1;
  glib::SetLineStyle(0xFFFF, uint32_t(width));
  const int32_t cx = c.Cx() + ox, cy = c.Cy() + oy;
  auto arc = [&](uint16_t colour, float from, float to) {
    // Drops empty and reversed spans, for example when a limit sits at the end of the sweep.
    if (!(to > from)) return;
    glib::SetColor(colour);
    glib::Call(Engine.gqDrawArcAA, cx - radius, cy - radius, cx + radius, cy + radius, static_cast<const float*>(&from),
               static_cast<const float*>(&to));
  };
  const float S = float(c.Start()), h = st->highOffset, l = st->lowOffset, s = c.Sweep();
  // With start 45, sweep 270 and limits at 30 and 200 the arcs run 45 to 75, 76 to 244 and 245 to
  // 315. The background arc stops one degree short of both neighbours.
  if (c.Growing()) {
    arc(c.LowColour(), S, S + l);
    arc(c.Background(), S + l + 1.0f, S + h - 1.0f);
    arc(c.HighColour(), S + h, S + s);
  } else {
    // Angles fall as the value rises, so from and to change places. Start 225 with sweep 270 and
    // limits at 30 and 200 gives 195 to 225, 25 to 195 and -45 to 25.
    arc(c.LowColour(), S - l, S);
    arc(c.Background(), S - h, S - l);
    arc(c.HighColour(), S - s, S - h);
  }
}

void DrawMeterDial(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const MeterCfg c(cfg);
  MeterState* st = St(state);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  int16_t pts[6];
  NeedlePoints(c, st, pts);
  // Must be read before the new points overwrite the old ones further down.
  const PanelRect oldBox = st->points[0] == NO_NEEDLE ? EMPTY_RECT : NeedleBox(c, st->points);
  const PanelRect dial = c.Dial();
  const bool pictures = c.BackPicture() || c.FrontPicture();
  const bool allData = st->firstData == 0;
  bool scale = false;
  glib::SaveClipRect();
  // Three depths of redraw follow: the whole bounds with frame, the dial alone, or just the strip
  // touched by the old and new needle. Each sets the clip that the later drawing stays in.
  if (flags & 2) {
    const PanelRect b = c.Bounds();
    Clip(b, ox, oy);
    if (!c.Transparent()) {
      if (!pictures)
        DrawObjFrame(b.left, b.top, b.right, b.bottom, c.U32<0x14>(), c.U32<0x18>(), c.U32<0x1c>(),
                     uint32_t(c.Background()) << 16, 0, flags | 6);
      else if (c.HasBackPicture())
        DrawPictureRec(c.BackRec());
    }
    // The scale needs the device range but not the value, so it can appear before the needle does.
    scale = c.ScaleShown() && !(st->firstData & 2);
  } else if (flags & (4 | 0x10000)) {
    Clip(dial, ox, oy);
    if (!c.Transparent()) {
      if (!pictures)
        Clear(dial, ox, oy, c.Background());
      else if (c.HasBackPicture())
        DrawPictureRec(c.BackRec());
    }
    scale = c.ScaleShown() && !(st->firstData & 2);
  } else {
    const PanelRect area = SweepArea(c, oldBox, pts);
    Clip(area, ox, oy);
    if (c.BackPicture()) {
      if (c.HasBackPicture()) DrawPictureRec(c.BackRec());
    } else {
      Clear(area, ox, oy, c.Background());
    }
    scale = c.ScaleShown() && allData;
  }
  if (c.ShapeCode() == 217 || c.ShapeCode() == 219) Clip(dial, ox, oy);
  // Saved even when the needle is not drawn, so the next value redraw and DrawArea_Meter have an
  // old position to start from.
  std::memcpy(st->points, pts, sizeof pts);
  // Without an outer radius there are no arcs, scale or needle; the pictures are still drawn.
  if (c.Outer() > 0) {
    if (c.RangeArcs()) DrawMeterRangeArcs(cfg, state);
    if (scale) DrawScale(c, st);
    // The needle waits until neither firstData bit is set, as its angle means nothing without
    // value and range.
    if (allData) {
      const uint16_t colour = c.NeedleColour();
      int16_t at[6];
      // The origin goes into a copy, because the stored points must stay in the meter's frame for
      // later comparisons.
      for (int i = 0; i < 3; ++i) at[2 * i] = Clip16(pts[2 * i] + ox), at[2 * i + 1] = Clip16(pts[2 * i + 1] + oy);
      if (!c.LineNeedle()) {
        glib::SetFillStyle(0, colour, 0);
        glib::SetBkColor(colour);
        glib::SetColor(colour);
        glib::Call(Engine.gqDrawPoly, static_cast<const int16_t*>(at), int32_t(3), int32_t(2));
      } else {
        glib::SetLineStyle(0xFFFF, 3);
        glib::SetColor(colour);
        glib::DrawLine(at[0], at[1], at[2], at[3]);
        glib::SetBkColor(colour);
        glib::SetFillStyle(0, colour, 0);
        glib::DrawCircle(at[2], at[3], c.HalfWidth(), 2);
      }
    }
  }
  // Comes last so that the front picture lies over the needle.
  if (c.FrontPicture() && c.HasFrontPicture()) DrawPictureRec(c.FrontRec());
  glib::RestoreClipRect();
}

void DrawMeterPolar(const uint8_t* cfg, uint8_t* state) {
  const MeterCfg c(cfg);
  MeterState* st = St(state);
  // Until the first block arrives the geometry is empty and there is nothing to place.
  if (st->firstData & 1) return;
  const MeterGeometry& g = st->geo;
  const float offset = MapValueToPositionFloat(uint32_t(g.angleValue), c.Type(), c.RangeLow(), c.RangeHigh(), c.Sweep());
  const float start = float(c.Start());
  const float a = NormalizeAngle(c.Growing() ? start + offset : start - offset);
  const int32_t R = g.radius, T = g.tail, cx = g.cx, cy = g.cy;
  // Notify keeps the distance ends at 0 and the radius, and the radius is also the length mapped
  // onto, so the point's distance is counted along the pointer from the centre.
  const int32_t d = MapValueToPositionEx(uint32_t(g.distanceValue), c.Type(), uint32_t(st->distLow),
                                         uint32_t(st->distHigh), uint16_t(R), 1);
  // The tail points away from the tip, so its direction is the pointer's turned by half a circle.
  const Direction dir(a), back(NormalizeAngle(a + 180.0f));
  // The tip's products are single precision, the tail's and the point's double.
  const int32_t tipX = cx + int32_t(float(R) * float(dir.c)), tipY = cy - int32_t(float(R) * float(dir.s));
  const int32_t tailX = cx + Trunc(double(T) * back.c), tailY = cy - Trunc(double(T) * back.s);
  const int32_t px = cx + Trunc(double(d) * dir.c), py = cy - Trunc(double(d) * dir.s);
  // Only the state's copy is limited to 16 bits; the line below is drawn from the full values.
  st->points[0] = Clip16(tipX), st->points[1] = Clip16(tipY);
  st->points[2] = Clip16(tailX), st->points[3] = Clip16(tailY);
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  glib::SaveClipRect();
  Clip(g.rect, ox, oy);
  if (c.Outer() > 0) {
    if (c.ScaleShown()) {
      DialScaleRec s;
      if (ReadDialScaleRec(kq3::LeView(cfg, METER_CONFIG_SIZE), 0x74, &s)) {
        // Taken before outerRadius is overwritten. All radii move by the same amount, so tick
        // lengths stay as configured: a record with outer 80 and major inner 70 at radius 100
        // becomes 100 and 90.
        const int32_t shift = R - s.outerRadius;
        s.cx = cx, s.cy = cy, s.outerRadius = R;
        s.majorInnerRadius += shift, s.minorInnerRadius += shift, s.numberRadius += shift;
        DrawArcScaleAA(s, c.ScaleLow(), c.ScaleHigh());
      }
    }
    glib::SetLineStyle(0xFFFF, 3);
    glib::SetColor(c.NeedleColour());
    glib::DrawLine(tipX + ox, tipY + oy, tailX + ox, tailY + oy);
    // A cross inside a circle. Both calls use a reach one pixel below the radius, so the arms end
    // within the ring.
    auto mark = [&](int32_t x, int32_t y, int32_t reach, int32_t radius, uint16_t colour) {
      glib::SetLineStyle(0xFFFF, 1);
      glib::SetColor(colour);
      glib::DrawLine(x - reach + ox, y + oy, x + reach + ox, y + oy);
      glib::DrawLine(x + ox, y - reach + oy, x + ox, y + reach + oy);
      glib::DrawCircle(x + ox, y + oy, radius, 1);
    };
    mark(cx, cy, 10, 11, c.PivotMarkColour());
    mark(px, py, 7, 8, c.PointMarkColour());
  }
  glib::RestoreClipRect();
}

void Draw_Meter(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  if (!St(state)->visible) return;
  if (MeterCfg(cfg).Polar())
    DrawMeterPolar(cfg, state);
  else
    DrawMeterDial(cfg, state, flags);
}

bool DrawArea_Meter(const uint8_t* cfg, const uint8_t* state, uint32_t flags, PanelRect* area) {
  const MeterCfg c(cfg);
  const MeterState* st = St(state);
  // False tells the caller there is no narrow area: larger redraws, the polar pointer and a needle
  // that was never computed are left to their normal drawing. Call this before the draw, which
  // replaces the old points it compares with.
  if (!st->visible || c.Polar() || (flags & (2 | 4 | 0x10000)) || st->points[0] == NO_NEEDLE) return false;
  int16_t pts[6];
  NeedlePoints(c, st, pts);
  *area = SweepArea(c, NeedleBox(c, st->points), pts);
  // The vertical cut to the dial can leave top below bottom; such an area is reported as none.
  return area->left <= area->right && area->top <= area->bottom;
}

int32_t Notify_Meter(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const MeterCfg c(cfg);
  MeterState* st = St(state);
  const uint32_t code = event & 0x7FFF;
  switch (code) {
    case EV_DATA: {
      if (c.Polar()) {
        uint16_t raw[10];
        const MeterGeometry g = GeometryFrom(c.Words32(), data, len, raw);
        const bool changed = std::memcmp(&g, &st->geo, sizeof g) != 0;
        if (!changed && !(st->firstData & 1)) return REDRAW_NONE;
        // The first block has no earlier drawing, so prevRect keeps its empty start value.
        if (changed && !(st->firstData & 1)) st->prevRect = st->geo.rect;
        st->geo = g;
        if (!c.Words32()) std::memcpy(st->raw16, raw, sizeof raw);
        st->distLow = 0, st->distHigh = g.radius;
      } else {
        const bool changed = StoreField(&st->value, 4, data, len);
        // A first value of 0 equals the zeroed state, so the firstData bit is what lets it
        // through.
        if (!changed && !(st->firstData & 1)) return REDRAW_NONE;
      }
      st->firstData &= ~1u;
      return Redraw(c, REDRAW_FLAGS_100008);
    }
    case 11: case 12: {
      if (!StoreField(code == 11 ? &st->high : &st->low, 4, data, len)) return REDRAW_NONE;
      // Without a device range the limits have no angle yet; the new limit is kept but nothing
      // needs repainting.
      return UpdateMeterLimitAngles(cfg, state) ? Redraw(c, REDRAW_FLAGS_11008) : int32_t(REDRAW_NONE);
    }
    case 21: {
      const bool changed = StoreField(st->range, METER_RANGE_BLOCK_SIZE, data, len);
      if (!changed && !(st->firstData & 2)) return REDRAW_NONE;
      // Has to be cleared before the update below, which would otherwise still treat the range as
      // absent and reset the angles.
      st->firstData &= ~2u;
      if (c.RangeArcs()) UpdateMeterLimitAngles(cfg, state);
      return Redraw(c, REDRAW_FLAGS_11008);
    }
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL:
      return VisibilityEvent(c.Visibility(), code, data, len, &st->visible);
    default: return Redraw(c, REDRAW_VALUE);
  }
}

void RegisterMeterObject() {
  ObjColumn m;
  m.draw = Draw_Meter, m.init = Init_Meter, m.notify = Notify_Meter;
  m.getRect = GetRect_Meter, m.getPrevRect = GetPrevRect_Meter;
  m.drawArea = DrawArea_Meter;
  m.tick = ObjTickZero;
  // The state functions cast their buffer to MeterState, so the registered size must follow that
  // type.
  m.configSize = METER_CONFIG_SIZE, m.stateSize = sizeof(MeterState);
  RegisterObjColumn(OBJ_METER, m);
}
