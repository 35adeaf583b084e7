// Arcs, pie slices, circles, ellipses, rectangles and polygons of the C layer.
#include <algorithm>
#include <vector>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "graphics/raster.h"

namespace {

constexpr int32_t kMaxPolyPoints = 4096;
constexpr int64_t kMaxArcRadius = 511;

// The pen and brush a GDI shape is drawn with, chosen by the shape flags and given back after.
class ShapeTools {
 public:
  explicit ShapeTools(int32_t flags, bool setBkMode) {
    gqGetDC();
    if (!gq.dc) return;
    if (flags & GR_SHAPE_OUTLINE)
      pen_ = plat::CreatePen(plat::PS_SOLID, static_cast<int>(std::min<uint32_t>(gq.lineWidth, 0xFFFF)), gq.color);
    if (flags & GR_SHAPE_FILL) {
      brush_ = gqCreateFillBrush();
      if (setBkMode) plat::SetBkMode(gq.dc, plat::TRANSPARENT);
    }
    oldPen_ = plat::SelectObject(gq.dc, pen_ ? pen_ : plat::GetStockObject(plat::NULL_PEN));
    oldBrush_ = plat::SelectObject(gq.dc, brush_ ? brush_ : plat::GetStockObject(plat::NULL_BRUSH));
  }
  ~ShapeTools() {
    if (gq.dc) {
      plat::SelectObject(gq.dc, oldPen_);
      plat::SelectObject(gq.dc, oldBrush_);
    }
    if (pen_) plat::DeleteObject(pen_);
    if (brush_) plat::DeleteObject(brush_);
  }
  bool Ready() const { return gq.dc != nullptr; }

 private:
  plat::HPEN pen_ = nullptr;
  plat::HBRUSH brush_ = nullptr;
  plat::HGDIOBJ oldPen_ = nullptr, oldBrush_ = nullptr;
};

// Half the pen width when the outline is drawn: the box is pulled in so the pen stays inside.
int32_t PenInset(int32_t flags) { return (flags & GR_SHAPE_OUTLINE) ? static_cast<int32_t>(gq.lineWidth / 2) : 0; }

// The arc's octant table: t[k] for k = 0..n, n = r * 1000 / 1414.
int32_t OctantTable(int32_t r, int32_t* t) {
  const int32_t n = r * 1000 / 1414;
  int32_t x = r, d = -r;
  t[0] = r;
  for (int32_t k = 1; k <= n; ++k) {
    d += 2 * k - 1;
    if (d >= 0) {
      d -= 2 * x - 2;
      x -= 1;
    }
    t[k] = x;
  }
  return n;
}

// The octants (0 = 0..45 degrees, 1 = 45..90, ... 7 = 315..360) of an accepted angle pair.
int OctantsOf(int32_t start, int32_t end) {
  struct Pair {
    int32_t start, end;
    int octants;  // bit per octant
  };
  static constexpr Pair kPairs[] = {{0, 45, 0x01},    {0, 90, 0x03},    {45, 90, 0x02},   {90, 135, 0x04},
                                    {90, 180, 0x0C},  {135, 180, 0x08}, {180, 225, 0x10}, {180, 270, 0x30},
                                    {225, 270, 0x20}, {270, 315, 0x40}, {270, 0, 0xC0},   {315, 0, 0x80}};
  for (const Pair& p : kPairs)
    if (p.start == start && p.end == end) return p.octants;
  return 0;
}

struct Box {
  int64_t left, top, right, bottom, r;
  // Each quarter has its own centre, so that even-sized boxes stay symmetric.
  void Centre(int quarter, int64_t* cx, int64_t* cy) const {
    *cx = (quarter == 0 || quarter == 3) ? right - r : left + r;
    *cy = (quarter <= 1) ? top + r : bottom - r;
  }
};

// A square box and its radius, or false.
bool SquareBox(int32_t left, int32_t top, int32_t right, int32_t bottom, Box* box) {
  int64_t w = int64_t{right} - left;
  if (w != int64_t{bottom} - top || w < 0) return false;
  *box = Box{left, top, right, bottom, (w + 1) / 2};
  return box->r <= kMaxArcRadius;
}

// The point of octant o at table step k around (cx, cy).
void OctantPoint(int o, int64_t cx, int64_t cy, int32_t k, int32_t tk, int64_t* x, int64_t* y) {
  static constexpr int8_t kSigns[8][4] = {
      // x from t (1) or k (0), x sign, y from t or k, y sign
      {1, 1, 0, -1}, {0, 1, 1, -1}, {0, -1, 1, -1}, {1, -1, 0, -1},
      {1, -1, 0, 1}, {0, -1, 1, 1}, {0, 1, 1, 1},   {1, 1, 0, 1}};
  const int8_t* s = kSigns[o];
  *x = cx + s[1] * (s[0] ? tk : k);
  *y = cy + s[3] * (s[2] ? tk : k);
}

void ArcPixel(int64_t x, int64_t y, uint32_t colour) {
  const plat::Rect& c = *gq.clip;
  if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return;
  if (x < 0 || y < 0 || x >= std::min(gq.screenWidth, gq.lockedWidth) || y >= std::min(gq.screenHeight, gq.lockedHeight))
    return;
  // The store follows the locked surface's format, so a colour mode that does not match the
  // display can never write past a row.
  uint8_t* row = gq.frameBuffer + y * gq.pitch;
  if (gqLockedBitsPerPixel() == 16) reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(colour);
  else reinterpret_cast<uint32_t*>(row)[x] = colour;
}

}  // namespace

void gqDrawArc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start, int32_t end) {
  Box box;
  if (!SquareBox(left, top, right, bottom, &box)) return;
  const int octants = OctantsOf(start, end);
  if (!octants) return;
  gqGetSurface(1);
  if (!gq.frameBuffer || !gq.clip) return;
  int32_t t[kMaxArcRadius + 1];
  const int32_t n = OctantTable(static_cast<int32_t>(box.r), t);
  const uint32_t colour = gqPixelColour();
  for (int o = 0; o < 8; ++o) {
    if (!(octants & (1 << o))) continue;
    int64_t cx, cy;
    box.Centre(o / 2, &cx, &cy);
    for (int32_t k = 0; k <= n; ++k) {
      int64_t x, y;
      OctantPoint(o, cx, cy, k, t[k], &x, &y);
      ArcPixel(x, y, colour);
    }
  }
}

void gqDrawArcAA(int32_t left, int32_t top, int32_t right, int32_t bottom, const float* start, const float* end) {
  if (!start || !end) return;
  gqDrawArc(left, top, right, bottom, static_cast<int32_t>(*start), static_cast<int32_t>(*end));
}

void gqDrawPieSlice(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start, int32_t end,
                    int32_t flags) {
  if (gqIs16Bit()) {
    gqGetSurface(1);
    grDrawPieSlice(left, top, right, bottom, start, end, flags);
    return;
  }
  Box box;
  if (!SquareBox(left, top, right, bottom, &box)) return;
  int quarter;
  if (start == 0 && end == 90) quarter = 0;
  else if (start == 90 && end == 180) quarter = 1;
  else if (start == 180 && end == 270) quarter = 2;
  else if (start == 270 && end == 0) quarter = 3;
  else return;
  int32_t t[kMaxArcRadius + 1];
  const int32_t n = OctantTable(static_cast<int32_t>(box.r), t);
  int64_t cx, cy;
  box.Centre(quarter, &cx, &cy);
  // The octant next to one axis, the other octant in reverse, then the centre.
  std::vector<plat::Point> pts;
  pts.reserve(2 * n + 1);
  const int first = 2 * quarter, second = 2 * quarter + 1;
  for (int32_t k = 0; k < n; ++k) {
    int64_t x, y;
    OctantPoint(first, cx, cy, k, t[k], &x, &y);
    pts.push_back({int32_t(x), int32_t(y)});
  }
  for (int32_t k = n - 1; k >= 0; --k) {
    int64_t x, y;
    OctantPoint(second, cx, cy, k, t[k], &x, &y);
    pts.push_back({int32_t(x), int32_t(y)});
  }
  pts.push_back({int32_t(cx), int32_t(cy)});
  ShapeTools tools(flags, true);
  if (tools.Ready()) plat::Polygon(gq.dc, pts.data(), static_cast<int>(pts.size()));
}

void gqDrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t flags) {
  if (gqIs16Bit()) {
    gqGetSurface(1);
    grDrawCircle(cx, cy, r, flags);
    return;
  }
  const int64_t h = PenInset(flags);
  ShapeTools tools(flags, true);
  if (!tools.Ready()) return;
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  plat::Ellipse(gq.dc, clamp(int64_t{cx} - r + h), clamp(int64_t{cy} - r + h), clamp(int64_t{cx} + r - h),
                clamp(int64_t{cy} + r - h));
}

void gqDrawCircleAA(int32_t cx, int32_t cy, int32_t r, int32_t flags) { gqDrawCircle(cx, cy, r, flags); }

namespace {

// The GDI box of gqDrawEllipse and gqDrawRect (right and bottom made exclusive).
void ShapeBox(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags, int32_t* out) {
  const int64_t h = PenInset(flags);
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  out[0] = clamp(left + h);
  out[1] = clamp(top + h);
  out[2] = clamp(int64_t{right} - h + 1);
  out[3] = clamp(int64_t{bottom} - h + 1);
}

}  // namespace

void gqDrawEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags) {
  int32_t b[4];
  ShapeBox(left, top, right, bottom, flags, b);
  ShapeTools tools(flags, true);
  if (tools.Ready()) plat::Ellipse(gq.dc, b[0], b[1], b[2], b[3]);
}

void gqDrawEllipseAA(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags) {
  gqDrawEllipse(left, top, right, bottom, flags);
}

void gqDrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t flags) {
  int32_t b[4];
  ShapeBox(left, top, right, bottom, flags, b);
  ShapeTools tools(flags, false);
  if (tools.Ready()) plat::Rectangle(gq.dc, b[0], b[1], b[2], b[3]);
}

void gqDrawPoly(const int16_t* points, int32_t count, int32_t flags) {
  // The conversion buffer holds 4096 points: a longer polygon is refused, not overrun.
  if (!points || count <= 0 || count > kMaxPolyPoints) return;
  // Only the points in use are set up: clearing a buffer of the largest polygon on every call
  // costs more than filling a small one.
  constexpr int32_t kOnStack = 64;
  plat::Point onStack[kOnStack];
  std::vector<plat::Point> onHeap;
  plat::Point* pts = onStack;
  if (count > kOnStack) {
    onHeap.resize(size_t(count));
    pts = onHeap.data();
  }
  for (int32_t i = 0; i < count; ++i) pts[i] = plat::Point{points[2 * i], points[2 * i + 1]};
  ShapeTools tools(flags, true);
  if (tools.Ready()) plat::Polygon(gq.dc, pts, count);
}

void gqDrawPolyAA(const int16_t* points, int32_t count, int32_t flags) { gqDrawPoly(points, count, flags); }

float gqGetRadian(int32_t degrees) { return static_cast<float>(static_cast<double>(degrees) * 2 * (3.1416 / 360)); }

int32_t gqNormalizeDegree(int32_t a) {
  if (a < 0) return a + 360;
  if (a > 360) return a - 360;
  return a;
}
