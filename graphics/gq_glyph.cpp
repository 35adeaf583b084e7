// Pre-rendered glyph patterns: monochrome pictures made by the designer, one per character,
// installed by the engine and drawn as pictures. Every index, offset and code comes from the
// project, so each is checked against the table it reaches into: outside, nothing is drawn
// and nothing is measured.
#include <cstring>

#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_pixels.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"

namespace {

SetUp4DisplayingText g_setup{};
int32_t g_page = 0;  // the code page chosen by gqSetPtrnIndxTblOffset

uint16_t Load16(const void* base, size_t offset) {
  uint16_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 2);
  return v;
}


// A glyph pattern whose header and rows lie inside the pool, or null.
struct Pattern {
  const uint8_t* pic = nullptr;
  int32_t advance = 0, height = 0, overlap = 0;
};

Pattern PatternAt(uint16_t index) {
  Pattern p;
  if (!g_setup.patternTable || !g_setup.patternPool || index == GQ_NO_PATTERN || index >= g_setup.patternCount)
    return p;
  int32_t offset;
  std::memcpy(&offset, g_setup.patternTable + index, 4);
  if (offset < 0 || size_t(offset) > g_setup.poolBytes || g_setup.poolBytes - size_t(offset) < PIC_GQ_ROWS) return p;
  const uint8_t* pic = g_setup.patternPool + offset;
  const uint16_t w = Load16(pic, PIC_GQ_WIDTH), h = Load16(pic, PIC_GQ_HEIGHT);
  const size_t rows = (size_t(w) + 15) / 16 * 2 * h;
  if (g_setup.poolBytes - size_t(offset) - PIC_GQ_ROWS < rows) return p;
  p.pic = pic;
  p.advance = w;
  p.height = h;
  p.overlap = pic[PIC_GQ_OVERLAP];
  return p;
}

bool Drawable(const uint16_t* str) { return str && gqStrCount(str) != 0 && gqStrCount(str) != STR_GQ_WIDE; }

}  // namespace

void gqSetTtPtrn(const SetUp4DisplayingText* setup) { g_setup = setup ? *setup : SetUp4DisplayingText{}; }

int32_t gqIsUsingPtrn4AsciiStr() { return (g_setup.usePatternsForAscii & 0xFF) != 0; }

void gqSetPtrnIndxTblOffset(int32_t page) { g_page = page; }

void gqCode2PtrnIndx(int32_t font, uint16_t* str) {
  if (!str || !gqIsUsingPtrn4AsciiStr()) return;
  const uint16_t n = gqStrCount(str);
  if (n == STR_GQ_WIDE) return;
  const int64_t record = int64_t(g_page) + font;
  const bool pageKnown = g_setup.codePageTable && g_setup.indexTable && record >= 0 &&
                         uint64_t(record) < g_setup.codePageCount;
  const size_t first = pageKnown ? Load16(g_setup.codePageTable, size_t(record) * 4 + 2) : 0;
  auto* bytes = reinterpret_cast<uint8_t*>(str) + STR_GQ_CODES;
  for (int32_t i = 0; i < n; ++i) {
    const size_t entry = first + gqStrCode(str, i);
    const uint16_t index = pageKnown && entry < g_setup.indexCount ? Load16(g_setup.indexTable, 2 * entry) : GQ_NO_PATTERN;
    std::memcpy(bytes + 2 * size_t(i), &index, 2);
  }
}

int32_t gqCalTtStrLen(const uint16_t* str) {
  if (!Drawable(str)) return 0;
  const uint16_t n = gqStrCount(str);
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += PatternAt(gqStrCode(str, i)).advance;
  sum -= int64_t(n - 1) * PatternAt(gqStrCode(str, n - 1)).overlap;
  return int32_t(sum);
}

void gqDrawTtText_H(int32_t x, int32_t y, const uint16_t* str, int32_t spacing, int32_t transparent) {
  if (!Drawable(str)) return;
  const uint16_t n = gqStrCount(str);
  const Pattern head = PatternAt(gqStrCode(str, 0));
  int64_t px = x;
  if (head.overlap == 0) {
    // Each glyph's own 0-bits paint the background in opaque mode.
    for (int32_t i = 0; i < n; ++i) {
      const Pattern p = PatternAt(gqStrCode(str, i));
      if (!p.pic) continue;
      if (px >= INT32_MIN && px <= INT32_MAX) gqDrawBwPic(int32_t(px), y, p.pic, transparent);
      px += int64_t(p.advance) + spacing;
    }
    return;
  }
  // Overlapping glyphs would paint over each other's ink, so the background goes first as one
  // box and the glyphs follow transparent.
  if (transparent == 0) {
    gqGetDC();
    if (gq.dc) {
      const int64_t right = px + gqCalTtStrLen(str) + int64_t(spacing) * n;
      auto fit = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
      plat::Rect box{x, y, fit(right), fit(int64_t(y) + head.height)};
      plat::HBRUSH brush = plat::CreateSolidBrush(gq.bkColor);
      plat::FillRect(gq.dc, &box, brush);
      plat::DeleteObject(brush);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const Pattern p = PatternAt(gqStrCode(str, i));
    if (!p.pic) continue;
    if (px >= INT32_MIN && px <= INT32_MAX) gqDrawBwPic(int32_t(px), y, p.pic, 1);
    px += int64_t(p.advance) + spacing - p.overlap;
  }
}

void gqDrawTtText_V(int32_t x, int32_t y, const uint16_t* str, int32_t transparent) {
  if (!Drawable(str)) return;
  const uint16_t n = gqStrCount(str);
  int64_t py = y;
  for (int32_t i = 0; i < n; ++i) {
    const Pattern p = PatternAt(gqStrCode(str, i));
    if (!p.pic) continue;
    if (py > INT32_MAX) return;
    gqDrawBwPic(x, int32_t(py), p.pic, transparent);
    py += p.height;
  }
}

const int32_t* gqGetTtPtrnTbl() { return g_setup.patternTable; }
const uint8_t* gqGetTtPtrnPool() { return g_setup.patternPool; }
