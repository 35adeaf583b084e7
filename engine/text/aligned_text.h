#pragma once
// Short texts drawn into rectangles: built-in bitmap fonts (ids below 8), glyph-pattern fonts
// (ids from 8, codes turned into pattern indexes in place) and project glyph fonts (FontRec).
// Texts are Str_GQ records (16-bit count, then the codes). Rectangles are left, top, right,
// bottom, screen-relative unless said otherwise; the drawing origin is added.
#include <cstddef>
#include <cstdint>

enum TextAlign : uint8_t { ALIGN_LEFT = 0, ALIGN_CENTRE = 1, ALIGN_RIGHT = 2, ALIGN_ON_POINT = 3 };
// A project-font run holds at most this many glyphs; a longer one draws and measures nothing.
constexpr int32_t MAX_GLYPH_RUN = 2048;
// Character widths of the built-in fonts 0-5 (ids 6 and 7 measure 0).
extern const int32_t BitmapFontWidths[6];
int32_t BitmapFontWidth(uint32_t font);

// x of a text of width w in a box: left + 2, centred in W (toward zero), right - w - 2, or
// centred on left; other codes act as 0.
int32_t PlaceText(uint8_t align, int32_t left, int32_t right, int32_t boxWidth, int32_t w);

int32_t DrawTextInRect(uint16_t* text, const int32_t* rect, uint32_t font, uint16_t colour, uint8_t align,
                       int32_t boxWidth, int32_t transparent, uint16_t bkColour);
int32_t DrawTextInRectTransparent(uint16_t* text, uint32_t font, uint16_t colour, uint8_t align, const int32_t* rect,
                                  int32_t boxWidth);
void DrawTextInRectSpaced(uint16_t* text, uint32_t font, uint16_t colour, uint8_t align, const int32_t* rect,
                          int32_t boxWidth, int32_t transparent, uint16_t bkColour, int32_t spacing);
int32_t DrawTextAt(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour);
int32_t DrawTextRightAt(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour);
int32_t MeasureTextWidth(const uint16_t* text, uint32_t font);

// The system-font path (rectangle or point already offset by the origin).
int32_t DrawTextInRectSys(uint16_t* text, const int32_t* rect, uint32_t font, uint16_t colour, uint8_t align,
                          int32_t boxWidth, int32_t transparent, uint16_t bkColour);
int32_t DrawTextAtSys(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour);
int32_t DrawTextRightAtSys(int32_t x, int32_t y, uint16_t* text, uint32_t font, uint16_t colour);
int32_t MeasureTextWidthSys(const uint16_t* text, uint32_t font);

// Project glyph fonts: font record n, code page cp for the ASCII codes.
int32_t MeasureGlyphRun(uint32_t n, uint32_t cp, int32_t count, const uint16_t* codes, const uint8_t** glyphs,
                        int32_t spacing);
void DrawGlyphPtrs(int32_t x, int32_t y, int32_t count, const uint8_t* const* glyphs, int32_t spacing);
void DrawGlyphRunAligned(const uint16_t* text, uint32_t n, uint32_t cp, uint16_t colour, uint8_t align,
                         const int32_t* rect, int32_t boxWidth, int32_t transparent, uint16_t bkColour,
                         int32_t spacing);
int32_t MeasureTextWithFont(const uint16_t* text, uint32_t n, uint32_t cp, int32_t spacing);
void DrawGlyphRun(int32_t x, int32_t y, int32_t count, const uint16_t* codes, uint32_t n, uint32_t cp,
                  uint16_t colour);

// Texts of pattern indexes (no origin added).
void DrawGlyphTextRightAt(int32_t x, int32_t y, const uint16_t* text, int32_t spacing, int32_t transparent,
                          uint16_t bkColour);
int32_t DrawGlyphTextRightAtPlain(int32_t x, int32_t y, const uint16_t* text);
void DrawPatternRun(int32_t x, int32_t y, const uint16_t* patterns, int32_t count);
void DrawGlyphTextWrapped(int32_t* endPoint, const int32_t* rect, int32_t x, int32_t y, const uint16_t* patterns,
                          int32_t count);
// The text wrapped inside the rectangle (absolute) in black, clipped to it.
void DrawTextInBoxClipped(const uint16_t* text, const int32_t* rect);
// A project text of character codes on one line inside the rectangle (absolute), clipped to it,
// from 2 pixels right of its left edge: bitmap fonts (ids below 8) draw the codes, pattern fonts
// (ids from 8) draw the codes' glyph patterns of that font's code page. The wide form goes to the
// system-font box entry. Null or empty draws nothing; the text itself is not changed.
void DrawTextOrGlyphs(const uint16_t* text, const int32_t* rect, uint32_t font, uint16_t colour);
