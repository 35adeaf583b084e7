#pragma once
// Arabic shaping and right-to-left order for the keypad: logical text (typing order) becomes
// connected presentation forms in display order, ready to be drawn left to right. Stateless;
// every work buffer is local.
#include <cstddef>
#include <cstdint>

// Low byte of a link value: how a character joins. The high byte is the offset of its
// isolated presentation form in its block (0: no forms).
constexpr uint16_t LINK_RIGHT = 0x01;        // joins to the character before it
constexpr uint16_t LINK_LEFT = 0x02;         // joins to the character after it
constexpr uint16_t LINK_TRANSPARENT = 0x04;  // a mark that does not break joining
constexpr uint16_t LINK_LAM = 0x10;
constexpr uint16_t LINK_ALEF = 0x20;

// The presentation blocks: characters below U+0670 take their forms from U+FE70, the others
// from U+FB50.
constexpr char16_t kArabicPresBlockLow = 0xFE70, kArabicPresBlockHigh = 0xFB50;
constexpr char16_t kArabicSplitChar = 0x0670;

// The ligature codes that stand for lam followed by one of the four alefs while shaping.
constexpr char16_t kLamAlefMadda = 0x065C, kLamAlefHamzaAbove = 0x065D, kLamAlefHamzaBelow = 0x065E,
                   kLamAlef = 0x065F;

// Longest text ShapeArabicText takes (its work buffers).
constexpr size_t kArabicShapeMax = 256;

extern const uint16_t ArabicLinkTable[178];      // U+0622..U+06D3
extern const uint8_t ArabicPresLinkTable[141];   // U+FE70..U+FEFC
extern const uint8_t ArabicShapeTable[4][4][4];  // [next & 3][last & 3][curr & 3] -> form

uint16_t GetArabicLink(char16_t c);
// 1 two-form letter, 2 tashkeel, 3 the other marks and the tashkeel forms, 0 other.
int GetShapeClass(char16_t c);
// The ligature code of an alef that follows a lam; 0 for any other character.
char16_t ChangeLamAlef(char16_t alef);
bool IsTashkeel(char16_t c);
bool IsDigitChar(char16_t c);
bool IsNumberSeparator(char16_t c);
void ReverseWStr(char16_t* s, size_t n);

// The shaping step alone, in logical order. With tashkeelFlag 1 a mark between two joined
// letters takes its medial form. Returns len.
size_t ShapeArabicInPlace(char16_t* text, size_t len, int tashkeelFlag);

// One number run (digits and separators) in left-to-right order into out (n characters).
void ReorderNumberRun(size_t n, const char16_t* run, char16_t* out);

// Shapes src and writes len characters in display order into dst, unterminated. Returns len,
// or 0 with nothing written when len is 0 or above kArabicShapeMax, src or dst is null, dst
// holds fewer than len characters, or the buffers overlap.
size_t ShapeArabicText(const char16_t* src, size_t len, char16_t* dst, size_t dstCapacity);

// The typed text back from a shown one (the stored value an input starts with): the display
// order undone with each number run kept in its order, presentation forms back to their
// letters, and a lam-alef ligature back to lam and alef (the blank that stood for the alef
// dropped). Writes at most cap characters into out and returns their count.
size_t ArabicLogicalFromShown(const char16_t* shown, size_t len, char16_t* out, size_t cap);
