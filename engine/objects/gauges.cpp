// Bar graph, arc bar and free-standing scale.
#include "engine/objects/gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/obj_dispatch.h"
#include "engine/core/scr_origin.h"
#include "engine/objects/obj_conventions.h"
#include "engine/text/builtin_fonts.h"
#include "engine/text/aligned_text.h"
#include "engine/text/data_types.h"
#include "engine/text/glib_calls.h"
#include "engine/text/labels.h"
#include "engine/text/obj_frame.h"
#include "engine/text/scales.h"
#include "engine/text/value_position.h"

namespace {

// Reads through a byte copy, so off need not be aligned for T.
template <typename T>
T Get(const uint8_t* p, size_t off) {
  T v;
  std::memcpy(&v, p + off, sizeof v);
  return v;
}

// A delivery cut to its field (a shorter one leaves the rest zero); true when it differs.
bool StoreField(void* field, size_t size, const void* data, uint32_t len) {
  // The buffer is as large as a marker block, so size must not exceed MARKER_BLOCK_SIZE. Null data
  // is stored as zeros.
  uint8_t in[MARKER_BLOCK_SIZE] = {};
  if (data) std::memcpy(in, data, std::min<size_t>(len, size));
  if (std::memcmp(field, in, size) == 0) return false;
  std::memcpy(field, in, size);
  return true;
}

// Takes over the bit pattern without converting the number: 0x3F800000 gives 1.0.
float Float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The default branch serves DT_SBCD32_SIGNDIGIT. Callers must pass one of the four signed BCD
// types.
int64_t SignedBcdValue(uint8_t type, uint32_t raw) {
  switch (type) {
    case DT_SBCD16_SIGNBIT: return SBcd16ToBin_SignBit(uint16_t(raw));
    case DT_SBCD16_SIGNDIGIT: return SBcd16ToBin_SignDigit(uint16_t(raw));
    case DT_SBCD32_SIGNBIT: return SBcd32ToBin_SignBit(raw);
    default: return SBcd32ToBin_SignDigit(raw);
  }
}

// Gives -1, 0 or 1. A NaN fails both comparisons and so counts as equal to everything.
template <typename T>
int32_t Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Visibility events shared by the three types: the index of the record and the visible byte.
int32_t Visibility(uint16_t index, uint32_t code, const void* data, uint32_t len, uint8_t* visible) {
  return VisibilityEvent(index, code, data, len, visible);
}

// Font numbers from 3 up give height 0 instead of indexing the table.
int32_t FontHeight(uint8_t font) { return font < 3 ? kBuiltinFontHeights[font] : 0; }

// "%d%" as a counted text.
uint32_t PercentText(int32_t percent, uint16_t* out, size_t cells) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%d%%", percent);
  uint32_t count = 0;
  // Two cells stay reserved, one for the count in front and one for the closing zero, so 16 cells
  // hold at most 14 characters. 75 becomes 3, '7', '5', '%', 0.
  for (int i = 0; i < n && count + 2 < cells; ++i) out[1 + count++] = uint16_t(uint8_t(buf[i]));
  out[0] = uint16_t(count);
  out[1 + count] = 0;
  return count;
}

// The colour pair (pattern colour, pattern background) by the value against the limits.
struct Pair {
  uint16_t pattern, background;
};
// Both limits are inclusive and the low one is tested first, so it wins where the limits meet or
// cross. With low 10 and high 90, the value 10 gives lo, 11 gives normal and 90 gives hi.
Pair PairByLimits(bool on, uint8_t type, uint32_t v, uint32_t low, uint32_t high, Pair normal, Pair hi, Pair lo) {
  if (!on) return normal;
  if (CompareValues_byDataType(type, v, low) <= 0) return lo;
  if (CompareValues_byDataType(type, v, high) >= 0) return hi;
  return normal;
}

// ---- Bar graph ------------------------------------------------------------------------------

class BarCfg : public FixedRec<BAR_GRAPH_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Background() const { return U16<0x40>(); }
  Pair Normal() const { return {U16<0x42>(), U16<0x44>()}; }
  Pair High() const { return {U16<0x46>(), U16<0x48>()}; }
  Pair Low() const { return {U16<0x4a>(), U16<0x4c>()}; }
  uint8_t Pattern() const { return U8<0x4e>(); }
  uint8_t Direction() const { return U8<0x4f>(); }
  uint8_t Type() const { return U8<0x50>(); }
  uint8_t Flags() const { return U8<0x51>(); }
  bool Words32() const { return Flags() & 1; }
  bool DeviceRange() const { return Flags() & 4; }
  bool ScaleShown() const { return Flags() & 8; }
  bool Percent() const { return Flags() & 16; }
  bool RangeColours() const { return Flags() & 32; }
  bool Reference() const { return Flags() & 128; }
  uint16_t TextColour() const { return U16<0x52>(); }
  uint32_t RefValue() const { return U32<0x54>(); }
  uint32_t HighLimit() const { return U32<0x58>(); }
  uint32_t LowLimit() const { return U32<0x5c>(); }
  uint32_t EmptyEnd() const { return U32<0x60>(); }
  uint32_t FullEnd() const { return U32<0x64>(); }
  uint16_t Label() const { return U16<0x68>(); }
  uint16_t Visibility() const { return U16<0x6a>(); }
  uint16_t Length() const { return U16<0x6c>(); }
  uint8_t Font() const { return U8<0x6e>(); }
  uint8_t MarkerFlags() const { return U8<0x6f>(); }
  // The scale record starts at 0x70, the base that Draw_BarGraph also gives to ReadScaleRec. The
  // second number is the offset inside that record.
  uint8_t ScaleFlags() const { return U8<0x70 + 0x14>(); }
  int32_t ScaleHigh() const { return I32<0x70 + 0x20>(); }
  int32_t ScaleLow() const { return I32<0x70 + 0x24>(); }
  void Rect(size_t off, int32_t r[4]) const { std::memcpy(r, data() + off, 16); }
  // A set is a 24-byte header and 12 entries of 12 bytes, 168 in all, so set 1 starts at 0xa8 +
  // 168 = 0x150.
  const uint8_t* MarkerSet(int s) const { return data() + 0xa8 + 168 * size_t(s); }
};

BarGraphState* Bar(uint8_t* s) { return reinterpret_cast<BarGraphState*>(s); }
const BarGraphState* Bar(const uint8_t* s) { return reinterpret_cast<const BarGraphState*>(s); }

// The device range block's two ends by the word width.
void RangeEnds(const uint8_t* block, bool words32, uint32_t* lo, uint32_t* hi) {
  if (words32) {
    *lo = Get<uint32_t>(block, 0), *hi = Get<uint32_t>(block, 4);
  } else {
    *lo = Get<uint16_t>(block, 0), *hi = Get<uint16_t>(block, 2);
  }
}
// The numbers to print follow the two raw ends, at byte 8 after 32-bit ends and at byte 4 after
// 16-bit ones. They are 32 bits wide in both layouts.
void RangeNumbers(const uint8_t* block, bool words32, int32_t* lo, int32_t* hi) {
  const size_t at = words32 ? 8 : 4;
  *lo = Get<int32_t>(block, at), *hi = Get<int32_t>(block, at + 4);
}

// Chooses where the range comes from. A device range uses the ends in the delivered block and
// ignores empty and full. The length sets the unit of the result: pixels for the bar, degrees for
// the arc, 100 for a percentage.
int32_t MapOver(bool device, bool words32, const uint8_t* block, uint32_t raw, uint8_t type, uint32_t empty,
                uint32_t full, int32_t length) {
  if (!device) return MapValueToPositionEx(raw, type, empty, full, uint16_t(length), 1);
  uint32_t lo, hi;
  RangeEnds(block, words32, &lo, &hi);
  return words32 ? MapValueToPosition32(raw, type, lo, hi, length)
                 : MapValueToPosition(raw, type, lo, hi, uint16_t(length));
}

// Without a reference this is the share of the whole range. With one it is the share of the way
// from the reference to the end on the value's side, negative below it: for a range of 0 to 200
// and reference 100, 150 gives 50 and 25 gives 25 - 100 = -75.
int32_t BarPercent(const BarCfg& c, const BarGraphState* st, int32_t p) {
  const bool dev = c.DeviceRange(), w32 = c.Words32();
  uint32_t empty = c.EmptyEnd(), full = c.FullEnd();
  if (dev) RangeEnds(st->range, w32, &empty, &full);
  if (!c.Reference()) return MapOver(dev, w32, st->range, st->value, c.Type(), c.EmptyEnd(), c.FullEnd(), 100);
  if (p == st->refPos) return 0;
  // The ends are 16 bits wide in this case, so the reference is cut to the same width before it is
  // paired with one of them.
  const uint32_t ref = dev && !w32 ? (c.RefValue() & 0xFFFF) : c.RefValue();
  auto map = [&](uint32_t lo, uint32_t hi) {
    if (!dev) return MapValueToPositionEx(st->value, c.Type(), lo, hi, 100, 1);
    return w32 ? MapValueToPosition32(st->value, c.Type(), lo, hi, 100)
               : MapValueToPosition(st->value, c.Type(), lo, hi, 100);
  };
  return p > st->refPos ? map(ref, full) : map(empty, ref) - 100;
}

// Marker shapes, tip first; shapes 4, 9, 14 and 19 and all above 19 have none.
struct MarkerShape {
  int8_t n;
  int8_t pts[5][2];
};
// The tip is the origin, so adding the marker's position to each point puts the tip on the value.
constexpr MarkerShape kUpShapes[4] = {
    {3, {{0, 0}, {-4, 9}, {4, 9}}},
    {3, {{0, 0}, {-4, 14}, {4, 14}}},
    {4, {{0, 0}, {-4, 8}, {0, 16}, {4, 8}}},
    {5, {{0, 0}, {-4, 8}, {-4, 14}, {4, 14}, {4, 8}}},
};

// Shape code -> its points; the four families are the first one turned.
int MarkerPoints(uint8_t shape, int16_t out[10]) {
  if (shape > 19 || shape % 5 == 4) return 0;
  const MarkerShape& m = kUpShapes[shape % 5];
  // Shape 11 is 2 * 5 + 1: the second outline in family 2. Its point (-4, 14) turns into (-14,
  // -4), which puts the body to the left of the tip.
  const int family = shape / 5;
  for (int i = 0; i < m.n; ++i) {
    const int x = m.pts[i][0], y = m.pts[i][1];
    int tx = x, ty = y;
    switch (family) {
      case 1: tx = -x, ty = -y; break;   // above, pointing down
      case 2: tx = -y, ty = x; break;    // left, pointing right
      case 3: tx = y, ty = -x; break;    // right, pointing left
    }
    out[2 * i] = int16_t(tx), out[2 * i + 1] = int16_t(ty);
  }
  return m.n;
}

// The marker count in the block's first field, converted from the data type.
int32_t MarkerCount(uint8_t type, const uint8_t* block, bool words32) {
  const uint32_t raw = words32 ? Get<uint32_t>(block, 0) : Get<uint16_t>(block, 0);
  switch (type) {
    // Only the low 16 bits count here, for the 32-bit types as well.
    case DT_UINT16: case DT_UINT32: return int32_t(uint16_t(raw));
    case DT_INT16: case DT_INT32: return int16_t(raw);
    case DT_BCD16: return int32_t(Bcd16ToBin(uint16_t(raw)));
    case DT_BCD32: return int32_t(std::min<uint32_t>(Bcd32ToBin(raw), 0x7FFFFFFF));
    case DT_FLOAT: case DT_FLOAT16: {
      const float f = Float(raw);
      // The range is tested before the cast, because converting a NaN or a float too large for the
      // integer is undefined. Such a count gives no markers.
      return f >= 1.0f && f < 1e6f ? int32_t(f) : 0;
    }
    case DT_SBCD16_SIGNBIT: case DT_SBCD32_SIGNBIT: case DT_SBCD16_SIGNDIGIT: case DT_SBCD32_SIGNDIGIT:
      // A negative count becomes 0. DrawBarGraphMarkers cuts the upper end further.
      return int32_t(std::clamp<int64_t>(SignedBcdValue(type, raw), 0, 1000));
    default: return 0;
  }
}

}  // namespace

// Orders two raw words the way the data type reads them. The 8-bit and 16-bit types look at the
// low part only, so upper bytes have no effect. With an unknown type all values are equal.
int32_t CompareValues_byDataType(uint8_t type, uint32_t a, uint32_t b) {
  switch (type) {
    // Unsigned BCD needs no conversion, since its digits order like plain binary: 0x0199 lies
    // below 0x0200.
    case DT_UINT16: case DT_BCD16: return Order(uint16_t(a), uint16_t(b));
    case DT_UINT32: case DT_BCD32: return Order(a, b);
    case DT_INT16: return Order(int16_t(a), int16_t(b));
    case DT_INT32: return Order(int32_t(a), int32_t(b));
    case DT_UINT8_ALT: return Order(uint8_t(a), uint8_t(b));
    case DT_INT8: return Order(int8_t(a), int8_t(b));
    case DT_FLOAT: case DT_FLOAT16: return Order(Float(a), Float(b));
    case DT_SBCD16_SIGNBIT: case DT_SBCD32_SIGNBIT: case DT_SBCD16_SIGNDIGIT: case DT_SBCD32_SIGNDIGIT:
      return Order(SignedBcdValue(type, a), SignedBcdValue(type, b));
    default: return 0;
  }
}

// Gives the distance from the bar's empty end. The fill and the markers both use it, so equal
// values line up.
int32_t BarGraphPosition(const uint8_t* cfg, const uint8_t* state, uint32_t raw, int32_t length) {
  const BarCfg c(cfg);
  return MapOver(c.DeviceRange(), c.Words32(), Bar(state)->range, raw, c.Type(), c.EmptyEnd(), c.FullEnd(), length);
}

void Init_BarGraph(const uint8_t* cfg, uint8_t* state) {
  const BarCfg c(cfg);
  BarGraphState* st = Bar(state);
  *st = BarGraphState{};
  // Bit 0 stands for the awaited value and bit 1 for the awaited device range. Notify_BarGraph
  // clears each on arrival, and the fill is painted only when both are gone.
  st->firstData = c.DeviceRange() ? 3 : 1;
  // The configured limits hold until events 12 and 11 deliver others.
  st->low = c.LowLimit(), st->high = c.HighLimit();
  st->markerPending[0] = st->markerPending[1] = 1;
  st->visible = InitVisibility(c.Visibility());
  if (c.Reference())
    st->refPos = MapValueToPositionEx(c.RefValue(), c.Type(), c.EmptyEnd(), c.FullEnd(), c.Length(), 1);
}

// Paints the bar area and the percent text, nothing around them. Directions 0 to 3 let the bar
// grow up, down, left and right.
void DrawBarGraphValue(const uint8_t* cfg, uint8_t* state) {
  const BarCfg c(cfg);
  BarGraphState* st = Bar(state);
  if (st->firstData) return;
  int32_t ox, oy, r[4];
  GetScrOrigin(&ox, &oy);
  c.Rect(0x30, r);
  const int32_t L = r[0] + ox, T = r[1] + oy, R = r[2] + ox, B = r[3] + oy;
  const int32_t len = c.Length(), p = BarGraphPosition(cfg, state, st->value, len), ref = st->refPos;
  const uint16_t bg = c.Background();
  const Pair pair = PairByLimits(c.RangeColours(), c.Type(), st->value, st->low, st->high, c.Normal(), c.High(), c.Low());
  glib::SetBkColor(pair.background);
  glib::SetFillStyle(c.Pattern(), pair.pattern, 0);
  const uint8_t dir = c.Direction();
  if (!c.Reference()) {
    // Empty and full bars are painted apart, because one of the two rectangles below would have no
    // extent.
    if (p <= 0) {
      glib::ClearRectangle(L, T, R, B, bg);
    } else if (p >= len) {
      glib::FillRectangle(L, T, R, B);
    } else {
      switch (dir) {
        // Corners are inclusive. With T = 0, B = 99 and p = 30 the background takes rows 0 to 69
        // and the fill rows 70 to 99, which is 30 rows.
        case 0: glib::ClearRectangle(L, T, R, B - p, bg), glib::FillRectangle(L, B - p + 1, R, B); break;
        case 1: glib::ClearRectangle(L, T + p, R, B, bg), glib::FillRectangle(L, T, R, T + p - 1); break;
        case 2: glib::ClearRectangle(L, T, R - p, B, bg), glib::FillRectangle(R - p + 1, T, R, B); break;
        case 3: glib::ClearRectangle(L + p, T, R, B, bg), glib::FillRectangle(L, T, L + p - 1, B); break;
      }
    }
  } else {
    // The fill can lie on either side of the reference, so the whole area is cleared first. When p
    // equals ref it stays empty.
    glib::ClearRectangle(L, T, R, B, bg);
    if (p > ref) {
      switch (dir) {
        // With B = 99, ref = 50 and p = 80 the fill covers rows 20 to 49, p - ref = 30 of them.
        case 0: glib::FillRectangle(L, B - p + 1, R, B - ref); break;
        case 1: glib::FillRectangle(L, T + ref, R, T + p - 1); break;
        case 2: glib::FillRectangle(R - p + 1, T, R - ref, B); break;
        case 3: glib::FillRectangle(L + ref, T, L + p - 1, B); break;
      }
    } else if (p < ref) {
      switch (dir) {
        // On the other side of the same reference, p = 20 fills rows 49 to 78, ref - p = 30 of
        // them.
        case 0: glib::FillRectangle(L, B - ref, R, B - p - 1); break;
        case 1: glib::FillRectangle(L, T + p + 1, R, T + ref); break;
        case 2: glib::FillRectangle(R - ref, T, R - p - 1, B); break;
        case 3: glib::FillRectangle(L + p + 1, T, L + ref, B); break;
      }
    }
  }
  if (!c.Percent()) return;
  uint16_t text[16];
  const int32_t n = int32_t(PercentText(BarPercent(c, st, p), text, 16));
  const int32_t w = BitmapFontWidth(c.Font()), h = FontHeight(c.Font());
  glib::SetColor(c.TextColour());
  glib::SetTextStyle(c.Font(), 1);
  // Vertical bars stack the characters, so n multiplies the height here and the width in the other
  // branch.
  if (dir <= 1)
    glib::Call(Engine.gqDrawText_V, int32_t((L + R - w) / 2), int32_t((T + B - n * h) / 2),
               static_cast<const uint16_t*>(text));
  else
    glib::DrawText_H((L + R - n * w) / 2, (T + B - h) / 2, text, 0);
}

// Draws one marker set on top of what is there; clearing the old markers is left to Draw_BarGraph.
// Set numbers other than 0 and 1 are ignored.
void DrawBarGraphMarkers(const uint8_t* cfg, uint8_t* state, int set) {
  const BarCfg c(cfg);
  BarGraphState* st = Bar(state);
  if (set < 0 || set > 1) return;
  const uint8_t* rec = c.MarkerSet(set);
  const uint8_t* block = st->markers[set];
  const bool w32 = c.Words32();
  // The record holds 12 entries and the block 23 (16-bit) or 11 (32-bit) values.
  int32_t count = MarkerCount(c.Type(), block, w32);
  // The smallest bound wins, so a delivered count cannot run past either array. A count of 30
  // gives 8 markers when rec[0] is 8, and 11 when rec[0] is 20 and the words are 32-bit.
  count = std::min<int32_t>({count, rec[0], 12, w32 ? 11 : 23});
  if (count <= 0) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // The anchor is the tip's place for p = 0. The switch below moves it the way the bar grows.
  const int32_t ax = Get<int16_t>(rec, 4), ay = Get<int16_t>(rec, 6);
  glib::SetLineStyle(0xFFFF, 1);
  for (int32_t j = 0; j < count; ++j) {
    // The values follow a count field of their own width, so the one for j = 2 sits at byte 6 with
    // 16-bit words and at byte 12 with 32-bit ones.
    const uint32_t v = w32 ? Get<uint32_t>(block, 4 + 4 * size_t(j)) : Get<uint16_t>(block, 2 + 2 * size_t(j));
    const int32_t p = BarGraphPosition(cfg, state, v, c.Length());
    int32_t x = ax, y = ay;
    switch (c.Direction()) {
      case 0: y -= p; break;
      case 1: y += p; break;
      case 2: x -= p; break;
      case 3: x += p; break;
    }
    const uint8_t* e = rec + 0x18 + 12 * size_t(j);
    int16_t pts[10];
    const int n = MarkerPoints(e[0], pts);
    if (n == 0) continue;
    for (int i = 0; i < n; ++i) pts[2 * i] = int16_t(pts[2 * i] + x + ox), pts[2 * i + 1] = int16_t(pts[2 * i + 1] + y + oy);
    const int32_t cmp = CompareValues_byDataType(c.Type(), st->value, v);
    // The fill colour tells where the bar's value stands: below the marker's value, equal to it or
    // above it. A new bar value can therefore change markers that have not moved.
    const uint16_t fill = Get<uint16_t>(e, cmp < 0 ? 6 : (cmp == 0 ? 8 : 10));
    glib::SetColor(Get<uint16_t>(e, 4));
    glib::SetBkColor(fill);
    glib::SetFillStyle(0, 0, 0);
    glib::Call(Engine.gqDrawPoly, static_cast<const int16_t*>(pts), int32_t(n), int32_t(3));
  }
}

// First collects which parts are due, then paints them in an order that matters where they
// overlap: frame, cleared marker areas, scale, bar, markers. Flags 2 and 4 ask for the frame and
// flag 8 for the bar.
void Draw_BarGraph(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const BarCfg c(cfg);
  BarGraphState* st = Bar(state);
  if (!st->visible) return;
  const uint8_t mf = c.MarkerFlags();
  const bool whole = (flags & 6) != 0;
  bool scale = false;
  uint32_t marked = 0;  // bit s: marker set s
  if ((flags & 1) && c.Label()) DrawObjectLabel(c.Label());
  if (whole) {
    int32_t f[4], b[4], ox, oy;
    c.Rect(0x14, f);
    DrawObjFrame(f[0], f[1], f[2], f[3], c.U32<0x24>(), c.U32<0x28>(), c.U32<0x2c>(), uint32_t(c.Background()) << 16,
                 0, flags);
    GetScrOrigin(&ox, &oy);
    c.Rect(0x30, b);
    // The border lies one pixel outside the bar, and DrawBarGraphValue paints inside it, so a new
    // value does not erase it.
    const int32_t L = b[0] + ox - 1, T = b[1] + oy - 1, R = b[2] + ox + 1, B = b[3] + oy + 1;
    if (c.ScaleShown()) {
      DrawSunkenRect(L, T, R, B, 0xFFFF);
      // Numbers from the device may still be missing, so this branch asks for no scale while bit 1
      // is set.
      scale = !(st->firstData & 2);
    } else if (mf & 3) {
      DrawRectOutline(L, T, R, B, 0);
    }
    marked |= mf & 3;
  } else if ((flags & DRAW_SCALE) && c.ScaleShown()) {
    scale = true;
  }
  // Marker fills depend on the bar's value, so the shown sets are repainted along with it.
  if (flags & 8) marked |= mf & 3;
  // Bits 2 and 3 of the marker flags tie sets 0 and 1 to the scale. With mf = 7 both sets are
  // shown and set 0 is tied, so a scale redraw marks set 0.
  if (scale) marked |= (mf >> 2) & 3;
  if (flags & DRAW_MARKERS0) marked |= 1;
  if (flags & DRAW_MARKERS1) marked |= 2;
  for (int s = 0; s < 2; ++s) {
    if (!(marked & (1u << s))) continue;
    // Without a fresh frame the previous markers are still on the screen, so their area is wiped
    // before they are drawn at new places.
    if (!whole) {
      int32_t a[4], ox, oy;
      std::memcpy(a, c.MarkerSet(s) + 8, 16);
      GetScrOrigin(&ox, &oy);
      glib::ClearRectangle(a[0] + ox, a[1] + oy, a[2] + ox, a[3] + oy, c.Background());
    }
    // A tied set brings the scale along, which is why the scale is painted only after this loop.
    if (mf & (4u << s)) scale = true;
  }
  if (scale) {
    ScaleRec rec;
    if (ReadScaleRec(kq3::LeView(cfg, BAR_GRAPH_CONFIG_SIZE), 0x70, &rec)) {
      int32_t lo = c.ScaleLow(), hi = c.ScaleHigh();
      // Scale flag 8 prints the numbers from the device's range block in place of the configured
      // ones.
      if (c.ScaleFlags() & 8) RangeNumbers(st->range, c.Words32(), &lo, &hi);
      DrawScaleNumbers(rec, 8, 4, lo, hi);
    }
  }
  if (flags & 8) DrawBarGraphValue(cfg, state);
  // Markers come last so that the bar does not paint over them. A set whose block has not arrived
  // yet is skipped.
  for (int s = 0; s < 2; ++s)
    if ((marked & (1u << s)) && !st->markerPending[s]) DrawBarGraphMarkers(cfg, state, s);
}

// Stores a delivery in its field and answers with the redraw it needs, or REDRAW_NONE if nothing
// changed. The first value, range and marker blocks count even when they equal the zeroed state;
// firstData and markerPending see to that.
int32_t Notify_BarGraph(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const BarCfg c(cfg);
  BarGraphState* st = Bar(state);
  const uint32_t code = event & 0x7FFF;
  switch (code) {
    case EV_DATA: {
      const bool changed = StoreField(&st->value, 4, data, len);
      if (!changed && !(st->firstData & 1)) return REDRAW_NONE;
      st->firstData &= ~1u;
      return REDRAW_FLAGS_100008;
    }
    case 11: return StoreField(&st->high, 4, data, len) ? REDRAW_VALUE : REDRAW_NONE;
    case 12: return StoreField(&st->low, 4, data, len) ? REDRAW_VALUE : REDRAW_NONE;
    case 21: {
      const bool changed = StoreField(st->range, RANGE_BLOCK_SIZE, data, len);
      if (!changed && !(st->firstData & 2)) return REDRAW_NONE;
      st->firstData &= ~2u;
      // With scale flag 8 the printed numbers come from this block too, so a new one asks for the
      // full redraw.
      return (c.ScaleFlags() & 8) ? int32_t(REDRAW_FULL) : int32_t(REDRAW_FLAGS_11008);
    }
    case 22: case 23: {
      // Codes 22 and 23 belong to marker sets 0 and 1.
      const int s = int(code - 22);
      const bool changed = StoreField(st->markers[s], MARKER_BLOCK_SIZE, data, len);
      if (!changed && !st->markerPending[s]) return REDRAW_NONE;
      st->markerPending[s] = 0;
      return s == 0 ? int32_t(REDRAW_FLAGS_20000) : int32_t(REDRAW_FLAGS_40000);
    }
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL:
      return Visibility(c.Visibility(), code, data, len, &st->visible);
    default: return REDRAW_VALUE;
  }
}

// ---- Arc bar ---------------------------------------------------------------------------------

namespace {

class ArcCfg : public FixedRec<LINEAR_METER_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  uint16_t Background() const { return uint16_t(U32<0x1c>()); }
  uint8_t Pattern() const { return U8<0x20>(); }
  // This pair is stored with the background first, the reverse of the High and Low pairs below.
  Pair Normal() const { return {U16<0x24>(), U16<0x22>()}; }
  uint16_t Empty() const { return U16<0x26>(); }
  int32_t RadiusA() const { return I32<0x28>(); }
  // Bit 0 of the scale flags adds one to this radius.
  int32_t RadiusB() const { return I32<0x2c>() + ((U8<0x96>() & 1) ? 1 : 0); }
  int32_t Start() const { return I32<0x50>(); }
  uint8_t Type() const { return U8<0x55>(); }
  uint8_t Flags() const { return U8<0x56>(); }
  uint8_t Font() const { return U8<0x57>(); }
  uint32_t StartValue() const { return U32<0x58>(); }
  uint32_t EndValue() const { return U32<0x5c>(); }
  uint32_t HighLimit() const { return U32<0x60>(); }
  uint32_t LowLimit() const { return U32<0x64>(); }
  Pair High() const { return {U16<0x68>(), U16<0x6a>()}; }
  Pair Low() const { return {U16<0x6c>(), U16<0x6e>()}; }
  uint16_t Visibility() const { return U16<0x70>(); }
  uint16_t TextColour() const { return U16<0x72>(); }
  int32_t Cx() const { return I32<0x74>(); }
  int32_t Cy() const { return I32<0x78>(); }
  float Sweep() const { return Float(U32<0x90>()); }
  uint8_t ScaleFlags() const { return U8<0x96>(); }
  int32_t ScaleHigh() const { return I32<0xa4>(); }
  int32_t ScaleLow() const { return I32<0xa8>(); }
};

LinearMeterState* Arc(uint8_t* s) { return reinterpret_cast<LinearMeterState*>(s); }

// Whole degrees of a float sweep; a sweep outside any ring's reach is none.
int32_t WholeDegrees(float f) { return std::isfinite(f) && f > 0 && f < 100000.0f ? int32_t(f) : 0; }

// Paints a piece of the ring from angle `from` over `extent` degrees towards smaller angles;
// callers continue at S - p where a piece of p degrees ended. Unfilled pieces take the empty
// colour instead of the pair.
void Segment(const ArcCfg& c, int32_t from, int32_t extent, Pair pair, bool filled) {
  if (extent <= 0) return;
  int32_t ox, oy;
  GetScrOrigin(&ox, &oy);
  // One static buffer serves all calls, so each polygon must be drawn before the next is built,
  // and the function must not run twice at once.
  static int16_t pts[2 * MAX_ARC_POLYGON_POINTS];
  const int32_t n = MakeArcPolygon(c.Cx() + ox, c.Cy() + oy, from, extent, c.RadiusA(), c.RadiusB(), pts);
  if (filled) {
    glib::SetBkColor(pair.background);
    glib::SetFillStyle(c.Pattern(), pair.pattern, 0);
  } else {
    glib::SetBkColor(c.Empty());
    glib::SetFillStyle(0, 0, 0);
  }
  if (n > 0) glib::Call(Engine.gqDrawPoly, static_cast<const int16_t*>(pts), n, int32_t(2));
}

}  // namespace

void Init_LinearMeter(const uint8_t* cfg, uint8_t* state) {
  const ArcCfg c(cfg);
  LinearMeterState* st = Arc(state);
  *st = LinearMeterState{};
  // The bits mean the same as in the bar graph: 1 waits for the value, 2 for the device range.
  st->firstData = (c.Flags() & 4) ? 3 : 1;
  st->low = c.LowLimit(), st->high = c.HighLimit();
  st->visible = InitVisibility(c.Visibility());
}

void Draw_LinearMeter(const uint8_t* cfg, uint8_t* state, uint32_t flags) {
  const ArcCfg c(cfg);
  LinearMeterState* st = Arc(state);
  if (!st->visible) return;
  bool scale = false;
  const bool dev = c.Flags() & 4, w32 = c.Flags() & 1;
  if (flags & (6 | DRAW_SCALE)) {
    int32_t r[4];
    std::memcpy(r, cfg + 4, 16);
    DrawObjFrame(r[0], r[1], r[2], r[3], c.U32<0x14>(), c.U32<0x18>(), c.U32<0x1c>(), uint32_t(c.Background()) << 16,
                 0, flags);
    scale = (c.Flags() & 8) && !(st->firstData & 2);
  }
  // Any bit left in firstData holds the arc back, since its position needs both the value and the
  // range.
  if (!st->firstData && (flags & 8) && c.RadiusA() > 0) {
    const float sweep = c.Sweep();
    const int32_t N = WholeDegrees(sweep);
    // One mapping serves the degrees of the arc and the percent text; only the length differs.
    auto map = [&](uint32_t raw, int32_t length) {
      return MapOver(dev, w32, st->range, raw, c.Type(), c.StartValue(), c.EndValue(), length);
    };
    // Whole turns off the start: the arcs are the same, and S - p stays in range.
    const int32_t p = map(st->value, N), S = c.Start() % 360;
    // The part of the sweep left over by the value: 270.5 degrees with p = 90 leaves 180.5, cut to
    // 180. A negative rest becomes 0.
    const int32_t r = WholeDegrees(sweep - float(p));
    if (c.Flags() & 16) {
      int32_t ox, oy, tr[4];
      GetScrOrigin(&ox, &oy);
      std::memcpy(tr, cfg + 0x40, 16);
      // The old text is wiped first, since a shorter one such as 9% would not cover 100%.
      glib::ClearRectangle(tr[0] + ox, tr[1] + oy, tr[2] + ox, tr[3] + oy, c.Background());
      uint16_t text[16];
      const int32_t n = int32_t(PercentText(map(st->value, 100), text, 16));
      const int32_t w = BitmapFontWidth(c.Font()), h = FontHeight(c.Font());
      glib::SetColor(c.TextColour());
      glib::SetTextStyle(c.Font(), 1);
      glib::DrawText_H(c.Cx() + ox - (n * w) / 2, c.Cy() + oy - h / 2, text, 0);
    }
    const bool ranged = c.Flags() & 64;
    // The arc has one colour unless flags 64 and 2 are both set. Then it is split at the limits,
    // and each band keeps its own colour.
    if (!ranged || !(c.Flags() & 2)) {
      // The rest begins where the value ends: with S = 225 and p = 90 the filled piece runs from
      // 225 to 135 and the empty one goes on from 135.
      if (r != 0) Segment(c, S - p, r, {}, false);
      if (p != 0)
        Segment(c, S, p, PairByLimits(ranged, c.Type(), st->value, st->low, st->high, c.Normal(), c.High(), c.Low()),
                true);
    } else {
      // The limits become degrees as well. With lp = 45, hp = 225 and p = 250 the bands are 45,
      // 180 and 25 degrees long, which add up to p.
      const int32_t lp = map(st->low, N), hp = map(st->high, N);
      const uint8_t t = c.Type();
      if (CompareValues_byDataType(t, st->value, st->low) <= 0) {
        Segment(c, S, p, c.Low(), true);
      } else {
        Segment(c, S, lp, c.Low(), true);
        if (CompareValues_byDataType(t, st->value, st->high) < 0) {
          Segment(c, S - lp, p - lp, c.Normal(), true);
        } else {
          Segment(c, S - lp, hp - lp, c.Normal(), true);
          Segment(c, S - hp, p - hp, c.High(), true);
        }
      }
      if (r != 0) Segment(c, S - p, r, {}, false);
    }
  }
  if (scale) {
    DialScaleRec d;
    if (ReadDialScaleRec(kq3::LeView(cfg, LINEAR_METER_CONFIG_SIZE), 0x74, &d)) {
      int32_t lo = c.ScaleLow(), hi = c.ScaleHigh();
      // As in the bar graph, flag 8 replaces the configured numbers with those in the range block.
      if (c.ScaleFlags() & 8) RangeNumbers(st->range, w32, &lo, &hi);
      DrawArcScale(d, lo, hi);
    }
  }
}

// Works like Notify_BarGraph without the marker events. An accepted range block asks for the same
// redraw whether or not the scale prints its numbers.
int32_t Notify_LinearMeter(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const ArcCfg c(cfg);
  LinearMeterState* st = Arc(state);
  const uint32_t code = event & 0x7FFF;
  switch (code) {
    case EV_DATA: {
      const bool changed = StoreField(&st->value, 4, data, len);
      if (!changed && !(st->firstData & 1)) return REDRAW_NONE;
      st->firstData &= ~1u;
      return REDRAW_VALUE;
    }
    case 11: return StoreField(&st->high, 4, data, len) ? REDRAW_VALUE : REDRAW_NONE;
    case 12: return StoreField(&st->low, 4, data, len) ? REDRAW_VALUE : REDRAW_NONE;
    case 21: {
      const bool changed = StoreField(st->range, RANGE_BLOCK_SIZE, data, len);
      if (!changed && !(st->firstData & 2)) return REDRAW_NONE;
      st->firstData &= ~2u;
      return REDRAW_FLAGS_11008;
    }
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL:
      return Visibility(c.Visibility(), code, data, len, &st->visible);
    default: return REDRAW_VALUE;
  }
}

// ---- Scale -----------------------------------------------------------------------------------

namespace {

class ScaleCfg : public FixedRec<SCALE_CONFIG_SIZE> {
 public:
  using FixedRec::FixedRec;
  // The scale record starts at 0x14, the offset from which Init_Scale copies it.
  int32_t High() const { return I32<0x14 + 0x20>(); }
  int32_t Low() const { return I32<0x14 + 0x24>(); }
  int32_t Major() const { return I32<0x44>(); }
  int32_t Minor() const { return I32<0x48>(); }
  bool Device() const { return U8<0x4c>() & 1; }
  uint16_t Visibility() const { return U16<0x4e>(); }
};

ScaleState* Sc(uint8_t* s) { return reinterpret_cast<ScaleState*>(s); }

}  // namespace

void Init_Scale(const uint8_t* cfg, uint8_t* state) {
  const ScaleCfg c(cfg);
  ScaleState* st = Sc(state);
  *st = ScaleState{};
  // A device-fed scale stays unpainted until event 21 arrives. The other kind takes its ends from
  // the config and can be painted at once.
  st->waiting = c.Device() ? 1 : 0;
  if (!c.Device()) st->block[2] = c.Low(), st->block[3] = c.High();
  // The state keeps its own copy of the record, because Notify_Scale changes division bytes in it
  // and the config is read-only.
  std::memcpy(st->scale, cfg + 0x14, sizeof st->scale);
  st->visible = InitVisibility(c.Visibility());
}

void Draw_Scale(const uint8_t* cfg, uint8_t* state, uint32_t) {
  const ScaleCfg c(cfg);
  ScaleState* st = Sc(state);
  if (st->waiting || !st->visible) return;
  ScaleRec rec;
  if (!ReadScaleRec(kq3::LeView(st->scale, sizeof st->scale), 0, &rec)) return;
  DrawScaleNumbers(rec, c.Major(), c.Minor(), st->block[2], st->block[3]);
}

int32_t Notify_Scale(const uint8_t* cfg, uint8_t* state, uint32_t event, const void* data, uint32_t len) {
  const ScaleCfg c(cfg);
  ScaleState* st = Sc(state);
  const uint32_t code = event & 0x7FFF;
  switch (code) {
    case 21: {
      const bool changed = StoreField(st->block, sizeof st->block, data, len);
      if (!changed && !st->waiting) return REDRAW_NONE;
      st->waiting = 0;
      // Ends that arrive in reverse are swapped, so Draw_Scale finds the smaller number in
      // block[2] and the larger in block[3].
      if (st->block[2] > st->block[3]) std::swap(st->block[2], st->block[3]);
      // The unsigned cast sends negative counts to the upper bound: -1 becomes 101, while 0
      // becomes 2.
      st->block[0] = int32_t(std::clamp<uint32_t>(uint32_t(st->block[0]), 2, 101));
      st->block[1] = int32_t(std::clamp<uint32_t>(uint32_t(st->block[1]), 1, 100));
      // The record holds one less than the delivered number, so 11 is stored as 10. After the
      // clamp the result lies between 1 and 100 and fits the byte.
      st->scale[0x15] = uint8_t(st->block[0] - 1);
      st->scale[0x16] = uint8_t(st->block[1]);
      return REDRAW_AREA;
    }
    case EV_VISIBILITY_DATA: case EV_USER_LEVEL:
      return Visibility(c.Visibility(), code, data, len, &st->visible);
    // Unknown events cause no redraw here, whereas the bar graph and the arc answer them with
    // REDRAW_VALUE.
    default: return REDRAW_NONE;
  }
}

// Each configSize is the constant that also sizes the matching config class, so the registered
// size and the accessors' record change together.
void RegisterGaugeObjects() {
  ObjColumn b;
  b.draw = Draw_BarGraph, b.init = Init_BarGraph, b.notify = Notify_BarGraph;
  b.getRect = b.getPrevRect = ObjReturnCfgRect;
  b.tick = ObjTickZero;
  b.configSize = BAR_GRAPH_CONFIG_SIZE, b.stateSize = sizeof(BarGraphState);
  RegisterObjColumn(OBJ_BAR_GRAPH, b);
  ObjColumn a;
  a.draw = Draw_LinearMeter, a.init = Init_LinearMeter, a.notify = Notify_LinearMeter;
  a.getRect = a.getPrevRect = ObjReturnCfgRect;
  a.tick = ObjTickZero;
  a.configSize = LINEAR_METER_CONFIG_SIZE, a.stateSize = sizeof(LinearMeterState);
  RegisterObjColumn(OBJ_LINEAR_METER, a);
  ObjColumn s;
  s.draw = Draw_Scale, s.init = Init_Scale, s.notify = Notify_Scale;
  s.getRect = s.getPrevRect = ObjReturnCfgRect;
  s.tick = ObjTickZero;
  s.configSize = SCALE_CONFIG_SIZE, s.stateSize = sizeof(ScaleState);
  RegisterObjColumn(OBJ_SCALE, s);
}
