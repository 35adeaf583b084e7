// Lines on both paths, and the fast-line batch.
#include <algorithm>
#include <cstdlib>

#include "graphics/gq_api.h"
#include "graphics/gq_state.h"
#include "graphics/raster.h"

namespace {

// Thin dashed line of the 32-bit path, pixel by pixel with the mask from bit 15 at the first
// pixel of the walk. Only the steps whose pixel can fall inside the clip are visited.
void DashedPixels(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const plat::Rect c = plat::GetClipBox(gq.dc);
  const uint16_t mask = gq.dashMask;
  auto plot = [&](int64_t i, int64_t x, int64_t y) {
    if ((mask >> (15 - (i & 15))) & 1) plat::SetPixel(gq.dc, int32_t(x), int32_t(y), gq.color);
  };
  const int64_t dx = x1 - x0, dy = y1 - y0;
  if (dx == 0 || dy == 0) {
    // Straight runs walk from the smaller coordinate, both ends included.
    const bool vertical = dx == 0 && dy != 0;
    const int64_t from = vertical ? std::min(y0, y1) : std::min(x0, x1);
    const int64_t to = vertical ? std::max(y0, y1) : std::max(x0, x1);
    const int64_t lo = std::max<int64_t>(from, vertical ? c.top : c.left);
    const int64_t hi = std::min<int64_t>(to, (vertical ? c.bottom : c.right) - 1);
    for (int64_t v = lo; v <= hi; ++v) plot(v - from, vertical ? x0 : v, vertical ? v : y0);
    return;
  }
  // Sloped: the major axis steps until it reaches the far end, which is not drawn; the minor
  // coordinate is start + a / delta with a growing by the other delta, truncating.
  const bool xMajor = std::llabs(dx) > std::llabs(dy);
  const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  const int64_t s = major < 0 ? -1 : 1, steps = std::llabs(major);
  const int64_t m0 = xMajor ? x0 : y0;
  const int64_t lo = xMajor ? c.left : c.top, hi = (xMajor ? c.right : c.bottom) - 1;
  int64_t i0 = 0, i1 = steps - 1;
  if (s > 0) i0 = std::max(i0, lo - m0), i1 = std::min(i1, hi - m0);
  else i0 = std::max(i0, m0 - hi), i1 = std::min(i1, m0 - lo);
  for (int64_t i = i0; i <= i1; ++i) {
    int64_t off = static_cast<int64_t>(static_cast<__int128>(i) * minor / steps);
    if (xMajor) plot(i, x0 + s * i, y0 + off);
    else plot(i, x0 + off, y0 + s * i);
  }
}

// A solid or wide line with the given pen, both end points drawn.
void PenLine(plat::HPEN pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  plat::HGDIOBJ old = plat::SelectObject(gq.dc, pen);
  plat::MoveToEx(gq.dc, x0, y0, nullptr);
  plat::LineTo(gq.dc, x1, y1);
  plat::SetPixel(gq.dc, x1, y1, gq.color);
  plat::SelectObject(gq.dc, old);
}

void Line32(plat::HPEN batchPen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  gqGetDC();
  if (!gq.dc) return;
  if (gq.dashMask != 0xFFFF && gq.lineWidth <= 1) {
    DashedPixels(x0, y0, x1, y1);
    return;
  }
  if (batchPen) {
    PenLine(batchPen, x0, y0, x1, y1);
    return;
  }
  plat::HPEN pen = plat::CreatePen(plat::PS_SOLID, static_cast<int>(std::min<uint32_t>(gq.lineWidth, 0xFFFF)), gq.color);
  PenLine(pen, x0, y0, x1, y1);
  plat::DeleteObject(pen);
}

}  // namespace

void gqDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (gqIs16Bit()) {
    gqGetSurface(1);
    grDrawLine(x0, y0, x1, y1);
    return;
  }
  Line32(nullptr, x0, y0, x1, y1);
}

void gqDrawLineAA(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { gqDrawLine(x0, y0, x1, y1); }
void gqDrawLineFloatAA(float, float, float, float, int32_t) {}
void gqDrawLineForKernel(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { gqDrawLine(x0, y0, x1, y1); }

void gqStartDrawLineFast() {
  if (gqIs16Bit()) {
    gqGetSurface(1);
    return;
  }
  gqGetDC();
  if (!gq.dc || gq.fastPen) return;
  gq.fastPen = plat::CreatePen(plat::PS_SOLID, static_cast<int>(std::min<uint32_t>(gq.lineWidth, 0xFFFF)), gq.color);
  gq.fastOldPen = plat::SelectObject(gq.dc, gq.fastPen);
}

void gqDrawLineFast(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (gqIs16Bit()) {
    grDrawLine(x0, y0, x1, y1);
    return;
  }
  Line32(gq.fastPen, x0, y0, x1, y1);
}

void gqEndDrawLineFast() {
  if (gqIs16Bit() || !gq.fastPen) return;
  if (gq.dc && gq.fastOldPen) plat::SelectObject(gq.dc, gq.fastOldPen);
  plat::DeleteObject(gq.fastPen);
  gq.fastPen = nullptr;
  gq.fastOldPen = nullptr;
}
