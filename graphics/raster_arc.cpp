// The kernel's round shapes: pie slices (as polygons), ellipses and circles.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "graphics/raster.h"

namespace {

constexpr int64_t kMaxRadius = 32767;  // the kernel's 16-bit coordinate world

int32_t NormalDegrees(int64_t d) {
  int64_t r = d % 360;
  return static_cast<int32_t>(r < 0 ? r + 360 : r);
}

// Midpoint ellipse, visited from (0, ry) with y never growing.
struct MidpointWalk {
  int64_t a2, b2, x, y, u, v, p;
  int region;
  MidpointWalk(int64_t rx, int64_t ry)
      : a2(rx * rx), b2(ry * ry), x(0), y(ry), u(0), v(2 * rx * rx * ry), p(ry * ry - rx * rx * ry + rx * rx / 4),
        region(1) {}
  bool Next(int64_t& ox, int64_t& oy) {
    if (region == 1) {
      if (u < v) {
        ox = x, oy = y;
        if (p >= 0) {
          y -= 1;
          v -= 2 * a2;
          p -= v;
        }
        x += 1;
        u += 2 * b2;
        p += u + b2;
        return true;
      }
      p += (((3 * (a2 - b2)) >> 1) - (u + v)) >> 1;
      region = 2;
    }
    if (y < 0) return false;
    ox = x, oy = y;
    if (p < 0) {
      x += 1;
      u += 2 * b2;
      p += u;
    }
    y -= 1;
    v -= 2 * a2;
    p += a2 - v;
    return true;
  }
};

// The decision form of the thick ring, visited from (0, ry) with y never growing.
struct RingWalk {
  int64_t a2, b2, x, y, d, limit;
  int region;
  RingWalk(int64_t rx, int64_t ry) : a2(rx * rx), b2(ry * ry), x(0), y(ry), region(1) {
    d = a2 + 2 * b2 - 2 * a2 * ry;
    int64_t root = static_cast<int64_t>(grISqrt64(static_cast<uint64_t>(a2 + b2)));
    limit = root ? a2 / root : 0;
  }
  bool Next(int64_t& ox, int64_t& oy) {
    if (region == 1) {
      if (x <= limit) {
        ox = x, oy = y;
        if (d >= 0) {
          d -= 4 * a2 * (y - 1);
          y -= 1;
        }
        d += 2 * b2 * (2 * x + 3);
        x += 1;
        return true;
      }
      region = 2;
      d = b2 * x * (x + 1) + a2 * y * (y - 1) - a2 * b2;
      ox = x, oy = y;
      return true;
    }
    if (y <= 0) return false;
    y -= 1;
    if (d < 0) {
      x += 1;
      d += b2 * (2 * x + 2);
    }
    d -= a2 * (2 * y + 1);
    ox = x, oy = y;
    return true;
  }
};

// The pixels a shape may touch: the screen, cut to the clip when clipping is on (inclusive).
struct VisibleBox {
  int64_t l = 0, t = 0, r, b;
  VisibleBox() : r(grState.width - 1), b(grState.height - 1) {
    if (!grState.clipOn) return;
    l = std::max<int64_t>(l, grState.clip.left), t = std::max<int64_t>(t, grState.clip.top);
    r = std::min<int64_t>(r, grState.clip.right), b = std::min<int64_t>(b, grState.clip.bottom);
  }
  bool Holds(int64_t x, int64_t y) const { return x >= l && x <= r && y >= t && y <= b; }
};

// Span with the foreground colour by copy, cut to the visible box.
void CopySpan(const VisibleBox& box, int64_t x0, int64_t x1, int64_t y, uint16_t colour) {
  if (y < box.t || y > box.b) return;
  const int64_t lo = std::max(x0, box.l), hi = std::min(x1, box.r);
  if (lo > hi) return;
  std::fill_n(grPixelAddress(static_cast<int32_t>(lo), static_cast<int32_t>(y)), hi - lo + 1, colour);
}

void ThickRing(int64_t cx, int64_t cy, int64_t rx, int64_t ry, int64_t w) {
  RingWalk outer(rx, ry), inner(rx - (w - 1), ry - (w - 1));
  const int64_t innerRy = ry - (w - 1);
  const VisibleBox box;
  const uint16_t colour = static_cast<uint16_t>(grState.color);
  int64_t ox = 0, oy = 0, ix = 0, iy = 0, lastInnerX = 0;
  bool haveO = outer.Next(ox, oy), haveI = inner.Next(ix, iy);
  for (int64_t y = ry; y >= 0; --y) {
    int64_t xo = -1;
    while (haveO && oy >= y) {
      if (oy == y) xo = std::max(xo, ox);
      haveO = outer.Next(ox, oy);
    }
    int64_t xi = 0;
    if (y <= innerRy) {
      bool found = false;
      while (haveI && iy >= y) {
        if (iy == y && !found) xi = ix, found = true;
        haveI = inner.Next(ix, iy);
      }
      xi = found ? xi : lastInnerX;
      lastInnerX = xi;
    }
    if (xo < 0) continue;
    int64_t lo = std::min(xi, xo), hi = std::max(xi, xo);
    CopySpan(box, cx + lo, cx + hi, cy + y, colour);
    CopySpan(box, cx - hi, cx - lo, cy + y, colour);
    if (y != 0) {
      CopySpan(box, cx + lo, cx + hi, cy - y, colour);
      CopySpan(box, cx - hi, cx - lo, cy - y, colour);
    }
  }
}

void FillRow(int64_t cx, int64_t cy, int64_t x, int64_t y) {
  const uint16_t pattern = grState.fillPattern < GR_PATTERN_COUNT ? grState.fillPattern : GR_PATTERN_SOLID;
  for (int side = 0; side < (y == 0 ? 1 : 2); ++side) {
    int64_t row = side == 0 ? cy + y : cy - y;
    if (row < 0 || row >= grState.height) continue;
    int32_t r = static_cast<int32_t>(row), l = static_cast<int32_t>(cx - x), h = static_cast<int32_t>(cx + x);
    if (grState.fillTransparent == 0) {
      grState.color = grState.bkColor;
      grState.dashMask = 0xFFFF;
      grDrawLine(l, r, h, r);
    }
    grState.color = grState.fillColor;
    grState.dashMask = static_cast<uint16_t>(grPatterns[pattern][r & 7] * 257);
    grDrawLine(l, r, h, r);
  }
}

void FillPass(int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
  const uint32_t keepColor = grState.color;
  const uint16_t keepMask = grState.dashMask, keepWidth = grState.lineWidth;
  grState.lineWidth = 1;
  MidpointWalk walk(rx, ry);
  int64_t x, y, px = 0, py = 0;
  bool have = false;
  while (walk.Next(x, y)) {
    if (have && y != py) FillRow(cx, cy, px, py);
    px = x, py = y, have = true;
  }
  if (have) FillRow(cx, cy, px, py);  // the final visit flushes the last row
  grState.color = keepColor;
  grState.dashMask = keepMask;
  grState.lineWidth = keepWidth;
}

// The thin outline: each point plotted by the raster operation where it is visible.
void OutlinePass(int64_t cx, int64_t cy, int64_t rx, int64_t ry) {
  const VisibleBox box;
  const uint16_t colour = static_cast<uint16_t>(grState.color), op = grState.op;
  auto plot = [&](int64_t x, int64_t y) {
    if (box.Holds(x, y)) grCombine(grPixelAddress(static_cast<int32_t>(x), static_cast<int32_t>(y)), colour, op);
  };
  MidpointWalk walk(rx, ry);
  int64_t x, y;
  while (walk.Next(x, y)) {
    if (x == 0 && y == 0) {
      plot(cx, cy);
    } else if (x == 0) {
      plot(cx, cy + y), plot(cx, cy - y);
    } else if (y == 0) {
      plot(cx + x, cy), plot(cx - x, cy);
    } else {
      plot(cx + x, cy + y), plot(cx - x, cy + y);
      plot(cx + x, cy - y), plot(cx - x, cy - y);
    }
  }
}

}  // namespace

int32_t grCos(int32_t degrees) {
  int32_t a = NormalDegrees(degrees);
  if (a <= 90) return grCosTable[a];
  if (a <= 180) return -grCosTable[180 - a];
  if (a <= 270) return -grCosTable[a - 180];
  return grCosTable[360 - a];
}

int32_t grSin(int32_t degrees) { return -grCos(90 - NormalDegrees(degrees)); }

int grDrawEllipse(int32_t cx32, int32_t cy32, int32_t rx32, int32_t ry32, int32_t flags) {
  if (!grState.frameBuffer) return GR_OK;
  // Radii outside the kernel's 16-bit world, and ellipses wholly off the screen, draw nothing.
  if (rx32 < 0 || ry32 < 0 || rx32 > kMaxRadius || ry32 > kMaxRadius) return GR_OK;
  int64_t cx = cx32, cy = cy32, rx = rx32, ry = ry32;
  if (cx + rx < 0 || cy + ry < 0 || cx - rx >= grState.width || cy - ry >= grState.height) return GR_OK;
  const bool fill = (flags & GR_SHAPE_FILL) != 0;
  const bool outline = !fill || (flags & GR_SHAPE_OUTLINE);
  if (grState.lineWidth > 1) {
    // The ring is limited to the smaller radius; fill and thin outline lie inside it.
    const int64_t w = std::max<int64_t>(1, std::min<int64_t>({grState.lineWidth, rx, ry}));
    ThickRing(cx, cy, rx, ry, w);
    if (!fill) return GR_OK;
    rx -= w, ry -= w;
    if (rx < 0 || ry < 0) return GR_OK;
  }
  if (fill) FillPass(cx, cy, rx, ry);
  if (outline) OutlinePass(cx, cy, rx, ry);
  return GR_OK;
}

int grDrawCircle(int32_t cx, int32_t cy, int32_t r, int32_t flags) { return grDrawEllipse(cx, cy, r, r, flags); }

int grDrawPieSlice(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t start, int32_t end, int32_t flags) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  const int64_t rx = (int64_t{x1} - x0 + 1) / 2, cx = x0 + rx;
  const int64_t ry = (int64_t{y1} - y0 + 1) / 2, cy = y0 + ry;
  // Points are 16-bit: a slice that cannot be expressed in them is not drawn.
  if (cx - rx < -32768 || cx + rx > 32767 || cy - ry < -32768 || cy + ry > 32767) return GR_OK;
  const int64_t s = int64_t{start} * 10000 / 360;
  const int64_t e = (end <= start ? int64_t{end} + 360 : int64_t{end}) * 10000 / 360;
  const bool centre = !(flags & GR_SHAPE_NO_CENTRE);
  const int64_t inner = e - 112 >= s + 112 ? (e - 112 - s) / 112 : 0;
  const int64_t count = 1 + inner + 1 + (centre ? 2 : 0);
  const int64_t room = static_cast<int64_t>(grScratchFree() / 4) - 4;
  if (count > room) return GR_NO_ROOM;
  const size_t bytes = static_cast<size_t>(count) * 4;
  auto* pts = reinterpret_cast<int16_t*>(grScratchTake(bytes));
  int32_t n = 0;
  auto add = [&](int64_t x, int64_t y) {
    pts[2 * n] = static_cast<int16_t>(x);
    pts[2 * n + 1] = static_cast<int16_t>(y);
    ++n;
  };
  auto point = [&](int64_t u) {
    int32_t theta = static_cast<int32_t>(u * 360 / 10000 % 360);
    add(cx + rx * grCos(theta) / 10000, cy + ry * grSin(theta) / 10000);
  };
  point(s);
  for (int64_t k = 1; k <= inner; ++k) point(s + 112 * k);
  point(e);
  if (centre) {
    add(cx, cy);
    add(pts[0], pts[1]);
  }
  int r = grDrawPolygon(pts, n, flags & ~GR_SHAPE_NO_CENTRE);
  grScratchGive(bytes);
  return r == GR_TOO_FEW_POINTS ? GR_OK : r;
}
