// The kernel's lines: thin solid, thin dashed and thick, and the integer square root.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "graphics/raster.h"

namespace {

// The dash bit of a pixel step: the mask is anchored to screen coordinates, bit 15 first.
inline bool DashOn(uint16_t mask, int32_t phase) { return (mask >> (15 - (phase & 15))) & 1; }

// Thin line on end points already ordered by x and clipped to the screen and the clip.
// skipFirst / skipLast leave out the caller's start point when the flag asks for it.
void ThinLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool reversed) {
  const uint16_t colour = static_cast<uint16_t>(grState.color);
  const uint16_t op = grState.op;
  const uint16_t mask = grState.dashMask;
  const bool solid = mask == 0xFFFF;
  const bool omitStart = grState.bothEnds == 0;
  const int32_t dx = x1 - x0, dy = y1 - y0;
  const ptrdiff_t row = grState.rowLength;

  if (dx == 0 && dy != 0) {  // vertical, walked from the top
    int32_t top = std::min(y0, y1), count = std::abs(dy) + 1;
    int32_t first = 0, last = count - 1;
    if (omitStart && !solid) {
      if (y0 < y1) first = 1;  // the caller's start is the top pixel
      else last = count - 2;
    }
    uint16_t* p = grPixelAddress(x0, top) + first * row;
    for (int32_t i = first; i <= last; ++i, p += row) {
      if (solid || DashOn(mask, top + i)) grCombine(p, colour, op);
    }
    return;
  }
  if (dy == 0) {  // horizontal, including a single point
    if (dx == 0 && omitStart && !solid) return;
    uint16_t* p = grPixelAddress(x0, y0);
    if (solid && op == 0) {
      std::fill_n(p, dx + 1, colour);
      return;
    }
    for (int32_t x = x0; x <= x1; ++x, ++p) {
      if (solid || DashOn(mask, x)) grCombine(p, colour, op);
    }
    return;
  }
  // Bresenham; a tie (e = 0) steps the minor axis.
  const bool yMajor = std::abs(dy) > dx;
  const int32_t major = yMajor ? std::abs(dy) : dx;
  const int32_t minor = yMajor ? dx : std::abs(dy);
  const ptrdiff_t yStep = dy < 0 ? -row : row;
  const ptrdiff_t majorStep = yMajor ? yStep : 1;
  const ptrdiff_t minorStep = yMajor ? 1 : yStep;
  int32_t first = 0, last = major;
  if (omitStart) {
    if (reversed) last = major - 1;
    else first = 1;
  }
  int32_t e = 2 * minor - major;
  uint16_t* p = grPixelAddress(x0, y0);
  for (int32_t i = 0; i <= last; ++i) {
    if (i >= first && (solid || DashOn(mask, x0 + i))) grCombine(p, colour, op);
    p += majorStep;
    if (e < 0) {
      e += 2 * minor;
    } else {
      e += 2 * (minor - major);
      p += minorStep;
    }
  }
}

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The fixed part of a solid copy walk: colour, row length, the visible box and the analyser.
struct CopyWalk {
  uint16_t colour;
  ptrdiff_t row;
  int64_t t, b, l, r, sy;
  uint64_t a, steps;
};

// kWhole pixels a row apart from p; kWhole 0 stores the run-time count whole instead.
template <int kWhole>
inline void StoreColumn(uint16_t* p, ptrdiff_t row, int32_t whole, uint16_t colour) {
  const int32_t n = kWhole ? kWhole : whole;
  for (int32_t j = 0; j < n; ++j) p[j * row] = colour;
}

// The vertical pieces of an x-major solid copy: n columns from x, the first piece's top at
// top. A piece inside the visible rows is stored whole; one crossing an edge is cut to it.
// The pieces are independent, so only the running top and remainder are carried.
template <int kWhole>
void CopyColumns(const CopyWalk& w, int64_t x, int64_t top, int64_t n, uint64_t rem, int32_t whole) {
  uint16_t* const frame = grState.frameBuffer;
  for (int64_t i = 0; i < n; ++i, ++x) {
    if (top >= w.t && top + whole - 1 <= w.b) {
      StoreColumn<kWhole>(frame + top * w.row + x, w.row, whole, w.colour);
    } else {
      const int64_t lo = std::max(top, w.t), hi = std::min<int64_t>(top + whole - 1, w.b);
      for (int64_t v = lo; v <= hi; ++v) frame[v * w.row + x] = w.colour;
    }
    rem += w.a;
    if (rem >= w.steps) rem -= w.steps, top += w.sy;
  }
}

// The horizontal pieces of a y-major solid copy: n rows from y (stepping by sy), the first
// piece's left pixel at left.
template <int kWhole>
void CopyRows(const CopyWalk& w, int64_t left, int64_t y, int64_t n, uint64_t rem, int32_t whole) {
  uint16_t* const frame = grState.frameBuffer;
  for (int64_t i = 0; i < n; ++i, y += w.sy) {
    uint16_t* p = frame + y * w.row;
    if (left >= w.l && left + whole - 1 <= w.r) {
      std::fill_n(p + left, kWhole ? kWhole : whole, w.colour);
    } else {
      const int64_t lo = std::max(left, w.l), hi = std::min<int64_t>(left + whole - 1, w.r);
      if (lo <= hi) std::fill_n(p + lo, hi - lo + 1, w.colour);
    }
    rem += w.a;
    if (rem >= w.steps) rem -= w.steps, ++left;
  }
}

// The cross pieces of a sloped thick line (dx > 0, dy != 0). Each piece is the thin line
// (x, y - half)-(x, y + half) when x is the major axis, else (x - half, y)-(x + half, y),
// clipped to the screen and the clip and drawn by the thin-line rules; the pieces are
// written here straight into the frame, with no line set-up per piece. Step k of the digital
// differential analyser moves the major coordinate k times and the minor one
// floor(k * a / steps) times, kept as a running remainder rather than a division per step.
// The pieces of one line lie in distinct columns (or rows), so no pixel is combined twice.
void ThickSloped(int64_t x0, int64_t y0, int64_t dx, int64_t dy, int64_t half) {
  int32_t l = 0, t = 0, r = grState.width - 1, b = grState.height - 1;
  if (grState.clipOn) {
    l = std::max<int32_t>(l, grState.clip.left), t = std::max<int32_t>(t, grState.clip.top);
    r = std::min<int32_t>(r, grState.clip.right), b = std::min<int32_t>(b, grState.clip.bottom);
  }
  if (l > r || t > b) return;
  const uint16_t colour = static_cast<uint16_t>(grState.color);
  const uint16_t op = grState.op;
  const uint16_t mask = grState.dashMask;
  const bool solid = mask == 0xFFFF;
  const bool copy = solid && op == 0;
  const bool omitStart = grState.bothEnds == 0 && !solid;  // a dashed piece leaves out its top or only pixel
  const ptrdiff_t row = grState.rowLength;
  const uint64_t ax = static_cast<uint64_t>(dx) + 1, ay = static_cast<uint64_t>(std::abs(dy)) + 1;
  const int64_t sy = dy < 0 ? -1 : 1;
  const uint64_t steps = std::max(ax, ay);
  const bool xMajor = dx >= std::abs(dy);
  const int64_t last = static_cast<int64_t>(steps) - 1;
  // Steps whose piece lies in the visible columns (rows); the others are rejected whole.
  int64_t kLo, kHi;
  if (xMajor) {
    kLo = std::max<int64_t>(0, l - x0), kHi = std::min<int64_t>(last, r - x0);
  } else if (sy > 0) {
    kLo = std::max<int64_t>(0, t - y0), kHi = std::min<int64_t>(last, b - y0);
  } else {
    kLo = std::max<int64_t>(0, y0 - b), kHi = std::min<int64_t>(last, y0 - t);
  }
  if (kLo > kHi) return;
  const uint64_t a = xMajor ? ay : ax;  // the minor axis' accumulation per step
  uint64_t rem = static_cast<uint64_t>(kLo) * a % steps;
  const int64_t minor = static_cast<int64_t>(static_cast<uint64_t>(kLo) * a / steps);
  if (copy) {
    // Solid copies, the common case, take their own loops with the piece length fixed.
    const CopyWalk w{colour, row, t, b, l, r, sy, a, steps};
    const int64_t n = kHi - kLo + 1;
    const int32_t whole = static_cast<int32_t>(2 * half + 1);
    if (xMajor) {
      const int64_t top = y0 + sy * minor - half;
      if (whole == 3) return CopyColumns<3>(w, x0 + kLo, top, n, rem, whole);
      if (whole == 5) return CopyColumns<5>(w, x0 + kLo, top, n, rem, whole);
      return CopyColumns<0>(w, x0 + kLo, top, n, rem, whole);
    }
    const int64_t left = x0 + minor - half, y = y0 + sy * kLo;
    if (whole == 3) return CopyRows<3>(w, left, y, n, rem, whole);
    if (whole == 5) return CopyRows<5>(w, left, y, n, rem, whole);
    return CopyRows<0>(w, left, y, n, rem, whole);
  }
  if (xMajor) {
    int64_t y = y0 + sy * minor;
    for (int64_t k = kLo; k <= kHi; ++k) {
      const int32_t x = static_cast<int32_t>(x0 + k);
      const int32_t lo = static_cast<int32_t>(std::max<int64_t>(y - half, t));
      const int32_t hi = static_cast<int32_t>(std::min<int64_t>(y + half, b));
      if (lo < hi) {
        uint16_t* p = grPixelAddress(x, lo);
        if (omitStart) p += row;
        for (int32_t v = omitStart ? lo + 1 : lo; v <= hi; ++v, p += row)
          if (solid || DashOn(mask, v)) grCombine(p, colour, op);
      } else if (lo == hi && !omitStart && (solid || DashOn(mask, x))) {
        grCombine(grPixelAddress(x, lo), colour, op);  // a one-pixel piece takes the dash bit of its x
      }
      rem += a;
      if (rem >= steps) rem -= steps, y += sy;
    }
  } else {
    int64_t x = x0 + minor;
    for (int64_t k = kLo; k <= kHi; ++k) {
      const int32_t y = static_cast<int32_t>(y0 + sy * k);
      const int32_t lo = static_cast<int32_t>(std::max<int64_t>(x - half, l));
      const int32_t hi = static_cast<int32_t>(std::min<int64_t>(x + half, r));
      if (lo < hi || (lo == hi && !omitStart)) {
        uint16_t* p = grPixelAddress(lo, y);
        for (int32_t u = lo; u <= hi; ++u, ++p)
          if (solid || DashOn(mask, u)) grCombine(p, colour, op);
      }
      rem += a;
      if (rem >= steps) rem -= steps, ++x;
    }
  }
}

// Thick line: parallel thin pieces, each clipped on its own. Only the steps whose cross
// piece can reach the screen are walked, so far-away end points cost nothing.
void ThickLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const uint16_t width = grState.lineWidth;
  const int64_t dx = x1 - x0, dy = y1 - y0;  // dx >= 0
  const int64_t W = grState.width, H = grState.height;
  int64_t n;
  if (dx == 0 || dy == 0) {
    n = width;
  } else {
    // Ten times the length over the major delta; 64-bit so that long lines do not wrap.
    const uint64_t M = static_cast<uint64_t>(std::max(dx, std::abs(dy)));
    uint64_t ratio;
    if (M < (uint64_t{1} << 28)) {
      uint64_t L = grISqrt64(100 * (static_cast<uint64_t>(dx) * dx + static_cast<uint64_t>(dy) * dy));
      ratio = L / M;
    } else {  // beyond any screen: the ratio alone, 10..14
      long double m = static_cast<long double>(std::min(dx, std::abs(dy))) / M;
      ratio = static_cast<uint64_t>(std::sqrt(100.0L * (1.0L + m * m)));
    }
    n = static_cast<int64_t>((width * ratio + 5) / 10);
  }
  const int64_t half = n / 2;
  grState.lineWidth = 1;
  if (dx == 0) {
    int64_t lo = std::max<int64_t>(-half, -x0), hi = std::min<int64_t>(half, W - 1 - x0);
    for (int64_t k = lo; k <= hi; ++k)
      grDrawLine(ClampToInt32(x0 + k), ClampToInt32(y0), ClampToInt32(x0 + k), ClampToInt32(y1));
  } else if (dy == 0) {
    int64_t lo = std::max<int64_t>(-half, -y0), hi = std::min<int64_t>(half, H - 1 - y0);
    for (int64_t k = lo; k <= hi; ++k)
      grDrawLine(ClampToInt32(x0), ClampToInt32(y0 + k), ClampToInt32(x1), ClampToInt32(y0 + k));
  } else {
    ThickSloped(x0, y0, dx, dy, half);
  }
  grState.lineWidth = width;
}

}  // namespace

// Digit by digit: two radicand bits per result bit, from `bit` (a power of four) down.
template <class T>
static T SqrtDigits(T n, T bit) {
  T res = 0;
  while (bit) {
    if (n >= res + bit) {
      n -= res + bit;
      res = (res >> 1) + bit;
    } else {
      res >>= 1;
    }
    bit >>= 2;
  }
  return res;
}

uint32_t grISqrt(uint32_t n) {
  // Small inputs skip the empty steps at the top.
  uint32_t bit = 1u << 30;
  if (n < (1u << 8)) bit = 1u << 6;
  else if (n < (1u << 16)) bit = 1u << 14;
  else if (n < (1u << 24)) bit = 1u << 22;
  return SqrtDigits<uint32_t>(n, bit);
}

uint64_t grISqrt64(uint64_t n) {
  if (n <= 0xFFFFFFFFu) return grISqrt(static_cast<uint32_t>(n));
  return SqrtDigits<uint64_t>(n, uint64_t{1} << 62);
}

void grDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!grState.frameBuffer) return;
  bool reversed = false;
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    reversed = true;
  }
  if (grState.lineWidth >= 2) {
    ThickLine(x0, y0, x1, y1);
    return;
  }
  if (x0 == x1 || y0 == y1) {
    // Upright lines: moving an end onto an edge is a clamp, the same result without the walk.
    int32_t l = 0, t = 0, r = grState.width - 1, b = grState.height - 1;
    if (grState.clipOn) {
      l = std::max<int32_t>(l, grState.clip.left), t = std::max<int32_t>(t, grState.clip.top);
      r = std::min<int32_t>(r, grState.clip.right), b = std::min<int32_t>(b, grState.clip.bottom);
    }
    if (x1 < l || x0 > r || std::max(y0, y1) < t || std::min(y0, y1) > b) return;
    x0 = std::max(x0, l), x1 = std::min(x1, r);
    y0 = std::clamp(y0, t, b), y1 = std::clamp(y1, t, b);
  } else {
    if (!grClipLineToScreen(x0, y0, x1, y1)) return;
    if (grState.clipOn && !grClipLine(x0, y0, x1, y1)) return;
  }
  ThinLine(x0, y0, x1, y1, reversed);
}
