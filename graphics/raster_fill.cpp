// The kernel's rectangle fill with screen-anchored 8 x 8 patterns.
#include <algorithm>
#include <cstring>
#include <utility>

#include "graphics/raster.h"

namespace {

// One span of eight pixels starting at column x0, in the pattern's phase.
struct SpanPattern {
  uint16_t colour[8];
  uint16_t keep[8];  // 0xFFFF where the destination stays (transparent 0-bits)
};

void BuildSpan(SpanPattern& s, uint8_t bits, int32_t x0, uint16_t fill, uint16_t bk, bool transparent) {
  for (int k = 0; k < 8; ++k) {
    bool on = (bits & (0x80 >> ((x0 + k) & 7))) != 0;
    s.colour[k] = on ? fill : (transparent ? 0 : bk);
    s.keep[k] = (!on && transparent) ? 0xFFFF : 0;
  }
}

void WriteOpaque(uint16_t* dst, int32_t n, const SpanPattern& s) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) std::memcpy(dst + i, s.colour, sizeof s.colour);
  for (int k = 0; i < n; ++i, ++k) dst[i] = s.colour[k];
}

void WriteTransparent(uint16_t* dst, int32_t n, const SpanPattern& s) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 8; ++k) dst[i + k] = static_cast<uint16_t>((dst[i + k] & s.keep[k]) | s.colour[k]);
  }
  for (int k = 0; i < n; ++i, ++k) dst[i] = static_cast<uint16_t>((dst[i] & s.keep[k]) | s.colour[k]);
}

}  // namespace

void grFillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!grState.frameBuffer) return;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (!grClipToScreen(x0, y0, x1, y1)) return;
  if (grState.clipOn) {
    const GrClip& c = grState.clip;
    if (x1 < c.left || y1 < c.top || x0 > c.right || y0 > c.bottom) return;
    x0 = std::max<int32_t>(x0, c.left);
    y0 = std::max<int32_t>(y0, c.top);
    x1 = std::min<int32_t>(x1, c.right);
    y1 = std::min<int32_t>(y1, c.bottom);
  }
  const uint8_t* pattern = grPatterns[grState.fillPattern < GR_PATTERN_COUNT ? grState.fillPattern : GR_PATTERN_SOLID];
  const uint16_t fill = static_cast<uint16_t>(grState.fillColor);
  const uint16_t bk = static_cast<uint16_t>(grState.bkColor);
  const bool transparent = grState.fillTransparent == 1;
  const int32_t n = x1 - x0 + 1;
  uint16_t* row = grPixelAddress(x0, y0);
  SpanPattern spans[8];
  for (int r = 0; r < 8; ++r) BuildSpan(spans[r], pattern[r], x0, fill, bk, transparent);
  for (int32_t y = y0; y <= y1; ++y, row += grState.rowLength) {
    uint8_t bits = pattern[y & 7];
    if (bits == 0xFF) {
      std::fill_n(row, n, fill);
    } else if (bits == 0 && transparent) {
      continue;
    } else if (transparent) {
      WriteTransparent(row, n, spans[y & 7]);
    } else {
      WriteOpaque(row, n, spans[y & 7]);
    }
  }
}
