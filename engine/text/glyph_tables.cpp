#include "engine/text/glyph_tables.h"

#include <cstring>
#include <vector>

namespace {

SetUp4DisplayingText patterns{};
std::vector<FontRec> fonts;
size_t pictureBytesPerPixel = 2;

uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

void SetTextPatternTables(const SetUp4DisplayingText* setup) { patterns = setup ? *setup : SetUp4DisplayingText{}; }

void SetFontTable(const FontRec* recs, size_t count) { fonts.assign(recs, recs + (recs ? count : 0)); }
size_t FontCount() { return fonts.size(); }
const FontRec* GetFontRec(uint32_t n) { return n < fonts.size() ? &fonts[n] : nullptr; }

bool SetUpFontTable(kq3::LeView body, uint32_t off) {
  fonts.clear();
  if (off == 0) return false;  // the project has no fonts of its own
  const auto count = body.U32(off);
  if (!count || !body.Has(uint64_t(off) + 4, uint64_t(*count) * 16)) return false;
  for (uint32_t i = 0; i < *count; ++i) {
    const size_t r = size_t(off) + 4 + 16 * size_t(i);
    const uint32_t indexOff = *body.U32(r), glyphOff = *body.U32(r + 4);
    // A font whose tables lie outside keeps its number but resolves no glyph.
    FontRec f{nullptr, nullptr, *body.I32(r + 8), *body.I32(r + 12), 0, 0};
    if (indexOff < body.size() && glyphOff < body.size()) {
      f.index = body.data() + indexOff;
      f.glyphs = body.data() + glyphOff;
      f.indexBytes = body.size() - indexOff;
      f.glyphBytes = body.size() - glyphOff;
    }
    fonts.push_back(f);
  }
  return true;
}

void SetPictureDepth(uint32_t bitsPerPixel) { pictureBytesPerPixel = bitsPerPixel == 16 ? 2 : 4; }
size_t PictureBytesPerPixel() { return pictureBytesPerPixel; }

bool PictureFits(const uint8_t* p, size_t avail) {
  if (!p || avail < PIC_GQ_ROWS) return false;
  const uint64_t w = PicWidth(p), h = PicHeight(p);
  const uint64_t rows = PicIsBw(p) ? (w + 15) / 16 * 2 * h : w * h * pictureBytesPerPixel;
  return rows <= avail - PIC_GQ_ROWS;
}

bool GlyphFits(const uint8_t* p, size_t avail) {
  if (!p || avail < PIC_GQ_ROWS) return false;
  return (uint64_t(PicWidth(p)) + 15) / 16 * 2 * PicHeight(p) <= avail - PIC_GQ_ROWS;
}

const uint8_t* GetPatternGlyph(uint32_t p) {
  if (!patterns.patternTable || !patterns.patternPool || p >= patterns.patternCount) return nullptr;
  const int32_t off = int32_t(Load32(patterns.patternTable + p));
  if (off < 0 || size_t(off) >= patterns.poolBytes) return nullptr;
  const uint8_t* g = patterns.patternPool + off;
  return GlyphFits(g, patterns.poolBytes - size_t(off)) ? g : nullptr;
}

const uint16_t* GetAsciiGlyphIndexTable(uint32_t cp, size_t* entries) {
  if (entries) *entries = 0;
  if (!patterns.codePageTable || !patterns.indexTable || cp >= patterns.codePageCount) return nullptr;
  const uint8_t* rec = patterns.codePageTable + 4 * size_t(cp);
  const size_t start = uint16_t(rec[2] | rec[3] << 8);
  if (start >= patterns.indexCount) return nullptr;
  if (entries) *entries = patterns.indexCount - start;
  return patterns.indexTable + start;
}

const uint8_t* GetAsciiGlyph(uint32_t cp, uint16_t c) {
  size_t n = 0;
  const uint16_t* sub = GetAsciiGlyphIndexTable(cp, &n);
  if (!sub || c >= n) return nullptr;
  uint16_t p;
  std::memcpy(&p, sub + c, 2);
  return GetPatternGlyph(p);
}
