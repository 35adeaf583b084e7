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

// Pre-rendered glyph pattern tables, installed by the engine through gqSetTtPtrn.
struct SetUp4DisplayingText {
  const int32_t* patternTable;    // word 0: offset into the pool per pattern index
  const uint8_t* patternPool;     // word 1: PicData_GQ records, one per glyph
  const uint8_t* codePageTable;   // word 2: 4-byte records, first index-table entry at byte 2
  const uint16_t* indexTable;     // word 3: pattern index per code page and character code
  uintptr_t usePatternsForAscii;  // word 4: 8-bit flag (low byte)
  uintptr_t kept;                 // word 5: kept, not read
  // The tables come from the project, so their sizes travel with them: an index, offset or
  // code that reaches outside them draws nothing and measures 0 (0 = an empty table).
  uintptr_t patternCount;         // word 6: entries of the pattern table
  uintptr_t poolBytes;            // word 7: bytes of the pattern pool
  uintptr_t codePageCount;        // word 8: 4-byte records of the code-page table
  uintptr_t indexCount;           // word 9: entries of the index table
};
static_assert(sizeof(SetUp4DisplayingText) == 10 * sizeof(uintptr_t));
static_assert(offsetof(SetUp4DisplayingText, patternCount) == 6 * sizeof(uintptr_t));
static_assert(offsetof(SetUp4DisplayingText, usePatternsForAscii) == 4 * sizeof(uintptr_t));

// PicData_GQ and Str_GQ are byte records (pictures and glyph patterns come from the project
// image): their fields by byte offset, read with unaligned little-endian loads.
constexpr size_t PIC_GQ_OVERLAP = 1;  // 8-bit: how far the next glyph moves back
constexpr size_t PIC_GQ_WIDTH = 4;    // unsigned 16-bit
constexpr size_t PIC_GQ_HEIGHT = 6;   // unsigned 16-bit
constexpr size_t PIC_GQ_ROWS = 8;     // pixel rows, top row first, packed
constexpr size_t STR_GQ_COUNT = 0;    // unsigned 16-bit count
constexpr size_t STR_GQ_CODES = 2;    // count unsigned 16-bit codes
constexpr uint16_t STR_GQ_WIDE = 0xFFFF;   // count of the wide form
constexpr size_t STR_GQ_LOGFONT = 4;       // wide form: LOGFONTW
constexpr size_t STR_GQ_WIDE_TEXT = 98;    // wide form: zero-terminated 16-bit text
