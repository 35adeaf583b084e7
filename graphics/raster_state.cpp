// Raster kernel state, clipping and pixels.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "gq_records.h"
#include "graphics/raster.h"

GrState grState{};

namespace {

constexpr int32_t kInt16Min = -32768, kInt16Max = 32767;

int16_t ToInt16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, kInt16Min, kInt16Max)); }

int32_t Outcode(int64_t x, int64_t y, const GrClip& c) {
  int32_t code = 0;
  if (x < c.left) code |= 1;
  if (y < c.top) code |= 2;
  if (x > c.right) code |= 4;
  if (y > c.bottom) code |= 8;
  return code;
}

// Clip two corners against a rectangle; each outside corner is moved onto the offending
// edges, in the order left, top, right, bottom.
bool ClipRectAgainst(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1, const GrClip& c) {
  for (;;) {
    int32_t c0 = Outcode(x0, y0, c), c1 = Outcode(x1, y1, c);
    if ((c0 | c1) == 0) return true;
    if ((c0 & c1) != 0) return false;
    bool first = c0 != 0;
    int32_t& x = first ? x0 : x1;
    int32_t& y = first ? y0 : y1;
    int32_t code = first ? c0 : c1;
    if (code & 1) x = c.left;
    else if (code & 2) y = c.top;
    else if (code & 4) x = c.right;
    else y = c.bottom;
  }
}

int64_t Sign(int64_t v) { return (v > 0) - (v < 0); }

// Cohen-Sutherland with the kernel's integer rule: the product is formed from absolute
// values, divided unsigned (truncating), and signed by the product of the three signs.
// Coordinates are widened to 64 bits so that no input overflows the product.
bool ClipLineAgainst(int32_t& ox0, int32_t& oy0, int32_t& ox1, int32_t& oy1, const GrClip& c) {
  int64_t x0 = ox0, y0 = oy0, x1 = ox1, y1 = oy1;
  // Each move settles one edge of one end point; more rounds than edges means rounding
  // keeps the line oscillating at a corner, which leaves nothing visible.
  for (int round = 0; round < 16; ++round) {
    int32_t c0 = Outcode(x0, y0, c), c1 = Outcode(x1, y1, c);
    if ((c0 | c1) == 0) {
      if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
      }
      ox0 = static_cast<int32_t>(x0), oy0 = static_cast<int32_t>(y0);
      ox1 = static_cast<int32_t>(x1), oy1 = static_cast<int32_t>(y1);
      return true;
    }
    if ((c0 & c1) != 0) return false;
    bool first = c0 != 0;
    int64_t& x = first ? x0 : x1;
    int64_t& y = first ? y0 : y1;
    int32_t code = first ? c0 : c1;
    int64_t dx = x1 - x0, dy = y1 - y0;
    if (code & (1 | 4)) {
      int64_t edge = (code & 1) ? c.left : c.right;
      uint64_t q = static_cast<uint64_t>(std::abs(edge - x)) * static_cast<uint64_t>(std::abs(dy)) /
                   static_cast<uint64_t>(std::abs(dx));
      y += Sign(edge - x) * Sign(dy) * Sign(dx) * static_cast<int64_t>(q);
      x = edge;
    } else {
      int64_t edge = (code & 2) ? c.top : c.bottom;
      uint64_t q = static_cast<uint64_t>(std::abs(edge - y)) * static_cast<uint64_t>(std::abs(dx)) /
                   static_cast<uint64_t>(std::abs(dy));
      x += Sign(edge - y) * Sign(dy) * Sign(dx) * static_cast<int64_t>(q);
      y = edge;
    }
  }
  return false;
}

GrClip ScreenClip() {
  return GrClip{0, 0, ToInt16(int64_t{grState.width} - 1), ToInt16(int64_t{grState.height} - 1)};
}

void OrderCorners(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
}

}  // namespace

void grSetGeometry(int32_t width, int32_t height) {
  grState.width = width;
  grState.height = height;
  grState.area = width * height;
  grState.rowLength = width;
  grState.heightDiv8 = height / 8;
  grState.height2 = height;
  grState.area2 = width * height;
}

void grSetFrameBuffer(uint16_t* frameBuffer, int32_t rowLength) {
  grState.frameBuffer = frameBuffer;
  grState.rowLength = rowLength;
}

void grInitGlib(const InitGlibData* init) {
  grState.portrait = 0;
  if (init) {
    grState.glyphTables[0] = init->glyphs0;
    grState.glyphTables[1] = init->glyphs1;
    grState.glyphTables[2] = init->glyphs2;
    grState.glyphWidths = init->glyphWidths;
    grState.glyphHeights = init->glyphHeights;
  }
  grState.color = 9;
  grState.bkColor = 0;
  grState.op = 0;
  grState.clipOn = 0;
  grState.clip = GrClip{0, 0, 1023, 1023};
  grState.fillPattern = GR_PATTERN_SOLID;
  grState.fillColor = 4;
  grState.fillTransparent = 1;
  grState.dashMask = 0xFAFA;
  grState.lineWidth = 1;
  grState.bothEnds = 1;
  grState.clipCount = 0;
  grState.scratchUsed = 0;
}

void grSetColor(uint32_t rgb565) { grState.color = rgb565; }
void grSetBkColor(uint32_t rgb565) { grState.bkColor = rgb565; }
void grSetOp(uint32_t op) { grState.op = static_cast<uint16_t>(op); }

void grSetLineStyle(uint32_t mask, uint32_t width) {
  grState.dashMask = static_cast<uint16_t>(mask);
  grState.lineWidth = static_cast<uint16_t>(width);
}

void grSetFillStyle(int32_t index, uint32_t rgb565, int32_t mode) {
  if (index < 0 || index >= GR_PATTERN_COUNT) return;
  grState.fillPattern = static_cast<uint16_t>(index);
  grState.fillColor = rgb565;
  grState.fillTransparent = mode == 1 ? 1 : 0;
}

void grSetFillPattern(int32_t, int32_t) {}

void grEnableClip(int32_t on) { grState.clipOn = on == 1 ? 1 : 0; }
int32_t grIsClipEnabled() { return grState.clipOn; }

void grSetClipRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  OrderCorners(x0, y0, x1, y1);
  grState.clip = GrClip{ToInt16(x0), ToInt16(y0), ToInt16(x1), ToInt16(y1)};
  grState.clipOn = 1;
}

void grResetClip(int32_t target) {
  grState.target = target;
  grState.clip = ScreenClip();
  grState.clipOn = 1;
}

void grResetClipTarget0() { grResetClip(0); }
int32_t grGetTarget() { return grState.target; }

void grIntersectClipRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  OrderCorners(x0, y0, x1, y1);
  if (grClipRect(x0, y0, x1, y1)) {
    grState.clip = GrClip{ToInt16(x0), ToInt16(y0), ToInt16(x1), ToInt16(y1)};
  } else {
    grState.clip = GrClip{-1, -1, -1, -1};
  }
  grState.clipOn = 1;
}

void grGetClipRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  *left = grState.clip.left;
  *top = grState.clip.top;
  *right = grState.clip.right;
  *bottom = grState.clip.bottom;
}

void grPushClip() {
  if (grState.clipCount >= GR_CLIP_STACK_DEPTH) return;
  grState.clipStack[grState.clipCount++] = grState.clip;
}

void grPopClip() {
  if (grState.clipCount <= 0) return;
  const GrClip& c = grState.clipStack[--grState.clipCount];
  grSetClipRect(c.left, c.top, c.right, c.bottom);
}

bool grClipRect(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  return ClipRectAgainst(x0, y0, x1, y1, grState.clip);
}

bool grClipToScreen(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  return ClipRectAgainst(x0, y0, x1, y1, ScreenClip());
}

bool grClipLine(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  return ClipLineAgainst(x0, y0, x1, y1, grState.clip);
}

bool grClipLineToScreen(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  return ClipLineAgainst(x0, y0, x1, y1, ScreenClip());
}

bool grPointOnScreen(int32_t x, int32_t y) {
  return x >= 0 && x <= grState.width - 1 && y >= 0 && y <= grState.height - 1;
}

bool grPointInClip(int32_t x, int32_t y) {
  const GrClip& c = grState.clip;
  return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
}

int grPointTest(int32_t x, int32_t y) { return grPointInClip(x, y) ? 0 : GR_OUTSIDE; }

int grClipLineP(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  int32_t a = *x0, b = *y0, c = *x1, d = *y1;
  if (!grClipLine(a, b, c, d)) return GR_OUTSIDE;
  *x0 = ToInt16(a), *y0 = ToInt16(b), *x1 = ToInt16(c), *y1 = ToInt16(d);
  return 0;
}

int grClipRectP(int16_t* x0, int16_t* y0, int16_t* x1, int16_t* y1) {
  int32_t a = *x0, b = *y0, c = *x1, d = *y1;
  if (!grClipRect(a, b, c, d)) return GR_OUTSIDE;
  *x0 = ToInt16(a), *y0 = ToInt16(b), *x1 = ToInt16(c), *y1 = ToInt16(d);
  return 0;
}

bool grPixelVisible(int32_t x, int32_t y) {
  return grState.frameBuffer && grPointOnScreen(x, y) && (!grState.clipOn || grPointInClip(x, y));
}

void grPutPixel(int32_t x, int32_t y, uint32_t rgb565) {
  if (grPixelVisible(x, y)) *grPixelAddress(x, y) = static_cast<uint16_t>(rgb565);
}

uint32_t grGetPixel(int32_t x, int32_t y) {
  if (!grState.frameBuffer || !grPointOnScreen(x, y)) return 0;
  return *grPixelAddress(x, y);
}

void grPutPixelOp(int32_t x, int32_t y, uint32_t rgb565) {
  // Callers clip; the screen test only keeps a stray point from leaving the surface.
  if (!grState.frameBuffer || !grPointOnScreen(x, y)) return;
  grCombine(grPixelAddress(x, y), static_cast<uint16_t>(rgb565), grState.op);
}

uint8_t* grScratchTake(size_t bytes) {
  if (bytes > grScratchFree()) return nullptr;
  uint8_t* p = grState.scratch + grState.scratchUsed;
  grState.scratchUsed += (bytes + 3) & ~size_t{3};
  return p;
}

void grScratchGive(size_t bytes) {
  size_t rounded = (bytes + 3) & ~size_t{3};
  grState.scratchUsed = rounded > grState.scratchUsed ? 0 : grState.scratchUsed - rounded;
}

size_t grScratchFree() { return GR_SCRATCH_BYTES - grState.scratchUsed; }
