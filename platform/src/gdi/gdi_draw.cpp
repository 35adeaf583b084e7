// GDI stand-in: pixels, lines, rectangles, ellipses, polygons and fills. Every shape is
// rasterised row by row inside the clip, so the work is bounded by the clip whatever the
// coordinates.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/raster_ops.h"
#include "gdi_internal.h"

namespace plat {

namespace {

uint32_t Native(const GdiDC& dc, COLORREF c) {
  uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (dc.surface.bitsPerPixel == 16) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  return (r << 16) | (g << 8) | b;
}

COLORREF FromNative(const GdiDC& dc, uint32_t v) {
  if (dc.surface.bitsPerPixel == 16) {
    uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return RGB(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2));
  }
  return RGB(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

constexpr int32_t kTilePixels = 64;

// A pattern brush's rows laid out as tiles during one shape, by pattern row: the rows of a
// shape repeat every brush height, so each tile is laid once, not once per row. A tile starts
// at the pattern's column 0 and holds up to a brush width more than a run copies, so a row
// starting at any column takes it. The brush and its colours hold for the shape.
struct PatternTiles {
  static constexpr int32_t kRows = 8;
  static constexpr size_t kTileBytes = 2 * kTilePixels * 4;
  uint16_t laid[kRows] = {};  // pixels laid of each row's tile
  alignas(32) uint8_t tile[kRows][kTileBytes];
};

// What a span is painted with: one colour, or a brush resolved against the context.
struct Paint {
  const GdiDC* dc = nullptr;
  const GdiObject* brush = nullptr;  // null: the solid colour below
  uint32_t colour = 0;               // native
  bool xorOp = false;
  PatternTiles* tiles = nullptr;  // the shape's tiles, where it keeps them
};

Paint PenPaint(const GdiDC& dc) { return Paint{&dc, nullptr, Native(dc, dc.pen->colour), dc.rop == R2_XORPEN}; }

Paint BrushPaint(const GdiDC& dc, const GdiObject* brush, bool copy) {
  Paint p{&dc, brush, Native(dc, brush->colour), !copy && dc.rop == R2_XORPEN};
  return p;
}

bool HasPen(const GdiDC& dc) { return dc.pen && dc.pen->penStyle != PS_NULL; }
bool HasBrush(const GdiObject* b) { return b && b->brush != BrushKind::Null; }

// Pixels x0..x1 (inclusive) of row y, clipped.
void Span(const GdiDC& dc, const Paint& p, int64_t y, int64_t x0, int64_t x1) {
  const Rect& c = dc.clip;
  if (y < c.top || y >= c.bottom) return;
  x0 = std::max<int64_t>(x0, c.left);
  x1 = std::min<int64_t>(x1, int64_t(c.right) - 1);
  if (x0 > x1) return;
  auto* row = static_cast<uint8_t*>(dc.surface.bits) + y * dc.surface.pitch;
  const uint32_t bpp = dc.surface.bitsPerPixel;
  const GdiObject* brush = p.brush && p.brush->brush != BrushKind::Solid ? p.brush : nullptr;
  if (!brush && !p.xorOp) {
    // One colour for the whole run: filled as a block, not pixel by pixel.
    raster::Fill(row + x0 * (bpp / 8), dc.surface.pitch, uint32_t(x1 - x0 + 1), 1, bpp, p.colour);
    return;
  }
  // A pattern's row and its two colours are looked up once; its column steps along with x.
  const uint8_t* bits = nullptr;
  uint32_t one = 0, zero = 0;
  int32_t bx = 0;
  if (brush) {
    const int32_t by = ((int32_t(y) % brush->height) + brush->height) % brush->height;
    bits = brush->bits.data() + size_t(by) * brush->stride;
    one = Native(*p.dc, p.dc->bk), zero = Native(*p.dc, p.dc->text);
    bx = ((int32_t(x0) % brush->width) + brush->width) % brush->width;
    if (!p.xorOp && brush->width <= kTilePixels) {
      // Whole repeats of the pattern row, laid from its column 0 and copied along the run from
      // x0's column on.
      const size_t bytes = bpp / 8, n = size_t(x1 - x0 + 1), w = size_t(brush->width);
      const size_t whole = kTilePixels / w * w, run = std::min(n, whole);
      alignas(32) uint8_t own[PatternTiles::kTileBytes];
      uint8_t* tile = own;
      const size_t need = size_t(bx) + run;  // the tile's pixels this run takes
      size_t from = 0;
      if (p.tiles && by < PatternTiles::kRows) {
        // The shape's tile of this pattern row is laid as far as its rows have needed so far.
        PatternTiles& t = *p.tiles;
        tile = t.tile[by];
        from = std::min<size_t>(t.laid[by], need);
        t.laid[by] = uint16_t(std::max<size_t>(t.laid[by], need));
      }
      for (size_t i = from, c = from % w; i < need; ++i) {
        const uint32_t v = bits[c / 8] & (0x80 >> (c % 8)) ? one : zero;
        if (++c == w) c = 0;
        if (bpp == 16) {
          const uint16_t h = uint16_t(v);
          std::memcpy(tile + 2 * i, &h, 2);
        } else {
          std::memcpy(tile + 4 * i, &v, 4);
        }
      }
      tile += size_t(bx) * bytes;
      uint8_t* d = row + x0 * int64_t(bytes);
      for (size_t left = n; left;) {
        const size_t k = std::min(left, run);
        std::memcpy(d, tile, k * bytes);
        d += k * bytes, left -= k;
      }
      return;
    }
  }
  for (int64_t x = x0; x <= x1; ++x) {
    uint32_t v = p.colour;
    if (brush) {
      v = bits[bx / 8] & (0x80 >> (bx % 8)) ? one : zero;
      if (++bx == brush->width) bx = 0;
    }
    if (bpp == 16) {
      auto* px = reinterpret_cast<uint16_t*>(row) + x;
      *px = uint16_t(p.xorOp ? *px ^ v : v);
    } else {
      auto* px = reinterpret_cast<uint32_t*>(row) + x;
      *px = p.xorOp ? *px ^ v : v;
    }
  }
}

// Pixel centres x + 0.5 inside [a, b).
void CentreSpan(const GdiDC& dc, const Paint& p, int64_t y, double a, double b) {
  double lo = std::ceil(a - 0.5), hi = std::ceil(b - 0.5) - 1;
  lo = std::max(lo, double(dc.clip.left));
  hi = std::min(hi, double(dc.clip.right) - 1);
  if (lo <= hi) Span(dc, p, y, int64_t(lo), int64_t(hi));
}

// Rows whose centres can lie in [top, bottom), limited to the clip.
void RowRange(const GdiDC& dc, double top, double bottom, int64_t* y0, int64_t* y1) {
  *y0 = std::max<int64_t>(dc.clip.top, int64_t(std::floor(std::max(top, -4.0e18) - 1)));
  *y1 = std::min<int64_t>(int64_t(dc.clip.bottom) - 1, int64_t(std::ceil(std::min(bottom, 4.0e18) + 1)));
}

// Intervals of a row from a few convex pieces, merged so that XOR paints each pixel once.
struct RowIntervals {
  double a[8], b[8];
  int n = 0;
  void Add(double lo, double hi) {
    if (lo < hi && n < 8) a[n] = lo, b[n] = hi, ++n;
  }
  void Draw(const GdiDC& dc, const Paint& p, int64_t y) {
    for (int i = 1; i < n; ++i)
      for (int j = i; j > 0 && a[j] < a[j - 1]; --j) std::swap(a[j], a[j - 1]), std::swap(b[j], b[j - 1]);
    for (int i = 0; i < n;) {
      double lo = a[i], hi = b[i];
      for (++i; i < n && a[i] <= hi; ++i) hi = std::max(hi, b[i]);
      CentreSpan(dc, p, y, lo, hi);
    }
  }
};

// Where the horizontal through yc cuts a convex polygon (false if it misses).
bool ConvexCut(const double* xs, const double* ys, int n, double yc, double* lo, double* hi) {
  bool any = false;
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    double ya = ys[i], yb = ys[j];
    if ((yc < std::min(ya, yb)) || (yc > std::max(ya, yb)) || ya == yb) continue;
    double x = xs[i] + (yc - ya) * (xs[j] - xs[i]) / (yb - ya);
    if (!any) *lo = *hi = x, any = true;
    else *lo = std::min(*lo, x), *hi = std::max(*hi, x);
  }
  return any;
}

// Where the horizontal through yc cuts a disc.
bool DiscCut(double cx, double cy, double r, double yc, double* lo, double* hi) {
  double d = yc - cy;
  if (std::fabs(d) > r) return false;
  double h = std::sqrt(r * r - d * d);
  *lo = cx - h, *hi = cx + h;
  return true;
}

// A thin pen line without its end point: the closed form of the Bresenham walk, visited only
// over the steps inside the clip.
void ThinLine(const GdiDC& dc, const Paint& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t dx = x1 - x0, dy = y1 - y0, ax = std::llabs(dx), ay = std::llabs(dy);
  if (ax == 0 && ay == 0) return;
  const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const bool xMajor = ax >= ay;
  const int64_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
  const int64_t m0 = xMajor ? x0 : y0, ms = xMajor ? sx : sy;
  const int64_t lo = xMajor ? dc.clip.left : dc.clip.top, hi = (xMajor ? dc.clip.right : dc.clip.bottom) - 1;
  int64_t i0 = 0, i1 = major - 1;
  if (ms > 0) i0 = std::max(i0, lo - m0), i1 = std::min(i1, hi - m0);
  else i0 = std::max(i0, m0 - hi), i1 = std::min(i1, m0 - lo);
  for (int64_t i = i0; i <= i1; ++i) {
    auto num = static_cast<unsigned __int128>(2 * static_cast<unsigned __int128>(i) * minor + major);
    int64_t off = int64_t(num / (2 * static_cast<unsigned __int128>(major)));
    int64_t x = xMajor ? x0 + sx * i : x0 + sx * off;
    int64_t y = xMajor ? y0 + sy * off : y0 + sy * i;
    if (x >= dc.clip.left && x < dc.clip.right) Span(dc, p, y, x, x);
  }
}

// A wide pen line through the pixel centres, with round ends.
void WideLine(const GdiDC& dc, const Paint& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int width) {
  const double r = width / 2.0;
  const double ax = x0 + 0.5, ay = y0 + 0.5, bx = x1 + 0.5, by = y1 + 0.5;
  const double len = std::hypot(bx - ax, by - ay);
  double xs[4], ys[4];
  bool quad = len > 0;
  if (quad) {
    double nx = -(by - ay) / len * r, ny = (bx - ax) / len * r;
    xs[0] = ax + nx, ys[0] = ay + ny, xs[1] = bx + nx, ys[1] = by + ny;
    xs[2] = bx - nx, ys[2] = by - ny, xs[3] = ax - nx, ys[3] = ay - ny;
  }
  int64_t yFirst, yLast;
  RowRange(dc, std::min(ay, by) - r, std::max(ay, by) + r, &yFirst, &yLast);
  for (int64_t y = yFirst; y <= yLast; ++y) {
    double yc = y + 0.5, lo, hi;
    RowIntervals row;
    if (quad && ConvexCut(xs, ys, 4, yc, &lo, &hi)) row.Add(lo, hi);
    if (DiscCut(ax, ay, r, yc, &lo, &hi)) row.Add(lo, hi);
    if (DiscCut(bx, by, r, yc, &lo, &hi)) row.Add(lo, hi);
    row.Draw(dc, p, y);
  }
}

void PenLine(const GdiDC& dc, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (!HasPen(dc)) return;
  Paint p = PenPaint(dc);
  if (dc.pen->penWidth <= 1) ThinLine(dc, p, x0, y0, x1, y1);
  else WideLine(dc, p, x0, y0, x1, y1, dc.pen->penWidth);
}

// Where a row of an ellipse (centre cx, cy; radii a, b) lies, at pixel centres.
bool EllipseCut(double cx, double cy, double a, double b, double yc, double* lo, double* hi) {
  if (a <= 0 || b <= 0) return false;
  double d = (yc - cy) / b;
  if (std::fabs(d) > 1) return false;
  double h = a * std::sqrt(1 - d * d);
  *lo = cx - h, *hi = cx + h;
  return true;
}

// One row of a framed shape: the brush inside the inner cut (when the row has one), the pen
// over the rest of the outer cut.
void FramedRow(const GdiDC& dc, const Paint* pen, const Paint* brush, int64_t y, double olo, double ohi, bool inner,
               double ilo, double ihi) {
  if (brush && inner) CentreSpan(dc, *brush, y, ilo, ihi);
  if (!pen) return;
  if (inner) {
    CentreSpan(dc, *pen, y, olo, ilo);
    CentreSpan(dc, *pen, y, ihi, ohi);
  } else {
    CentreSpan(dc, *pen, y, olo, ohi);
  }
}

}  // namespace

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF colour) {
  if (!dc) return CLR_INVALID;
  Paint p{dc, nullptr, Native(*dc, colour), false};
  if (x >= dc->clip.left && x < dc->clip.right) Span(*dc, p, y, x, x);
  return colour;
}

COLORREF GetPixel(HDC dc, int32_t x, int32_t y) {
  if (!dc || x < 0 || y < 0 || uint32_t(x) >= dc->surface.width || uint32_t(y) >= dc->surface.height)
    return CLR_INVALID;
  auto* row = static_cast<uint8_t*>(dc->surface.bits) + int64_t(y) * dc->surface.pitch;
  uint32_t v = dc->surface.bitsPerPixel == 16 ? reinterpret_cast<uint16_t*>(row)[x] : reinterpret_cast<uint32_t*>(row)[x];
  return FromNative(*dc, v);
}

bool LineTo(HDC dc, int32_t x, int32_t y) {
  if (!dc) return false;
  PenLine(*dc, dc->pos.x, dc->pos.y, x, y);
  dc->pos = Point{x, y};
  return true;
}

bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!dc) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const bool pen = HasPen(*dc), fill = HasBrush(dc->brush);
  const double w = pen ? dc->pen->penWidth : 0;
  // The pen is centred on the box's edge pixels; the brush fills what lies inside it.
  const double e = pen ? (w - 1) / 2 : 0;
  const double ol = left - e, ot = top - e, orr = right + e, ob = bottom + e;
  const double il = ol + w, it = ot + w, ir = orr - w, ib = ob - w;
  Paint pp = pen ? PenPaint(*dc) : Paint{}, bp = fill ? BrushPaint(*dc, dc->brush, false) : Paint{};
  PatternTiles tiles;
  bp.tiles = &tiles;
  int64_t y0, y1;
  RowRange(*dc, ot, ob, &y0, &y1);
  for (int64_t y = y0; y <= y1; ++y) {
    double yc = y + 0.5;
    if (yc < ot || yc >= ob) continue;
    bool insideRows = yc >= it && yc < ib && il < ir;
    FramedRow(*dc, pen ? &pp : nullptr, fill ? &bp : nullptr, y, ol, orr, insideRows, il, ir);
  }
  return true;
}

bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!dc) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const bool pen = HasPen(*dc), fill = HasBrush(dc->brush);
  const double cx = (double(left) + right) / 2, cy = (double(top) + bottom) / 2;
  const double a = (double(right) - left) / 2, b = (double(bottom) - top) / 2;
  const double w = pen ? dc->pen->penWidth : 0;
  const double oe = pen ? (w - 1) / 2 : 0;  // the pen is centred on the edge pixels
  const double oa = a + oe, ob = b + oe, ia = oa - w, ib = ob - w;
  Paint pp = pen ? PenPaint(*dc) : Paint{}, bp = fill ? BrushPaint(*dc, dc->brush, false) : Paint{};
  PatternTiles tiles;
  bp.tiles = &tiles;
  int64_t y0, y1;
  RowRange(*dc, cy - ob, cy + ob, &y0, &y1);
  for (int64_t y = y0; y <= y1; ++y) {
    double yc = y + 0.5, olo, ohi, ilo = 0, ihi = 0;
    if (!EllipseCut(cx, cy, oa, ob, yc, &olo, &ohi)) continue;
    bool inner = pen ? EllipseCut(cx, cy, ia, ib, yc, &ilo, &ihi) : (ilo = olo, ihi = ohi, true);
    FramedRow(*dc, pen ? &pp : nullptr, fill ? &bp : nullptr, y, olo, ohi, inner, ilo, ihi);
  }
  return true;
}

bool Polygon(HDC dc, const Point* points, int count) {
  if (!dc || !points || count < 2) return false;
  if (HasBrush(dc->brush)) {
    Paint bp = BrushPaint(*dc, dc->brush, false);
    PatternTiles tiles;
    bp.tiles = &tiles;
    double top = points[0].y, bottom = points[0].y;
    for (int i = 0; i < count; ++i) top = std::min<double>(top, points[i].y), bottom = std::max<double>(bottom, points[i].y);
    int64_t y0, y1;
    RowRange(*dc, top, bottom, &y0, &y1);
    std::vector<double> cuts;
    for (int64_t y = y0; y <= y1; ++y) {
      double yc = y + 0.5;
      cuts.clear();
      for (int i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % count];
        // Half-open in y so that a vertex between two edges is met once.
        if ((yc >= a.y) == (yc >= b.y)) continue;
        cuts.push_back(a.x + (yc - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
      }
      std::sort(cuts.begin(), cuts.end());
      for (size_t i = 0; i + 1 < cuts.size(); i += 2) CentreSpan(*dc, bp, y, cuts[i], cuts[i + 1]);
    }
  }
  for (int i = 0; i < count; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % count];
    PenLine(*dc, a.x, a.y, b.x, b.y);
  }
  return true;
}

bool FillRect(HDC dc, const Rect* rect, HBRUSH brush) {
  if (!dc || !rect || !HasBrush(brush)) return false;
  Paint bp = BrushPaint(*dc, brush, true);
  PatternTiles tiles;
  bp.tiles = &tiles;
  int64_t y0 = std::max(rect->top, dc->clip.top), y1 = std::min(rect->bottom, dc->clip.bottom) - 1;
  for (int64_t y = y0; y <= y1; ++y) Span(*dc, bp, y, rect->left, int64_t(rect->right) - 1);
  return true;
}

}  // namespace plat
