#include "engine/text/code_page.h"

#include <cstddef>

#include "engine/text/code_page_tables.h"

namespace {

// The eight Latin-9 letters that replace Latin-1 characters, with their bytes.
struct Pair {
  char16_t unit;
  uint8_t byte;
};
constexpr Pair kLatin9[] = {{0x0152, 0xBC}, {0x0153, 0xBD}, {0x0160, 0xA6}, {0x0161, 0xA8},
                            {0x0178, 0xBE}, {0x017D, 0xB4}, {0x017E, 0xB8}, {0x20AC, 0xA4}};
// The six Turkish letters of Latin-5 in place of Latin-1 characters.
constexpr Pair kLatin5[] = {{0x011E, 0xD0}, {0x011F, 0xF0}, {0x0130, 0xDD},
                            {0x0131, 0xFD}, {0x015E, 0xDE}, {0x015F, 0xFE}};

template <size_t N>
const Pair* FindUnit(const Pair (&pairs)[N], char16_t c) {
  for (const Pair& p : pairs)
    if (p.unit == c) return &p;
  return nullptr;
}
template <size_t N>
bool HasByte(const Pair (&pairs)[N], unsigned b) {
  for (const Pair& p : pairs)
    if (p.byte == b) return true;
  return false;
}

// Index of the first table entry from `from` to 0xFF that holds c, or -1.
int FindInTable(const char16_t* table, unsigned from, char16_t c) {
  for (unsigned b = from; b < 256; ++b)
    if (table[b] == c) return static_cast<int>(b);
  return -1;
}

uint8_t TableEncode(const char16_t* table, char16_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  const int b = FindInTable(table, 0x80, c);
  return b < 0 ? '?' : static_cast<uint8_t>(b);
}

}  // namespace

char16_t Ucs2ToCharPassThru(char16_t c) { return c; }

uint8_t Ucs2ToAsciiChar(char16_t c) { return c < 0x80 ? static_cast<uint8_t>(c) : '?'; }

uint8_t Ucs2ToLatin9Char(char16_t c) {
  const Pair* p = FindUnit(kLatin9, c);
  return p ? p->byte : static_cast<uint8_t>(c & 0xFF);
}

bool CanEncodeLatin9(char16_t c) {
  if (c < 0xA4) return true;
  if (c < 0x100) return !HasByte(kLatin9, c);
  return FindUnit(kLatin9, c) != nullptr;
}

char16_t Latin9ToUcs2Char(uint8_t b) {
  for (const Pair& p : kLatin9)
    if (p.byte == b) return p.unit;
  return b;
}

uint8_t Ucs2ToIso8859_5Char(char16_t c) {
  if (c < 0xA1) return static_cast<uint8_t>(c);
  if (c >= 0x0401 && c <= 0x045F) return static_cast<uint8_t>(c - 0x360);
  switch (c) {
    case 0x00AD: return 0xAD;
    case 0x2116: return 0xF0;
    case 0x00A7: return 0xFD;
    default: return '?';
  }
}

bool CanEncodeIso8859_5(char16_t c) {
  if (c < 0xA1) return true;
  if (c >= 0x0401 && c <= 0x045F) return c != 0x040D && c != 0x0450 && c != 0x045D;
  return c == 0x00AD || c == 0x2116 || c == 0x00A7;
}

uint8_t Ucs2ToLatin5Char(char16_t c) {
  if (c < 0xD0) return static_cast<uint8_t>(c);
  if (const Pair* p = FindUnit(kLatin5, c)) return p->byte;
  return c <= 0xFF ? static_cast<uint8_t>(c) : '?';
}

bool CanEncodeLatin5(char16_t c) {
  if (c < 0x100) return !HasByte(kLatin5, c);
  return FindUnit(kLatin5, c) != nullptr;
}

uint8_t Ucs2ToTableCodePageChar(char16_t c) { return TableEncode(kFontTableLatin2, c); }

bool CanEncodeTableCodePage(char16_t c) { return c < 0xA1 || FindInTable(kFontTableLatin2, 0xA1, c) >= 0; }

char16_t TableCodePageToUcs2Char(uint8_t b) { return kFontTableLatin2[b]; }

uint8_t Ucs2ToCp1256Char(char16_t c) { return TableEncode(kCodePageTableCp1256, c); }

bool CanEncodeCp1256(char16_t c) { return c < 0x80 || FindInTable(kCodePageTableCp1256, 0x80, c) >= 0; }

char16_t Cp1256ToUcs2Char(uint8_t b) { return kCodePageTableCp1256[b]; }
