#pragma once
// The text exports of gfxrt: the three built-in bitmap fonts, pre-rendered glyph patterns, and
// the system-font entries that this library leaves empty.
#include <cstdint>

#include "gq_records.h"
#include "tavrel/export.h"

// Built-in fonts.
TAVREL_EXPORT void gqSetTextStyle(int32_t style, int32_t mode);
TAVREL_EXPORT void gqDrawText_H(int32_t x, int32_t y, const uint16_t* str, int32_t spacing);
TAVREL_EXPORT void gqDrawText_V(int32_t x, int32_t y, const uint16_t* str);

// Glyph patterns. Strings are Str_GQ records: a 16-bit count, then the codes.
TAVREL_EXPORT void gqSetTtPtrn(const SetUp4DisplayingText* setup);
TAVREL_EXPORT int32_t gqIsUsingPtrn4AsciiStr();
TAVREL_EXPORT void gqSetPtrnIndxTblOffset(int32_t page);
TAVREL_EXPORT void gqCode2PtrnIndx(int32_t font, uint16_t* str);
TAVREL_EXPORT int32_t gqCalTtStrLen(const uint16_t* str);
TAVREL_EXPORT void gqDrawTtText_H(int32_t x, int32_t y, const uint16_t* str, int32_t spacing, int32_t transparent);
TAVREL_EXPORT void gqDrawTtText_V(int32_t x, int32_t y, const uint16_t* str, int32_t transparent);
TAVREL_EXPORT const int32_t* gqGetTtPtrnTbl();
TAVREL_EXPORT const uint8_t* gqGetTtPtrnPool();

// System-font entries: empty in this library (nothing drawn, width 0).
TAVREL_EXPORT int32_t gqCalTtStrLen4AsciiStr(int32_t font, const uint16_t* str);
TAVREL_EXPORT void gqDrawTtText4Win_H(int32_t x, int32_t y, const uint16_t* str, int32_t spacing, int32_t transparent,
                                      int32_t font);
TAVREL_EXPORT void gqDrawTtText4Win_V(int32_t x, int32_t y, const uint16_t* str, int32_t transparent, int32_t font);
TAVREL_EXPORT void gqDrawTtTextInBox4Win(const void* rect, const uint16_t* str);
TAVREL_EXPORT void gqDrawText4RZ_H(const void* point, const void* rect, int32_t option, const void* logFont,
                                   const uint16_t* str);
TAVREL_EXPORT void gqDrawUnicodeStr(int32_t x, int32_t y, const char16_t* text, int32_t maxChars, const void* font,
                                    int32_t colour);
TAVREL_EXPORT void gqDrawTtText_H_R2L(int32_t x, int32_t y, const uint16_t* str, int32_t spacing,
                                      int32_t transparent);

// Built-in font tables hold this many glyphs (codes 0..255); other codes draw nothing.
constexpr int32_t GQ_BUILTIN_GLYPHS = 256;
// The pattern index that gqCode2PtrnIndx gives a code outside the tables: it draws nothing.
constexpr uint16_t GQ_NO_PATTERN = 0xFFFF;
