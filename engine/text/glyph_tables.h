#pragma once
// The glyph tables the text helpers read: the glyph-pattern tables the engine handed to the
// graphics library (for pattern texts and the ASCII glyphs of project fonts) and the table
// of project glyph fonts (FontRec). Every glyph, index and offset taken from them is checked
// against the table it comes from; a glyph that does not fit reads as none.
#include <cstddef>
#include <cstdint>

#include "gq_records.h"
#include "project_records.h"

// One project glyph font: the index table (16-bit glyph numbers when stride > 0, else 32-bit
// byte offsets from the glyph base) for codes from `first` on, and the glyph base. The sizes
// bound what the two pointers may reach.
struct FontRec {
  const uint8_t* index;
  const uint8_t* glyphs;
  int32_t first;
  int32_t stride;
  size_t indexBytes;
  size_t glyphBytes;
};

// The pattern tables as installed with gqSetTtPtrn (copied; null: none).
void SetTextPatternTables(const SetUp4DisplayingText* setup);
// The project fonts (copied; count 0: none).
void SetFontTable(const FontRec* recs, size_t count);
size_t FontCount();
const FontRec* GetFontRec(uint32_t n);
// The table of 16-byte records at `off` in the body (a 32-bit count first; each record: two
// offsets from the body, the first code and the stride). Each font is bounded by the body's
// end. False for offset 0 (no table) or a table that does not lie in the body (no fonts).
bool SetUpFontTable(kq3::LeView body, uint32_t off);

// Address of the glyph of pattern index p (pool + offset table entry), null when it lies
// outside the tables or its rows do not fit in the pool (GlyphFits).
const uint8_t* GetPatternGlyph(uint32_t p);
// The ASCII index sub-table of code page cp and the entries left in it (0: none).
const uint16_t* GetAsciiGlyphIndexTable(uint32_t cp, size_t* entries = nullptr);
// The glyph of ASCII code c (1..127) of code page cp, or null.
const uint8_t* GetAsciiGlyph(uint32_t cp, uint16_t c);

// PicData_GQ fields.
inline uint16_t PicWidth(const uint8_t* p) { return uint16_t(p[PIC_GQ_WIDTH] | p[PIC_GQ_WIDTH + 1] << 8); }
inline uint16_t PicHeight(const uint8_t* p) { return uint16_t(p[PIC_GQ_HEIGHT] | p[PIC_GQ_HEIGHT + 1] << 8); }
inline uint8_t PicOverlap(const uint8_t* p) { return p[PIC_GQ_OVERLAP]; }
inline bool PicIsBw(const uint8_t* p) { return p[0] == 1; }
inline int32_t GlyphAdvance(const uint8_t* p) { return int32_t(PicWidth(p)) - PicOverlap(p); }
// Bytes per pixel of the project's colour pictures (2 for a 16-bit panel, else 4).
void SetPictureDepth(uint32_t bitsPerPixel);
size_t PictureBytesPerPixel();
// True when the picture at p (avail bytes there) has its header and rows inside; a colour
// picture needs its pixel rows, a one-bit picture its packed rows.
bool PictureFits(const uint8_t* p, size_t avail);

// True when a glyph's header and its one-bit rows lie in the avail bytes at p. The graphics
// library draws a glyph as a one-bit picture whatever its kind, so that is what must fit.
bool GlyphFits(const uint8_t* p, size_t avail);

// A code of a Str_GQ that may lie unaligned in the project image.
inline uint16_t StrCode(const void* s, size_t i) {
  const auto* b = static_cast<const uint8_t*>(s) + 2 * (i + 1);
  return uint16_t(b[0] | b[1] << 8);
}
inline uint16_t StrCount(const void* s) {
  const auto* b = static_cast<const uint8_t*>(s);
  return uint16_t(b[0] | b[1] << 8);
}
