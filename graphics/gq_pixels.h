#pragma once
// Shared by the library's own pixel loops (pictures, glyphs, pixels, screen copies): the area
// they may touch, and the monochrome row walker of pictures and glyphs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/gdi.h"

// Locks the current surface and gives the area a pixel loop may write: the C-layer clip, cut
// to the part of the screen the locked surface really has (right and bottom exclusive).
// False when nothing is locked or the area is empty.
bool gqLockForPixels(plat::Rect* area);

// The 24-bit GDI colour (0x00BBGGRR) as a monochrome picture or glyph stores it on the
// locked surface: RGB565 on a 16-bit surface, 0x00RRGGBB on a 32-bit one.
uint32_t gqMonoPixel(plat::COLORREF colour);
// An RGB565 value widened field by field into 0x00RRGGBB (red in bits 16-23).
uint32_t gqWiden565To32(uint32_t rgb565);

// Monochrome rows: bit 7 of a row's first byte is its leftmost pixel, 1 = foreground.
struct GqMonoBits {
  const uint8_t* rows;
  size_t stride;  // bytes from one row to the next
  int64_t width, height;
};

// Draws the rows with their top-left corner at (x, y) inside the area: 1-bits in fg; 0-bits
// in bg unless transparent. The surface must be locked (gqLockForPixels).
void gqDrawMono(int64_t x, int64_t y, const GqMonoBits& bits, const plat::Rect& area, uint32_t fg, uint32_t bg,
                bool transparent);

// Str_GQ fields, read unaligned: the count, and code i.
inline uint16_t gqStrCount(const uint16_t* str) {
  uint16_t v;
  std::memcpy(&v, str, 2);
  return v;
}
inline uint16_t gqStrCode(const uint16_t* str, int32_t i) {
  uint16_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(str) + 2 + 2 * size_t(i), 2);
  return v;
}
