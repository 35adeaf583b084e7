#pragma once
// Argument records of the drawing API (the gfxrt entry points). They live only in memory
// between our own deliverables, so a 32-bit word of the original record is one native word.
#include <cstddef>
#include <cstdint>

// Font tables and screen size, read by gqInitGlib (and the raster kernel's grInitGlib).
struct InitGlibData {
  const uint8_t* glyphs0;        // word 0: built-in font 0, 8 bytes per glyph
  const uint8_t* glyphs1;        // word 1: built-in font 1, 12 bytes per glyph
  const uint8_t* glyphs2;        // word 2: built-in font 2, 32 bytes per glyph
  const int32_t* glyphWidths;    // word 3: three widths, one per font
  const int32_t* glyphHeights;   // word 4: three heights, one per font
  uintptr_t unused5;             // words 5, 6: not read
  uintptr_t unused6;
  intptr_t screenWidth;          // word 7: pixels
  intptr_t screenHeight;         // word 8: pixels
};
static_assert(sizeof(InitGlibData) == 9 * sizeof(uintptr_t));
static_assert(offsetof(InitGlibData, glyphWidths) == 3 * sizeof(uintptr_t));
static_assert(offsetof(InitGlibData, screenWidth) == 7 * sizeof(uintptr_t));
static_assert(offsetof(InitGlibData, screenHeight) == 8 * sizeof(uintptr_t));

// A memory device context of the drawing API; the library reads only word 0 (0 = none).
struct MemoryDC_GQ {
  uintptr_t memoryDC;  // word 0
};
static_assert(offsetof(MemoryDC_GQ, memoryDC) == 0);
