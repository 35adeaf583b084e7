// Text in the three built-in bitmap fonts, drawn into the locked surface by the library.
#include <algorithm>
#include <cstring>

#include "graphics/gq_api.h"
#include "graphics/gq_pic.h"
#include "graphics/gq_pixels.h"
#include "graphics/gq_state.h"
#include "graphics/gq_text.h"

namespace {

constexpr int32_t kGlyphBytes[3] = {8, 12, 32};
constexpr int32_t kGlyphRows[3] = {8, 12, 16};
constexpr int32_t kRowBytes[3] = {1, 1, 2};

bool StyleUsable() {
  const int32_t s = gq.textStyle;
  return s >= 0 && s <= 2 && gq.glyphs[s] && gq.glyphWidths && gq.glyphHeights;
}

// One glyph at (x, y): only its 1-bits, in the foreground colour. Rows of one byte are
// widened into two (the byte, then 0) so that every style goes through the same walker; the
// cell keeps to the rows and the 16 columns the glyph has.
void DrawGlyph(int64_t x, int64_t y, uint16_t code, const plat::Rect& area, uint32_t fg) {
  const int32_t s = gq.textStyle;
  if (code >= GQ_BUILTIN_GLYPHS) return;
  const uint8_t* glyph = gq.glyphs[s] + size_t(code) * size_t(kGlyphBytes[s]);
  uint8_t rows[16 * 2];
  for (int32_t r = 0; r < kGlyphRows[s]; ++r) {
    rows[2 * r] = glyph[r * kRowBytes[s]];
    rows[2 * r + 1] = kRowBytes[s] == 2 ? glyph[r * 2 + 1] : 0;
  }
  const GqMonoBits bits{rows, 2, std::clamp<int64_t>(gq.glyphWidths[s], 0, 16),
                        std::clamp<int64_t>(gq.glyphHeights[s], 0, kGlyphRows[s])};
  gqDrawMono(x, y, bits, area, fg, 0, true);
}

// Opaque mode fills the text box (right and bottom inclusive) with the background colour.
void ClearBox(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  if (gq.textMode == 0) gqClearRectangle(fit(left), fit(top), fit(right), fit(bottom), gqNarrowTo565(gq.bkColor));
}

}  // namespace

void gqSetTextStyle(int32_t style, int32_t mode) {
  gq.textStyle = style;
  gq.textMode = mode;
}

void gqDrawText_H(int32_t x, int32_t y, const uint16_t* str, int32_t spacing) {
  if (!str || !StyleUsable()) return;
  const uint16_t n = gqStrCount(str);
  if (n == STR_GQ_WIDE) return;
  const int64_t advance = int64_t(gq.glyphWidths[gq.textStyle]) + spacing;
  ClearBox(x, y, x + n * advance, int64_t(y) + gq.glyphHeights[gq.textStyle]);
  plat::Rect area;
  if (n == 0 || !gqLockForPixels(&area)) return;
  const uint32_t fg = gqMonoPixel(gq.color);
  for (int32_t i = 0; i < n; ++i) DrawGlyph(x + i * advance, y, gqStrCode(str, i), area, fg);
}

void gqDrawText_V(int32_t x, int32_t y, const uint16_t* str) {
  if (!str || !StyleUsable()) return;
  const uint16_t n = gqStrCount(str);
  if (n == STR_GQ_WIDE) return;
  const int64_t height = gq.glyphHeights[gq.textStyle];
  ClearBox(x, y, int64_t(x) + gq.glyphWidths[gq.textStyle], y + n * height);
  plat::Rect area;
  if (n == 0 || !gqLockForPixels(&area)) return;
  const uint32_t fg = gqMonoPixel(gq.color);
  for (int32_t i = 0; i < n; ++i) DrawGlyph(x, y + i * height, gqStrCode(str, i), area, fg);
}

// The system-font entries: this library attaches no system fonts, so they draw nothing.
int32_t gqCalTtStrLen4AsciiStr(int32_t, const uint16_t*) { return 0; }
void gqDrawTtText4Win_H(int32_t, int32_t, const uint16_t*, int32_t, int32_t, int32_t) {}
void gqDrawTtText4Win_V(int32_t, int32_t, const uint16_t*, int32_t, int32_t) {}
void gqDrawTtTextInBox4Win(const void*, const uint16_t*) {}
void gqDrawText4RZ_H(const void*, const void*, int32_t, const void*, const uint16_t*) {}
void gqDrawUnicodeStr(int32_t, int32_t, const char16_t*, int32_t, const void*, int32_t) {}
void gqDrawTtText_H_R2L(int32_t, int32_t, const uint16_t*, int32_t, int32_t) {}
