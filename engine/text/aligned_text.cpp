#include "engine/text/aligned_text.h"

#include <algorithm>
#include <cstring>

#include "engine/core/scr_origin.h"
#include "engine/text/glib_calls.h"
#include "engine/text/glyph_tables.h"

const int32_t BitmapFontWidths[6] = {6, 8, 12, 8, 12, 16};

int32_t BitmapFontWidth(uint32_t font) { return font < 6 ? BitmapFontWidths[font] : 0; }

int32_t PlaceText(uint8_t align, int32_t left, int32_t right, int32_t boxWidth, int32_t w) {
  switch (align) {
    case ALIGN_CENTRE: return left + (boxWidth - w) / 2;
    case ALIGN_RIGHT: return right - w - 2;
    case ALIGN_ON_POINT: return left - w / 2;
    default: return left + 2;
  }
}

namespace {

constexpr uint32_t kFirstPatternFont = 8;
constexpr size_t kMeasureLimit = 511;

uint16_t Code(const uint16_t* codes, size_t i) {
  uint16_t c;
  std::memcpy(&c, codes + i, 2);
  return c;
}

// One text in its font: sets the style (or translates the codes) and measures, then draws.
// The system-font path measures and draws pattern fonts with the system-font entries.
struct FontText {
  uint16_t* text;
  uint32_t font;
  int32_t spacing;
  bool sys;

  uint16_t count() const { return text[0]; }
  int32_t Prepare(int32_t transparent) {
    const int32_t n = count();
    if (font < kFirstPatternFont) {
      glib::SetTextStyle(int32_t(font), transparent);
      return (BitmapFontWidth(font) + spacing) * n - spacing;
    }
    if (sys) return glib::CalTtStrLen4AsciiStr(int32_t(font), text);
    glib::Code2PtrnIndx(int32_t(font), text);
    return glib::CalTtStrLen(text) + (n - 1) * spacing;
  }
  void Draw(int32_t x, int32_t y, int32_t transparent) {
    if (font < kFirstPatternFont) return glib::DrawText_H(x, y, text, spacing);
    if (sys) return glib::DrawTtText4Win_H(x, y, text, 0, transparent, int32_t(font));
    glib::DrawTtText_H(x, y, text, spacing, transparent);
  }
};

// The wide form belongs to the system-font entries of pattern fonts only; elsewhere it is no
// text (a bitmap font would read 65535 codes).
bool Empty(const uint16_t* text, bool sys, uint32_t font) {
  return !text || text[0] == 0 || (text[0] == STR_GQ_WIDE && !(sys && font >= kFirstPatternFont));
}

int32_t InRect(FontText t, const int32_t* rect, int32_t ox, int32_t oy, uint16_t colour, uint8_t align,
               int32_t boxWidth, int32_t transparent, uint16_t bkColour) {
  if (Empty(t.text, t.sys, t.font) || !rect) return 0;
  glib::SetColor(colour);
  if (!transparent) glib::SetBkColor(bkColour);
  const int32_t w = t.Prepare(transparent);
  const int32_t x = PlaceText(align, rect[0], rect[2], boxWidth, w);
  t.Draw(ox + x, oy + rect[1], transparent);
  return x - rect[0] + w;
}

int32_t AtPoint(FontText t, int32_t x, int32_t y, int32_t ox, int32_t oy, uint16_t colour, bool rightEnd) {
  if (Empty(t.text, t.sys, t.font)) return 0;
  glib::SetColor(colour);
  const int32_t w = t.Prepare(1);
  t.Draw(ox + (rightEnd ? x - w : x), oy + y, 1);
  return w;
}

void Origin(int32_t* x, int32_t* y) { GetScrOrigin(x, y); }

void Offset(const int32_t* rect, int32_t* out) {
  int32_t ox, oy;
  Origin(&ox, &oy);
  out[0] = rect[0] + ox, out[1] = rect[1] + oy, out[2] = rect[2] + ox, out[3] = rect[3] + oy;
}

}  // namespace

int32_t DrawTextInRect(uint16_t* text, const int32_t* rect, uint32_t font, uint16_t colour, uint8_t align,
                       int32_t boxWidth, int32_t transparent, uint16_t bkColour) {
  if (!glib::IsUsingPtrn4AsciiStr()) {
    if (!rect) return 0;
    int32_t r[4];
    Offset(rect, r);
    return DrawTextInRectSys(text, r, font, colour, align, boxWidth, transparent, bkColour);
  }
  int32_t ox, oy;
  Origin(&ox, &oy);
  return InRect({text, font, 0, false}, rect, ox, oy, colour, align, boxWidth, transparent, bkColour);
}

int32_t DrawTextInRectTransparent(uint16_t* text, uint32_t font, uint16_t colour, uint8_t align, const int32_t* rect,
                                  int32_t boxWidth) {
  return DrawTextInRect(text, rect, font, colour, align, boxWidth, 1, 0);
}

void DrawTextInRectSpaced(uint16_t* text, uint32_t font, uint16_t colour, uint8_t align, const int32_t* rect,
                          int32_t boxWidth, int32_t transparent, uint16_t bkColour, int32_t spacing) {
  if (!rect) return;
  int32_t ox, oy;
  Origin(&ox, &oy);
  if (!glib::IsUsingPtrn4AsciiStr()) {
    int32_t r[4];
    Offset(rect, r);
    InRect({text, font, 0, true}, r, 0, 0, colour, align, boxWidth, transparent, bkColour);
    return;
  }
  InRect({text, font, spacing, false}, rect, ox, oy, colour, align, boxWidth, transparent, bkColour);
}

int32_t DrawTextAt(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour) {
  int32_t ox, oy;
  Origin(&ox, &oy);
  if (!glib::IsUsingPtrn4AsciiStr()) return DrawTextAtSys(ox + x, oy + y, text, font, colour);
  return AtPoint({text, font, 0, false}, x, y, ox, oy, colour, false);
}

int32_t DrawTextRightAt(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour) {
  int32_t ox, oy;
  Origin(&ox, &oy);
  if (!glib::IsUsingPtrn4AsciiStr()) return DrawTextRightAtSys(ox + x, oy + y, text, font, colour);
  return AtPoint({text, font, 0, false}, x, y, ox, oy, colour, true);
}

int32_t MeasureTextWidth(const uint16_t* text, uint32_t font) {
  if (!glib::IsUsingPtrn4AsciiStr()) return MeasureTextWidthSys(text, font);
  if (Empty(text, false, font)) return 0;
  if (font < kFirstPatternFont) return BitmapFontWidth(font) * text[0];
  // Measured on a copy: the caller's codes stay codes.
  uint16_t copy[1 + kMeasureLimit];
  const size_t n = std::min<size_t>(text[0], kMeasureLimit);
  copy[0] = uint16_t(n);
  std::copy_n(text + 1, n, copy + 1);
  glib::Code2PtrnIndx(int32_t(font), copy);
  return glib::CalTtStrLen(copy);
}

int32_t DrawTextInRectSys(uint16_t* text, const int32_t* rect, uint32_t font, uint16_t colour, uint8_t align,
                          int32_t boxWidth, int32_t transparent, uint16_t bkColour) {
  return InRect({text, font, 0, true}, rect, 0, 0, colour, align, boxWidth, transparent, bkColour);
}

int32_t DrawTextAtSys(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour) {
  return AtPoint({text, font, 0, true}, x, y, 0, 0, colour, false);
}

int32_t DrawTextRightAtSys(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour) {
  return AtPoint({text, font, 0, true}, x, y, 0, 0, colour, true);
}

int32_t MeasureTextWidthSys(const uint16_t* text, uint32_t font) {
  if (Empty(text, true, font)) return 0;
  if (font < kFirstPatternFont) return BitmapFontWidth(font) * text[0];
  return glib::CalTtStrLen4AsciiStr(int32_t(font), text);
}

// ---- Project glyph fonts -------------------------------------------------------------------

namespace {

bool Index16(const FontRec& f, uint64_t k, uint16_t* g) {
  if (2 * k + 2 > f.indexBytes) return false;
  std::memcpy(g, f.index + 2 * k, 2);
  return true;
}

const uint8_t* FontGlyph(const FontRec& f, uint32_t cp, uint16_t c) {
  if (c >= 1 && c <= 127) return GetAsciiGlyph(cp, c);
  if (!f.index || !f.glyphs) return nullptr;
  int64_t off;
  uint16_t g;
  if (int32_t(c) >= f.first) {
    const uint64_t k = uint64_t(int64_t(c) - f.first);
    if (f.stride > 0) {
      if (!Index16(f, k, &g)) return nullptr;
      off = int64_t(g) * f.stride;
    } else {
      if (4 * k + 4 > f.indexBytes) return nullptr;
      uint32_t o;
      std::memcpy(&o, f.index + 4 * k, 4);
      off = o;
    }
  } else {
    // Codes between the ASCII range and the first code take the font's first glyph.
    if (!Index16(f, 0, &g)) return nullptr;
    off = int64_t(g) * f.stride;
  }
  if (off < 0 || uint64_t(off) >= f.glyphBytes) return nullptr;
  const uint8_t* glyph = f.glyphs + off;
  return GlyphFits(glyph, f.glyphBytes - size_t(off)) ? glyph : nullptr;
}

bool RunCountOk(const uint16_t* text) { return text && text[0] != 0 && text[0] <= MAX_GLYPH_RUN; }

}  // namespace

int32_t MeasureGlyphRun(uint32_t n, uint32_t cp, int32_t count, const uint16_t* codes, const uint8_t** glyphs,
                        int32_t spacing) {
  if (count <= 0 || count > MAX_GLYPH_RUN || !codes || !glyphs) return 0;
  glyphs[0] = nullptr;
  const FontRec* f = GetFontRec(n);
  if (!f) return 0;
  int64_t sum = 0;
  const uint8_t* last = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t c = Code(codes, size_t(i));
    if (c == 0) {
      glyphs[i] = nullptr;
      break;
    }
    const uint8_t* g = FontGlyph(*f, cp, c);
    if (!g) {
      // A code the font has no glyph for ends the run as a 0 does: what comes before it is
      // still shown (a text of a glyph font padded with spaces its code page lacks).
      glyphs[i] = nullptr;
      break;
    }
    glyphs[i] = g;
    sum += GlyphAdvance(g);
    last = g;
  }
  if (last) sum += PicOverlap(last);
  return int32_t(sum + int64_t(count - 1) * spacing);
}

void DrawGlyphPtrs(int32_t x, int32_t y, int32_t count, const uint8_t* const* glyphs, int32_t spacing) {
  for (int32_t i = 0; i < count && glyphs[i]; ++i) {
    // Colour glyphs have no drawing entry in this system: they keep their room only.
    if (PicIsBw(glyphs[i])) glib::DrawBwPic(x, y, glyphs[i], 1);
    x += GlyphAdvance(glyphs[i]) + spacing;
  }
}

void DrawGlyphRunAligned(const uint16_t* text, uint32_t n, uint32_t cp, uint16_t colour, uint8_t align,
                         const int32_t* rect, int32_t boxWidth, int32_t transparent, uint16_t bkColour,
                         int32_t spacing) {
  if (!RunCountOk(text) || !rect) return;
  glib::SetColor(colour);
  if (!transparent) glib::SetBkColor(bkColour);
  const uint8_t* list[MAX_GLYPH_RUN];
  const int32_t w = MeasureGlyphRun(n, cp, text[0], text + 1, list, spacing);
  if (!list[0]) return;
  int32_t ox, oy;
  Origin(&ox, &oy);
  const int32_t x = ox + PlaceText(align, rect[0], rect[2], boxWidth, w), y = oy + rect[1];
  if (!transparent) glib::ClearRectangle(x, y, x + w - 1, y + PicHeight(list[0]) - 1, bkColour);
  DrawGlyphPtrs(x, y, text[0], list, spacing);
}

int32_t MeasureTextWithFont(const uint16_t* text, uint32_t n, uint32_t cp, int32_t spacing) {
  if (!RunCountOk(text)) return 0;
  const uint8_t* list[MAX_GLYPH_RUN];
  return MeasureGlyphRun(n, cp, text[0], text + 1, list, spacing);
}

void DrawGlyphRun(int32_t x, int32_t y, int32_t count, const uint16_t* codes, uint32_t n, uint32_t cp,
                  uint16_t colour) {
  if (count <= 0 || count > MAX_GLYPH_RUN) return;
  glib::SetColor(colour);
  const uint8_t* list[MAX_GLYPH_RUN];
  MeasureGlyphRun(n, cp, count, codes, list, 0);
  DrawGlyphPtrs(x, y, count, list, 0);
}

// ---- Texts of pattern indexes --------------------------------------------------------------

void DrawGlyphTextRightAt(int32_t x, int32_t y, const uint16_t* text, int32_t spacing, int32_t transparent,
                          uint16_t bkColour) {
  if (!text) return;
  const uint16_t count = StrCount(text);
  if (count == STR_GQ_WIDE) {
    const int32_t w = glib::CalTtStrLen(text);
    glib::DrawTtText_H(x - w, y, text, 0, 1);
    return;
  }
  if (count == 0) return;
  const uint8_t* last = GetPatternGlyph(StrCode(text, count - 1));
  if (!last || PicOverlap(last) == 0) {
    if (!transparent) glib::SetBkColor(bkColour);
    for (int32_t i = count - 1; i >= 0; --i)
      if (const uint8_t* g = GetPatternGlyph(StrCode(text, size_t(i)))) {
        glib::DrawBwPic(x - PicWidth(g), y, g, transparent);
        x -= PicWidth(g) + spacing;
      }
    return;
  }
  if (!transparent)
    glib::ClearRectangle(x - count * spacing - glib::CalTtStrLen(text) + 1, y, x, y + PicHeight(last) - 1, bkColour);
  for (int32_t i = count - 1; i >= 0; --i)
    if (const uint8_t* g = GetPatternGlyph(StrCode(text, size_t(i)))) {
      glib::DrawBwPic(x - PicWidth(g), y, g, 1);
      x += PicOverlap(g) - PicWidth(g) - spacing;
    }
}

int32_t DrawGlyphTextRightAtPlain(int32_t x, int32_t y, const uint16_t* text) {
  DrawGlyphTextRightAt(x, y, text, 0, 1, 0);
  return text ? glib::CalTtStrLen(text) : 0;
}

void DrawPatternRun(int32_t x, int32_t y, const uint16_t* patterns, int32_t count) {
  for (int32_t i = 0; patterns && i < count; ++i)
    if (const uint8_t* g = GetPatternGlyph(Code(patterns, size_t(i)))) {
      glib::DrawBwPic(x, y, g, 1);
      x += GlyphAdvance(g);
    }
}

void DrawGlyphTextWrapped(int32_t* endPoint, const int32_t* rect, int32_t x, int32_t y, const uint16_t* patterns,
                          int32_t count) {
  for (int32_t i = 0; patterns && rect && i < count; ++i) {
    const uint8_t* g = GetPatternGlyph(Code(patterns, size_t(i)));
    if (!g) continue;
    if (x + PicWidth(g) > rect[2]) {
      x = rect[0];
      y += PicHeight(g);
    }
    if (PicIsBw(g)) glib::DrawBwPic(x, y, g, 1);
    x += GlyphAdvance(g);
  }
  if (endPoint) endPoint[0] = x, endPoint[1] = y;
}

void DrawTextInBoxClipped(const uint16_t* text, const int32_t* rect) {
  if (!rect) return;
  glib::SaveClipRect();
  glib::IntersectClipRect(rect[0], rect[1], rect[2], rect[3]);
  glib::SetColor(0);
  if (text) {
    if (StrCount(text) == STR_GQ_WIDE) {
      glib::DrawTtTextInBox4Win(rect, text);
    } else {
      int32_t end[2];
      DrawGlyphTextWrapped(end, rect, rect[0], rect[1], text + 1, StrCount(text));
    }
  }
  glib::RestoreClipRect();
}

void DrawTextOrGlyphs(const uint16_t* text, const int32_t* rect, uint32_t font, uint16_t colour) {
  if (!text || !rect || StrCount(text) == 0) return;
  glib::SaveClipRect();
  glib::IntersectClipRect(rect[0], rect[1], rect[2], rect[3]);
  glib::SetColor(colour);
  const uint16_t count = StrCount(text);
  const int32_t x = PlaceText(ALIGN_LEFT, rect[0], rect[2], 0, 0), y = rect[1];
  if (count == STR_GQ_WIDE) {
    glib::DrawTtTextInBox4Win(rect, text);
  } else {
    // Drawn from a copy: the codes become pattern indexes in place. Longer texts are cut, the
    // clip would hide them anyway.
    uint16_t copy[1 + kMeasureLimit];
    const size_t n = std::min<size_t>(count, kMeasureLimit);
    copy[0] = uint16_t(n);
    for (size_t i = 0; i < n; ++i) copy[1 + i] = StrCode(text, i);
    if (font < kFirstPatternFont) {
      glib::SetTextStyle(int32_t(font), 1);
      glib::DrawText_H(x, y, copy, 0);
    } else {
      if (glib::IsUsingPtrn4AsciiStr()) {
        glib::Code2PtrnIndx(int32_t(font), copy);
      } else {
        // Without system fonts the font's own code page of the pattern tables is the only way
        // to these codes' glyphs (as the project glyph fonts take their ASCII codes).
        size_t entries = 0;
        const uint16_t* page = GetAsciiGlyphIndexTable(font, &entries);
        for (size_t i = 0; i < n; ++i) copy[1 + i] = page && copy[1 + i] < entries ? Code(page, copy[1 + i]) : 0xFFFF;
      }
      glib::DrawTtText_H(x, y, copy, 0, 1);
    }
  }
  glib::RestoreClipRect();
}
